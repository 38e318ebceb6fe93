#include <geodesic.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "isochrone/geos_test_util.h"
#include "isochrone/tarnex_convexlist.h"

using namespace tarnex;
using namespace tarnex::geostest;

namespace {

constexpr double Pi = std::numbers::pi;

// A point at angle deg (counter-clockwise from north) and distance r from C.
TFloatPoint At(const TFloatPoint& C, double deg, double r) {
    return {C.x - r * std::sin(deg * Pi / 180), C.y + r * std::cos(deg * Pi / 180)};
}

// Reached points of growing steps: a cloud of sites with some streets of
// denser points (fixed seed), step k holding those within a growing radius of
// a start that is not the cloud's centre.
std::vector<TFloatPointArray> NestedSteps(uint32_t seed, const TFloatPoint& origin) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1000, 1000);
    TFloatPointArray all;
    for (int i = 0; i < 1500; ++i) all.push_back({origin.x + u(rng), origin.y + u(rng) * 0.7});
    for (int s = 0; s < 8; ++s) {
        const double a = u(rng) / 1000 * Pi;
        for (int i = 0; i < 60; ++i) all.push_back({origin.x + 15.0 * i * std::cos(a), origin.y + 15.0 * i * std::sin(a)});
    }
    const TFloatPoint start{origin.x + 120, origin.y - 80};
    std::vector<TFloatPointArray> steps;
    for (double radius : {250.0, 500.0, 800.0}) {
        TFloatPointArray pts;
        for (const TFloatPoint& p : all)
            if (std::hypot(p.x - start.x, p.y - start.y) <= radius) pts.push_back(p);
        steps.push_back(pts);
    }
    return steps;
}

Geom ConvexHullOf(const Context& c, const TFloatPointArray& pts) {
    Geom mp = MultiPoint(c, pts);
    return Own(c, GEOSConvexHull_r(c.h, mp.get()));
}

}  // namespace

TEST(ConvexList, PlanarDirectionCountsFromNorthTowardWest) {
    struct Row {
        TFloatPoint P;
        double deg;
    };
    const TFloatPoint C{3, -2};
    const std::vector<Row> rows = {{{3, 5}, 0},    {{-4, -2}, 90},  {{3, -9}, 180}, {{10, -2}, 270},
                                   {{2, -1}, 45}, {{4, -1}, 315}, {{2, -3}, 135}, {{3, -2}, 0}};
    for (const Row& r : rows) {
        double angle = -1, dist = -1;
        ConvexDirection(C, r.P, cuM, angle, dist);
        EXPECT_NEAR(angle * 180 / Pi, r.deg, 1e-12) << r.P.x << "," << r.P.y;
        EXPECT_NEAR(dist, std::hypot(r.P.x - C.x, r.P.y - C.y), 1e-12);
    }
}

// On the sphere against PROJ's geodesics on WGS 84: the azimuth (clockwise
// from north) turned counter-clockwise within half a degree, the central
// angle on a sphere of the mean radius within half a per cent, at the
// latitudes of Monaco and of northern Europe.
TEST(ConvexList, SphericalDirectionAgreesWithProj) {
    geod_geodesic g;
    geod_init(&g, 6378137, 1 / 298.257223563);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    for (const TFloatPoint C : {TFloatPoint{7.42, 43.74}, TFloatPoint{-1.5, 52.0}, TFloatPoint{20.0, 60.0}}) {
        for (int i = 0; i < 200; ++i) {
            const TFloatPoint P{C.x + u(rng), C.y + u(rng)};
            double azi1 = 0, azi2 = 0, s12 = 0;
            geod_inverse(&g, C.y, C.x, P.y, P.x, &s12, &azi1, &azi2);
            double angle = 0, dist = 0;
            ConvexDirection(C, P, cuDeg, angle, dist);
            double ccw = std::fmod(360 - azi1 + 360, 360);
            double gap = std::fabs(angle * 180 / Pi - ccw);
            EXPECT_LT(std::min(gap, 360 - gap), 0.5) << P.x << "," << P.y;
            EXPECT_NEAR(dist * 6371008.8, s12, 0.005 * s12);
            // Grads and radians give the same direction.
            double a2 = 0, d2 = 0;
            ConvexDirection({C.x * 200 / 180, C.y * 200 / 180}, {P.x * 200 / 180, P.y * 200 / 180}, cuGrad, a2, d2);
            EXPECT_NEAR(a2, angle, 1e-9);
            EXPECT_NEAR(d2, dist, 1e-12);
        }
    }
}

