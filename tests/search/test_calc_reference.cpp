// The searches against independent references on generated networks of
// 10^3 and 10^4 nodes (tests/search/search_test_util.h makes them with a
// fixed seed): every node cost bit-equal to a textbook single-precision
// Dijkstra with the same filters, turn mode against a Dijkstra on the line
// graph, lazy reset on and off identical, and routes that re-sum to their
// labels and use only links the search could use.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "search/search_test_util.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Compares search results as bit patterns, so a change in the order or precision of additions
// shows up as well as a wrong path. Where a test has a reference, TCalc and a TRefOptions get the
// same filters and read one shared network. IsoCost runs first; NodeCost, LinkCost and RouteFind
// then read the labels it left, until the next search replaces them. The last test has no
// reference and compares two TCalc objects with each other.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Every node's cost, compared bit for bit; returns the nodes reached.
int32_t ExpectSameCosts(const TCalc& calc, const std::vector<float>& ref, const std::string& what) {
    int32_t mismatches = 0, reached = 0;
    // Index 0 is left out because node IDs start at 1.
    for (size_t n = 1; n < ref.size(); ++n) {
        const float c = calc.NodeCost(static_cast<int32_t>(n));
        if (ref[n] < InfiniteCost) ++reached;
        // The count rises only when the bits differ. All differences are counted but only the
        // first five are printed, so a broken search on 10000 nodes keeps its log short.
        if (Bits(c) != Bits(ref[n]) && ++mismatches <= 5)
            ADD_FAILURE() << what << ": node " << n << " cost " << c << ", reference " << ref[n];
    }
    EXPECT_EQ(mismatches, 0) << what;
    return reached;
}

struct TCase {
    const char* name;
    int32_t nodes;
    bool turnMode;
    TRouteCriteria criterion;
    bool filters;  // skip list, limits, one-ways, areas
    // In the unit of the criterion: 2.5 is a length for rcDist, 40 a travel time for rcTime. 0
    // means no limit.
    float maxcost;
};

class SearchReference : public ::testing::TestWithParam<TCase> {};

