// The route calculator against independent references on generated
// networks (RandomNetwork: jittered grid, one-way and closed links, dead
// ends): Route with A* against the textbook Dijkstra of search_test_util.h
// (node mode) and the Dijkstra over link directions (turn mode) for 1,000
// pairs per case; routes between locations against the Dijkstra on split
// links (routecalc_test_util.h) for every approach combination. Every route
// is checked link by link and re-summed.
#include <gtest/gtest.h>

#include <random>

#include "search/routecalc_test_util.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

struct TCase {
    const char* name;
    TRouteCriteria crit;
};

void SetCriterion(TCalc& calc, TRouteCriteria crit) {
    if (crit == rcDist) calc.SetShortest(false);
    if (crit == rcTime) calc.SetFastest(false);
    if (crit == rcCost) calc.SetCheapest(false);
}

// Times and costs with little relation to length, so that the A* factors
// matter: time from 0.5x to 3x the length, cost random.
void FillSets(TNetwork& nw, uint32_t seed) {
    nw.CreateArrayTime(1);
    nw.CreateArrayCost(1);
    std::mt19937 rng(seed);
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        nw.SetTime_raw(0, k, nw.FLength[size_t(k)] * (0.5f + static_cast<float>(rng() % 250) / 100.0f));
        nw.SetCost_raw(0, k, static_cast<float>(1 + rng() % 400) / 9.0f);
    }
}

std::function<float(int32_t, bool)> CostOf(const TCalc& calc) {
    return [&calc](int32_t k, bool ft) { return ft ? calc.LinkCostFT(k, 0) : calc.LinkCostTF(k, 0); };
}

// 50 origins x 20 destinations: Route equals the reference (bit for bit is
// not asked: A* may settle an equally cheap route of other rounding), -1
// exactly where the reference does not reach, and each route is valid.
void CompareRoutes(TRouteCalc& calc, const std::function<std::vector<float>(int32_t)>& reference, uint32_t seed,
                   const std::string& what, const std::function<float(int32_t, int32_t)>& turn = {}) {
    const TNetwork& nw = calc.Network();
    std::mt19937 rng(seed);
    int32_t reached = 0, unreachable = 0;
    for (int o = 0; o < 50; ++o) {
        const int32_t n1 = 1 + static_cast<int32_t>(rng() % uint32_t(nw.NodeCount()));
        const std::vector<float> ref = reference(n1);
        for (int d = 0; d < 20; ++d) {
            const int32_t n2 = 1 + static_cast<int32_t>(rng() % uint32_t(nw.NodeCount()));
            const float r = calc.Route(n1, n2);
            const float e = ref[size_t(n2)];
            if (e >= InfiniteCost) {
                EXPECT_EQ(r, -1) << what << " " << n1 << " -> " << n2;
                ++unreachable;
                continue;
            }
            ++reached;
            ASSERT_TRUE(Near(r, e)) << what << " " << n1 << " -> " << n2 << ": " << r << " vs " << e;
            if (n1 == n2) continue;
            const TRoute route = calc.BuildRoute(n2);
            ASSERT_EQ(CheckNodeRoute(calc, route, n1, n2, r, turn), "") << what << " " << n1 << " -> " << n2;
        }
    }
    EXPECT_GT(reached, 500) << what;
    EXPECT_GT(unreachable, 0) << what << ": the network should leave some pairs apart";
}

TEST(RouteReference, NodeModeAStarEqualsTextbookDijkstra) {
    TRandomNetworkOptions opts;
    opts.Nodes = 2500;
    opts.Seed = 12;
    opts.ClosedShare = 0.06;
    TOpenNetwork on(RandomNetwork(opts), true);
    FillSets(on.nw, 4);
    for (const TCase c : {TCase{"distance", rcDist}, TCase{"time", rcTime}, TCase{"cost", rcCost}}) {
        for (const bool smart : {false, true}) {
            TRouteCalc calc(on.nw, false);
            SetCriterion(calc, c.crit);
            calc.SetSmartInit(smart);
            CompareRoutes(calc, [&](int32_t n1) { return ReferenceNodeDijkstra(on.nw, n1, {}, CostOf(calc)); }, 9,
                          c.name);
        }
    }
}