TEST(ConvexList, IncludeExcludeAndCount) {
    TConvexList list;
    for (int i = 0; i < 4; ++i) list.Add(TConvexListItem{{double(i), 0}, 0, 0, false});
    list.include(1);
    list.include(3);
    EXPECT_EQ(list.CountIncluded(), 2);
    list.exclude(1);
    EXPECT_EQ(list.CountIncluded(), 1);
    EXPECT_TRUE(list[3].incl);
    EXPECT_EQ(ConvexListCentre(list).x, 1.5);
}

// Angle 0 and no smoothing: each step's ring is GEOS's convex hull of its
// points; with an angle every ring is valid, inside the hull, and made of the
// step's own points. The point clouds sit around the origin too, where a
// centre of (0, 0) must still be kept from step to step.
TEST(ConvexList, HullsAgainstGeos) {
    Context c;
    for (const TFloatPoint origin : {TFloatPoint{0, 0}, TFloatPoint{356000, 5520000}}) {
        for (uint32_t seed : {11u, 12u}) {
            const std::vector<TFloatPointArray> steps = NestedSteps(seed, origin);
            for (double deg : {0.0, 5.0, 20.0, 45.0}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " angle " + std::to_string(deg));
                TDriveTimeRings rings(cuM, deg * Pi / 180, 0, 0, 0);
                for (size_t k = 0; k < steps.size(); ++k) {
                    const TFloatPointArrayEx2& ring = rings.AddStep(steps[k]);
                    ASSERT_GE(ring.Last, 3);
                    Geom poly = Polygon(c, ring);
                    Geom hull = ConvexHullOf(c, steps[k]);
                    const double hullArea = Area(c, hull.get());
                    if (deg == 0) {
                        EXPECT_LT(SymDiffArea(c, poly.get(), hull.get()), 1e-12 * hullArea);
                    } else {
                        EXPECT_EQ(GEOSisValid_r(c.h, poly.get()), 1) << "step " << k;
                        EXPECT_LE(Area(c, poly.get()), hullArea * (1 + 1e-12));
                        std::set<std::pair<double, double>> own;
                        for (const TFloatPoint& p : steps[k]) own.insert({p.x, p.y});
                        for (int32_t i = 0; i <= ring.Last; ++i) EXPECT_TRUE(own.count({ring.Pnt[i].x, ring.Pnt[i].y}));
                    }
                }
                EXPECT_TRUE(rings.CentreSet());
            }
        }
    }
}

// Worked example of the angular window, centre at the origin: a dent point
// at north (distance 6) with nearer points at 10 degrees either side (5) and
// at 25 degrees (3), and the far points of the hull from 40 degrees on (10).
// Each scan stops at the first point outside the window or farther than the
// dent. A window of 20 degrees stops at the nearer points at 25 degrees and
// takes the dent; a window of 30 degrees passes them and stops at the far
// point at 40 degrees, which hides the dent. Angle 0 gives the plain hull.
TEST(ConvexList, AngularWindowPullsTheHullIntoADent) {
    const TFloatPoint O{0, 0};
    TFloatPointArray pts = {At(O, 0, 6), At(O, 10, 5), At(O, -10, 5), At(O, 25, 3), At(O, -25, 3)};
    for (int deg = 40; deg <= 320; deg += 40) pts.push_back(At(O, deg, 10));
    auto included = [&](double windowDeg) {
        TConvexList list;
        for (const TFloatPoint& p : pts) list.Add(TConvexListItem{p, 0, 0, false});
        BuildDriveTimeHull(list, O, cuM, windowDeg * Pi / 180, nullptr);
        for (int32_t i = 0; i < list.Count(); ++i)
            if (list[i].P == pts[0]) return list[i].incl;
        return false;
    };
    EXPECT_FALSE(included(0));
    EXPECT_TRUE(included(20));
    EXPECT_FALSE(included(30));
    EXPECT_FALSE(included(70));
}

