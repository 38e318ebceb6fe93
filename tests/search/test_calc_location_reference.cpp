// Searches from a location, and the costs and routes to locations read after
// them, against the virtual-node reference of location_test_util.h on
// generated networks (tests/search/search_test_util.h, fixed seeds): every
// approach at the origin and at the target, one-way codes 0 to 3, U-turn
// flags, node and turn mode, lazy reset on and off, and with the skip list,
// limits, no-drive-through areas and prohibited turns. Every route is checked
// link by link and re-sums to its cost.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "search/location_test_util.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

constexpr TApproach Approaches[] = {apIgnore, apForward, apReverse};

const char* Name(TApproach a) { return a == apIgnore ? "ignore" : a == apForward ? "forward" : "reverse"; }

// A valid location: a link of non-zero length and a percent, sometimes on a
// node or in the middle exactly.
TLocation RandomLocation(const TNetwork& nw, std::mt19937& rng) {
    int32_t link;
    do link = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nw.LinkCount()));
    while (nw.FLength[static_cast<size_t>(link)] == 0);
    const uint32_t r = rng() % 10;
    const double p = r == 0 ? 0.0 : r == 1 ? 1.0 : r == 2 ? 0.5 : (rng() % 1000) / 1000.0;
    return {link, p};
}

struct TCase {
    const char* name;
    bool turnMode;
    bool uturns;
    bool ignoreOneway;
    bool smartInit;
    float maxcost;  // 0: none
    bool filters = false;  // skip list, limits, areas; turn mode: prohibited turns
};

class LocationReference : public ::testing::TestWithParam<TCase> {};

