// On a grid of equal link costs nearly every node and link is reached by
// several routes of exactly the same cost; which one becomes its
// predecessor depends on the order in which the queue hands out equal keys,
// and that order depends on every item pushed and popped before. The
// searches from a node must keep that sequence exactly: here every
// predecessor is held to a straightforward label-setting search written
// below, which relaxes each settled node (or link direction) in the node's
// list order, queues only strictly better offers on the same queue type and
// stops at the first item above the cost limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "network/tarnex_network.h"
#include "search/search_test_util.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_searchheap.h"

namespace {

using namespace tarnex;
using namespace tarnex_test;

// A W x H grid of links of length 1, some one-way, some closed, with a few
// dead ends (where U-turns are always allowed) and U-turn flags.
TTestNetwork TieGrid(int32_t W, int32_t H, uint32_t seed) {
    std::mt19937 rng(seed);
    TTestNetwork net;
    net.Unit = cuM;
    net.WriteAttributes = true;
    const auto add = [&](double x1, double y1, double x2, double y2) {
        TTestLink l = Straight(x1 * 100, y1 * 100, x2 * 100, y2 * 100);
        l.Length = rng() % 3 == 0 ? 2.0f : 1.0f;
        const uint32_t r = rng() % 100;
        if (r < 8)
            l.Attribute |= 512;
        else if (r < 16)
            l.Attribute |= 1024;
        else if (r < 18)
            l.Attribute |= 1536;
        if (rng() % 5 == 0) l.Attribute |= rng() % 2 ? 8192 : 16384;
        net.Links.push_back(l);
    };
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            if (x + 1 < W) add(x, y, x + 1, y);
            if (y + 1 < H) add(x, y, x, y + 1);
            if (rng() % 23 == 0) add(x, y, x + 0.3, y + 0.4);  // a dead end
        }
    return net;
}

struct TRefItem {
    float key;
    int32_t id, from;
};

// Node mode: cost and predecessor node of every node (0 at the start,
// UnsettledLabel where the search did not settle).
void RefNodeSearch(const TNetwork& nw, int32_t start, float maxcost, std::vector<float>& cost,
                   std::vector<int32_t>& pred) {
    const size_t N = static_cast<size_t>(nw.NodeCount()) + 1;
    cost.assign(N, InfiniteCost);
    pred.assign(N, UnsettledLabel);
    TSearchHeap<TRefItem> q;
    const TRefOptions o;
    const auto relax = [&](int32_t u) {
        for (int32_t i = 1; i <= nw.Degree_raw(u); ++i) {
            const int32_t k = std::abs(nw.FNodearray[static_cast<size_t>(i)][static_cast<size_t>(u)]);
            if (!RefMayLeave(nw, o, k, u)) continue;
            const int32_t v = nw.OtherNode_raw(k, u);
            const float nc = cost[static_cast<size_t>(u)] + nw.FLength[static_cast<size_t>(k)];
            if (pred[static_cast<size_t>(v)] == UnsettledLabel && nc < cost[static_cast<size_t>(v)]) {
                cost[static_cast<size_t>(v)] = nc;
                q.Push({nc, v, u});
            }
        }
    };
    cost[static_cast<size_t>(start)] = 0;
    pred[static_cast<size_t>(start)] = 0;
    for (int32_t u = start;;) {
        relax(u);
        TRefItem it{};
        bool got = false;
        while (!q.Empty() && !got) {
            it = q.Pop();
            got = pred[static_cast<size_t>(it.id)] == UnsettledLabel;
        }
        if (!got || (maxcost > 0 && it.key > maxcost)) break;
        cost[static_cast<size_t>(it.id)] = it.key;
        pred[static_cast<size_t>(it.id)] = it.from;
        u = it.id;
    }
    // Offers that were never settled are no labels.
    for (size_t n = 1; n < N; ++n)
        if (pred[n] == UnsettledLabel) cost[n] = InfiniteCost;
}

