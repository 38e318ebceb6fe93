// The Monaco roads (tests/support/monaco_network.h) opened with cost_s as
// cost set 0 and the data's one-ways, with pgRouting's driving distance
// from vertex 2673 with a 300 s limit
// (monaco/reference/pgr_drivingdistance_v2673_300s.csv: vertex id, cost) as
// the costs of the network's nodes. Vertices are matched by coordinate;
// pgRouting sums in double precision, so costs agree within 1e-3 s.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "support/monaco_network.h"

namespace tarnex_test {

class CalcMonaco : public MonacoCostNetworkTest {
protected:
    void SetUp() override {
        MonacoCostNetworkTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        const std::string why = MonacoDrivingDistance300(Monaco(), start, reference);
        ASSERT_EQ(why, "");
    }

    // Reached nodes and their costs, node by node, both ways.
    void ExpectAgreement(const tarnex::TCalc& calc) {
        int32_t reached = 0;
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
            const float c = calc.NodeCost(n);
            const auto it = reference.find(n);
            if (it == reference.end()) {
                EXPECT_EQ(c, tarnex::InfiniteCost) << "node " << n << " reached at " << c << " s, not by pgRouting";
                continue;
            }
            ++reached;
            EXPECT_NEAR(c, it->second, 1e-3) << "node " << n;
        }
        EXPECT_EQ(reached, static_cast<int32_t>(reference.size()));
    }

    int32_t start = 0;
    std::map<int32_t, double> reference;  // network node -> cost_s
};

}  // namespace tarnex_test
