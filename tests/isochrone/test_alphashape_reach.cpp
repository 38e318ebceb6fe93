// What the vehicle may not use is never claimed: a road leaving a reached
// junction that is in the skip list, outside a limit, behind a turn
// restriction or against its one-way gets no
// site cost and no part of any alpha-shape band beyond the junction's road
// half width.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_roads.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/tarnex_alphashape.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_turn.h"
#include "search/tarnex_calc.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

namespace {

enum class TBar { None, Skip, Limit, Turn, OneWay };

struct TBarCase {
    TBar Bar;
    const char* Name;
};

// A two-way street A (0, 0) - J (400, 0) - B (800, 0) and a road K from J
// 400 m north; 50 km/h. Links: 1 A-J, 2 J-B, 3 K (drawn J to north, or
// north to J as a one-way into J).
constexpr int32_t K = 3;
const TFloatPoint J{400, 0};

roads::TRoads Fixture(TBar bar) {
    roads::TRoads r;
    r.Net.Unit = cuM;
    r.Net.Links.push_back({{{0, 0}, {400, 0}}});
    r.Net.Links.push_back({{{400, 0}, {800, 0}}});
    TTestLink k;
    k.Shape = {{400, 0}, {400, 400}};
    if (bar == TBar::OneWay) {
        k.Shape = {{400, 400}, {400, 0}};
        k.Attribute = 512;  // from its north end into J only
    }
    if (bar == TBar::Limit) {
        k.Limits[0] = 2;
        r.Net.LimitFiles = 1;
    }
    r.Net.Links.push_back(k);
    for (const TTestLink& l : r.Net.Links)
        r.Cost.push_back(static_cast<float>(roads::ShapeKm(l.Shape, cuM) * 3600 / 50));
    return r;
}

// The part of K's geometry beyond 5 m of J.
Geom BeyondJunction(const Context& c) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(c.h, 2, 2);
    GEOSCoordSeq_setXY_r(c.h, s, 0, 400, 0);
    GEOSCoordSeq_setXY_r(c.h, s, 1, 400, 400);
    const Geom line = Own(c, GEOSGeom_createLineString_r(c.h, s));
    const Geom at = Own(c, GEOSGeom_createPointFromXY_r(c.h, J.x, J.y));
    const Geom disc = Own(c, GEOSBuffer_r(c.h, at.get(), 5, 16));
    return Own(c, GEOSDifference_r(c.h, line.get(), disc.get()));
}

double LengthInside(const Context& c, const GEOSGeometry* road, const GEOSGeometry* band) {
    const Geom in = Own(c, GEOSIntersection_r(c.h, road, band));
    double len = 0;
    if (in) GEOSLength_r(c.h, in.get(), &len);
    return len;
}

}  // namespace

TEST(AlphaShapeReach, ForbiddenRoadLeavingAReachedJunctionIsNotClaimed) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    const TBarCase cases[] = {{TBar::None, "nothing forbidden"},
                              {TBar::Skip, "skip list"},
                              {TBar::Limit, "outside a limit"},
                              {TBar::Turn, "behind a turn restriction"},
                              {TBar::OneWay, "against its one-way"}};
    Context c;
    const Geom beyond = BeyondJunction(c);
    for (const TBarCase& bc : cases)
        for (const bool turn : {false, true}) {
            // Turn restrictions bind a turn-mode search.
            if (bc.Bar == TBar::Turn && !turn) continue;
            SCOPED_TRACE(std::string(bc.Name) + (turn ? ", turn mode" : ", node mode"));
            roads::TOpenRoads open(Fixture(bc.Bar));
            TNetwork& nw = open.Nw;
            if (bc.Bar == TBar::Limit) nw.OpenLimit(1, 1, false);
            TCalc calc(nw, turn);
            calc.SetCost(0);
            TBitArray skip(int64_t(nw.LinkCount()) + 1);
            if (bc.Bar == TBar::Skip) {
                skip.SetBit2(K, true);
                calc.SetSkipLinkList(&skip);
            }
            if (bc.Bar == TBar::Limit) calc.SetLimit(1, 3);
            if (bc.Bar == TBar::Turn) {
                nw.CreateArrayTurn(1);
                nw.FTurnList[0]->AddSimple(1, K, -1.0f);
                nw.FTurnList[0]->AddSimple(2, K, -1.0f);
                calc.SetTurn(0);
            }
            calc.SetCheapest(bc.Bar == TBar::Turn);
            TStepList steps;
            steps.Add(60);
            steps.Add(120);
            calc.SetMaxCost(steps.Max());
            TIntegerList start;
            for (int32_t n = 1; n <= nw.NodeCount(); ++n)
                if (nw.Node2Coordinate_raw(n).x == 0) start.Add(n);
            ASSERT_EQ(start.Count(), 1);
            for (const float addnodes : {0.f, 0.05f}) {
                SCOPED_TRACE(addnodes > 0 ? "link points" : "node sites");
                const auto PG = IsoPolyFast(calc, &start, nullptr, {}, addnodes, 0, 1, nullptr, nullptr);
                ASSERT_TRUE(PG->HasLinkReach);
                int32_t onK = 0, reachedOnK = 0;
                for (const TCoordCostSite& s : PG->CoordCostSiteList)
                    if (s.Node == 0 && s.Location.link == K) {
                        ++onK;
                        if (s.Cost < calc.MaxCost()) ++reachedOnK;
                    }
                if (addnodes > 0) {
                    EXPECT_GT(onK, 0);
                }
                if (bc.Bar == TBar::None)
                    EXPECT_EQ(reachedOnK, onK) << "K is reached within the steps";
                else
                    EXPECT_EQ(reachedOnK, 0) << "a link point on the forbidden road is reached";

                AlphaShape(calc, "", gfArray, *PG, steps, false);
                ASSERT_TRUE(calc.GISarray);
                ASSERT_EQ(calc.GISarray->RecCount, 2);
                for (int32_t r = 0; r < calc.GISarray->RecCount; ++r) {
                    const Geom band = RecordGeometry(c, calc.GISarray->Rec[r]);
                    ASSERT_TRUE(band);
                    EXPECT_EQ(InvalidReason(c, band.get()), "");
                    EXPECT_TRUE(Covers(c, band.get(), {0, 0}));
                    EXPECT_TRUE(Covers(c, band.get(), {600, 0})) << "the street beyond J";
                    const double inside = LengthInside(c, beyond.get(), band.get());
                    if (bc.Bar == TBar::None) {
                        if (r == 0) EXPECT_GT(inside, 300) << "the open road is claimed";
                    } else {
                        EXPECT_LT(inside, 1e-6) << "record " << r << " claims " << inside << " m of the road";
                    }
                }
            }
        }
}