// Turn mode: per signed link (index 2k from-to, 2k+1 to-from) the cost at
// its end and the signed link travelled before (0 from the start,
// UnsettledLabel where not settled).
void RefTurnSearch(const TNetwork& nw, int32_t start, float maxcost, bool uturns, std::vector<float>& cost,
                   std::vector<int32_t>& pred) {
    const size_t L = 2 * static_cast<size_t>(nw.LinkCount()) + 2;
    cost.assign(L, InfiniteCost);
    pred.assign(L, UnsettledLabel);
    const auto slot = [](int32_t s) { return 2 * static_cast<size_t>(std::abs(s)) + (s > 0 ? 0 : 1); };
    TSearchHeap<TRefItem> q;
    TRefOptions o;
    o.UTurnAllowed = uturns;
    // a: the signed link by which node was reached (0 at the start).
    const auto relax = [&](int32_t a, int32_t node, float c) {
        for (int32_t i = 1; i <= nw.Degree_raw(node); ++i) {
            const int32_t k = std::abs(nw.FNodearray[static_cast<size_t>(i)][static_cast<size_t>(node)]);
            if (!RefMayLeave(nw, o, k, node)) continue;
            if (a != 0 && k == std::abs(a)) {
                const bool ok = nw.FCDS.GetBit(k) || (uturns && !nw.AttributeGetBit_raw(k, a > 0 ? 14 : 13));
                if (!ok) continue;
            }
            const int32_t s = nw.Fromnode[static_cast<size_t>(k)] == node ? k : -k;
            const float nc = c + nw.FLength[static_cast<size_t>(k)];
            if (pred[slot(s)] == UnsettledLabel && nc < cost[slot(s)]) {
                cost[slot(s)] = nc;
                q.Push({nc, s, a});
            }
        }
    };
    relax(0, start, 0);
    for (;;) {
        TRefItem it{};
        bool got = false;
        while (!q.Empty() && !got) {
            it = q.Pop();
            got = pred[slot(it.id)] == UnsettledLabel;
        }
        if (!got || (maxcost > 0 && it.key > maxcost)) break;
        cost[slot(it.id)] = it.key;
        pred[slot(it.id)] = it.from;
        const int32_t k = std::abs(it.id);
        relax(it.id, it.id > 0 ? nw.tonode[static_cast<size_t>(k)] : nw.Fromnode[static_cast<size_t>(k)], it.key);
    }
    for (size_t s = 0; s < L; ++s)
        if (pred[s] == UnsettledLabel) cost[s] = InfiniteCost;
}

struct TTieCase {
    bool turnMode, smartInit, uturns;
    float maxcost;
};

class SearchTies : public ::testing::TestWithParam<TTieCase> {};

