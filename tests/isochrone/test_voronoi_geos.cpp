// The Voronoi builder's triangulation and Voronoi lines against GEOS's
// Delaunay triangulation and Voronoi diagram on 10,000 seeded random sites
// (general position), planar and in degrees. The sites are numbered in
// sorted order, so a written number n names item n - 1 of the sorted list.
#include <gtest/gtest.h>
#include <geos_c.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/voronoi_sites.h"

namespace tarnex {
namespace {

using voronoitest::SiteSpace;

// A segment's direction carries no meaning: comparisons either reduce it to a PairKey or try its
// two ends both ways round.
struct Seg {
    TFloatPoint a, b;
};

// Unordered pair of points as an ordered key.
std::array<double, 4> PairKey(TFloatPoint a, TFloatPoint b) {
    // The point with the smaller x goes first, y breaking ties, so (3,1)-(2,5) and (2,5)-(3,1)
    // both give {2,5,3,1}. Keys compare exactly, which works for edges that end at input sites,
    // whose coordinates neither side recomputes.
    if (b.x < a.x || (b.x == a.x && b.y < a.y)) std::swap(a, b);
    return {a.x, a.y, b.x, b.y};
}

// Sorting the corners drops the winding and the starting corner, so triangles from two sources
// compare as equal sets of points. Orientation therefore needs a check of its own, through
// SignedArea2.
std::array<double, 6> TriangleKey(std::array<TFloatPoint, 3> t) {
    std::sort(t.begin(), t.end(), [](const TFloatPoint& p, const TFloatPoint& q) {
        return p.x < q.x || (p.x == q.x && p.y < q.y);
    });
    return {t[0].x, t[0].y, t[1].x, t[1].y, t[2].x, t[2].y};
}

// Twice the signed area of a closed ring; negative for clockwise.
double SignedArea2(const TFloatPointArray& r) {
    double s = 0;
    // The shoelace sum relies on the ring repeating its first point at the end, as no closing term
    // is added. For (0,0), (0,1), (1,0), (0,0) the terms are 0, -1 and 0: clockwise, area 0.5.
    for (size_t i = 0; i + 1 < r.size(); ++i) s += r[i].x * r[i + 1].y - r[i + 1].x * r[i].y;
    return s;
}

// Every two-point segment of the (multi)line strings in g.
void CollectSegments(GEOSContextHandle_t h, const GEOSGeometry* g, std::vector<Seg>& out) {
    const int type = GEOSGeomTypeId_r(h, g);
    if (type == GEOS_LINESTRING) {
        const GEOSCoordSequence* cs = GEOSGeom_getCoordSeq_r(h, g);
        unsigned n = 0;
        GEOSCoordSeq_getSize_r(h, cs, &n);
        // Written as i + 1 < n because n is unsigned: for an empty line n - 1 would wrap round to
        // a huge count.
        for (unsigned i = 0; i + 1 < n; ++i) {
            Seg s;
            GEOSCoordSeq_getXY_r(h, cs, i, &s.a.x, &s.a.y);
            GEOSCoordSeq_getXY_r(h, cs, i + 1, &s.b.x, &s.b.y);
            out.push_back(s);
        }
    } else if (type == GEOS_MULTILINESTRING || type == GEOS_GEOMETRYCOLLECTION) {
        // Parts of a collection remain owned by it, so they are read here and not destroyed.
        // Geometry of other types adds nothing.
        for (int i = 0; i < GEOSGetNumGeometries_r(h, g); ++i)
            CollectSegments(h, GEOSGetGeometryN_r(h, g, i), out);
    }
}

// GEOS's triangles as keys.
std::set<std::array<double, 6>> GeosTriangles(GEOSContextHandle_t h, const GEOSGeometry* mp) {
    // Tolerance 0.0 turns snapping off, so corners keep the exact input coordinates; the final 0
    // asks for triangles, not edges.
    GEOSGeometry* tris = GEOSDelaunayTriangulation_r(h, mp, 0.0, 0);
    std::set<std::array<double, 6>> out;
    for (int i = 0; i < GEOSGetNumGeometries_r(h, tris); ++i) {
        const GEOSGeometry* ring = GEOSGetExteriorRing_r(h, GEOSGetGeometryN_r(h, tris, i));
        const GEOSCoordSequence* cs = GEOSGeom_getCoordSeq_r(h, ring);
        std::array<TFloatPoint, 3> p;
        // The ring has four points, the last repeating the first, so three are enough.
        for (unsigned k = 0; k < 3; ++k) GEOSCoordSeq_getXY_r(h, cs, k, &p[k].x, &p[k].y);
        out.insert(TriangleKey(p));
    }
    // The rings and coordinate sequences above belong to tris, so it may go only after their
    // points are copied into the keys.
    GEOSGeom_destroy_r(h, tris);
    return out;
}

// Brute force: no site lies inside the triangle's circumcircle (beyond a
// relative tolerance), the defining property of a Delaunay triangle.
bool CircumcircleIsEmpty(const std::array<double, 6>& t, const TCoordCostSiteList& L) {
    const double ax = t[0], ay = t[1], bx = t[2], by = t[3], cx = t[4], cy = t[5];
    // d is four times the signed area; its sign cancels in the divisions below, so the winding
    // does not matter. For (0,0), (0,2), (2,0) d is -8 and the centre comes out as -8 / -8 = 1 in
    // both x and y, with radius sqrt(2).
    const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    const double ux = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
    const double uy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
    const double r = std::hypot(ax - ux, ay - uy);
    // The list includes the triangle's own corners, which lie at distance r give or take rounding.
    // Shrinking the radius by a billionth keeps them from counting as inside.
    for (const TCoordCostSite& s : L)
        if (std::hypot(s.P.x - ux, s.P.y - uy) < r * (1 - 1e-9)) return false;
    return true;
}

// GEOS before 3.12 can leave out thin triangles along the convex hull (its
// triangulation is not always convex). The triangles it has must all be
// ours; ours that it lacks must be Delaunay by brute force and touch the
// hull. Returns those extra triangles.
std::vector<std::array<double, 6>> CheckAgainstGeosTriangles(
    const std::set<std::array<double, 6>>& mine, const std::set<std::array<double, 6>>& theirs,
    const TCoordCostSiteList& L, const std::set<std::pair<double, double>>& hull) {
    std::vector<std::array<double, 6>> extra;
    for (const auto& k : theirs) EXPECT_TRUE(mine.count(k)) << "GEOS triangle missing from ours";
    for (const auto& k : mine) {
        if (theirs.count(k)) continue;
        extra.push_back(k);
        EXPECT_TRUE(CircumcircleIsEmpty(k, L)) << "a triangle that is not Delaunay";
        // A key holds its corners as x, y pairs at 0, 2 and 4; one corner on the hull is enough.
        EXPECT_TRUE(hull.count({k[0], k[1]}) || hull.count({k[2], k[3]}) || hull.count({k[4], k[5]}))
            << "a triangle GEOS lacks away from the hull";
    }
    // Whole-number division: 19,970 triangles allow 19 extras. The limit keeps the allowance for
    // thin hull triangles from hiding a larger difference.
    EXPECT_LE(extra.size(), mine.size() / 1000);
    return extra;
}

// The vertices of GEOS's convex hull of the sites.
std::set<std::pair<double, double>> HullVertices(GEOSContextHandle_t h, const GEOSGeometry* mp) {
    GEOSGeometry* hull = GEOSConvexHull_r(h, mp);
    // Only a polygon has an exterior ring, so the sites must not all lie on one line. The ring's
    // repeated closing point disappears in the set.
    const GEOSCoordSequence* cs = GEOSGeom_getCoordSeq_r(h, GEOSGetExteriorRing_r(h, hull));
    unsigned n = 0;
    GEOSCoordSeq_getSize_r(h, cs, &n);
    std::set<std::pair<double, double>> out;
    for (unsigned i = 0; i < n; ++i) {
        double x, y;
        GEOSCoordSeq_getXY_r(h, cs, i, &x, &y);
        out.insert({x, y});
    }
    GEOSGeom_destroy_r(h, hull);
    return out;
}

// Keys of the triangles an in-memory region table holds.
std::set<std::array<double, 6>> TableTriangles(const TGISArray& t) {
    std::set<std::array<double, 6>> out;
    for (int32_t i = 0; i < t.RecCount; ++i) {
        // Expects the table of a vmTriangulationSimple run, where each record's first ring has at
        // least three points.
        const TFloatPointArray& ring = t.Rec[static_cast<size_t>(i)].Coord[0];
        out.insert(TriangleKey({ring[0], ring[1], ring[2]}));
    }
    return out;
}

// Each test runs once per SiteSpace with a GEOS context of its own. Geometries made through h_
// must be destroyed within the test, before TearDown ends the context.
class VoronoiAgainstGeos : public ::testing::TestWithParam<SiteSpace> {
protected:
    void SetUp() override { h_ = GEOS_init_r(); }
    void TearDown() override { GEOS_finish_r(h_); }

