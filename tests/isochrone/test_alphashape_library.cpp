#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "alphashape.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/geos_test_util.h"

using namespace tarnex;
using namespace tarnex::geostest;

namespace {

using Edge = std::pair<int32_t, int32_t>;

std::vector<Edge> CallLibrary(const std::vector<TFloatPoint>& pts, int32_t capacity, double alpha,
                              int32_t* written = nullptr) {
    Initialize();
    TCreateAlphaShapeProc create = AlphaShapeCreateProc();
    EXPECT_NE(create, nullptr);
    if (!create) return {};
    std::vector<int32_t> edges(2 * static_cast<size_t>(capacity) + 8, -7);
    int32_t counts[2] = {capacity, 0};
    create(reinterpret_cast<const double*>(pts.data()), static_cast<int32_t>(pts.size()), alpha, 0.0, counts,
           edges.data());
    for (size_t i = 2 * static_cast<size_t>(capacity); i < edges.size(); ++i)
        EXPECT_EQ(edges[i], -7) << "written beyond the capacity";
    if (written) *written = counts[1];
    std::vector<Edge> out;
    for (int32_t i = 0; i < counts[1]; ++i) out.push_back({edges[2 * i], edges[2 * i + 1]});
    return out;
}

// Road-like sites: points 25 m apart along random streets of a 2 km square
// with gaps (fixed seed), plus a few exact duplicates.
std::vector<TFloatPoint> RoadSites(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 2000);
    std::vector<TFloatPoint> pts;
    for (int s = 0; s < 60; ++s) {
        const TFloatPoint a{u(rng), u(rng)};
        const TFloatPoint b{std::clamp(a.x + u(rng) / 4 - 250, 0.0, 2000.0), std::clamp(a.y + u(rng) / 4 - 250, 0.0, 2000.0)};
        const int n = 2 + static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 25);
        for (int i = 0; i <= n; ++i) pts.push_back({a.x + (b.x - a.x) * i / n, a.y + (b.y - a.y) * i / n});
    }
    for (int i = 0; i < 20; ++i) pts.push_back(pts[i * 7]);
    return pts;
}

double SignedArea(const std::vector<TFloatPoint>& pts, const std::vector<Edge>& edges) {
    double a = 0;
    for (const Edge& e : edges) a += pts[e.first].x * pts[e.second].y - pts[e.second].x * pts[e.first].y;
    return a / 2;
}

// A radius that fills some gaps between the streets of RoadSites and not others.
constexpr double RoadRadius = 75;

}  // namespace

// The edges against GEOS: every edge is a Delaunay edge, and they run
// around the union of the triangles whose circumradius is below 1 / alpha
// (area by the shoelace sum of the directed edges, boundary length) with
// the shape on their left. Each radius gives a shape of its own.
TEST(AlphaShapeLibrary, BoundaryOfTheTrianglesUnderOneOverAlpha) {
    Context c;
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const std::vector<TFloatPoint> pts = RoadSites(seed);
        const int32_t n = static_cast<int32_t>(pts.size());
        const std::vector<Tri> tris = DelaunayTriangles(c, pts);
        std::set<std::pair<std::pair<double, double>, std::pair<double, double>>> delaunay;
        for (const Tri& t : tris)
            for (int k = 0; k < 3; ++k) {
                auto p = std::make_pair(t.v[k].x, t.v[k].y), q = std::make_pair(t.v[(k + 1) % 3].x, t.v[(k + 1) % 3].y);
                delaunay.insert({std::min(p, q), std::max(p, q)});
            }
        std::map<std::pair<double, double>, int32_t> firstIndex;
        for (int32_t i = 0; i < n; ++i) firstIndex.emplace(std::make_pair(pts[i].x, pts[i].y), i);
        std::vector<double> areas;
        for (double radius : {0.6 * RoadRadius, RoadRadius, 2 * RoadRadius}) {
            SCOPED_TRACE(radius);
            const std::vector<Edge> edges = CallLibrary(pts, 3 * n, 1 / radius);
            ASSERT_FALSE(edges.empty());
            double length = 0;
            for (const Edge& e : edges) {
                ASSERT_TRUE(e.first >= 0 && e.first < n && e.second >= 0 && e.second < n);
                auto p = std::make_pair(pts[e.first].x, pts[e.first].y), q = std::make_pair(pts[e.second].x, pts[e.second].y);
                EXPECT_TRUE(delaunay.count({std::min(p, q), std::max(p, q)})) << e.first << "-" << e.second;
                EXPECT_EQ(firstIndex[p], e.first) << "duplicates map to the first";
                EXPECT_EQ(firstIndex[q], e.second) << "duplicates map to the first";
                length += std::hypot(q.first - p.first, q.second - p.second);
            }

            // Round every point edges out and in take turns: the shape lies on
            // the left of each, also where it touches itself at the point.
            std::map<int32_t, std::vector<std::pair<double, bool>>> round;
            for (const Edge& e : edges) {
                const TFloatPoint a = pts[e.first], b = pts[e.second];
                round[e.first].push_back({std::atan2(b.y - a.y, b.x - a.x), true});
                round[e.second].push_back({std::atan2(a.y - b.y, a.x - b.x), false});
            }
            for (auto& [p, dirs] : round) {
                std::sort(dirs.begin(), dirs.end());
                for (size_t k = 0; k < dirs.size(); ++k)
                    EXPECT_NE(dirs[k].second, dirs[(k + 1) % dirs.size()].second) << "at point " << p;
            }

            Geom ref = UnionUnder(c, tris, radius);
            ASSERT_TRUE(ref);
            const double area = Area(c, ref.get());
            EXPECT_NEAR(SignedArea(pts, edges), area, 1e-9 * area);
            double refLength = 0;
            GEOSLength_r(c.h, ref.get(), &refLength);
            EXPECT_NEAR(length, refLength, 1e-9 * refLength);
            areas.push_back(area);
        }
        EXPECT_LT(areas[0], areas[1]);
        EXPECT_LT(areas[1], areas[2]);
    }
}

