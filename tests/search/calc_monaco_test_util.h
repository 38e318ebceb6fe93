// The Monaco roads (tests/support/monaco_network.h) opened with cost_s as
// cost set 0 and the data's one-ways, with pgRouting's driving distance
// from vertex 2673 with a 300 s limit
// (monaco/reference/pgr_drivingdistance_v2673_300s.csv: vertex id, cost) as
// the costs of the network's nodes. Vertices are matched by coordinate;
// pgRouting sums in double precision, so costs agree within 1e-3 s.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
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

    // The first link that leaves start and may be travelled both ways; 0
    // when there is none.
    int32_t TwoWayLinkFromStart() const {
        for (int32_t k = 1; k <= nw.LinkCount(); ++k)
            if (nw.Fromnode[static_cast<size_t>(k)] == start && nw.OneWayGet_raw(k) == 0) return k;
        return 0;
    }

    // A calculator on cost_s, SmartInit as asked, that has searched from
    // the last node without a limit: a lazy reset must hide those labels.
    std::unique_ptr<tarnex::TCalc> CalcAfterSearchElsewhere(bool turn, bool smartInit) {
        auto calc = std::make_unique<tarnex::TCalc>(nw, turn);
        calc->SetCost(0);
        calc->SetCheapest(false);
        calc->SetSmartInit(smartInit);
        calc->SetMaxCost(0);
        calc->IsoCost(nw.NodeCount());
        return calc;
    }

    int32_t start = 0;
    std::map<int32_t, double> reference;  // network node -> cost_s
};

}  // namespace tarnex_test