TEST_P(SearchReference, NodeCostsAreBitEqualToTextbookDijkstra) {
    const TCase& tc = GetParam();
    TRandomNetworkOptions opts;
    opts.Nodes = tc.nodes;
    opts.Seed = 7 + static_cast<uint32_t>(tc.nodes);
    opts.LimitFiles = 2;
    opts.AreaShare = tc.filters ? 0.3 : 0;
    // Turn mode compares with node mode, which has no U-turn rule: no flags.
    opts.UTurnFlagShare = 0;
    TOpenNetwork on(RandomNetwork(opts), true);
    TNetwork& nw = on.nw;
    nw.OpenLimit(1, 1, false);
    nw.OpenLimit(2, 2, true);
    // One generator serves costs, skip list and starts, so the order of draws is part of the test
    // data. Filtered cases draw once more per link, which moves the starts drawn after it.
    std::mt19937 rng(99);
    nw.CreateArrayCost(2);
    nw.CreateArrayTime(1);
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        // Most multiples of 1/7 have no exact float value, so adding the same costs in another
        // order can change the last bits. Set 1 is the one that SetCost(1) selects below.
        nw.SetCost_raw(1, k, static_cast<float>(1 + rng() % 1000) / 7.0f);
        nw.SetTime_raw(0, k, static_cast<float>(rng() % 1000) / 100.0f);
    }

    TCalc calc(nw, tc.turnMode);
    TRefOptions o;
    o.Criterion = tc.criterion;
    // Link IDs from 1 serve as bit indexes, hence one bit more than there are links. Declared
    // outside the branch so that the pointer in o stays valid for the searches below.
    TBitArray skip(int64_t(nw.LinkCount()) + 1);
    if (tc.filters) {
        for (int32_t k = 1; k <= nw.LinkCount(); ++k)
            if (rng() % 20 == 0) skip.SetBit2(k, true);
        calc.SetSkipLinkList(&skip);
        o.Skip = &skip;
        // Closes the links of limit-1 value 1 and of limit-2 bit 0.
        calc.SetLimit(1, 2);
        calc.SetLimit(2, 0b00000001);
        o.Limits[1] = 2;
        o.Limits[2] = 0b00000001;
        calc.SetNoDriveThrough(!tc.turnMode);  // node mode's area rule; turn mode's is checked below
        o.NoDriveThrough = !tc.turnMode;
    }
    // Both the reference and the route sums price links through this function, so it has to repeat
    // the arithmetic of TCalc exactly. The direction is ignored because the cases price both
    // directions alike.
    std::function<float(int32_t, bool)> cost;
    switch (tc.criterion) {
        case rcDist:
            calc.SetShortest(false);
            cost = [&](int32_t k, bool) { return nw.FLength[static_cast<size_t>(k)]; };
            break;
        case rcTime:
            calc.SetTime(0);
            calc.SetFastest(false);
            calc.SetMaxSpeed(50);
            calc.SetRelativeSpeed(0.8);
            // The larger of the stored time and the time at 50 km/h, divided by the relative
            // speed. A 1 km link stored with 0.5 minutes takes 1 / 50 * 60 = 1.2 minutes and costs
            // 1.2 / 0.8 = 1.5. The work is done in double and narrowed once at the end; narrowing
            // earlier could change the last bit.
            cost = [&](int32_t k, bool) {
                double t = nw.FTime[0][static_cast<size_t>(k)];
                t = std::max(t, static_cast<double>(nw.FLength[static_cast<size_t>(k)]) / 50.0f * 60);
                return static_cast<float>(t / 0.8);
            };
            break;
        case rcCost:
            calc.SetCost(1);
            calc.SetCheapest(false);
            cost = [&](int32_t k, bool) { return nw.FCost[1][static_cast<size_t>(k)]; };
            break;
    }
    calc.SetMaxCost(tc.maxcost);
    // Starts at crossings (nodes of degree 3 or more come first).
    const uint32_t crossings = static_cast<uint32_t>(nw.a[3]);
    // Summed over the four starts, so one start shut in by the filters does not fail the test by
    // itself. With 1000 nodes the sum must exceed 50.
    int32_t reached = 0;
    for (int run = 0; run < 4; ++run) {
        const int32_t start = 1 + static_cast<int32_t>(rng() % crossings);
        calc.IsoCost(start);
        const auto ref = ReferenceNodeDijkstra(nw, start, o, cost, tc.maxcost);
        reached += ExpectSameCosts(calc, ref, std::string(tc.name) + " from " + std::to_string(start));

        // Routes re-sum to their labels and keep to links the search could use.
        int32_t checked = 0;
        for (int32_t n = 1; n <= nw.NodeCount() && checked < 200; ++n) {
            if (ref[static_cast<size_t>(n)] >= InfiniteCost || n == start) continue;
            ++checked;
            const TRoute r = calc.RouteFind(n);
            // A failure here ends the test, because the loop below indexes r.nodes by link
            // position. An empty route already fails with 0 against 1, before front() and back()
            // would read it.
            ASSERT_EQ(r.nodes.size(), r.links.size() + 1);
            ASSERT_EQ(r.nodes.front(), start);
            ASSERT_EQ(r.nodes.back(), n);
            float sum = 0;
            for (size_t i = 0; i < r.links.size(); ++i) {
                const int32_t l = r.links[i], k = std::abs(l);
                const int32_t from = r.nodes[i];
                // A positive link number means travel from Fromnode to tonode, a negative one the
                // reverse. The end it leaves from must be the i-th node of the route.
                EXPECT_EQ(l > 0 ? nw.Fromnode[static_cast<size_t>(k)] : nw.tonode[static_cast<size_t>(k)], from);
                EXPECT_TRUE(RefMayLeave(nw, o, k, from)) << "link " << l << " against its one-way";
                EXPECT_TRUE(RefLinkPasses(nw, o, k)) << "link " << k << " skipped or over a limit";
                // Added in float and in travel order, as a label grows along its path. A double
                // sum or the reverse order could round differently and fail the bit comparison.
                sum += cost(k, l > 0);
            }
            EXPECT_EQ(Bits(sum), Bits(calc.NodeCost(n))) << "route to " << n;
        }
    }
    // Filters close many links, but the searches must not all be trivial.
    EXPECT_GT(reached, nw.NodeCount() / 20);
}

