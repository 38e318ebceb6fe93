// Alpha-shape bands on the Monaco roads against what their starts reach:
// at a motorway junction (two carriageways side by side) and four starts in
// the dense centre, road inside a band is reached within 1.2 times the step;
// on the roads open to cars, leaving islands out keeps what islands hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_angles.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_reach_checks.h"
#include "isochrone/alphashape_roads.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "isochrone/scattered_locations.h"
#include "isochrone/alphashape_monaco_test.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

namespace {

using TStart = TNamedStart;
const TStart ReachStarts[] = {{"motorway junction", {7.4469883, 43.7615745}},
                              {"centre", {7.4265, 43.7395}},
                              {"suburb", {7.4195, 43.7465}},
                              {"port", {7.4230, 43.7350}},
                              {"Fontvieille", {7.4170, 43.7295}}};

TStepList Seconds(std::initializer_list<float> s) {
    TStepList l;
    for (float v : s) l.Add(v);
    return l;
}

const char* SitesName(float addnodes) { return addnodes > 0 ? "link points" : "node sites"; }

// The bands of each start alone, with node sites and with link points:
// check(start, addnodes, step, band or null, figures of the road it reaches
// within 1.3 x the largest step).
template <class TStarts, class TCheck>
void ForEachStartBand(TNetwork& nw, const Context& c, const TStarts& starts, const TStepList& steps,
                      bool islands, TCheck check) {
    auto calc = CostCalc(nw, steps.Max());
    TSpatialSearch ss(nw);
    for (const TStart& s : starts) {
        TLocationList one;
        one.Add4(ss.NearestLocationSimple(s.P), s.P);
        ASSERT_LT(nw.DistanceBetweenPoints_raw(nw.Location2Coordinate_raw(one[0].loc, 0), s.P), 0.1) << s.Name;
        auto ref = CostCalc(nw, 0);
        const TRoadPieces roads(*ref, one, 1.3f * steps.Max());
        for (const float addnodes : {0.05f, 0.f}) {
            const std::vector<Geom> bands = RunBands(c, *calc, &one, nullptr, steps, addnodes, islands);
            for (size_t k = 0; k < bands.size(); ++k) {
                const double step = steps[static_cast<int32_t>(k)];
                const GEOSGeometry* band = bands[k].get();
                check(s, addnodes, step, band, band ? ReachFigures(c, roads, band, step) : TReachFigures{});
            }
        }
    }
}

class AlphaShapeMonacoReach : public AlphaShapeMonacoTest {};

}  // namespace

// At 60 s and 300 s, with link points and node sites, islands kept: at most
// 10 % of the road inside a band is reached later than 1.2 x the step or
// not at all (the other carriageway, a road beside, a road above or below
// are not claimed for being near).
TEST_F(AlphaShapeMonacoReach, RoadInsideIsReachedWithinTheStep) {
    Context c;
    ForEachStartBand(nw, c, ReachStarts, Seconds({60, 300}), true,
                     [](const TStart& s, float addnodes, double step, const GEOSGeometry* band, const TReachFigures& f) {
                         if (!band) return;
                         std::printf("[ figures  ] %s, %s, %g s: road inside %.0f m, late or unreached %.1f %%, "
                                     "reached road inside %.1f %%\n",
                                     s.Name, SitesName(addnodes), step, f.Inside, 100 * f.Over(), 100 * f.Covered());
                         EXPECT_LE(f.Over(), 0.1) << s.Name << ", " << SitesName(addnodes) << ", " << step << " s";
                     });
}

namespace {

// The Monaco roads open to cars (car = 1) as a network of their own.
roads::TRoads CarRoads(const TMonacoNetwork& m) {
    roads::TRoads all = roads::MonacoRoads(m);
    roads::TRoads cars;
    cars.Net = all.Net;
    cars.Net.Links.clear();
    size_t k = 0;
    for (int32_t l = 1; l <= m.LinkCount; ++l) {
        if (m.LengthM[static_cast<size_t>(l)] <= 0) continue;
        if (m.Car[static_cast<size_t>(l)] == 1) {
            cars.Net.Links.push_back(all.Net.Links[k]);
            cars.Cost.push_back(all.Cost[k]);
        }
        ++k;
    }
    return cars;
}

}  // namespace

