// The alpha-shape library's own Delaunay triangulation (AlphaShapeDelaunay),
// checked with exact arithmetic of the tests' own and against GEOS.
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/geos_test_util.h"

using namespace tarnex;

namespace {

using boost::multiprecision::cpp_int;

// The doubles as integers over the smallest power of two among them: exact.
template <size_t N>
std::array<cpp_int, N> AsIntegers(const std::array<double, N>& v) {
    int least = INT_MAX;
    for (double d : v)
        if (d != 0) {
            int e = 0;
            std::frexp(d, &e);
            least = std::min(least, e - 53);
        }
    std::array<cpp_int, N> out;
    for (size_t i = 0; i < N; ++i) {
        if (v[i] == 0) continue;
        int e = 0;
        const double f = std::frexp(v[i], &e);
        out[i] = cpp_int(static_cast<int64_t>(std::ldexp(f, 53))) << (e - 53 - least);
    }
    return out;
}

int Sign(const cpp_int& v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// +1 when a, b, c turn counter-clockwise.
int ExactTurn(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) {
    const auto q = AsIntegers<6>({a.x, a.y, b.x, b.y, c.x, c.y});
    return Sign((q[2] - q[0]) * (q[5] - q[1]) - (q[3] - q[1]) * (q[4] - q[0]));
}

// +1 when d lies inside the circle of the counter-clockwise a, b, c.
int ExactInCircle(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c, const TFloatPoint& d) {
    const auto q = AsIntegers<8>({a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y});
    cpp_int m[3][3];
    for (int r = 0; r < 3; ++r) {
        const cpp_int x = q[2 * r] - q[6], y = q[2 * r + 1] - q[7];
        m[r][0] = x;
        m[r][1] = y;
        m[r][2] = x * x + y * y;
    }
    return Sign(m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]));
}

bool Less(const TFloatPoint& a, const TFloatPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

// The convex hull counter-clockwise with the points on its sides, as indexes
// (first of equal points); empty when all points lie on one line.
std::vector<int32_t> HullWithSidePoints(const std::vector<TFloatPoint>& pts, const std::vector<int32_t>& distinct) {
    std::vector<int32_t> s = distinct;
    std::sort(s.begin(), s.end(), [&](int32_t a, int32_t b) { return Less(pts[a], pts[b]); });
    if (s.size() < 3) return {};
    std::vector<int32_t> h;
    for (int pass = 0; pass < 2; ++pass) {
        const size_t base = h.size();
        for (const int32_t p : s) {
            while (h.size() >= base + 2 && ExactTurn(pts[h[h.size() - 2]], pts[h.back()], pts[p]) < 0) h.pop_back();
            h.push_back(p);
        }
        h.pop_back();
        std::reverse(s.begin(), s.end());
    }
    // All on one line: the chain went out and back along it.
    bool flat = true;
    for (size_t i = 0; i < h.size() && flat; ++i)
        flat = ExactTurn(pts[h[i]], pts[h[(i + 1) % h.size()]], pts[h[(i + 2) % h.size()]]) == 0;
    return flat ? std::vector<int32_t>{} : h;
}

struct Case {
    std::string name;
    std::vector<TFloatPoint> pts;
    bool generic = false;  // no four points on one circle: GEOS must agree triangle for triangle
};

std::vector<TFloatPoint> Random(uint32_t seed, int n, double lo = 0, double hi = 1000) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<TFloatPoint> pts(static_cast<size_t>(n));
    for (TFloatPoint& p : pts) p = {u(rng), u(rng)};
    return pts;
}

