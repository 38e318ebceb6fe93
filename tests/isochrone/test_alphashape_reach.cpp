// What the vehicle may not use is never claimed: a road leaving a reached
// junction that is in the skip list, outside a limit, behind a turn
// restriction or against its one-way gets no site cost and no part of any
// alpha-shape band beyond the junction's road half width; nor does any road
// the search does not reach at all. A road in a no-drive-through area is
// claimed as far as a stop on it is reached, and nothing beyond the area.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_grid.h"
#include "isochrone/alphashape_reach_checks.h"
#include "isochrone/alphashape_roads.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_reach.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_turn.h"
#include "search/tarnex_calc.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

namespace {

enum class TBar { None, Skip, Limit, Turn, OneWay, NoThrough };

struct TBarCase {
    TBar Bar;
    const char* Name;
    // Whether the search drives along K from J, in node and in turn mode.
    bool DrivesKNode, DrivesKTurn;
};

// A two-way street A (0, 0) - J (400, 0) - B (800, 0), a road K from J to
// N (400, 400), and beyond N a road M to P (400, 600) and a triangle P -
// (600, 600) - (500, 750), reached only through K; 50 km/h. Links: 1 A-J,
// 2 J-B, 3 K (drawn J to N, or N to J as a one-way into J), 4 M, 5-7 the
// triangle. K is the no-drive-through area for that row.
constexpr int32_t K = 3, M = 4;
const TFloatPoint J{400, 0}, N{400, 400};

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
    if (bar == TBar::NoThrough) k.Attribute = 256;
    r.Net.Links.push_back(k);
    r.Net.Links.push_back({{{400, 400}, {400, 600}}});
    r.Net.Links.push_back({{{400, 600}, {600, 600}}});
    r.Net.Links.push_back({{{600, 600}, {500, 750}}});
    r.Net.Links.push_back({{{500, 750}, {400, 600}}});
    for (const TTestLink& l : r.Net.Links)
        r.Cost.push_back(static_cast<float>(roads::ShapeKm(l.Shape, cuM) * 3600 / 50));
    return r;
}

// The part of link's geometry beyond 5 m of each of the points around.
Geom Beyond(const Context& c, const TNetwork& nw, int32_t link, const std::vector<TFloatPoint>& around) {
    TFloatPointArrayEx section;
    nw.GetGISSection_raw(link, section);
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(c.h, static_cast<unsigned>(section.Count), 2);
    for (int32_t i = 0; i < section.Count; ++i)
        GEOSCoordSeq_setXY_r(c.h, s, static_cast<unsigned>(i), section.Pnt[size_t(i)].x, section.Pnt[size_t(i)].y);
    Geom line = Own(c, GEOSGeom_createLineString_r(c.h, s));
    for (const TFloatPoint& p : around) {
        const Geom at = Own(c, GEOSGeom_createPointFromXY_r(c.h, p.x, p.y));
        const Geom disc = Own(c, GEOSBuffer_r(c.h, at.get(), 5, 16));
        line = Own(c, GEOSDifference_r(c.h, line.get(), disc.get()));
    }
    return line;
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
    // A node search refuses K both ways, as each end of it leaves the area;
    // a turn search enters it but never leaves it at N.
    const TBarCase cases[] = {{TBar::None, "nothing forbidden", true, true},
                              {TBar::Skip, "skip list", false, false},
                              {TBar::Limit, "outside a limit", false, false},
                              {TBar::Turn, "behind a turn restriction", false, false},
                              {TBar::OneWay, "against its one-way", false, false},
                              {TBar::NoThrough, "a no-drive-through area", false, true}};
    Context c;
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
            calc.SetNoDriveThrough(true);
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
            int32_t atN = 0;
            for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
                if (nw.Node2Coordinate_raw(n).x == 0) start.Add(n);
                if (nw.Node2Coordinate_raw(n) == N) atN = n;
            }
            ASSERT_EQ(start.Count(), 1);
            ASSERT_GT(atN, 0);

            // What the search reaches: the cost to every few metres of road,
            // and whether it gets to N (over K only).
            const TRoadPieces pieces(calc, start, steps.Max());
            const bool drivesK = turn ? bc.DrivesKTurn : bc.DrivesKNode;
            EXPECT_EQ(calc.NodeCost(atN) < steps.Max(), drivesK) << "N, the far end of K";
            std::vector<char> reached(size_t(nw.LinkCount()) + 1, 0);
            for (size_t i = 0; i < pieces.Loc.size(); ++i)
                if (pieces.Cost[i] < steps.Max()) reached[size_t(pieces.Loc[i].link)] = 1;
            EXPECT_EQ(reached[M] != 0, bc.Bar == TBar::None) << "M is reached only through K";
            // A node search leaves K's inside to the cost to a location, which
            // prices it from J: a destination in the area, not a way through.
            const bool insideK = drivesK || (bc.Bar == TBar::NoThrough && !turn);
            EXPECT_EQ(reached[K] != 0, insideK);

            for (const float addnodes : {0.f, 0.05f}) {
                SCOPED_TRACE(addnodes > 0 ? "link points" : "node sites");
                const auto PG = IsoPolyFast(calc, &start, nullptr, {}, addnodes, 0, 1, nullptr, nullptr);
                ASSERT_TRUE(PG->HasLinkReach);
                std::vector<int32_t> onLink(size_t(nw.LinkCount()) + 1, 0), reachedOnLink(onLink);
                for (const TCoordCostSite& s : PG->CoordCostSiteList)
                    if (s.Node == 0 && s.Location.link >= 1 && s.Location.link <= nw.LinkCount()) {
                        ++onLink[size_t(s.Location.link)];
                        if (s.Cost < calc.MaxCost()) ++reachedOnLink[size_t(s.Location.link)];
                    }
                if (addnodes > 0) {
                    EXPECT_GT(onLink[K], 0);
                    EXPECT_GT(onLink[M], 0);
                }
                EXPECT_EQ(reachedOnLink[K], insideK ? onLink[K] : 0) << "link points on K";
                for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
                    if (!reached[size_t(l)]) {
                        EXPECT_EQ(reachedOnLink[size_t(l)], 0) << "link " << l << " is not reached";
                    }
                }

                AlphaShape(calc, "", gfArray, *PG, steps, false);
                ASSERT_TRUE(calc.GISarray);
                ASSERT_EQ(calc.GISarray->RecCount, 2);
                for (int32_t r = 0; r < calc.GISarray->RecCount; ++r) {
                    SCOPED_TRACE("record " + std::to_string(r));
                    const Geom band = RecordGeometry(c, calc.GISarray->Rec[r]);
                    ASSERT_TRUE(band);
                    EXPECT_EQ(InvalidReason(c, band.get()), "");
                    EXPECT_TRUE(Covers(c, band.get(), {0, 0}));
                    EXPECT_TRUE(Covers(c, band.get(), {600, 0})) << "the street beyond J";
                    const double onK = LengthInside(c, Beyond(c, nw, K, {J}).get(), band.get());
                    if (insideK) {
                        EXPECT_GT(onK, 300) << "the road reached is claimed";
                    } else {
                        EXPECT_LT(onK, 1e-6) << "the band claims " << onK << " m of K";
                    }
                    // The outer band (record 0) takes in an open road beyond N.
                    if (bc.Bar == TBar::None && r == 0) {
                        EXPECT_GT(LengthInside(c, Beyond(c, nw, M, {N}).get(), band.get()), 150) << "M, open";
                    }
                    // No road the search does not reach, beyond its ends.
                    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
                        if (reached[size_t(l)]) continue;
                        const TFloatPoint a = nw.Node2Coordinate_raw(nw.Fromnode[size_t(l)]);
                        const TFloatPoint b = nw.Node2Coordinate_raw(nw.tonode[size_t(l)]);
                        const double in = LengthInside(c, Beyond(c, nw, l, {a, b}).get(), band.get());
                        EXPECT_LT(in, 1e-6) << "the band claims " << in << " m of link " << l;
                    }
                }
            }
        }
}