TEST(RouteReference, TurnModeAStarEqualsLineGraphDijkstra) {
    TRandomNetworkOptions opts;
    opts.Nodes = 1600;
    opts.Seed = 5;
    opts.ClosedShare = 0.06;
    TOpenNetwork on(RandomNetwork(opts), true);
    TNetwork& nw = on.nw;
    FillSets(nw, 8);
    nw.CreateArrayTurn(2);
    std::mt19937 rng(2);
    auto& tr = *nw.FTurnList[1];
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
        const int32_t d = nw.Degree_raw(n);
        for (int32_t i = 1; i <= d; ++i)
            for (int32_t j = 1; j <= d; ++j)
                if (i != j && rng() % 5 == 0)
                    tr.AddSimple(std::abs(nw.FNodearray[size_t(i)][size_t(n)]), std::abs(nw.FNodearray[size_t(j)][size_t(n)]),
                                 rng() % 2 ? -1.0f : static_cast<float>(rng() % 20) / 4.0f);
    }
    for (const TCase c : {TCase{"distance", rcDist}, TCase{"time", rcTime}, TCase{"cost", rcCost}}) {
        for (const bool uturns : {false, true}) {
            TRouteCalc calc(nw, true);
            calc.SetTurn(1);
            if (c.crit == rcDist) calc.SetShortest(true);
            if (c.crit == rcTime) calc.SetFastest(true);
            if (c.crit == rcCost) calc.SetCheapest(true);
            calc.SetUTurnAllowed(uturns);
            // A route may turn in a cul-de-sac to get round a prohibited
            // turn; the reference does not skip them either.
            calc.SetSkipCulDeSacOptimization(true);
            TRefOptions o;
            o.Criterion = c.crit;
            o.TurnCosts = true;
            o.TurnSet = 1;
            o.UTurnAllowed = uturns;
            // The turn costs of a route, from the two-link restrictions.
            const auto turn = [&](int32_t a, int32_t b) {
                TIntegerList ids;
                if (!tr.GetList(std::abs(b), ids)) return 0.0f;
                for (int32_t i = 0; i < ids.Count(); ++i) {
                    const auto& r = tr.GetTR(ids[i]);
                    if (r.links[0] == std::abs(a) && r.links[1] == std::abs(b))
                        return c.crit == rcDist && r.value > 0 ? 0.0f : r.value;
                }
                return 0.0f;
            };
            CompareRoutes(calc, [&](int32_t n1) { return ReferenceLineGraphDijkstra(nw, n1, o, CostOf(calc)); }, 3,
                          std::string(c.name) + (uturns ? " u-turns" : ""), turn);
        }
    }
}

// Times lowered after the network's A* factors were computed: a stale
// factor would overestimate what is left and settle the target by a dearer
// route. Lengths stored shorter than the crow-fly distance do the same for
// the distance factor.
TEST(RouteReference, AStarStaysExactAfterTimesAreLoweredAndWithShortStoredLengths) {
    TRandomNetworkOptions opts;
    opts.Nodes = 1600;
    opts.Seed = 21;
    TTestNetwork net = RandomNetwork(opts);
    std::mt19937 rng(6);
    for (TTestLink& l : net.Links)
        if (rng() % 10 == 0) l.Length = TestLinkLength(l, net.Unit) * 0.3f;
    TOpenNetwork on(net, false);
    FillSets(on.nw, 2);
    TRouteCalc calc(on.nw, false);
    calc.SetFastest(false);
    on.nw.UpdateAlphas();  // the factors of the times before the change
    EXPECT_GT(on.nw.TimeAlpha(), 0);
    for (int32_t k = 1; k <= on.nw.LinkCount(); ++k)
        if (rng() % 4 == 0) on.nw.SetTime(0, k, on.nw.FTime[0][size_t(k)] / 20);
    calc.SetFastest(false);  // takes the changed times
    CompareRoutes(calc, [&](int32_t n1) { return ReferenceNodeDijkstra(on.nw, n1, {}, CostOf(calc)); }, 17,
                  "lowered times");
    calc.SetShortest(false);
    CompareRoutes(calc, [&](int32_t n1) { return ReferenceNodeDijkstra(on.nw, n1, {}, CostOf(calc)); }, 18,
                  "short lengths");
}

