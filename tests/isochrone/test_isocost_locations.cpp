// Isochrone searches and site generation from locations on a plain grid of
// 1 km links (distance criterion), where the cost from a point at fraction
// f of a link is the cheaper way out of its link plus the L1 distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "isochrone/isochrone_test_util.h"
#include "isochrone/tarnex_isocost.h"
#include "isochrone/tarnex_isopoly.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

class IsoLocations : public ::testing::Test {
protected:
    IsoLocations() : g(Options()) {}
    static TGridOptions Options() {
        TGridOptions o;
        o.Rows = o.Cols = 12;
        return o;
    }
    // The east link from (r, c) and the location at fraction f on it.
    TLocation East(int32_t r, int32_t c, double f) const {
        const int32_t a = g.Grid.NodeAt(r, c), b = g.Grid.NodeAt(r, c + 1);
        for (int32_t k = 1; k <= g.nw.LinkCount(); ++k) {
            const int32_t x = g.nw.Fromnode[static_cast<size_t>(k)], y = g.nw.tonode[static_cast<size_t>(k)];
            if (x == a && y == b) return {k, f};
            if (x == b && y == a) return {k, 1 - f};
        }
        ADD_FAILURE() << "no link";
        return {};
    }
    // Cost from the location at fraction f east of (r, c) to node (r2, c2).
    static double Expected(int32_t r, int32_t c, double f, int32_t r2, int32_t c2) {
        const double west = f + std::abs(r2 - r) + std::abs(c2 - c);
        const double east = (1 - f) + std::abs(r2 - r) + std::abs(c2 - c - 1);
        return std::min(west, east);
    }
    TOpenGrid g;
};

TEST_F(IsoLocations, IsoCostDynReachesEveryNodeWithinMaxCost) {
    TCalc calc(g.nw, false);
    calc.SetMaxCost(4);
    IsoCostDyn(calc, East(5, 5, 0.25));
    for (int32_t r = 0; r < 12; ++r)
        for (int32_t c = 0; c < 12; ++c) {
            const double e = Expected(5, 5, 0.25, r, c);
            const float got = calc.NodeCost(g.Grid.NodeAt(r, c));
            if (e <= 4) {
                EXPECT_NEAR(got, e, 1e-6) << r << "," << c;
            } else if (e > 5.01) {  // the search runs one link (the margin) further
                EXPECT_EQ(got, InfiniteCost) << r << "," << c;
            }
        }
    ExpectThrowMessage<EOutOfRange>([&] { IsoCostDyn(calc, {g.nw.LinkCount() + 1, 0.5}); },
                                    "Link-ID must be <=264: 265");
}

TEST_F(IsoLocations, ListDynAndListNDynReadTheTargets) {
    TCalc calc(g.nw, false);
    calc.SetMaxCost(1);  // plays no part in IsoCostListDyn
    TLocationList LL;
    LL.Add4(East(0, 0, 0.5), {});
    LL.Add4(East(11, 10, 0.1), {});
    LL.Add4(East(5, 6, 0.5), {});
    IsoCostListDyn(calc, East(5, 5, 0.25), LL);
    // Out west to (5, 5), then to the target's east end (0, 1).
    EXPECT_NEAR(calc.CostToLocation(LL[0].loc), 0.25 + 5 + 4 + 0.5, 1e-5);
    EXPECT_NEAR(calc.CostToLocation(LL[1].loc), 0.75 + 6 + 4 + 0.1, 1e-5);
    EXPECT_NEAR(calc.CostToLocation(LL[2].loc), 0.75 + 0.5, 1e-5);

    calc.SetMaxCost(0);
    TIntegerList IL;
    IsoCostListNDyn(calc, East(5, 5, 0.25), LL, IL, 2);
    EXPECT_EQ(std::vector<int32_t>(IL.begin(), IL.end()), (std::vector<int32_t>{2, 0}));
    calc.SetMaxCost(5);  // only the nearest lies within
    IsoCostListNDyn(calc, East(5, 5, 0.25), LL, IL, 3);
    EXPECT_EQ(std::vector<int32_t>(IL.begin(), IL.end()), (std::vector<int32_t>{2}));
    ExpectThrowMessage<EOutOfRange>([&] { IsoCostListNDyn(calc, East(5, 5, 0.25), LL, IL, 4); },
                                    "N (4) should be between 1 and 3");
    TLocationList empty;
    ExpectThrowMessage<Exception>([&] { IsoCostListDyn(calc, East(5, 5, 0.25), empty); }, "Locationlist is empty");
}