std::vector<TFloatPoint> Grid(int cols, int rows, double x0, double y0, double step) {
    std::vector<TFloatPoint> pts;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) pts.push_back({x0 + i * step, y0 + j * step});
    return pts;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back({"three points", {{0, 0}, {1, 0}, {0.3, 2}}, true});
    for (int n : {10, 1000, 100000}) cases.push_back({"random " + std::to_string(n), Random(static_cast<uint32_t>(n), n), true});
    cases.push_back({"grid", Grid(30, 30, 0, 0, 1)});
    cases.push_back({"grid of tenths, shuffled", Grid(25, 25, -1.2, 3.3, 0.1)});
    std::shuffle(cases.back().pts.begin(), cases.back().pts.end(), std::mt19937(5));
    {
        std::vector<TFloatPoint> pts;
        for (int i = 0; i < 64; ++i) pts.push_back({std::cos(i * M_PI / 32) * 100, std::sin(i * M_PI / 32) * 100});
        cases.push_back({"circle", pts});
        pts.push_back({0, 0});
        cases.push_back({"circle and centre", pts});
    }
    {
        // Exactly on a circle: the Pythagorean points of radius 65 and their mirrors.
        std::vector<TFloatPoint> pts;
        for (auto [a, b] : {std::pair{16, 63}, {25, 60}, {33, 56}, {39, 52}, {0, 65}})
            for (int sx : {-1, 1})
                for (int sy : {-1, 1}) {
                    pts.push_back({double(sx * a), double(sy * b)});
                    pts.push_back({double(sx * b), double(sy * a)});
                }
        cases.push_back({"points exactly on one circle", pts});
    }
    {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> u(0, 6);
        std::vector<TFloatPoint> pts;
        for (int i = 0; i < 2000; ++i) pts.push_back({double(u(rng)), double(u(rng))});
        pts.push_back({-0.0, 0.0});
        pts.push_back({0.0, -0.0});
        cases.push_back({"many duplicates", pts});
    }
    {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> e(-1e-12, 1e-12);
        std::vector<TFloatPoint> pts = Grid(40, 40, 1, 1, 1);
        for (TFloatPoint& p : pts) p = {p.x * (1 + e(rng)), p.y * (1 + e(rng))};
        cases.push_back({"grid nudged by 1e-12", pts});
    }
    cases.push_back({"offset grid, 1e7 and 1e-4", Grid(30, 30, 1e7, -1e7, 1e-4)});
    {
        std::vector<TFloatPoint> pts = Random(13, 2000, 0, 1e-3);
        for (TFloatPoint& p : pts) p = {p.x + 1e7, p.y + 5e6};
        cases.push_back({"random near 1e7, 1e-3 wide", pts});
    }
    cases.push_back({"tiny", Random(17, 500, 0, 1e-300)});
    cases.push_back({"huge", Random(19, 500, -1e300, 1e300)});
    {
        // Points on two sides of a square and one inside: collinear hull points.
        std::vector<TFloatPoint> pts;
        for (int i = 0; i <= 20; ++i) pts.push_back({double(i), 0});
        for (int i = 1; i <= 20; ++i) pts.push_back({20, double(i)});
        pts.push_back({3, 2});
        cases.push_back({"collinear points on the hull", pts});
    }
    {
        std::vector<TFloatPoint> pts;
        for (int i = 0; i < 50; ++i) pts.push_back({i * 0.5 - 3, i * 1.5 + 2});
        std::shuffle(pts.begin(), pts.end(), std::mt19937(3));
        cases.push_back({"one line", pts});
    }
    cases.push_back({"all equal", std::vector<TFloatPoint>(5, TFloatPoint{2.5, -1})});
    cases.push_back({"two distinct", {{1, 1}, {2, 2}, {1, 1}}});
    return cases;
}

std::vector<int32_t> LibraryDelaunay(const std::vector<TFloatPoint>& pts, int32_t capacity) {
    Initialize();
    const TAlphaShapeMeshProcs procs = AlphaShapeMeshProcsOf();
    EXPECT_NE(procs.Delaunay, nullptr);
    if (!procs.Delaunay) return {};
    std::vector<int32_t> tris(3 * static_cast<size_t>(capacity) + 3, -7);
    const int32_t count = procs.Delaunay(reinterpret_cast<const double*>(pts.data()),
                                         static_cast<int32_t>(pts.size()), capacity, tris.data());
    EXPECT_EQ(tris[3 * static_cast<size_t>(capacity)], -7) << "written beyond the capacity";
    if (count < 0) return {-1};
    tris.resize(3 * static_cast<size_t>(count));
    return tris;
}

}  // namespace