TEST_P(LocationReference, CostsAndRoutesAgreeWithVirtualNodeDijkstra) {
    const TCase& tc = GetParam();
    TRandomNetworkOptions opts;
    opts.Nodes = 400;
    opts.Seed = 11;
    opts.OneWayShare = 0.3;
    opts.ClosedShare = 0.03;
    opts.UTurnFlagShare = 0.3;
    opts.AreaShare = tc.filters ? 0.3 : 0;
    opts.LimitFiles = 1;
    TOpenNetwork on(RandomNetwork(opts), true);
    TNetwork& nw = on.nw;
    TCalc calc(nw, tc.turnMode);
    TRefOptions o;
    std::mt19937 rng(3);
    TBitArray skip(int64_t(nw.LinkCount()) + 1);
    if (tc.filters) {
        nw.OpenLimit(1, 1, false);
        calc.SetLimit(1, 2);  // closes the links of limit value 1
        o.Limits[1] = 2;
        for (int32_t k = 1; k <= nw.LinkCount(); ++k)
            if (rng() % 25 == 0) skip.SetBit2(k, true);
        calc.SetSkipLinkList(&skip);
        o.Skip = &skip;
        calc.SetNoDriveThrough(true);
        o.NoDriveThrough = true;
        // Prohibited turns (and turn costs, which distance ignores) at
        // random nodes.
        nw.CreateArrayTurn(1);
        auto& tr = *nw.FTurnList[0];
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
            const int32_t d = nw.Degree_raw(n);
            for (int32_t i = 1; i <= d; ++i)
                for (int32_t j = 1; j <= d; ++j) {
                    if (rng() % 5 != 0) continue;
                    const int32_t a = std::abs(nw.FNodearray[static_cast<size_t>(i)][static_cast<size_t>(n)]);
                    const int32_t b = std::abs(nw.FNodearray[static_cast<size_t>(j)][static_cast<size_t>(n)]);
                    tr.AddSimple(a, b, rng() % 2 ? -1.0f : 3.0f);
                }
        }
        calc.SetTurn(0);
        o.TurnCosts = tc.turnMode;
        o.TurnSet = 0;
    }
    calc.SetShortest(tc.filters && tc.turnMode);
    calc.SetUTurnAllowed(tc.uturns);
    calc.SetIgnoreOneway(tc.ignoreOneway);
    calc.SetSmartInit(tc.smartInit);
    ASSERT_EQ(calc.SmartInit(), tc.smartInit);
    o.UTurnAllowed = tc.uturns;
    o.IgnoreOneway = tc.ignoreOneway;
    const auto cost = [&](int32_t k, bool) { return nw.FLength[static_cast<size_t>(k)]; };

    int32_t compared = 0, reached = 0, routes = 0, sameLink = 0;
    for (int run = 0; run < 12; ++run) {
        const TLocation origin = RandomLocation(nw, rng);
        for (const TApproach ap : Approaches) {
            const std::string what = std::string("origin ") + std::to_string(origin.link) + "@" +
                                     std::to_string(origin.percent) + " " + Name(ap);
            SCOPED_TRACE(what);
            calc.PrepareSearch(true);
            nw.CheckLocation(origin);
            calc.SearchFromLocation(origin, tc.maxcost, 0, nullptr, ap, 0);
            const TLocationReference ref(nw, tc.turnMode, o, cost, origin, ap);
            EXPECT_EQ(calc.LinkDyn(), origin.link);
            EXPECT_EQ(calc.PercentDyn(), double{origin.percent});
            EXPECT_EQ(calc.ApproachDyn(), ap);

            int32_t bad = 0;
            for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
                const float want = ref.NodeCost(n);
                if (tc.maxcost > 0 && want > tc.maxcost) continue;
                if (!CostsAgree(calc.NodeCost(n), want) && ++bad <= 3)
                    ADD_FAILURE() << "node " << n << ": " << calc.NodeCost(n) << ", reference " << want;
            }
            EXPECT_EQ(bad, 0);

            // Targets elsewhere and on the origin's own link.
            for (int i = 0; i < 40; ++i) {
                TLocation target = RandomLocation(nw, rng);
                if (i % 8 == 0) target.link = origin.link;
                for (const TApproach tap : Approaches) {
                    // A target on a node is the node, whatever the origin's approach.
                    const bool targetOnNode = tap == apIgnore && ref.EndNode(target) != 0;
                    if (target.link == origin.link && tap != ap && !targetOnNode) {
                        TRoute r;
                        // A closed target link answers before the approaches are compared.
                        if (!RefLinkPasses(nw, o, target.link)) {
                            EXPECT_EQ(calc.RouteFindDynApproach(target, tap, r), InfiniteCost);
                            continue;
                        }
                        ExpectThrowMessage<Exception>([&] { calc.RouteFindDynApproach(target, tap, r); },
                                                      "RouteFindDyn do not support different approach on the same link");
                        continue;
                    }
                    const float want = ref.Cost(target, tap);
                    if (tc.maxcost > 0 && want > tc.maxcost) continue;
                    TRoute r;
                    const float got = calc.RouteFindDynApproach(target, tap, r);
                    ++compared;
                    if (target.link == origin.link) ++sameLink;
                    const std::string where = "target " + std::to_string(target.link) + "@" +
                                              std::to_string(target.percent) + " " + Name(tap);
                    ASSERT_TRUE(CostsAgree(got, want)) << where << ": " << got << ", reference " << want;
                    if (tap == apIgnore) {
                        EXPECT_EQ(calc.CostToLocation(target), got) << where;
                        EXPECT_EQ(calc.LinkCostDyn(target), got) << where;
                    }
                    if (got >= InfiniteCost) continue;
                    ++reached;
                    const float sum = CheckLocationRoute(nw, ref, tc.turnMode, o, cost, r, origin, target, tap);
                    ASSERT_TRUE(CostsAgree(sum, got)) << where << ": route re-sums to " << sum << ", cost " << got;
                    ++routes;
                }
            }
        }
    }
    EXPECT_GT(reached, compared / (tc.filters ? 8 : 4));
    EXPECT_GT(sameLink, 30);
    EXPECT_EQ(routes, reached);
}