TEST_P(SearchTies, EveryPredecessorIsThatOfTheStraightforwardSearch) {
    const TTieCase& tc = GetParam();
    TOpenNetwork on(TieGrid(40, 30, 5), true);
    TNetwork& nw = on.nw;
    TCalc calc(nw, tc.turnMode);
    calc.SetSmartInit(tc.smartInit);
    ASSERT_EQ(calc.SmartInit(), tc.smartInit);
    calc.SetUTurnAllowed(tc.uturns);
    calc.SetMaxCost(tc.maxcost);
    std::mt19937 rng(9);
    int32_t ties = 0;
    // Several searches on one calculator: lazy reset meets earlier labels.
    for (int run = 0; run < 6; ++run) {
        const int32_t start = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nw.NodeCount()));
        calc.IsoCost(start);
        std::vector<float> cost;
        std::vector<int32_t> pred;
        int32_t reached = 0, mismatches = 0;
        if (!tc.turnMode) {
            RefNodeSearch(nw, start, tc.maxcost, cost, pred);
            for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
                const size_t i = static_cast<size_t>(n);
                ASSERT_EQ(calc.NodeCost(n), cost[i]) << "node " << n << " run " << run;
                if (pred[i] == UnsettledLabel || n == start) continue;
                ++reached;
                const TRoute r = calc.RouteFind(n);
                ASSERT_GE(r.nodes.size(), 2u) << "node " << n;
                const int32_t got = r.nodes[r.nodes.size() - 2];
                if (got != pred[i] && ++mismatches <= 5)
                    ADD_FAILURE() << "node " << n << ": predecessor " << got << ", reference " << pred[i];
                // Another neighbour at the same cost: a tie the queue decided.
                for (int32_t j = 1; j <= nw.Degree_raw(n); ++j) {
                    const int32_t k = std::abs(nw.FNodearray[static_cast<size_t>(j)][i]);
                    const int32_t m = nw.OtherNode_raw(k, n);
                    if (m != pred[i] && pred[static_cast<size_t>(m)] != UnsettledLabel &&
                        cost[static_cast<size_t>(m)] == cost[static_cast<size_t>(pred[i])]) {
                        ++ties;
                        break;
                    }
                }
            }
        } else {
            RefTurnSearch(nw, start, tc.maxcost, tc.uturns, cost, pred);
            for (int32_t k = 1; k <= nw.LinkCount(); ++k)
                for (const int32_t s : {k, -k}) {
                    const size_t i = 2 * static_cast<size_t>(k) + (s > 0 ? 0 : 1);
                    ASSERT_EQ(calc.LinkCost(s), cost[i]) << "link " << s << " run " << run;
                    if (pred[i] == UnsettledLabel) continue;
                    ++reached;
                    const int32_t got = calc.TurnPredecessor(s);
                    if (got != pred[i] && ++mismatches <= 5)
                        ADD_FAILURE() << "link " << s << ": predecessor " << got << ", reference " << pred[i];
                    if (pred[i] == 0) continue;
                    // Another arrival at the node it was left from, at the
                    // same cost: a tie the queue decided.
                    const int32_t from = s > 0 ? nw.Fromnode[static_cast<size_t>(k)] : nw.tonode[static_cast<size_t>(k)];
                    const float pc = cost[2 * static_cast<size_t>(std::abs(pred[i])) + (pred[i] > 0 ? 0 : 1)];
                    for (int32_t j = 1; j <= nw.Degree_raw(from); ++j) {
                        const int32_t m = std::abs(nw.FNodearray[static_cast<size_t>(j)][static_cast<size_t>(from)]);
                        const size_t a = 2 * static_cast<size_t>(m) + (nw.tonode[static_cast<size_t>(m)] == from ? 0 : 1);
                        if (m != k && m != std::abs(pred[i]) && pred[a] != UnsettledLabel && cost[a] == pc) {
                            ++ties;
                            break;
                        }
                    }
                }
        }
        EXPECT_EQ(mismatches, 0) << "run " << run;
        EXPECT_GT(reached, tc.maxcost > 0 ? 20 : 500) << "run " << run;
    }
    EXPECT_GT(ties, 100);
}

INSTANTIATE_TEST_SUITE_P(NodeAndTurnMode, SearchTies,
                         ::testing::Values(TTieCase{false, false, false, 0}, TTieCase{false, true, false, 0},
                                           TTieCase{false, false, false, 9}, TTieCase{false, true, false, 9},
                                           TTieCase{true, false, false, 0}, TTieCase{true, true, false, 0},
                                           TTieCase{true, false, true, 0}, TTieCase{true, false, false, 9},
                                           TTieCase{true, true, false, 9}, TTieCase{true, true, true, 9}),
                         [](const ::testing::TestParamInfo<TTieCase>& i) {
                             const TTieCase& c = i.param;
                             return std::string(c.turnMode ? "Turn" : "Node") + (c.smartInit ? "Lazy" : "Full") +
                                    (c.uturns ? "UTurns" : "") + (c.maxcost > 0 ? "Bounded" : "All");
                         });

}  // namespace