// The reach reads the search's links where they lie: a link's cost along it
// from its ends (an end past the largest step counts as not reached) and
// from the starts on it, the same whether the list is read in place or,
// holding a link twice, filed link by link.
TEST(AlphaShapeReach, CostsAlongLinksFromTheirEndsAndStarts) {
    Initialize();
    roads::TOpenRoads open(roads::Grid(4, 100));
    TCalc calc(open.Nw, false);
    constexpr double Most = 100, Unreached = TAlphaShapeReach::Unreached;
    ASSERT_GE(open.Nw.LinkCount(), 5);
    TPolyGeneration PG;
    PG.HasLinkReach = true;
    // 1: from its from-node only; 2: with a start driving forward; 3: both
    // ends past the largest step; 5, not searched: a start.
    PG.LinkReach = {{1, 10, 101, 95, 40}, {2, 30, 20, 60, 60}, {3, 120, 130, 10, 10}};
    PG.LinkStarts = {{2, 0.5, 5, true, false}, {5, 0.25, 8, true, true}};
    const double ft5 = calc.LinkCostFT(5, 8), tf5 = calc.LinkCostTF(5, 8);
    struct TCase {
        int32_t link;
        double f, want;
    };
    const std::vector<TCase> cases{
        // 101 at 1's to-node is past 100.
        {1, 0, 10}, {1, 0.5, 10 + 0.5 * 95}, {1, 1, 10 + 95},
        // The start on 2 drives forward only: behind it the ends' costs.
        {2, 0.5, 5}, {2, 0.75, 5 + 0.25 * 60}, {2, 0.25, 30 + 0.25 * 60},
        {3, 0.5, Unreached}, {4, 0.5, Unreached},
        {5, 0.25, 8}, {5, 1, 8 + 0.75 * ft5}, {5, 0, 8 + 0.25 * tf5},
    };
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "a link held twice" : "read in place");
        TPolyGeneration P = PG;
        if (twice) P.LinkReach.insert(P.LinkReach.begin() + 1, {1, 200, 300, 95, 40});
        const TAlphaShapeReach reach = AlphaShapeReachOf(calc, P, Most);
        for (const TCase& c : cases) {
            SCOPED_TRACE("link " + std::to_string(c.link) + " at " + std::to_string(c.f));
            EXPECT_DOUBLE_EQ(reach.LinkCost(c.link, c.f), c.want);
        }
        EXPECT_EQ(reach.ReachedLinks(), (std::vector<int32_t>{1, 2, 5}));
        EXPECT_DOUBLE_EQ(reach.NodeCost(open.Nw.Fromnode[1]), 10);
    }
}
