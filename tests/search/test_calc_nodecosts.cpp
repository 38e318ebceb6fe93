// NodeCosts and ForEachReachedNode read what NodeCost reads, node for node, in node mode with and
// without lazy reset and in turn mode, after bounded and unbounded searches.
#include <gtest/gtest.h>

#include "search/search_test_util.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

TEST(CalcNodeCosts, EqualsNodeCostOfEveryNode) {
    TRandomNetworkOptions opts;
    opts.Nodes = 600;
    opts.Seed = 21;
    TOpenNetwork on(RandomNetwork(opts), true);
    for (const bool turn : {false, true})
        for (const bool lazy : {false, true}) {
            TCalc calc(on.nw, turn);
            calc.SetSmartInit(lazy);
            calc.PrepareSearch(true);
            for (const float limit : {0.0f, 1.5f, 0.3f}) {
                calc.SearchFromNode(1 + static_cast<int32_t>(limit * 100), limit, smAll, nullptr, 0);
                TCostArray costs{7, 7};
                calc.NodeCosts(costs);
                ASSERT_EQ(costs.size(), static_cast<size_t>(on.nw.NodeCount()) + 1);
                EXPECT_EQ(costs[0], 0);
                int32_t reached = 0;
                for (int32_t n = 1; n <= on.nw.NodeCount(); ++n) {
                    EXPECT_EQ(costs[static_cast<size_t>(n)], calc.NodeCost(n)) << n;
                    reached += costs[static_cast<size_t>(n)] < InfiniteCost;
                }
                EXPECT_GT(reached, 0);
                // The visit sees exactly the reached nodes, in order.
                std::vector<int32_t> seen;
                calc.ForEachReachedNode([&](int32_t n, float c) {
                    seen.push_back(n);
                    EXPECT_EQ(c, costs[static_cast<size_t>(n)]) << n;
                });
                ASSERT_EQ(static_cast<int32_t>(seen.size()), reached);
                for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
                if (limit > 0) {
                    EXPECT_LT(reached, on.nw.NodeCount());
                }
            }
        }
}

}  // namespace