// Every case: the triangles are counter-clockwise and not flat by exact
// arithmetic, use every distinct point (its first index) and no other, tile
// the convex hull (inner sides shared by two triangles running opposite
// ways, the sides of one triangle only are the hull's, with the points on
// its sides; the areas add up to the hull's), and every inner side is
// locally Delaunay, so every circumcircle is empty. On generic points GEOS
// finds the same triangles.
TEST(AlphaShapeDelaunay, ExactDelaunayTilingOfTheHull) {
    geostest::Context geos;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<TFloatPoint>& pts = c.pts;
        const int32_t n = static_cast<int32_t>(pts.size());
        const std::vector<int32_t> tris = LibraryDelaunay(pts, 2 * n);
        ASSERT_TRUE(tris.empty() || tris[0] >= 0) << "not triangulated";

        std::vector<int32_t> firstOf(pts.size()), distinct;
        std::map<std::pair<double, double>, int32_t> seen;
        for (int32_t i = 0; i < n; ++i) {
            // +0.0 folds -0.0 into 0.0.
            const auto [it, fresh] = seen.emplace(std::pair{pts[i].x + 0.0, pts[i].y + 0.0}, i);
            firstOf[i] = it->second;
            if (fresh) distinct.push_back(i);
        }
        const std::vector<int32_t> hull = HullWithSidePoints(pts, distinct);
        if (hull.empty()) {
            EXPECT_TRUE(tris.empty()) << "points on one line or fewer than three give no triangle";
            continue;
        }
        // Euler: 2m - 2 - h triangles for m points, h of them on the hull.
        ASSERT_EQ(tris.size() / 3, 2 * distinct.size() - 2 - hull.size());

        std::map<std::pair<int32_t, int32_t>, int32_t> sides;  // directed side -> the corner opposite
        std::set<int32_t> used;
        long double area = 0;
        const TFloatPoint o = pts[distinct[0]];
        for (size_t t = 0; t < tris.size(); t += 3) {
            const int32_t a = tris[t], b = tris[t + 1], d = tris[t + 2];
            for (const int32_t v : {a, b, d}) {
                ASSERT_TRUE(v >= 0 && v < n);
                ASSERT_EQ(firstOf[v], v) << "a later one of equal points";
                used.insert(v);
            }
            ASSERT_EQ(ExactTurn(pts[a], pts[b], pts[d]), 1) << "triangle " << t / 3 << " not counter-clockwise";
            const int32_t corner[3] = {a, b, d};
            for (int k = 0; k < 3; ++k)
                ASSERT_TRUE(sides.emplace(std::pair{corner[k], corner[(k + 1) % 3]}, corner[(k + 2) % 3]).second)
                    << "a side run the same way by two triangles";
            area += ((long double)(pts[b].x - o.x) * (pts[d].y - o.y) - (long double)(pts[b].y - o.y) * (pts[d].x - o.x)) -
                    ((long double)(pts[a].x - o.x) * (pts[d].y - o.y) - (long double)(pts[a].y - o.y) * (pts[d].x - o.x)) +
                    ((long double)(pts[a].x - o.x) * (pts[b].y - o.y) - (long double)(pts[a].y - o.y) * (pts[b].x - o.x));
        }
        EXPECT_EQ(used.size(), distinct.size());

        std::set<std::pair<int32_t, int32_t>> boundary, hullSides;
        size_t nonDelaunay = 0;
        for (const auto& [side, opposite] : sides) {
            const auto across = sides.find({side.second, side.first});
            if (across == sides.end()) {
                boundary.insert(side);
                continue;
            }
            if (ExactInCircle(pts[side.first], pts[side.second], pts[opposite], pts[across->second]) > 0) ++nonDelaunay;
        }
        EXPECT_EQ(nonDelaunay, 0u);
        long double hullArea = 0;
        for (size_t i = 0; i < hull.size(); ++i) {
            const TFloatPoint p = pts[hull[i]], q = pts[hull[(i + 1) % hull.size()]];
            hullSides.insert({hull[i], hull[(i + 1) % hull.size()]});
            hullArea += (long double)(p.x - o.x) * (q.y - o.y) - (long double)(q.x - o.x) * (p.y - o.y);
        }
        EXPECT_EQ(boundary, hullSides);
        EXPECT_NEAR(static_cast<double>(area / hullArea), 1.0, 1e-9);

        if (c.generic) {
            // GEOS leaves out some slivers along the hull: every triangle it
            // finds is one of ours, and ours beyond those reach the hull
            // through each other.
            using Key = std::array<int32_t, 3>;
            std::map<std::pair<double, double>, int32_t> index;
            for (const int32_t i : distinct) index[{pts[i].x, pts[i].y}] = i;
            std::set<Key> theirs, extra;
            for (const geostest::Tri& g : geostest::DelaunayTriangles(geos, pts)) {
                Key k;
                for (int j = 0; j < 3; ++j) k[j] = index.at({g.v[j].x, g.v[j].y});
                std::sort(k.begin(), k.end());
                theirs.insert(k);
            }
            std::vector<Key> reached;
            for (size_t t = 0; t < tris.size(); t += 3) {
                Key k = {tris[t], tris[t + 1], tris[t + 2]};
                std::sort(k.begin(), k.end());
                if (theirs.erase(k)) continue;
                extra.insert(k);
                for (int j = 0; j < 3; ++j)
                    if (boundary.count({tris[t + j], tris[t + (j + 1) % 3]})) {
                        reached.push_back(k);
                        break;
                    }
            }
            EXPECT_TRUE(theirs.empty()) << theirs.size() << " of GEOS's triangles not among ours";
            for (const Key& k : reached) extra.erase(k);
            while (!reached.empty()) {
                const Key k = reached.back();
                reached.pop_back();
                for (int j = 0; j < 3; ++j) {
                    const auto across = sides.find({k[(j + 1) % 3], k[j]});
                    const auto back = sides.find({k[j], k[(j + 1) % 3]});
                    for (const auto& it : {across, back}) {
                        if (it == sides.end()) continue;
                        Key m = {it->first.first, it->first.second, it->second};
                        std::sort(m.begin(), m.end());
                        if (extra.erase(m)) reached.push_back(m);
                    }
                }
            }
            EXPECT_TRUE(extra.empty()) << extra.size() << " triangles GEOS does not find lie off the hull";
        }
    }
}

