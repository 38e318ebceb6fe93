// Where every output product of a calculator leaves its in-memory and
// GeoJSON results: the table of gfArray in the calculator's GISarray, the
// text of gfGeoJSON in the calculator's GeoJSON, and nothing in the
// network's own table and text (which the network's exports use).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter_array.h"
#include "gis/tarnex_init.h"
#include "isochrone/isochrone_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_drivetime.h"
#include "isochrone/tarnex_drivetimelinks.h"
#include "isochrone/tarnex_matrix.h"
#include "isochrone/tarnex_nearestn.h"
#include "isochrone/tarnex_rmatrix.h"
#include "isochrone/tarnex_routepairs.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_coordcostsitelist.h"
#include "search/tarnex_routecalc.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// A 5 x 5 grid of 1 km links at 60 km/h: one minute per link.
TGridOptions SmallGrid() {
    // Only the size is set here, giving 25 nodes; link length and speed rest on the defaults of
    // TGridOptions.
    TGridOptions o;
    o.Rows = o.Cols = 5;
    return o;
}

// Holds one small network and ready-made inputs for the calculator calls: nodes, locations on
// links, cost steps and a list of sites with costs. GoogleTest builds a new fixture for each test,
// so results left in calc or in the network by one test don't reach another.
class CalcOutput : public ::testing::Test {
protected:
    CalcOutput() : g(SmallGrid()), calc(g.nw, false) {
        Initialize();
        calc.SetTime(0);
        calc.SetFastest(false);
        // Takes the diagonal nodes (0,0), (2,2) and (4,4), so NL holds three entries.
        for (int32_t r = 0; r < 5; r += 2) NL.Add(g.Grid.NodeAt(r, r));
        // Adds at most one location per node, in the order of NL. The break keeps a node with
        // several outgoing links from adding more, which would put LL out of step with NL.
        for (int32_t i = 0; i < NL.Count(); ++i) {
            // Locations half way along the first link of each node.
            for (int32_t k = 1; k <= g.nw.LinkCount(); ++k)
                if (g.nw.Link2FromNode(k) == NL[i]) {
                    const TLocation loc{k, 0.5};
                    LL.Add4(loc, g.nw.Location2Coordinate(loc, 0));
                    break;
                }
        }
        // The site costs below run from 0 to 4. Step 1.5 takes in the centre and its four
        // neighbours, 5 sites; step 3.0 takes in 21, leaving out only the four corners, which cost
        // 4.
        steps.Add(1.5f);
        steps.Add(3.0f);
        // Every node a site at its grid distance from the centre, in minutes.
        PG.StartPoints.push_back(g.Grid.Point(2, 2));
        for (int32_t r = 0; r < 5; ++r)
            for (int32_t c = 0; c < 5; ++c)
                PG.CoordCostSiteList.Add(TCoordCostSite{static_cast<float>(std::abs(r - 2) + std::abs(c - 2)), 0, 2, 0,
                                                        {}, g.Grid.Point(r, c)});
        // The loops add sites row by row, starting with a corner of cost 4 and reaching the
        // centre's 0 only as the thirteenth, so the list needs sorting before it is used.
        PG.CoordCostSiteList.Sort();
    }

    // Must stay declared before calc: members are initialised in this order, and calc is
    // constructed from g.nw.
    TOpenGrid g;
    TRouteCalc calc;
    TIntegerList NL;
    TLocationList LL;
    TStepList steps;
    TPolyGeneration PG;
};

// Pairs a label for failure messages with a call in which everything but the output format is
// already bound.
struct TProduct {
    const char* name;
    std::function<void(TGISFormat)> run;
};

}  // namespace

