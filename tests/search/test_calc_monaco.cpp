// The Monaco roads (tests/support/monaco_network.h) searched with cost_s as
// the cost set and the data's one-ways, against pgRouting's driving
// distance from the same vertex with a 300 s limit
// (monaco/reference/pgr_drivingdistance_v2673_300s.csv: vertex id, cost).
// Vertices are matched by coordinate; pgRouting sums in double precision,
// so costs agree within 1e-3 s.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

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
    void ExpectAgreement(const TCalc& calc) {
        int32_t reached = 0;
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
            const float c = calc.NodeCost(n);
            const auto it = reference.find(n);
            if (it == reference.end()) {
                EXPECT_EQ(c, InfiniteCost) << "node " << n << " reached at " << c << " s, not by pgRouting";
                continue;
            }
            ++reached;
            EXPECT_NEAR(c, it->second, 1e-3) << "node " << n;
        }
        EXPECT_EQ(reached, static_cast<int32_t>(reference.size()));
    }

    TNetwork nw;
    int32_t start = 0;
    std::map<int32_t, double> reference;  // network node -> cost_s
};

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
