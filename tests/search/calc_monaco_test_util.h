// The Monaco roads (tests/support/monaco_network.h) opened with cost_s as
// cost set 0 and the data's one-ways, with pgRouting's driving distance
// from vertex 2673 with a 300 s limit
// (monaco/reference/pgr_drivingdistance_v2673_300s.csv: vertex id, cost) as
// the costs of the network's nodes. Vertices are matched by coordinate;
// pgRouting sums in double precision, so costs agree within 1e-3 s.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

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
        // Network node of each coordinate, and the coordinate of each of the
        // data's vertex ids (the ends of the links).
        std::map<std::pair<double, double>, int32_t> nodeAt;
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) nodeAt[{nw.FX[static_cast<size_t>(n)], nw.FY[static_cast<size_t>(n)]}] = n;
        for (int32_t l = 1; l <= m.LinkCount; ++l) {
            const auto& s = m.Shapes[static_cast<size_t>(l)];
            for (const auto& [vid, p] : {std::pair{m.FNode[static_cast<size_t>(l)], s.front()},
                                         std::pair{m.TNode[static_cast<size_t>(l)], s.back()}}) {
                const auto it = nodeAt.find({p.x, p.y});
                if (it != nodeAt.end()) vertexNode[vid] = it->second;
            }
        }
        const auto startIt = nodeAt.find({7.4199025, 43.7426238});
        ASSERT_NE(startIt, nodeAt.end()) << "no network node at the reference's source vertex";
        start = startIt->second;

        const std::string csv =
            std::string(std::getenv("KELVANE_TEST_DATA")) + "/monaco/reference/pgr_drivingdistance_v2673_300s.csv";
        std::ifstream in(csv);
        ASSERT_TRUE(in) << csv;
        std::string line;
        std::getline(in, line);  // vid,cost_s
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            int32_t vid = 0;
            char comma = 0;
            double cost = 0;
            ASSERT_TRUE(ls >> vid >> comma >> cost) << line;
            ASSERT_TRUE(vertexNode.count(vid)) << "vertex " << vid << " is no link end";
            reference[vertexNode[vid]] = cost;  // two vertices at one coordinate share a node
        }
        ASSERT_GT(reference.size(), 700u);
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
    std::map<int32_t, int32_t> vertexNode;
    std::map<int32_t, double> reference;  // network node -> cost_s
};

}  // namespace tarnex_test
