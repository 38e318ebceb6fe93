// A point a centimetre off a junction of the Monaco roads (1e-7 degree on
// either axis or both, as coordinates rounded to 7 decimals bring a node
// back) is that junction: at every junction where a one-way link ends, the
// point's nearest location costs what the node costs, and a search from it
// gives every node what the search from the junction gives, in node and in
// turn mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isochrone/tarnex_isocost.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

class CalcMonacoOffNode : public MonacoCostNetworkTest {
protected:
    // Nodes of three links or more where a one-way link ends (its to-node
    // for a from-to link, its from-node for a to-from one).
    std::vector<int32_t> OneWayJunctions() const {
        std::vector<bool> at(static_cast<size_t>(nw.NodeCount()) + 1, false);
        for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
            const uint8_t w = nw.OneWayGet_raw(k);
            if (w == 1) at[static_cast<size_t>(nw.tonode[static_cast<size_t>(k)])] = true;
            if (w == 2) at[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(k)])] = true;
        }
        std::vector<int32_t> out;
        for (int32_t n = 1; n <= nw.NodeCount(); ++n)
            if (at[static_cast<size_t>(n)] && nw.Degree_raw(n) >= 3) out.push_back(n);
        return out;
    }
};

TEST_F(CalcMonacoOffNode, PointsACentimetreOffAJunctionCostWhatItCosts) {
    const std::vector<int32_t> junctions = OneWayJunctions();
    ASSERT_GT(junctions.size(), 300u);
    RecordProperty("junctions", static_cast<int>(junctions.size()));
    const int32_t start = 1;  // of the highest degree; the searches are unlimited
    constexpr double Off = 1e-7;
    const TFloatPoint steps[] = {{Off, 0}, {-Off, 0}, {0, Off}, {0, -Off}, {Off, Off}, {-Off, -Off}, {Off, -Off}, {-Off, Off}};

    // Each point's nearest location, which lies on a link of its junction.
    TSpatialSearch s(nw);
    struct TPoint {
        int32_t node;
        TLocation loc;
    };
    std::vector<TPoint> points;
    int32_t inside = 0;
    for (const int32_t J : junctions) {
        const TFloatPoint c = nw.Node2Coordinate_raw(J);
        for (const TFloatPoint& d : steps) {
            const TLocation loc = s.NearestLocationSimple({c.x + d.x, c.y + d.y});
            const size_t l = static_cast<size_t>(loc.link);
            ASSERT_TRUE(nw.Fromnode[l] == J || nw.tonode[l] == J) << "junction " << J << ": link " << loc.link;
            points.push_back({J, loc});
            inside += loc.percent != 0 && loc.percent != 1;
        }
    }
    // Most points land inside a link, a hair from its end.
    EXPECT_GT(inside, static_cast<int32_t>(points.size()) / 2);
    RecordProperty("points", static_cast<int>(points.size()));
    RecordProperty("inside", inside);

    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "turn mode" : "node mode");
        TCalc calc(nw, turn);
        calc.SetCost(0);
        calc.SetCheapest(false);
        calc.SetMaxCost(0);
        calc.IsoCost(start);
        int32_t bad = 0, reached = 0;
        for (const TPoint& p : points) {
            const float want = calc.NodeCost(p.node);
            const float got = calc.CostToLocation(p.loc);
            reached += want < InfiniteCost;
            if (got != want && ++bad <= 5)
                ADD_FAILURE() << "junction " << p.node << ", link " << p.loc.link << " at " << p.loc.percent << ": "
                              << got << " s, the node " << want << " s";
        }
        EXPECT_EQ(bad, 0);
        EXPECT_GT(reached, static_cast<int32_t>(points.size()) / 2);

        // Searches from the point and from its junction, once per junction
        // (the first of its points inside a link).
        bad = 0;
        int32_t compared = 0, last = 0;
        std::vector<float> fromNode(static_cast<size_t>(nw.NodeCount()) + 1);
        for (const TPoint& p : points) {
            if (p.node == last || p.loc.percent == 0 || p.loc.percent == 1) continue;
            last = p.node;
            ++compared;
            calc.IsoCost(p.node);
            for (int32_t n = 1; n <= nw.NodeCount(); ++n) fromNode[static_cast<size_t>(n)] = calc.NodeCost(n);
            IsoCostDyn(calc, p.loc);
            for (int32_t n = 1; n <= nw.NodeCount(); ++n)
                if (calc.NodeCost(n) != fromNode[static_cast<size_t>(n)] && ++bad <= 5)
                    ADD_FAILURE() << "from junction " << p.node << " (link " << p.loc.link << " at " << p.loc.percent
                                  << "): node " << n << " " << calc.NodeCost(n) << ", from the node "
                                  << fromNode[static_cast<size_t>(n)];
        }
        EXPECT_EQ(bad, 0);
        EXPECT_GT(compared, static_cast<int32_t>(junctions.size()) / 2);
    }
}

}  // namespace