// On the roads open to cars, from nodes 2816 (300 s) and 216 (60 s), node
// sites and link points: the band without islands holds at least 95 % of
// the reached road that the band with islands holds (junctions of short
// links with long roads keep the band in one piece).
TEST_F(AlphaShapeMonacoReach, LeavingIslandsOutKeepsTheReachedRoad) {
    roads::TOpenRoads cars(CarRoads(Monaco()));
    ASSERT_GE(cars.Nw.NodeCount(), 2816);
    Context c;
    const struct {
        int32_t node;
        float seconds;
    } cases[] = {{2816, 300}, {216, 60}};
    for (const auto& k : cases) {
        const TStepList steps = Seconds({k.seconds});
        auto calc = CostCalc(cars.Nw, steps.Max());
        // The node as a location, for the reference search.
        TLocationList at;
        for (int32_t l = 1; l <= cars.Nw.LinkCount(); ++l) {
            if (cars.Nw.Fromnode[static_cast<size_t>(l)] == k.node) {
                at.Add4({l, 0}, cars.Nw.Node2Coordinate_raw(k.node));
                break;
            }
            if (cars.Nw.tonode[static_cast<size_t>(l)] == k.node) {
                at.Add4({l, 1}, cars.Nw.Node2Coordinate_raw(k.node));
                break;
            }
        }
        ASSERT_EQ(at.Count(), 1);
        auto ref = CostCalc(cars.Nw, 0);
        const TRoadPieces roads(*ref, at, 1.3f * steps.Max());
        TIntegerList nodes;
        nodes.Add(k.node);
        for (const float addnodes : {0.f, 0.05f}) {
            double held[2] = {0, 0}, covered[2] = {0, 0};
            for (const bool islands : {true, false}) {
                const std::vector<Geom> bands = RunBands(c, *calc, nullptr, &nodes, steps, addnodes, islands);
                ASSERT_TRUE(bands[0]);
                EXPECT_EQ(InvalidReason(c, bands[0].get()), "");
                const TReachFigures f = ReachFigures(c, roads, bands[0].get(), k.seconds);
                held[islands ? 0 : 1] = f.ReachedInside;
                covered[islands ? 0 : 1] = f.Covered();
            }
            const double ratio = held[0] > 0 ? held[1] / held[0] : 0;
            std::printf("[ figures  ] car roads, node %d, %g s, %s: reached road inside %.0f m (%.3f of the reached) "
                        "with islands, %.0f m (%.3f) without: %.3f\n",
                        k.node, k.seconds, addnodes > 0 ? "link points" : "node sites", held[0], covered[0], held[1],
                        covered[1], ratio);
            EXPECT_GE(ratio, 0.95) << "node " << k.node << (addnodes > 0 ? ", link points" : ", node sites");
        }
    }
}

// A start on the bridge over the motorway (without a junction) and one at
// the motorway junction (carriageways, ramps and roads over and under one
// another), at 60 and 300 s, node sites and link points: without islands
// the band holds at least 90 % of the reached road (a reached road's ribbon
// stays whole beside the unreached ones, so its start's piece holds it).
TEST_F(AlphaShapeMonacoReach, WithoutIslandsTheBandHoldsTheRoadReachedBesideUnreachedOnes) {
    const TStart starts[] = {{"bridge over the motorway", {7.388099, 43.747993}},
                             {"motorway junction", {7.4469883, 43.7615745}}};
    Context c;
    ForEachStartBand(nw, c, starts, Seconds({60, 300}), false,
                     [&](const TStart& s, float addnodes, double step, const GEOSGeometry* band, const TReachFigures& f) {
                         ASSERT_TRUE(band) << s.Name << ", " << step << " s";
                         std::printf("[ figures  ] %s, %s, %g s, islands off: reached road inside %.3f, %d pieces\n",
                                     s.Name, SitesName(addnodes), step, f.Covered(), GEOSGetNumGeometries_r(c.h, band));
                         EXPECT_GE(f.Covered(), 0.90) << s.Name << ", " << SitesName(addnodes) << ", " << step << " s";
                     });
}