// The last argument puts the case name into the test name, so names must be unique and hold only
// characters that are valid there.
INSTANTIATE_TEST_SUITE_P(
    Generated, SearchReference,
    ::testing::Values(TCase{"NodeDist1k", 1000, false, rcDist, false, 0},
                      TCase{"NodeCost1kFiltered", 1000, false, rcCost, true, 0},
                      TCase{"NodeTime1kFilteredLimit", 1000, false, rcTime, true, 40},
                      TCase{"NodeCost10kFiltered", 10000, false, rcCost, true, 0},
                      TCase{"NodeDist10kLimit", 10000, false, rcDist, false, 2.5f},
                      TCase{"TurnDist1k", 1000, true, rcDist, false, 0},
                      TCase{"TurnCost10kFiltered", 10000, true, rcCost, true, 0},
                      TCase{"TurnTime1kLimit", 1000, true, rcTime, false, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// Turn mode with restrictions, U-turn flags and areas against the line graph.
TEST(SearchReferenceTurns, TurnModeAgreesWithLineGraphDijkstra) {
    for (const int32_t nodes : {1000, 10000}) {
        TRandomNetworkOptions opts;
        opts.Nodes = nodes;
        opts.Seed = 31;
        opts.AreaShare = 0.3;
        opts.LimitFiles = 1;
        TOpenNetwork on(RandomNetwork(opts), true);
        TNetwork& nw = on.nw;
        nw.OpenLimit(1, 1, false);
        nw.CreateArrayCost(1);
        nw.CreateArrayTurn(2);
        std::mt19937 rng(5);
        for (int32_t k = 1; k <= nw.LinkCount(); ++k) nw.SetCost_raw(0, k, static_cast<float>(1 + rng() % 500) / 3.0f);
        // Two-link restrictions at random nodes: prohibitions and costs.
        auto& tr = *nw.FTurnList[1];
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
            const int32_t d = nw.Degree_raw(n);
            // Both orders of a pair are drawn separately, so a to b can be restricted while b to a
            // is free. A node of degree 3 has 6 ordered pairs, of which about one gets a
            // restriction.
            for (int32_t i = 1; i <= d; ++i)
                for (int32_t j = 1; j <= d; ++j) {
                    // Turning back over the same entry gets no restriction, which leaves it to the
                    // U-turn rule.
                    if (i == j || rng() % 6 != 0) continue;
                    const int32_t a = std::abs(nw.FNodearray[static_cast<size_t>(i)][static_cast<size_t>(n)]);
                    const int32_t b = std::abs(nw.FNodearray[static_cast<size_t>(j)][static_cast<size_t>(n)]);
                    // About half of the restrictions prohibit the turn with -1; the others charge
                    // 0 to 9.75 in steps of 0.25.
                    tr.AddSimple(a, b, rng() % 2 ? -1.0f : static_cast<float>(rng() % 40) / 4.0f);
                }
        }
        for (const TRouteCriteria crit : {rcCost, rcDist}) {
            for (const bool uturns : {false, true}) {
                TCalc calc(nw, true);
                calc.SetTurn(1);
                if (crit == rcCost) {
                    calc.SetCost(0);
                    calc.SetCheapest(true);
                } else {
                    calc.SetShortest(true);
                }
                calc.SetUTurnAllowed(uturns);
                calc.SetNoDriveThrough(true);
                calc.SetLimit(1, 2);
                TRefOptions o;
                o.Criterion = crit;
                // Matches the true passed to SetCheapest and SetShortest above. Under rcDist a
                // prohibition still blocks, but turn costs do not add to the length.
                o.TurnCosts = true;
                o.TurnSet = 1;
                o.UTurnAllowed = uturns;
                o.NoDriveThrough = true;
                o.Limits[1] = 2;
                // Prices the link alone; the turn costs reach the reference through o.
                const auto cost = [&](int32_t k, bool) {
                    return crit == rcCost ? nw.FCost[0][static_cast<size_t>(k)] : nw.FLength[static_cast<size_t>(k)];
                };
                int32_t total = 0;
                for (int run = 0; run < 3; ++run) {
                    const int32_t start = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nw.NodeCount()));
                    calc.IsoCost(start);
                    const int32_t reached = ExpectSameCosts(calc, ReferenceLineGraphDijkstra(nw, start, o, cost),
                                    "turns " + std::to_string(nodes) + (uturns ? " u-turns" : "") +
                                        (crit == rcDist ? " dist" : " cost") + " from " + std::to_string(start));
                    total += reached;
                }
                EXPECT_GT(total, nodes / 20);
            }
        }
    }
}

