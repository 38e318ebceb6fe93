// A search from a location on the Monaco roads against pgRouting's driving
// distance from vertex 2673 (tests/search/calc_monaco_test_util.h): the
// origin lies at percent 0 of a link that starts at that vertex and may be
// travelled from there both ways, so every node costs what it costs from
// the vertex. The search goes on past the 300 s limit by its margin: nodes
// pgRouting did not reach cost more than the limit.
#include <gtest/gtest.h>

#include "search/calc_monaco_test_util.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

TEST_F(CalcMonaco, LocationSearchAgreesWithPgRouting) {
    int32_t link = 0;
    for (int32_t k = 1; k <= nw.LinkCount() && link == 0; ++k)
        if (nw.Fromnode[static_cast<size_t>(k)] == start && nw.OneWayGet_raw(k) == 0) link = k;
    ASSERT_NE(link, 0) << "no two-way link leaves the source vertex";
    for (const bool turn : {false, true})
        for (const bool smartInit : {false, true}) {
            SCOPED_TRACE(std::string(turn ? "turn mode" : "node mode") + (smartInit ? ", smart init" : ""));
            TCalc calc(nw, turn);
            calc.SetCost(0);
            calc.SetCheapest(false);
            calc.SetSmartInit(smartInit);
            // A search elsewhere first: lazy reset must hide its labels.
            calc.SetMaxCost(0);
            calc.IsoCost(nw.NodeCount());
            calc.PrepareSearch(true);
            calc.SearchFromLocation({link, 0}, 300, 0, nullptr, apIgnore, 0);
            int32_t reached = 0, bad = 0;
            for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
                const float c = calc.NodeCost(n);
                const auto it = reference.find(n);
                if (it == reference.end()) {
                    if (c <= 300 && ++bad <= 5) ADD_FAILURE() << "node " << n << " at " << c << " s, not by pgRouting";
                    continue;
                }
                ++reached;
                if (std::abs(c - it->second) > 1e-3 && ++bad <= 5)
                    ADD_FAILURE() << "node " << n << ": " << c << ", pgRouting " << it->second;
            }
            EXPECT_EQ(bad, 0);
            EXPECT_EQ(reached, static_cast<int32_t>(reference.size()));
            // The location on a node costs what the node costs.
            EXPECT_EQ(calc.CostToLocation({link, 0}), 0.0f);
        }
}

}  // namespace
