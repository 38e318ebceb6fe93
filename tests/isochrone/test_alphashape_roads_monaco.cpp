// Alpha-shape bands on the Monaco roads (cost_s, one-ways) against what
// their starts reach along the roads: starts in the dense centre, a suburb,
// at the western edge and at the end of a dead-end road; steps of 1, 5 and
// 15 minutes; link points off and every 0.05 km; islands kept and left out.
// The same roads cut otherwise, moved north or drawn in metres, and with a
// mesh of short links added far away, give the same bands.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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
#include "isochrone/alphashape_monaco_test.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

namespace {

using TStart = TNamedStart;
const TStart MonacoStarts[] = {{"centre", {7.4265, 43.7395}},
                               {"suburb", {7.4195, 43.7465}},
                               {"edge", {7.3560, 43.7290}},
                               {"dead end", {7.4012665, 43.7661091}}};

TStepList Minutes(std::initializer_list<float> m) {
    TStepList s;
    for (float v : m) s.Add(v * 60);
    return s;
}

TLocationList StartAt(TNetwork& nw, const TFloatPoint& p) {
    TSpatialSearch ss(nw);
    TLocationList one;
    one.Add4(ss.NearestLocationSimple(p), p);
    return one;
}

class AlphaShapeRoadsMonaco : public AlphaShapeMonacoTest {};

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

// Each start lies in its smallest band; the 5- and 15-minute bands hold at
// least 90 % of the road reached in time (link points every 0.05 km) or 80 %
// (node sites only), left-out islands cost at most 5 % of that, and at most
// 10 % of the road in a band is reached later than 1.2 times the step or not
// at all. Every band is valid and holds the smaller ones.
TEST_F(AlphaShapeRoadsMonaco, BandsHoldWhatTheStartsReachAndNoMore) {
    const TStepList steps = Minutes({1, 5, 15});
    auto calc = CostCalc(nw, steps.Max());
    Context c;
    for (const TStart& s : MonacoStarts) {
        const TLocationList one = StartAt(nw, s.P);
        auto ref = CostCalc(nw, 0);
        const TRoadPieces roads(*ref, one, 1.3f * steps.Max());
        const TFloatPoint start = nw.Location2Coordinate_raw(one[0].loc, 0);
        for (float addnodes : {0.05f, 0.f}) {
            std::vector<TReachFigures> kept;
            for (bool islands : {true, false}) {
                SCOPED_TRACE(std::string(s.Name) + (addnodes > 0 ? ", link points" : ", node sites") +
                             (islands ? ", islands" : ", no islands"));
                const std::vector<Geom> bands = RunBands(c, *calc, &one, nullptr, steps, addnodes, islands);
                size_t smallest = 0;
                while (smallest < bands.size() && !bands[smallest]) ++smallest;
                ASSERT_LT(smallest, bands.size());
                EXPECT_TRUE(Covers(c, bands[smallest].get(), start)) << "the start lies outside its smallest band";
                for (size_t k = smallest; k < bands.size(); ++k) {
                    EXPECT_EQ(InvalidReason(c, bands[k].get()), "") << "step " << k + 1;
                    if (k > smallest) {
                        EXPECT_LT(OutsideShare(c, bands[k - 1].get(), bands[k].get()), NestedWithin) << "step " << k + 1;
                    }
                }
                for (size_t k = 1; k < 3; ++k) {
                    const TReachFigures f = ReachFigures(c, roads, bands[k].get(), steps[static_cast<int32_t>(k)]);
                    EXPECT_GE(f.Covered(), addnodes > 0 ? 0.9 : 0.8) << "step " << k + 1;
                    EXPECT_LE(f.Over(), 0.1) << "step " << k + 1;
                    kept.push_back(f);
                }
            }
            // Without islands against with them, step by step.
            for (size_t k = 0; k < 2; ++k)
                EXPECT_GE(kept[2 + k].ReachedInside, 0.95 * kept[k].ReachedInside)
                    << s.Name << (addnodes > 0 ? ", link points" : ", node sites") << ", step " << k + 2;
        }
    }
}

// Each start's band alone lies in the band of all starts (the ten points of
// points_10 and the four starts above), at every step.
TEST_F(AlphaShapeRoadsMonaco, EachStartsBandLiesInTheBandOfAll) {
    const TStepList steps = Minutes({1, 5, 15});
    auto calc = CostCalc(nw, steps.Max());
    std::vector<TFloatPoint> pts = MonacoPoints10();
    ASSERT_EQ(pts.size(), 10u);
    for (const TStart& s : MonacoStarts) pts.push_back(s.P);
    TSpatialSearch ss(nw);
    TLocationList all;
    for (const TFloatPoint& p : pts) all.Add4(ss.NearestLocationSimple(p), p);
    Context c;
    for (float addnodes : {0.05f, 0.f}) {
        const std::vector<Geom> together = RunBands(c, *calc, &all, nullptr, steps, addnodes, false);
        for (int32_t i = 0; i < all.Count(); ++i) {
            TLocationList one;
            one.Add4(all[i].loc, all[i].P);
            const std::vector<Geom> own = RunBands(c, *calc, &one, nullptr, steps, addnodes, false);
            for (size_t k = 0; k < own.size(); ++k)
                if (own[k]) {
                    ASSERT_TRUE(together[k]);
                    EXPECT_LE(OutsideShare(c, own[k].get(), together[k].get()), 0.01)
                        << "start " << i << ", step " << k + 1 << (addnodes > 0 ? ", link points" : "");
                }
        }
    }
}

// Node starts (node 543 and every 29th node) at one and five minutes, node
// sites only, islands on and off: each start's own band lies in the band of
// all (the roads are triangulated once, so more reach only adds triangles).
TEST_F(AlphaShapeRoadsMonaco, EachNodeStartsBandLiesInTheBandOfAll) {
    const TStepList steps = Minutes({1, 5});
    auto calc = CostCalc(nw, steps.Max());
    TIntegerList all;
    all.Add(543);
    for (int32_t n = 29; n <= nw.NodeCount(); n += 29) all.Add(n);
    Context c;
    for (bool islands : {true, false}) {
        const auto bands = [&](const TIntegerList& NL) {
            const auto PG = IsoPolyFast(*calc, &NL, nullptr, {}, 0, 0, 5, nullptr, nullptr);
            AlphaShape(*calc, "", gfArray, *PG, steps, islands);
            std::vector<Geom> out(static_cast<size_t>(steps.Count()));
            for (int32_t r = 0; r < calc->GISarray->RecCount; ++r) {
                const TRec& rec = calc->GISarray->Rec[r];
                out[static_cast<size_t>(std::get<int32_t>(rec.Attr[0]) - 1)] = RecordGeometry(c, rec);
            }
            return out;
        };
        const std::vector<Geom> together = bands(all);
        int32_t compared = 0;
        for (int32_t i = 0; i < all.Count(); ++i) {
            TIntegerList one;
            one.Add(all[i]);
            const std::vector<Geom> own = bands(one);
            for (size_t k = 0; k < own.size(); ++k) {
                if (!own[k]) continue;
                ASSERT_TRUE(together[k]);
                // Within what GEOS's overlays round off: a strip's edge and a
                // triangle's side of two runs may part by a fraction of a
                // millimetre.
                EXPECT_LE(OutsideShare(c, own[k].get(), together[k].get()), 1e-5)
                    << "node " << all[i] << ", step " << k + 1 << (islands ? ", islands" : "");
                ++compared;
            }
        }
        EXPECT_GT(compared, all.Count());
    }
}

namespace {

// The bands of a start on a variant of the roads, by step.
std::vector<Geom> VariantBands(const Context& c, roads::TOpenRoads& v, const TFloatPoint& p, const TStepList& steps,
                               float addnodes) {
    auto calc = CostCalc(v.Nw, steps.Max());
    const TLocationList start = StartAt(v.Nw, p);
    return RunBands(c, *calc, &start, nullptr, steps, addnodes, false);
}

// g with every point moved by f.
Geom Moved(const Context& c, const GEOSGeometry* g, std::function<TFloatPoint(const TFloatPoint&)> f) {
    if (!g) return Own(c, nullptr);
    // The move bends lines a little: a corner a tenth of a millimetre from
    // an edge may cross it, which GEOS then mends.
    Geom moved = Own(c, GEOSGeom_transformXY_r(
                      c.h, g,
                      [](double* x, double* y, void* d) {
                          const TFloatPoint q = (*static_cast<std::function<TFloatPoint(const TFloatPoint&)>*>(d))({*x, *y});
                          *x = q.x;
                          *y = q.y;
                          return 1;
                      },
                      &f));
    if (moved && GEOSisValid_r(c.h, moved.get()) != 1) moved = Own(c, GEOSMakeValid_r(c.h, moved.get()));
    return moved;
}

}  // namespace

// The same roads with every link split at its shape points, or merged
// through the nodes where two links meet: the 5- and 15-minute bands keep
// their area within 10 % and differ by at most 15 % of it.
TEST_F(AlphaShapeRoadsMonaco, HowTheRoadsAreCutDoesNotChangeTheBands) {
    const TMonacoNetwork& m = Monaco();
    const TStepList steps = Minutes({5, 15});
    roads::TOpenRoads plain(roads::MonacoRoads(m));
    roads::TOpenRoads split(roads::SplitAtShapePoints(roads::MonacoRoads(m)));
    roads::TOpenRoads merged(roads::MergedThroughTwoLinkNodes(roads::MonacoRoads(m)));
    ASSERT_GT(split.Nw.LinkCount(), 4 * plain.Nw.LinkCount());
    ASSERT_LT(merged.Nw.LinkCount(), plain.Nw.LinkCount());
    Context c;
    for (const TStart& s : MonacoStarts)
        for (float addnodes : {0.05f, 0.f}) {
            const auto a = VariantBands(c, plain, s.P, steps, addnodes);
            for (roads::TOpenRoads* v : {&split, &merged}) {
                const auto b = VariantBands(c, *v, s.P, steps, addnodes);
                for (size_t k = 0; k < a.size(); ++k) {
                    SCOPED_TRACE(std::string(s.Name) + (v == &split ? ", split" : ", merged") +
                                 (addnodes > 0 ? ", link points" : ", node sites") + ", step " + std::to_string(k + 1));
                    ASSERT_TRUE(a[k] && b[k]);
                    const double area = Area(c, a[k].get());
                    EXPECT_NEAR(Ratio(Area(c, b[k].get()), area), 1, 0.1);
                    EXPECT_LE(Ratio(SymDiffArea(c, a[k].get(), b[k].get()), area), 0.15);
                }
            }
        }
}

// The roads in degrees moved to 68 degrees north give the bands of the same
// roads in local metres, each triangle measured at its own latitude: alone,
// and with one 0.6 km road added 1,300 km south (56 N), which changes
// nothing. The largest share of a band's area by which they may differ.
TEST_F(AlphaShapeRoadsMonaco, DegreesFarNorthGiveTheBandsOfMetres) {
    const TMonacoNetwork& m = Monaco();
    const TStepList steps = Minutes({5, 15});
    const roads::TPlace north{cuDeg, 68.0, false}, metres{cuM, 0, true};
    roads::TOpenRoads inMetres(roads::MonacoRoads(m, metres));
    const auto backToMetres = [](const TFloatPoint& p) {
        const double toM = roads::EarthKm * 1000 * DegToRad;
        return TFloatPoint{(p.x - roads::MonacoLon) * std::cos(p.y * DegToRad) * toM, (p.y - 68.0) * toM};
    };
    for (const bool roadFarSouth : {false, true}) {
        roads::TRoads far = roads::MonacoRoads(m, north);
        if (roadFarSouth) {
            TTestLink south;
            const double lon = 0.6 / (roads::EarthKm * DegToRad * std::cos(56 * DegToRad));
            south.Shape = {{roads::MonacoLon, 56.0}, {roads::MonacoLon + lon, 56.0}};
            far.Net.Links.push_back(south);
            far.Cost.push_back(43.2f);
        }
        roads::TOpenRoads inDegrees(far);
        Context c;
        for (const TStart& s : MonacoStarts) {
            const auto a = VariantBands(c, inDegrees, north(s.P), steps, 0.05f);
            const auto b = VariantBands(c, inMetres, metres(s.P), steps, 0.05f);
            for (size_t k = 0; k < a.size(); ++k) {
                SCOPED_TRACE(std::string(s.Name) + ", step " + std::to_string(k + 1) +
                             (roadFarSouth ? ", a road at 56 N" : ""));
                ASSERT_TRUE(a[k] && b[k]);
                const Geom moved = Moved(c, a[k].get(), backToMetres);
                EXPECT_LE(Ratio(SymDiffArea(c, moved.get(), b[k].get()), Area(c, b[k].get())), 0.02);
            }
        }
    }
}

// A 23 x 23 mesh of 5 m links (a car park) added in the centre, 1.7 km and
// more from the other starts, changes their bands by at most 1 %.
TEST_F(AlphaShapeRoadsMonaco, AMeshOfShortLinksFarAwayLeavesTheBandsAsTheyWere) {
    const TMonacoNetwork& m = Monaco();
    const TStepList steps = Minutes({1, 5, 15});
    roads::TOpenRoads plain(roads::MonacoRoads(m));
    const TFloatPoint corner{7.4340, 43.7330};
    TSpatialSearch ss(plain.Nw);
    int32_t tie = 0;
    double d = 0;
    ss.NearestNode(corner, tie, d);
    roads::TRoads withMesh = roads::MonacoRoads(m);
    roads::AddMesh(withMesh, corner, plain.Nw.Node2Coordinate_raw(tie), 23, 5);
    roads::TOpenRoads meshed(withMesh);
    Context c;
    int32_t compared = 0;
    for (const TStart& s : MonacoStarts) {
        if (plain.Nw.DistanceBetweenPoints_raw(s.P, corner) < 1.7) continue;
        for (float addnodes : {0.05f, 0.f}) {
            const auto a = VariantBands(c, plain, s.P, steps, addnodes);
            const auto b = VariantBands(c, meshed, s.P, steps, addnodes);
            for (size_t k = 0; k < a.size(); ++k) {
                if (!a[k]) continue;
                ASSERT_TRUE(b[k]);
                EXPECT_LE(Ratio(SymDiffArea(c, a[k].get(), b[k].get()), Area(c, a[k].get())), 0.01)
                    << s.Name << ", step " << k + 1;
                ++compared;
            }
        }
    }
    EXPECT_GE(compared, 12);
}