TEST_F(IsoLocations, SitesFromNodesAndLocationsForEveryThreadCount) {
    TCalc calc(g.nw, false);
    calc.SetMaxCost(6);
    TIntegerList NL;
    NL.Add(g.Grid.NodeAt(1, 1));
    TLocationList LL;
    LL.Add4(East(8, 8, 0.25), {});
    LL.Add4(East(3, 9, 0.5), {});
    const TCostArray offsets = {0, 1.5f, 0.5f};
    std::unique_ptr<TPolyGeneration> first;
    for (const int32_t threads : {1, 2, 8}) {
        calc.SetThreads(threads);
        auto p = IsoPoly(calc, &NL, &LL, offsets, 0, 0, {}, nullptr, nullptr);
        EXPECT_EQ(calc.MaxCost(), 6);
        ASSERT_EQ(p->StartPoints.size(), 3u);
        EXPECT_EQ(p->StartPoints[1].x, 8250);
        EXPECT_EQ(p->StartPoints[1].y, 8000);
        ASSERT_EQ(p->CoordCostSiteList.Count(), g.nw.NodeCount() + 2);
        std::map<std::pair<double, double>, TCoordCostSite> at;
        for (const TCoordCostSite& s : p->CoordCostSiteList) at[{s.P.x, s.P.y}] = s;
        // The start-location sites carry their offset and their own start.
        EXPECT_EQ(at.at({8250, 8000}).Cost, 1.5f);
        EXPECT_EQ(at.at({8250, 8000}).Site, 1);
        EXPECT_EQ(at.at({9500, 3000}).Cost, 0.5f);
        EXPECT_EQ(at.at({9500, 3000}).Site, 2);
        for (int32_t r = 0; r < 12; ++r)
            for (int32_t c = 0; c < 12; ++c) {
                const double e[3] = {double(std::abs(r - 1) + std::abs(c - 1)), Expected(8, 8, 0.25, r, c) + 1.5,
                                     Expected(3, 9, 0.5, r, c) + 0.5};
                const int32_t k = static_cast<int32_t>(std::min_element(e, e + 3) - e);
                const TCoordCostSite& s = at.at({c * 1000.0, r * 1000.0});
                if (e[k] < 5.999) {
                    EXPECT_NEAR(s.Cost, e[k], 1e-5) << r << "," << c;
                    EXPECT_EQ(s.Site, k) << r << "," << c;
                } else if (e[k] > 6.001) {
                    EXPECT_EQ(s.Cost, InfiniteCost) << r << "," << c;
                    EXPECT_EQ(s.Site, 65535) << r << "," << c;
                }
            }
        if (!first) {
            first = std::move(p);
            continue;
        }
        for (int32_t i = 0; i < p->CoordCostSiteList.Count(); ++i) {
            const TCoordCostSite &x = first->CoordCostSiteList[i], &y = p->CoordCostSiteList[i];
            EXPECT_TRUE(x.P.x == y.P.x && x.P.y == y.P.y && FloatBits(x.Cost) == FloatBits(y.Cost) && x.Site == y.Site)
                << "threads " << threads << ", site " << i;
        }
    }
    // Only start locations, with link sites.
    calc.SetThreads(1);
    auto p = IsoPolyFast(calc, nullptr, &LL, {}, 0.3f, 0, 1, nullptr, nullptr);
    EXPECT_EQ(p->StartPoints.size(), 2u);
    int32_t own = 0;
    for (const TCoordCostSite& s : p->CoordCostSiteList) own += s.Cost == 0;
    // Each start sits where a link site of its link (0.25, 0.5) sits too.
    EXPECT_EQ(own, 4);
    TLocationList bad;
    bad.Add4({1, 1.5}, {});
    EXPECT_THROW(IsoPoly(calc, nullptr, &bad, {}, 0, 0, {}, nullptr, nullptr), EOutOfRange);
}

}  // namespace