// Without turn costs, areas or limits the turn search takes its fastest
// path; the U-turn rule (cul-de-sacs, UTurnAllowed, the flags of both link
// ends) still decides. Every link label against the line graph.
TEST(SearchReferenceTurns, PlainTurnModeKeepsEveryLinkLabel) {
    TRandomNetworkOptions opts;
    opts.Nodes = 3000;
    opts.Seed = 17;
    opts.UTurnFlagShare = 0.4;
    TOpenNetwork on(RandomNetwork(opts), true);
    TNetwork& nw = on.nw;
    std::mt19937 rng(8);
    for (const bool uturns : {false, true})
        for (const bool smartInit : {false, true}) {
            TCalc calc(nw, true);
            calc.SetUTurnAllowed(uturns);
            calc.SetSmartInit(smartInit);
            TRefOptions o;
            o.UTurnAllowed = uturns;
            const auto cost = [&](int32_t k, bool) { return nw.FLength[static_cast<size_t>(k)]; };
            for (int run = 0; run < 3; ++run) {
                const int32_t start = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nw.a[3]));
                calc.SetMaxCost(run == 2 ? 3.0f : 0);
                calc.IsoCost(start);
                std::vector<float> links;
                // The reference gets no limit, so the labels for run 2 are cut afterwards.
                ReferenceLineGraphDijkstra(nw, start, o, cost, &links);
                int32_t mismatches = 0, reached = 0;
                for (int32_t k = 1; k <= nw.LinkCount(); ++k)
                    for (const int32_t l : {k, -k}) {
                        // Two entries per link, forwards at 2k and backwards at 2k + 1: link 5
                        // uses 10 and 11.
                        float want = links[2 * static_cast<size_t>(k) + (l > 0 ? 0 : 1)];
                        // A label of exactly 3 stays, because the limit includes its own value.
                        // Labels do not shrink along a path, so cutting afterwards gives the same
                        // result as stopping the search at 3.
                        if (run == 2 && want > 3.0f) want = InfiniteCost;
                        if (want < InfiniteCost) ++reached;
                        if (Bits(calc.LinkCost(l)) != Bits(want) && ++mismatches <= 5)
                            ADD_FAILURE() << "link " << l << ": " << calc.LinkCost(l) << ", reference " << want;
                    }
                EXPECT_EQ(mismatches, 0) << "u-turns " << uturns << " smart init " << smartInit << " run " << run;
                EXPECT_GT(reached, 10);
                // Every predecessor is a cheapest one: the route to each node
                // re-sums, in travel order, to the node's label bit for bit.
                int32_t routes = 0;
                for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
                    const float c = calc.NodeCost(n);
                    if (c >= InfiniteCost || n == start) continue;
                    const TRoute r = calc.RouteFind(n);
                    ASSERT_EQ(r.nodes.size(), r.links.size() + 1) << "node " << n;
                    ASSERT_EQ(r.nodes.front(), start);
                    ASSERT_EQ(r.nodes.back(), n);
                    float sum = 0;
                    for (size_t i = 0; i < r.links.size(); ++i) {
                        const int32_t l = r.links[i], k = std::abs(l);
                        ASSERT_EQ(l > 0 ? nw.Fromnode[static_cast<size_t>(k)] : nw.tonode[static_cast<size_t>(k)],
                                  r.nodes[i]);
                        sum += cost(k, l > 0);
                    }
                    if (Bits(sum) != Bits(c) && ++mismatches <= 5)
                        ADD_FAILURE() << "route to " << n << " sums to " << sum << ", label " << c;
                    ++routes;
                }
                EXPECT_EQ(mismatches, 0) << "routes, u-turns " << uturns << " run " << run;
                EXPECT_GT(routes, 10);
            }
        }
}

