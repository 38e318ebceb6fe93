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

class CalcMonaco : public MonacoNetworkTest {
protected:
    void SetUp() override {
        MonacoNetworkTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        const TMonacoNetwork& m = Monaco();
        nw.SetDirectory(m.Directory);
        nw.Open(true, false, true, 0);
        nw.CreateArrayCost(1);
        for (int32_t l = 1; l <= m.LinkCount; ++l)
            if (nw.FLength[static_cast<size_t>(l)] != 0) nw.SetCost(0, l, m.CostS[static_cast<size_t>(l)]);
        const std::string why = MonacoDrivingDistance300(m, start, reference);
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

    tarnex::TNetwork nw;
    int32_t start = 0;
    std::map<int32_t, double> reference;  // network node -> cost_s
};

}  // namespace tarnex_test