// A candidate whose edges would cross the previous step's ring stays out.
TEST(ConvexList, PreviousRingKeepsTheDentOut) {
    const TFloatPoint O{0, 0};
    TFloatPointArray pts = {At(O, 0, 6), At(O, 10, 5), At(O, -10, 5), At(O, 25, 3), At(O, -25, 3)};
    for (int deg = 40; deg <= 320; deg += 40) pts.push_back(At(O, deg, 10));
    // The dent's edge to the hull point at 40 degrees crosses this box.
    TFloatPointArrayEx2 prev;
    prev.Pnt = {{-4, 5}, {-2, 5}, {-2, 9}, {-4, 9}, {-4, 5}};
    prev.Last = 4;
    TConvexList list;
    for (const TFloatPoint& p : pts) list.Add(TConvexListItem{p, 0, 0, false});
    BuildDriveTimeHull(list, O, cuM, 20 * Pi / 180, &prev);
    int32_t dent = -1;
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list[i].P == pts[0]) dent = i;
    ASSERT_GE(dent, 0);
    EXPECT_FALSE(list[dent].incl);
    // Without the box it is taken.
    BuildDriveTimeHull(list, O, cuM, 20 * Pi / 180, nullptr);
    EXPECT_TRUE(list[dent].incl);
}

TEST(ConvexList, StepsWithoutAPolygon) {
    TDriveTimeRings rings(cuM, 0, 0, 0, 0);
    EXPECT_EQ(rings.AddStep({{0, 0}, {1, 1}}).Last, -1);  // fewer than 3 points
    EXPECT_FALSE(rings.CentreSet());
    // Points on one line, three or more: no ring the writer would refuse.
    EXPECT_EQ(rings.AddStep({{0, 0}, {1, 1}, {2, 2}}).Last, -1);
    EXPECT_EQ(rings.AddStep({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 5}}).Last, -1);
    // Three points make a triangle.
    const TFloatPointArrayEx2& tri = rings.AddStep({{0, 0}, {4, 0}, {0, 3}});
    ASSERT_EQ(tri.Last, 3);
    EXPECT_EQ(tri.Pnt[0], tri.Pnt[3]);
    EXPECT_EQ(rings.Rings().size(), 4u);
}

TEST(ConvexList, SmoothedRings) {
    // One Chaikin pass on the square hull gives the octagon; the centre stays
    // (0, 0), the middle of the first step's points, for the second step.
    TDriveTimeRings rings(cuM, 0, 1, 4, 0);
    const TFloatPointArrayEx2& r = rings.AddStep({{-2, -2}, {2, -2}, {2, 2}, {-2, 2}, {0, 1}});
    EXPECT_EQ(r.Last, 8);
    EXPECT_TRUE(rings.CentreSet());
    rings.AddStep({{-2, -2}, {6, -2}, {6, 2}, {-2, 2}});
    EXPECT_EQ(rings.Centre(), (TFloatPoint{0, 0}));
}

// The first items in angle order lie on one line (the centre and the points
// due north of it, as on every grid): the hull still keeps its far point.
TEST(ConvexList, HullStartingOnALine) {
    const TFloatPointArray pts = {{0, 0}, {0, 1}, {0, 2}, {0, 2.5}, {-1, 0}, {0, -1}, {1, 0}, {0.5, 0.5}};
    TConvexList list;
    for (const TFloatPoint& p : pts) list.Add(TConvexListItem{p, 0, 0, false});
    BuildDriveTimeHull(list, {0, 0}, cuM, 0, nullptr);
    std::set<std::pair<double, double>> marked;
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list[i].incl) marked.insert({list[i].P.x, list[i].P.y});
    EXPECT_EQ(marked, (std::set<std::pair<double, double>>{{0, 2.5}, {-1, 0}, {0, -1}, {1, 0}}));
}
