// Searches from a node on the Monaco roads against pgRouting's driving
// distance (the fixture: tests/search/calc_monaco_test_util.h).
#include <gtest/gtest.h>

#include <cstring>

#include "search/calc_monaco_test_util.h"
#include "search/search_test_util.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

TEST_F(CalcMonaco, DrivingDistanceAgreesWithPgRouting) {
    for (const bool turn : {false, true})
        for (const bool smartInit : {false, true}) {
            SCOPED_TRACE(std::string(turn ? "turn mode" : "node mode") + (smartInit ? ", smart init" : ""));
            const auto owned = CalcAfterSearchElsewhere(turn, smartInit);
            TCalc& calc = *owned;
            EXPECT_EQ(calc.SmartInit(), smartInit);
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

// Turn mode on real data, where equal costs meet: every link label bit for
// bit as a Dijkstra over the line graph has it, whole and within 300 s, with
// and without lazy reset, after a search elsewhere.
TEST_F(CalcMonaco, TurnModeLinkLabelsAreThoseOfTheLineGraph) {
    const auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    const auto cost = [&](int32_t k, bool) { return nw.FCost[0][static_cast<size_t>(k)]; };
    std::vector<float> want;
    ReferenceLineGraphDijkstra(nw, start, TRefOptions{}, cost, &want);
    for (const bool smartInit : {false, true})
        for (const float limit : {0.0f, 300.0f}) {
            const auto owned = CalcAfterSearchElsewhere(true, smartInit);
            TCalc& calc = *owned;
            calc.SetMaxCost(limit);
            calc.IsoCost(start);
            int32_t mismatches = 0, reached = 0;
            for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
                if (nw.FLength[static_cast<size_t>(k)] == 0) continue;  // placeholder
                for (const int32_t l : {k, -k}) {
                    float w = want[2 * static_cast<size_t>(k) + (l > 0 ? 0 : 1)];
                    if (limit > 0 && w > limit) w = InfiniteCost;
                    if (w < InfiniteCost) ++reached;
                    if (bits(calc.LinkCost(l)) != bits(w) && ++mismatches <= 5)
                        ADD_FAILURE() << "link " << l << ": " << calc.LinkCost(l) << ", reference " << w;
                }
            }
            EXPECT_EQ(mismatches, 0) << "smart init " << smartInit << ", limit " << limit;
            EXPECT_GT(reached, 1000);
        }
}

}  // namespace