    static constexpr int32_t N = 10000;
    // A fixed seed per space lets a test build the same sites a second time, as the triangulation
    // line test does for its second run.
    uint32_t Seed() const { return GetParam() == SiteSpace::Planar ? 20261213u : 4326u; }

    GEOSContextHandle_t h_ = nullptr;
};

TEST_P(VoronoiAgainstGeos, TriangulationLinesAreTheDelaunayEdges) {
    auto pg = voronoitest::RandomSites(N, Seed(), GetParam());
    const auto run = voronoitest::RunInMemory(pg, vmTriangulationLine);
    // Sites that coincide are merged by a run, so a full count shows that none were and that N can
    // be used in the expected totals.
    ASSERT_EQ(run.Nsites, N);
    const TGISArray& t = *run.Table;
    ASSERT_EQ(t.OT, otPline);
    ASSERT_EQ(t.Field.size(), 3u);
    EXPECT_EQ(t.Field[0].Name, "Cost");

    std::set<std::array<double, 4>> mine;
    for (int32_t i = 0; i < t.RecCount; ++i) {
        const TRec& r = t.Rec[static_cast<size_t>(i)];
        ASSERT_EQ(r.Coord.size(), 1u);
        ASSERT_EQ(r.Coord[0].size(), 2u);
        mine.insert(PairKey(r.Coord[0][0], r.Coord[0][1]));
        // The numbers name the sites at the line's ends (numbers are 1-based
        // positions in the sorted list) and the cost is their mean.
        const auto& s1 = pg.CoordCostSiteList[std::get<int32_t>(r.Attr[1]) - 1];
        const auto& s2 = pg.CoordCostSiteList[std::get<int32_t>(r.Attr[2]) - 1];
        // Exact on purpose: the line must carry the sites' own coordinates, and the first number
        // must name its first end.
        ASSERT_EQ(s1.P, r.Coord[0][0]);
        ASSERT_EQ(s2.P, r.Coord[0][1]);
        ASSERT_NEAR(std::get<double>(r.Attr[0]), (double(s1.Cost) + s2.Cost) / 2, 1e-12);
    }
    // PairKey ignores direction, so an edge written once each way also makes the set smaller than
    // the record count.
    EXPECT_EQ(mine.size(), static_cast<size_t>(t.RecCount)) << "an edge was written twice";

    GEOSGeometry* mp = voronoitest::GeosMultiPoint(h_, pg.CoordCostSiteList);
    // The final 1 asks for edges instead of triangles. mp stays alive past this call because the
    // triangle and hull checks below need it too.
    GEOSGeometry* edges = GEOSDelaunayTriangulation_r(h_, mp, 0.0, 1);
    ASSERT_NE(edges, nullptr);
    std::vector<Seg> ref;
    CollectSegments(h_, edges, ref);
    std::set<std::array<double, 4>> theirs;
    for (const Seg& s : ref) theirs.insert(PairKey(s.a, s.b));
    GEOSGeom_destroy_r(h_, edges);

    // GEOS's edges plus those of the hull triangles it leaves out.
    auto pg2 = voronoitest::RandomSites(N, Seed(), GetParam());
    // A fresh copy of the same sites goes through a second run, as pg has already been through the
    // first. The triangles it yields show which hull edges GEOS lacks.
    const auto tri = voronoitest::RunInMemory(pg2, vmTriangulationSimple);
    const auto extra = CheckAgainstGeosTriangles(TableTriangles(*tri.Table), GeosTriangles(h_, mp),
                                                 pg.CoordCostSiteList, HullVertices(h_, mp));
    GEOSGeom_destroy_r(h_, mp);
    // Adding all three sides is harmless: a side shared with a triangle GEOS does have is already
    // in the set.
    for (const auto& k : extra) {
        theirs.insert(PairKey({k[0], k[1]}, {k[2], k[3]}));
        theirs.insert(PairKey({k[2], k[3]}, {k[4], k[5]}));
        theirs.insert(PairKey({k[0], k[1]}, {k[4], k[5]}));
    }
    // Comparing the sizes first puts the two counts in the failure message; the set comparison
    // alone would only report false.
    EXPECT_EQ(mine.size(), theirs.size());
    EXPECT_TRUE(mine == theirs);
}

TEST_P(VoronoiAgainstGeos, TrianglesAreTheDelaunayTrianglesClockwise) {
    auto pg = voronoitest::RandomSites(N, Seed(), GetParam());
    const auto run = voronoitest::RunInMemory(pg, vmTriangulationSimple);
    const TGISArray& t = *run.Table;
    ASSERT_EQ(t.OT, otRegion);
    ASSERT_EQ(t.Field.size(), 4u);

    GEOSGeometry* mp = voronoitest::GeosMultiPoint(h_, pg.CoordCostSiteList);
    GEOSGeometry* hull = GEOSConvexHull_r(h_, mp);
    // The hull ring repeats its first point, hence the minus one.
    const int hullVertices = GEOSGetNumCoordinates_r(h_, hull) - 1;
    GEOSGeom_destroy_r(h_, hull);
    // By Euler's formula, n sites with h of them on the hull give 2n - 2 - h triangles: with h =
    // 25 that is 19,973. A missing or surplus triangle shows up here without any help from GEOS's
    // triangulation.
    EXPECT_EQ(t.RecCount, 2 * N - 2 - hullVertices);

    std::set<std::array<double, 6>> mine;
    for (int32_t i = 0; i < t.RecCount; ++i) {
        const TRec& r = t.Rec[static_cast<size_t>(i)];
        ASSERT_EQ(r.Coord.size(), 1u);
        const TFloatPointArray& ring = r.Coord[0];
        ASSERT_EQ(ring.size(), 4u);
        ASSERT_EQ(ring[0], ring[3]);
        ASSERT_LT(SignedArea2(ring), 0) << "triangle " << i << " is not clockwise";
        std::array<TFloatPoint, 3> ids;
        double cost = 0;
        for (int k = 0; k < 3; ++k) {
            // Attribute 0 is the cost, so the three site numbers start at 1.
            const auto& s = pg.CoordCostSiteList[std::get<int32_t>(r.Attr[static_cast<size_t>(k + 1)]) - 1];
            ids[static_cast<size_t>(k)] = s.P;
            cost += s.Cost;
        }
        // Compared as keys, so the numbers may come in a different order from the ring's corners.
        ASSERT_EQ(TriangleKey(ids), TriangleKey({ring[0], ring[1], ring[2]}));
        ASSERT_NEAR(std::get<double>(r.Attr[0]), cost / 3, 1e-12);
        mine.insert(TriangleKey({ring[0], ring[1], ring[2]}));
    }
    EXPECT_EQ(mine.size(), static_cast<size_t>(t.RecCount)) << "a triangle was written twice";

    // The returned extras are not needed here; the call is made for the expectations inside it.
    CheckAgainstGeosTriangles(mine, GeosTriangles(h_, mp), pg.CoordCostSiteList,
                              HullVertices(h_, mp));
    GEOSGeom_destroy_r(h_, mp);
}

TEST_P(VoronoiAgainstGeos, VoronoiLinesAreTheGeosDiagramClippedToTheFrame) {
    auto pg = voronoitest::RandomSites(N, Seed(), GetParam());
    const auto run = voronoitest::RunInMemory(pg, vmSimpleLine);
    const TGISArray& t = *run.Table;
    const TFloatRect f = run.Frame;
    // Voronoi vertices are computed, not copied from the input, so the two diagrams agree only to
    // rounding. The tolerance scales with the frame's longer side to suit both metres and degrees.
    const double tol = 1e-9 * std::max(f.xmax - f.xmin, f.ymax - f.ymin);

    // The frame comes first, as four lines with the attributes 0, 0, 0.
    ASSERT_GE(t.RecCount, 4);
    const std::vector<TFloatPointArray> frame = {{{f.xmin, f.ymin}, {f.xmin, f.ymax}},
                                                 {{f.xmin, f.ymax}, {f.xmax, f.ymax}},
                                                 {{f.xmax, f.ymax}, {f.xmax, f.ymin}},
                                                 {{f.xmax, f.ymin}, {f.xmin, f.ymin}}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t.Rec[i].Coord[0], frame[i]);
        EXPECT_EQ(std::get<int32_t>(t.Rec[i].Attr[0]), 0);
        EXPECT_EQ(std::get<int32_t>(t.Rec[i].Attr[1]), 0);
        EXPECT_EQ(std::get<double>(t.Rec[i].Attr[2]), 0.0);
    }
    std::vector<Seg> mine;
    for (int32_t i = 4; i < t.RecCount; ++i) {
        const TRec& r = t.Rec[static_cast<size_t>(i)];
        ASSERT_EQ(r.Coord[0].size(), 2u);
        const Seg s{r.Coord[0][0], r.Coord[0][1]};
        for (const TFloatPoint& p : {s.a, s.b}) {
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            // No tolerance here: clipped ends must lie exactly on or within the frame.
            ASSERT_TRUE(p.x >= f.xmin && p.x <= f.xmax && p.y >= f.ymin && p.y <= f.ymax);
        }
        // Every site is reached: both numbers are written, and the cost is
        // the mean of the two sites the line separates.
        const auto& s1 = pg.CoordCostSiteList[std::get<int32_t>(r.Attr[0]) - 1];
        const auto& s2 = pg.CoordCostSiteList[std::get<int32_t>(r.Attr[1]) - 1];
        ASSERT_NEAR(std::get<double>(r.Attr[2]), (double(s1.Cost) + s2.Cost) / 2, 1e-12);
        // The line lies on the bisector of its two sites.
        const TFloatPoint m{(s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2};
        // Only the midpoint is tested against the bisector; the positions of the ends are settled
        // by the matching with GEOS below.
        ASSERT_NEAR(std::hypot(m.x - s1.P.x, m.y - s1.P.y), std::hypot(m.x - s2.P.x, m.y - s2.P.y),
                    tol * 10);
        // Where four sites are nearly cocircular, one side may have a tiny edge that the other
        // lacks. Edges no longer than tol are dropped from both lists so that the counts can
        // agree.
        if (std::hypot(s.b.x - s.a.x, s.b.y - s.a.y) > tol) mine.push_back(s);
    }

    GEOSGeometry* mp = voronoitest::GeosMultiPoint(h_, pg.CoordCostSiteList);
    GEOSGeometry* diagram = GEOSVoronoiDiagram_r(h_, mp, nullptr, 0.0, 1);
    ASSERT_NE(diagram, nullptr);
    // GEOS chose the diagram's extent itself, as no envelope was passed, so its edges are cut to
    // the run's frame before comparing.
    GEOSGeometry* clipped = GEOSClipByRect_r(h_, diagram, f.xmin, f.ymin, f.xmax, f.ymax);
    std::vector<Seg> raw;
    CollectSegments(h_, clipped, raw);
    GEOSGeom_destroy_r(h_, clipped);
    GEOSGeom_destroy_r(h_, diagram);
    GEOSGeom_destroy_r(h_, mp);
    std::set<std::array<double, 4>> seen;
    std::vector<Seg> theirs;
    for (const Seg& s : raw)
        if (std::hypot(s.b.x - s.a.x, s.b.y - s.a.y) > tol && seen.insert(PairKey(s.a, s.b)).second)
            theirs.push_back(s);

    // One-to-one matching within the tolerance, through an index of the
    // reference's end points by x.
    std::vector<std::pair<double, size_t>> byX;
    for (size_t i = 0; i < theirs.size(); ++i) {
        // Each segment is entered under both ends, since the point looked up, s.a, may match
        // either of them.
        byX.push_back({theirs[i].a.x, i});
        byX.push_back({theirs[i].b.x, i});
    }
    std::sort(byX.begin(), byX.end());
    std::vector<bool> used(theirs.size(), false);
    const auto near = [tol](const TFloatPoint& p, const TFloatPoint& q) {
        return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol;
    };
    int unmatched = 0;
    for (const Seg& s : mine) {
        bool found = false;
        // Index 0 makes the search key the smallest pair with that x, so entries lying exactly on
        // the lower bound are not skipped. The scan then covers x from s.a.x - tol to s.a.x + tol.
        for (auto it = std::lower_bound(byX.begin(), byX.end(), std::make_pair(s.a.x - tol, size_t{0}));
             it != byX.end() && it->first <= s.a.x + tol; ++it) {
            const Seg& r = theirs[it->second];
            // A reference edge may serve one match only; otherwise two copies of an edge of ours
            // could both pass.
            if (used[it->second]) continue;
            if ((near(s.a, r.a) && near(s.b, r.b)) || (near(s.a, r.b) && near(s.b, r.a))) {
                used[it->second] = true;
                found = true;
                break;
            }
        }
        // The increment runs only when nothing was found. All misses are counted, but just the
        // first five are printed.
        if (!found && ++unmatched <= 5)
            ADD_FAILURE() << "no GEOS edge for (" << s.a.x << " " << s.a.y << ", " << s.b.x << " "
                          << s.b.y << ")";
    }
    EXPECT_EQ(unmatched, 0);
    // Matches are one to one, so with no misses equal sizes mean that no GEOS edge is left over.
    EXPECT_EQ(mine.size(), theirs.size());
}

INSTANTIATE_TEST_SUITE_P(Sites, VoronoiAgainstGeos,
                         ::testing::Values(SiteSpace::Planar, SiteSpace::Degrees),
                         [](const auto& info) {
                             // The name becomes the test's suffix and must be unique, so a further
                             // SiteSpace value needs a branch of its own here.
                             return info.param == SiteSpace::Planar ? "Planar" : "Degrees";
                         });

}  // namespace
}  // namespace tarnex