TEST_F(CalcOutput, ArrayAndGeoJSONResultsLandInTheCalculator) {
    // Captured by reference in the lambdas below, so it has to outlive the table of products.
    const TCostArray none;
    const std::vector<TProduct> products = {
        {"IsoLinkDriveTime", [&](TGISFormat gf) { IsoLinkDriveTime(calc, "", gf, NL, none, steps, nullptr); }},
        {"IsoLinkDriveTimeDyn", [&](TGISFormat gf) { IsoLinkDriveTimeDyn(calc, "", gf, LL[0].loc, 0, steps); }},
        {"IsoLinkServiceArea", [&](TGISFormat gf) { IsoLinkServiceArea(calc, "", gf, NL, none); }},
        {"DriveTimeSimpleDyn",
         [&](TGISFormat gf) { DriveTimeSimpleDyn(calc, "", gf, LL[1].loc, &steps, 0, false, true); }},
        {"AlphaShape", [&](TGISFormat gf) { AlphaShape(calc, "", gf, PG, steps, true); }},
        {"MatrixOut",
         [&](TGISFormat gf) {
             // The same three nodes serve as both lists, which makes 3 x 3 = 9 pairs.
             MatrixOut(calc, "", gf, NL, NL, nullptr, nullptr, true, true, false, false, false, true);
         }},
        {"MatrixDynOut",
         [&](TGISFormat gf) {
             MatrixDynOut(calc, "", gf, LL, LL, nullptr, nullptr, true, true, false, false, false, true, false);
         }},
        {"MatrixPOut",
         [&](TGISFormat gf) {
             MatrixPOut(calc, "", gf, LL, LL, nullptr, nullptr, true, true, false, false, false, true, false, 0,
                        false);
         }},
        {"RMatrixOut",
         [&](TGISFormat gf) {
             RMatrixOut(calc, "", gf, NL, NL, nullptr, nullptr, true, true, false, false, false, true);
         }},
        {"RMatrixDynOut",
         [&](TGISFormat gf) {
             RMatrixDynOut(calc, "", gf, LL, LL, nullptr, nullptr, true, true, false, false, false, true, false);
         }},
        {"RMatrixPOut",
         [&](TGISFormat gf) {
             RMatrixPOut(calc, "", gf, LL, LL, nullptr, nullptr, true, true, false, false, false, true, false, 0,
                         false);
         }},
        {"NearestNDyn",
         [&](TGISFormat gf) {
             NearestNDyn(calc, "", gf, LL, LL, 2, nullptr, nullptr, true, true, false, false, true);
         }},
        {"NearestNP",
         [&](TGISFormat gf) {
             NearestNP(calc, "", gf, LL, LL, 2, nullptr, nullptr, true, true, false, false, true, false, 0);
         }},
        {"RoutePairs",
         [&](TGISFormat gf) {
             RoutePairs(calc, "", gf, LL, LL, nullptr, nullptr, true, true, false, false, true, false);
         }},
        {"RoutePairsP",
         [&](TGISFormat gf) {
             RoutePairsP(calc, "", gf, LL, LL, nullptr, nullptr, true, true, false, false, true, false, 0);
         }},
    };
    for (const TProduct& p : products) {
        SCOPED_TRACE(p.name);
        // Clears both the calculator and the network before each product, so that a result left by
        // the one before can't satisfy the checks or fail them.
        calc.GISarray.reset();
        calc.GeoJSON.clear();
        g.nw.GISarray().Clear();
        g.nw.SetGeoJSON("");
        p.run(gfArray);
        // Tested before it is dereferenced; a missing table is recorded as a failure without
        // ending the loop, so the remaining products still run.
        if (calc.GISarray) {
            EXPECT_FALSE(calc.GISarray->Field.empty());
            EXPECT_GT(calc.GISarray->RecCount, 0);
        } else {
            ADD_FAILURE() << "the calculator holds no table";
        }
        EXPECT_TRUE(g.nw.GISarray().Field.empty());
        EXPECT_EQ(g.nw.GISarray().RecCount, 0);

        p.run(gfGeoJSON);
        EXPECT_NE(calc.GeoJSON.find("\"FeatureCollection\""), std::string::npos);
        // The closing quote matters: "FeatureCollection" doesn't match this search, so a
        // collection without a single feature fails here.
        EXPECT_NE(calc.GeoJSON.find("\"Feature\""), std::string::npos);
        EXPECT_EQ(g.nw.GeoJSON(), "");
    }
}

// An empty hull result drops the writer: the text of an earlier call does
// not stay behind as if it were this call's.
TEST_F(CalcOutput, ADroppedHullOutputLeavesNoEarlierText) {
    calc.GeoJSON = "stale";
    TStepList tiny;
    // A step of 0.01 covers a hundredth of a 1 km link, 10 m, while the start lies half way along
    // its link, 500 m from either end.
    tiny.Add(0.01f);
    DriveTimeSimpleDyn(calc, "", gfGeoJSON, LL[0].loc, &tiny, 0, false, false);
    EXPECT_EQ(calc.GeoJSON, "");
}