// A coordinate that is not finite, or room for too few triangles, is refused.
TEST(AlphaShapeDelaunay, RefusesNonFiniteCoordinatesAndShortRoom) {
    std::vector<TFloatPoint> pts = Random(23, 50);
    EXPECT_EQ(LibraryDelaunay(pts, 2 * 50).size() / 3, 2 * 50 - 2 - HullWithSidePoints(pts, [] {
                                                           std::vector<int32_t> all(50);
                                                           for (int32_t i = 0; i < 50; ++i) all[i] = i;
                                                           return all;
                                                       }()).size());
    EXPECT_EQ(LibraryDelaunay(pts, 10), std::vector<int32_t>{-1});
    for (const double bad : {NAN, INFINITY, -INFINITY}) {
        std::vector<TFloatPoint> broken = pts;
        broken[17].y = bad;
        EXPECT_EQ(LibraryDelaunay(broken, 2 * 50), std::vector<int32_t>{-1}) << bad;
    }
}

namespace {

using CornerSet = std::set<std::array<std::pair<double, double>, 3>>;

CornerSet Corners(const std::vector<TFloatPoint>& pts) {
    const std::vector<int32_t> tris = LibraryDelaunay(pts, 2 * static_cast<int32_t>(pts.size()));
    CornerSet out;
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        std::array<std::pair<double, double>, 3> k;
        for (int j = 0; j < 3; ++j) k[j] = {pts[tris[t + j]].x, pts[tris[t + j]].y};
        std::sort(k.begin(), k.end());
        out.insert(k);
    }
    return out;
}

}  // namespace

// Where many points lie on one circle (a grid's blocks, a ring) the
// triangles do not depend on the order of the points, and a far cluster
// added leaves every one of them in place: the tiles of a network, made
// apart, then agree where they overlap.
TEST(AlphaShapeDelaunay, CocircularPointsGiveOneTriangulationWhateverTheOrder) {
    std::vector<TFloatPoint> pts = Grid(20, 20, 0, 0, 10);
    for (int i = 0; i < 16; ++i) pts.push_back({95 + 25 * std::cos(i * M_PI / 8), 95 + 25 * std::sin(i * M_PI / 8)});
    const CornerSet reference = Corners(pts);
    ASSERT_FALSE(reference.empty());
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::vector<TFloatPoint> shuffled = pts;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
        EXPECT_EQ(Corners(shuffled), reference) << seed;
    }
    std::vector<TFloatPoint> both = pts;
    for (const TFloatPoint& p : Grid(10, 10, 1000, 0, 10)) both.push_back(p);
    std::shuffle(both.begin(), both.end(), std::mt19937(9));
    const CornerSet together = Corners(both);
    for (const auto& k : reference) EXPECT_TRUE(together.count(k)) << "a triangle lost to a far cluster";
}