// Every approach combination at random locations (a fifth of them on one
// link), on links of every one-way code, in both modes.
TEST(RouteReference, RoutesBetweenLocationsEqualTheSplitLinkDijkstra) {
    TRandomNetworkOptions opts;
    opts.Nodes = 900;
    opts.Seed = 44;
    opts.ClosedShare = 0.05;
    opts.OneWayShare = 0.3;
    opts.UTurnFlagShare = 0;
    TOpenNetwork on(RandomNetwork(opts), true);
    TNetwork& nw = on.nw;
    FillSets(nw, 3);
    const TApproach approaches[] = {apIgnore, apForward, apReverse};
    for (const bool turn : {false, true}) {
        for (const TRouteCriteria crit : {rcDist, rcTime}) {
            TRouteCalc calc(nw, turn);
            SetCriterion(calc, crit);
            // Turn mode routes as node mode does when every U-turn is allowed.
            calc.SetUTurnAllowed(true);
            std::mt19937 rng(crit == rcDist ? 1 : 2);
            int32_t found = 0, none = 0, codes[4] = {0, 0, 0, 0};
            for (int i = 0; i < 400; ++i) {
                const auto randomLink = [&] {
                    int32_t k;
                    do k = 1 + static_cast<int32_t>(rng() % uint32_t(nw.LinkCount()));
                    while (nw.FLength[size_t(k)] == 0);
                    return k;
                };
                const int32_t L1 = randomLink(), L2 = i % 5 == 0 ? L1 : randomLink();
                const double p1 = static_cast<double>(rng() % 101) / 100, p2 = static_cast<double>(rng() % 101) / 100;
                const TLocation loc1{L1, p1}, loc2{L2, p2};
                ++codes[nw.OneWayGet_raw(L1)];
                for (const TApproach a1 : approaches)
                    for (const TApproach a2 : approaches) {
                        TRoute route;
                        const float r = calc.RouteDynApproachEx(loc1, loc2, a1, a2, route);
                        const double e = ReferenceLocationCost(calc, loc1, loc2, a1, a2);
                        const std::string what = std::string(turn ? "turn" : "node") + " " + std::to_string(L1) + "@" +
                                                 std::to_string(p1) + " -> " + std::to_string(L2) + "@" +
                                                 std::to_string(p2) + " approaches " + std::to_string(a1) +
                                                 std::to_string(a2);
                        if (e < 0) {
                            ASSERT_EQ(r, -1) << what;
                            ASSERT_TRUE(route.links.empty()) << what;
                            ++none;
                            continue;
                        }
                        ++found;
                        ASSERT_LE(std::abs(r - e), 1e-4 * std::max(1.0, e)) << what << ": " << r << " vs " << e;
                        ASSERT_EQ(CheckLocationRoute(calc, route, loc1, loc2, r, a1, a2), "") << what;
                        // The approach shows in the signs, except on a route
                        // that stays at one point of a link (signed -L).
                        if (!(route.links.size() == 1 && p1 == p2)) {
                            if (a1 == apForward) {
                                EXPECT_GT(route.links.front(), 0) << what;
                            }
                            if (a1 == apReverse) {
                                EXPECT_LT(route.links.front(), 0) << what;
                            }
                            if (a2 == apForward) {
                                EXPECT_GT(route.links.back(), 0) << what;
                            }
                            if (a2 == apReverse) {
                                EXPECT_LT(route.links.back(), 0) << what;
                            }
                        }
                        if (a1 == apIgnore && a2 == apIgnore) {
                            EXPECT_EQ(calc.RouteDyn(loc1, loc2), r) << what;
                        }
                    }
            }
            EXPECT_GT(found, 1500);
            EXPECT_GT(none, 100);
            for (const int32_t n : codes) EXPECT_GT(n, 0) << "every one-way code among the start links";
        }
    }
}

}  // namespace