// An alpha that gives no radius (not above 0, or not finite) keeps every
// triangle that is not flat: the convex hull of the points.
TEST(AlphaShapeLibrary, NoRadiusKeepsEveryTriangle) {
    Context c;
    const std::vector<TFloatPoint> pts = RoadSites(5);
    Geom hull = Own(c, GEOSConvexHull_r(c.h, MultiPoint(c, pts).get()));
    const double area = Area(c, hull.get());
    const double inf = std::numeric_limits<double>::infinity();
    for (double alpha : {0.0, -1.0, std::nan(""), inf, -inf}) {
        SCOPED_TRACE(alpha);
        const std::vector<Edge> edges = CallLibrary(pts, 3 * static_cast<int32_t>(pts.size()), alpha);
        EXPECT_NEAR(SignedArea(pts, edges), area, 1e-9 * area);
    }
}

// Worked example of the radius rule on a unit grid with alpha 1 / 3: a
// missing 3 x 3 block (a gap 4 wide) is filled; a missing 11 x 11 block (a
// gap 12 wide, every triangle across it with a circumradius of 3 or more)
// stays open as a hole, and the outer ring runs counter-clockwise.
TEST(AlphaShapeLibrary, GridGapsFilledOrLeftOpen) {
    Context c;
    for (int gap : {3, 11}) {
        SCOPED_TRACE(gap);
        std::vector<TFloatPoint> pts;
        const int lo = 10 - gap / 2, hi = 10 + gap / 2;
        for (int y = 0; y <= 20; ++y)
            for (int x = 0; x <= 20; ++x)
                if (x < lo || x > hi || y < lo || y > hi) pts.push_back({double(x), double(y)});
        const std::vector<Edge> edges = CallLibrary(pts, 3 * static_cast<int32_t>(pts.size()), 1.0 / 3);
        const std::vector<Tri> tris = DelaunayTriangles(c, pts);
        Geom ref = UnionUnder(c, tris, 3.0);
        const int holes = GEOSGetNumInteriorRings_r(c.h, ref.get());
        EXPECT_EQ(holes, gap == 3 ? 0 : 1);
        EXPECT_NEAR(SignedArea(pts, edges), Area(c, ref.get()), 1e-9);
        double outerEdges = 0;  // counter-clockwise edges of the frame's bottom row
        for (const Edge& e : edges)
            if (pts[e.first].y == 0 && pts[e.second].y == 0) outerEdges += pts[e.second].x - pts[e.first].x;
        EXPECT_EQ(outerEdges, 20.0);
    }
}

TEST(AlphaShapeLibrary, NeverWritesBeyondTheCapacity) {
    const std::vector<TFloatPoint> pts = RoadSites(4);
    const int32_t n = static_cast<int32_t>(pts.size());
    int32_t needed = 0;
    CallLibrary(pts, 3 * n, 1 / RoadRadius, &needed);
    ASSERT_GT(needed, 3);
    EXPECT_LE(needed, 3 * n - 6);
    int32_t written = -1;
    EXPECT_EQ(CallLibrary(pts, needed, 1 / RoadRadius, &written).size(), static_cast<size_t>(needed));
    EXPECT_TRUE(CallLibrary(pts, needed - 1, 1 / RoadRadius, &written).empty());
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(CallLibrary(pts, 0, 1 / RoadRadius, &written).empty());
}

TEST(AlphaShapeLibrary, NoShapeFromFewOrCollinearPoints) {
    int32_t written = -1;
    EXPECT_TRUE(CallLibrary({{0, 0}, {1, 1}}, 6, 0, &written).empty());
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(CallLibrary({{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 12, 0, &written).empty());
    EXPECT_TRUE(CallLibrary({{0, 0}, {0, 0}, {0, 0}}, 9, 0, &written).empty());
    // A triangle: its three sides, counter-clockwise.
    const std::vector<Edge> tri = CallLibrary({{0, 0}, {0, 1}, {1, 0}}, 9, 1);
    ASSERT_EQ(tri.size(), 3u);
    EXPECT_GT(SignedArea({{0, 0}, {0, 1}, {1, 0}}, tri), 0);
}
