// Searches from a node on the Monaco roads against pgRouting's driving
// distance (the fixture: tests/search/calc_monaco_test_util.h).
#include <gtest/gtest.h>

#include "search/calc_monaco_test_util.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

TEST_F(CalcMonaco, DrivingDistanceAgreesWithPgRouting) {
    for (const bool turn : {false, true})
        for (const bool smartInit : {false, true}) {
            SCOPED_TRACE(std::string(turn ? "turn mode" : "node mode") + (smartInit ? ", smart init" : ""));
            TCalc calc(nw, turn);
            calc.SetCost(0);
            calc.SetCheapest(false);
            calc.SetSmartInit(smartInit);
            EXPECT_EQ(calc.SmartInit(), smartInit);
            // A search elsewhere first: lazy reset must hide its labels.
            calc.SetMaxCost(0);
            calc.IsoCost(nw.NodeCount());
            calc.SetMaxCost(300);
            calc.IsoCost(start);
            ExpectAgreement(calc);
            // Every route to a reached node re-sums (in travel order) to its label.
            for (const auto& [node, cost] : reference) {
                const TRoute r = calc.RouteFind(node);
                ASSERT_FALSE(r.nodes.empty()) << node;
                EXPECT_EQ(r.nodes.front(), start);
                EXPECT_EQ(calc.RouteCost(r), calc.NodeCost(node)) << node;
            }
        }
}

}  // namespace