// Whole tables of 6 and 300 starts at 300 and 900 s with islands kept: the
// bands are valid and have no pinhole (a hole under 0.1 ha about and beside
// no road that is not reached within the step: a small block whose roads
// are all reached fills, also about clusters of short links and in narrow
// wedges between roads that fork); at 900 s at most 5 % of the pieces are
// specks (pieces under 0.01 km2). Both are told.
TEST_F(AlphaShapeMonacoReach, AWholeTableWithIslandsIsValidWithoutPinholesAndFewSpecks) {
    Context c;
    TSpatialSearch ss(nw);
    const double m2 = 111320.0 * 111320.0 * std::cos(43.74 * DegToRad);  // square metres per square degree
    for (const int count : {6, 300}) {
        SCOPED_TRACE(std::to_string(count) + " starts");
        const TLocationList at = tarnex_test::ScatteredLocations(nw, ss, count);
        const TStepList steps = Seconds({300, 900});
        auto calc = CostCalc(nw, steps.Max());
        auto ref = CostCalc(nw, 0);
        const TRoadPieces roads(*ref, at, steps.Max());
        const std::vector<Geom> bands = RunBands(c, *calc, &at, nullptr, steps, 0.05f, true);
        for (size_t k = 0; k < bands.size(); ++k) {
            const Geom& band = bands[k];
            const double step = steps[static_cast<int32_t>(k)];
            ASSERT_TRUE(band);
            EXPECT_EQ(InvalidReason(c, band.get()), "");
            const int pieces = GEOSGetNumGeometries_r(c.h, band.get());
            int specks = 0, pinholes = 0;
            for (int i = 0; i < pieces; ++i) {
                const GEOSGeometry* p = GEOSGetGeometryN_r(c.h, band.get(), i);
                double a = 0;
                GEOSArea_r(c.h, p, &a);
                // A start that reaches no road (it stands on one the car may
                // not drive) keeps only the dot about it: its own band, no
                // speck of a band.
                const bool dot = a * m2 <= M_PI * AlphaShapeStripHalfWidth * AlphaShapeStripHalfWidth * 1.01;
                if (a * m2 < 10000 && !dot) {
                    ++specks;
                    Geom ct = Own(c, GEOSGetCentroid_r(c.h, p));
                    double x = 0, y = 0;
                    GEOSGeomGetX_r(c.h, ct.get(), &x);
                    GEOSGeomGetY_r(c.h, ct.get(), &y);
                    std::printf("[ figures  ]   a piece of %.0f m2 at %.6f %.6f\n", a * m2, x, y);
                } else if (dot) {
                    std::printf("[ figures  ]   a start's dot alone\n");
                }
                for (int j = 0; j < GEOSGetNumInteriorRings_r(c.h, p); ++j) {
                    Geom hole = Own(c, GEOSGeom_createPolygon_r(c.h, GEOSGeom_clone_r(c.h, GEOSGetInteriorRingN_r(c.h, p, j)),
                                                                nullptr, 0));
                    GEOSArea_r(c.h, hole.get(), &a);
                    if (!(a * m2 < 1000)) continue;
                    // A hole about or beside a road not reached within the
                    // step (the hole's edge runs along the ribbons, within
                    // half a ribbon and half a piece of its road) is land the
                    // run leaves out.
                    bool unreached = false;
                    double x0, y0, x1, y1;
                    GEOSGeom_getXMin_r(c.h, hole.get(), &x0);
                    GEOSGeom_getYMin_r(c.h, hole.get(), &y0);
                    GEOSGeom_getXMax_r(c.h, hole.get(), &x1);
                    GEOSGeom_getYMax_r(c.h, hole.get(), &y1);
                    // In degrees: the metres east-west (a little more north-south).
                    const double beside = (AlphaShapeRoadHalfWidth + 2.5) / (111320.0 * std::cos(43.74 * DegToRad));
                    for (size_t i2 = 0; i2 < roads.At.size() && !unreached; ++i2) {
                        const TFloatPoint& q = roads.At[i2];
                        if (!(roads.Cost[i2] > step) || q.x < x0 - beside || q.x > x1 + beside || q.y < y0 - beside ||
                            q.y > y1 + beside)
                            continue;
                        Geom pt = Own(c, GEOSGeom_createPointFromXY_r(c.h, q.x, q.y));
                        double d = 0;
                        unreached = GEOSDistance_r(c.h, hole.get(), pt.get(), &d) == 1 && d <= beside;
                    }
                    if (!unreached) {
                        ++pinholes;
                        double x, y;
                        Geom ct = Own(c, GEOSGetCentroid_r(c.h, hole.get()));
                        GEOSGeomGetX_r(c.h, ct.get(), &x);
                        GEOSGeomGetY_r(c.h, ct.get(), &y);
                        std::printf("[ figures  ]   a hole of %.0f m2 at %.6f %.6f\n", a * m2, x, y);
                    }
                }
            }
            std::printf("[ figures  ] %d starts: %d pieces, %d under 0.01 km2, %d holes under 0.1 ha\n", count, pieces,
                        specks, pinholes);
            EXPECT_GE(pieces, 1);
            EXPECT_EQ(pinholes, 0) << step << " s";
            if (step == 900) {
                EXPECT_LE(specks, 0.05 * pieces);
            }
        }
    }
}
