// Site generation on the Monaco roads (cost_s, one-ways) from pgRouting's
// source vertex with MaxCost 300 s and link points every 0.05 km: node sites
// carry pgRouting's cost below 300 s, link sites the cheaper way in through
// either end of their link, counted and placed as the spacing rule says.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "isochrone/isochrone_test_util.h"
#include "isochrone/tarnex_isopoly.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

class IsoPolyMonaco : public MonacoNetworkTest {};

TEST_F(IsoPolyMonaco, SitesCarryPgRoutingsCostsBelow300Seconds) {
    const TMonacoNetwork& m = Monaco();
    TNetwork nw;
    OpenMonacoCostS(nw, m);
    int32_t start = 0;
    std::map<int32_t, double> reference;
    ASSERT_EQ(MonacoDrivingDistance300(m, start, reference), "");
    std::vector<float> nodeCost(static_cast<size_t>(nw.NodeCount()) + 1, InfiniteCost);
    for (const auto& [n, c] : reference) nodeCost[static_cast<size_t>(n)] = static_cast<float>(c);

    TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    calc.SetMaxCost(300);
    TIntegerList NL;
    NL.Add(start);
    auto p = IsoPoly(calc, &NL, nullptr, {}, 0.05f, 0, {}, nullptr, nullptr);
    const auto expected = ExpectedLinkSites(nw, 0.05f, nodeCost, m.CostS);
    int64_t pieces = 0;
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        const float L = nw.FLength[static_cast<size_t>(k)];
        if (L > 0.05f) pieces += static_cast<int64_t>(double(L) / double(0.05f));
    }
    ASSERT_EQ(static_cast<int64_t>(expected.size()), pieces);  // no two link points coincide
    ASSERT_EQ(p->CoordCostSiteList.Count(), nw.NodeCount() + pieces);

    std::map<std::pair<double, double>, TCoordCostSite> at;
    for (const TCoordCostSite& s : p->CoordCostSiteList) at[{s.P.x, s.P.y}] = s;
    // Node sites: pgRouting's cost below 300 s; 1e38 otherwise.
    int32_t reachedNodes = 0;
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
        const TFloatPoint q = nw.Node2Coordinate_raw(n);
        const TCoordCostSite& s = at.at({q.x, q.y});
        const auto it = reference.find(n);
        if (it != reference.end() && it->second < 300) {
            ++reachedNodes;
            EXPECT_NEAR(s.Cost, it->second, 1e-3) << n;
            EXPECT_EQ(s.Site, 0);
        } else {
            EXPECT_EQ(s.Cost, InfiniteCost) << n;
            EXPECT_EQ(s.Site, 65535) << n;
        }
    }
    EXPECT_EQ(reachedNodes, 727);
    // Link sites: the brute-force minimum over both ends, to 1e-3 s.
    int32_t reachedSites = 0;
    for (const auto& [q, e] : expected) {
        const TCoordCostSite& s = at.at(q);
        if (e.cost < 300 - 1e-3) {
            ++reachedSites;
            EXPECT_NEAR(s.Cost, e.cost, 1e-3) << "link " << e.link << " at " << e.fraction;
        } else if (e.cost > 300 + 1e-3) {
            EXPECT_EQ(s.Cost, InfiniteCost) << "link " << e.link << " at " << e.fraction;
        }
    }
    EXPECT_GT(reachedSites, 500);
    EXPECT_EQ(calc.MaxCost(), 300);
}

}  // namespace