// Lazy reset leaves labels of earlier searches in untouched cells; results
// must not see them. Many searches of both kinds, in both modes.
TEST(SearchReferenceSmartInit, LazyResetGivesTheSameResultsAsFullReset) {
    TRandomNetworkOptions opts;
    opts.Nodes = 4000;
    opts.Seed = 11;
    TOpenNetwork on(RandomNetwork(opts), true);
    TNetwork& nw = on.nw;
    for (const bool turnMode : {false, true}) {
        // Both objects live through all twelve runs, so lazy starts its later searches over labels
        // left by earlier ones. Creating them anew in each run would leave nothing stale to
        // detect.
        TCalc lazy(nw, turnMode), full(nw, turnMode);
        lazy.SetSmartInit(true);
        ASSERT_TRUE(lazy.SmartInit());
        std::mt19937 rng(3);
        for (int run = 0; run < 12; ++run) {
            const int32_t start = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nw.NodeCount()));
            // Runs 2, 5, 8 and 11 have no limit; the others stop at 1 to 4.
            const float limit = run % 3 == 2 ? 0 : static_cast<float>(1 + rng() % 4);
            lazy.SetMaxCost(limit);
            full.SetMaxCost(limit);
            lazy.IsoCost(start);
            full.IsoCost(start);
            // Even with the lazy setting on, IsoCost without a limit does not run lazily, so these
            // runs alternate between the two kinds of reset.
            EXPECT_EQ(lazy.SmartInit2(), limit != 0);
            EXPECT_FALSE(full.SmartInit2());
            for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
                // Unreached nodes are compared too: a stale label would show as a finite cost
                // where full has InfiniteCost.
                ASSERT_EQ(Bits(lazy.NodeCost(n)), Bits(full.NodeCost(n))) << "node " << n << " run " << run;
                if (n % 7 == 0) {
                ASSERT_EQ(lazy.RouteFind(n), full.RouteFind(n)) << "node " << n;
            }
            }
            for (int32_t k = 1; k <= nw.LinkCount(); k += 5) ASSERT_EQ(Bits(lazy.LinkCost(k)), Bits(full.LinkCost(k)));
            // The list modes run lazily even without a limit.
            TIntegerList NL;
            for (int i = 0; i < 3; ++i) NL.Add(1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nw.NodeCount())));
            // Nearest starts a new search on both objects, so the costs read after it are its
            // labels and no longer those of IsoCost.
            EXPECT_EQ(lazy.Nearest(start, NL), full.Nearest(start, NL));
            EXPECT_TRUE(lazy.SmartInit2());
            for (int32_t i = 0; i < NL.Count(); ++i) EXPECT_EQ(Bits(lazy.NodeCost(NL[i])), Bits(full.NodeCost(NL[i])));
        }
    }
}

}  // namespace