INSTANTIATE_TEST_SUITE_P(
    Generated, LocationReference,
    ::testing::Values(TCase{"Node", false, false, false, false, 0}, TCase{"NodeLazyLimit", false, false, false, true, 1.5f},
                      TCase{"NodeIgnoreOneway", false, false, true, false, 0},
                      TCase{"Turn", true, false, false, false, 0}, TCase{"TurnUTurns", true, true, false, false, 0},
                      TCase{"TurnLazyLimit", true, false, false, true, 1.5f},
                      TCase{"TurnIgnoreOnewayUTurns", true, true, true, true, 0},
                      TCase{"NodeFiltered", false, false, false, false, 0, true},
                      TCase{"TurnFiltered", true, false, false, false, 0, true},
                      TCase{"TurnFilteredUTurnsLazyLimit", true, true, false, true, 2.0f, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The list modes: costs to every listed location (mode 1), to the N
// cheapest (mode 2) and to the cheapest (mode 3) agree with the reference,
// and the searches stop before the end of the network.
TEST(LocationListModes, ListedLocationsAgreeWithReference) {
    TRandomNetworkOptions opts;
    opts.Nodes = 900;
    opts.Seed = 23;
    TOpenNetwork on(RandomNetwork(opts), true);
    TNetwork& nw = on.nw;
    const auto cost = [&](int32_t k, bool) { return nw.FLength[static_cast<size_t>(k)]; };
    std::mt19937 rng(8);
    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "turn mode" : "node mode");
        TCalc calc(nw, turn);
        calc.SetShortest(false);
        int32_t stoppedEarly = 0;
        for (int run = 0; run < 10; ++run) {
            const TLocation origin = RandomLocation(nw, rng);
            const TLocationReference ref(nw, turn, TRefOptions{}, cost, origin, apIgnore);
            // Locations near the origin, so that the searches can stop early,
            // one of them on the origin's link.
            TLocationList LL;
            LL.Add2(origin.link, 1 - origin.percent);
            while (LL.Count() < 12) {
                const TLocation l = RandomLocation(nw, rng);
                const float c = ref.Cost(l, apIgnore);
                if (c < 2.0f) LL.Add1(l);
            }
            LL.Add1(LL[3].loc);  // two on one link
            for (const uint8_t mode : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
                SCOPED_TRACE("mode " + std::to_string(mode));
                calc.PrepareSearch(true);
                calc.SearchFromLocation(origin, 0, mode, &LL, apIgnore, 4);
                std::vector<float> want;
                for (int32_t i = 0; i < LL.Count(); ++i) want.push_back(ref.Cost(LL[i].loc, apIgnore));
                std::vector<float> sorted = want;
                std::sort(sorted.begin(), sorted.end());
                const size_t needed = mode == 1 ? sorted.size() : mode == 2 ? 4 : 1;
                for (int32_t i = 0; i < LL.Count(); ++i) {
                    const float got = calc.CostToLocation(LL[i].loc);
                    if (want[static_cast<size_t>(i)] <= sorted[needed - 1])
                        EXPECT_TRUE(CostsAgree(got, want[static_cast<size_t>(i)]))
                            << "location " << i << ": " << got << ", reference " << want[static_cast<size_t>(i)];
                    else
                        EXPECT_TRUE(got >= want[static_cast<size_t>(i)] * 0.9999f) << "location " << i;
                }
                int32_t unreached = 0;
                for (int32_t n = 1; n <= nw.NodeCount(); ++n)
                    if (calc.NodeCost(n) >= InfiniteCost && ref.NodeCost(n) < InfiniteCost) ++unreached;
                if (unreached > 0) ++stoppedEarly;
            }
        }
        EXPECT_GE(stoppedEarly, 25);
    }
}

}  // namespace

namespace {

// A location matrix the way the matrix products run it: one list search per
// origin on the workers' clones, each worker writing its own rows. Every
// worker count gives the same bits, and the reference's costs.
TEST(LocationPool, MatrixRowsAreTheSameOnEveryWorkerCount) {
    TRandomNetworkOptions opts;
    opts.Nodes = 400;
    opts.Seed = 41;
    TOpenNetwork on(RandomNetwork(opts), true);
    TNetwork& nw = on.nw;
    const auto cost = [&](int32_t k, bool) { return nw.FLength[static_cast<size_t>(k)]; };
    std::mt19937 rng(17);
    TLocationList LL;
    for (int i = 0; i < 40; ++i) LL.Add1(RandomLocation(nw, rng));
    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "turn mode" : "node mode");
        std::vector<std::vector<float>> first;
        for (const int32_t threads : {1, 2, 8}) {
            TCalc calc(nw, turn);
            calc.SetShortest(false);
            calc.SetSmartInit(true);
            calc.SetThreads(threads);
            calc.PrepareSearch(true);
            std::vector<std::vector<float>> m(static_cast<size_t>(LL.Count()));
            calc.RunWorkers(LL.Count(), [&](TCalc& c, int32_t i) {
                c.SearchFromLocation(LL[i].loc, 0, 1, &LL, apIgnore, 0);
                for (int32_t j = 0; j < LL.Count(); ++j) m[static_cast<size_t>(i)].push_back(c.CostToLocation(LL[j].loc));
            });
            if (first.empty()) {
                first = m;
                for (int32_t i = 0; i < LL.Count(); i += 7) {
                    const TLocationReference ref(nw, turn, TRefOptions{}, cost, LL[i].loc, apIgnore);
                    for (int32_t j = 0; j < LL.Count(); ++j)
                        EXPECT_TRUE(CostsAgree(m[static_cast<size_t>(i)][static_cast<size_t>(j)], ref.Cost(LL[j].loc, apIgnore)))
                            << i << " -> " << j;
                }
            } else {
                EXPECT_EQ(m, first) << threads << " workers";
            }
        }
    }
}

}  // namespace
