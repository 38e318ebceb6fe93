// Repeated searches of one calculator with SmartInit, and of worker clones
// (which reset by marks whatever SmartInit says), must equal the same search
// of a fresh calculator: the cost and the predecessor of every node (node
// mode) or link direction (turn mode), bit for bit. The searches mix reaches
// from a few labels to all of them, so that the lazy and the full reset take
// turns, from a repeated start and from changing ones, from nodes and from
// locations, and a list mode, also between route searches of the same
// calculator (which reset by marks of their own); on a network with many
// equal costs too, where the order in which labels are settled decides the
// predecessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "search/search_test_util.h"
#include "search/tarnex_routecalc.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

struct TStep {
    int32_t start;
    float limit;      // 0: no limit
    bool location;    // from the middle of the start's first link
    bool nearest;     // Nearest over a few listed nodes instead
};

// What the last search left: every node's cost, and per node (node mode) the
// node and link it was reached from, per link direction (turn mode) its cost
// and the link travelled before.
struct TSnapshot {
    std::vector<uint32_t> cost;
    std::vector<int32_t> pred;
    bool operator==(const TSnapshot&) const = default;
};

TSnapshot Snap(const TCalc& c) {
    const TNetwork& nw = c.Network();
    TSnapshot s;
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
        s.cost.push_back(Bits(c.NodeCost(n)));
        if (c.Turnmode()) continue;
        const TRoute r = c.BuildRoute(n);
        s.pred.push_back(r.nodes.size() >= 2 ? r.nodes[r.nodes.size() - 2] : -1);
        s.pred.push_back(r.links.empty() ? 0 : r.links.back());
    }
    if (c.Turnmode())
        for (int32_t k = 1; k <= nw.LinkCount(); ++k)
            for (const int32_t l : {k, -k}) {
                s.cost.push_back(Bits(c.LinkCost(l)));
                s.pred.push_back(c.TurnPredecessor(l));
            }
    return s;
}

void Search(TCalc& c, const TStep& s) {
    const TNetwork& nw = c.Network();
    c.SetMaxCost(s.limit);
    if (s.nearest) {
        TIntegerList NL;
        for (int32_t i = 1; i <= 3; ++i) NL.Add(1 + (s.start * 7 * i) % nw.NodeCount());
        c.Nearest(s.start, NL);
    } else if (s.location) {
        c.PrepareSearch(true);
        const TLocation loc{std::abs(nw.FNodearray[1][static_cast<size_t>(s.start)]), 0.3};
        c.SearchFromLocation(loc, s.limit, smAll, nullptr, apIgnore, 0);
    } else {
        c.IsoCost(s.start);
    }
}

TSnapshot Fresh(TNetwork& nw, bool turn, const TStep& s) {
    TCalc c(nw, turn);
    Search(c, s);
    return Snap(c);
}

// Limits that reach about the given shares of the nodes from start.
std::vector<float> Limits(TNetwork& nw, int32_t start, std::initializer_list<double> shares) {
    TCalc c(nw, false);
    c.IsoCost(start);
    TCostArray costs;
    c.NodeCosts(costs);
    std::vector<float> reached;
    for (size_t n = 1; n < costs.size(); ++n)
        if (costs[n] < InfiniteCost) reached.push_back(costs[n]);
    std::sort(reached.begin(), reached.end());
    std::vector<float> r;
    for (const double share : shares)
        r.push_back(reached[std::min(reached.size() - 1, static_cast<size_t>(share * nw.NodeCount()))]);
    return r;
}

// Small and large reaches in turn from one start, then from others, from
// locations and with a list, so that every way from one reset to the next
// is taken.
std::vector<TStep> Steps(TNetwork& nw) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> node(1, nw.NodeCount());
    const int32_t home = node(rng);
    const std::vector<float> l = Limits(nw, home, {0.002, 0.02, 0.05, 0.2, 0.4, 0.8});
    std::vector<TStep> steps;
    for (const int i : {0, 0, 3, 3, 1, 5, 5, 0, 2, 4, 2, 1, 1})
        steps.push_back({home, l[static_cast<size_t>(i)], false, false});
    steps.push_back({home, 0, false, false});
    steps.push_back({home, l[0], false, false});
    for (int i = 0; i < 10; ++i) steps.push_back({node(rng), l[static_cast<size_t>(i % 6)], i % 3 == 1, false});
    steps.push_back({home, l[4], true, false});
    steps.push_back({home, l[4], true, false});
    steps.push_back({home, l[0], true, false});
    steps.push_back({home, 0, false, true});
    steps.push_back({home, l[1], false, false});
    return steps;
}

class CalcSmartInit : public ::testing::TestWithParam<bool> {};

TEST_P(CalcSmartInit, RepeatedSearchesEqualAFreshCalculator) {
    TRandomNetworkOptions opts;
    opts.Nodes = 2500;
    opts.Seed = 41;
    opts.IntegerLengths = GetParam();
    TOpenNetwork on(RandomNetwork(opts), true);
    TNetwork& nw = on.nw;
    const std::vector<TStep> steps = Steps(nw);
    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "turn mode" : "node mode");
        TCalc calc(nw, turn);
        calc.SetSmartInit(true);
        ASSERT_TRUE(calc.SmartInit());
        int32_t lazy = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            Search(calc, steps[i]);
            lazy += calc.SmartInit2();
            ASSERT_TRUE(Snap(calc) == Fresh(nw, turn, steps[i])) << "search " << i;
        }
        EXPECT_GT(lazy, 20);
    }
}

TEST_P(CalcSmartInit, SearchesBetweenRouteSearchesEqualAFreshCalculator) {
    TRandomNetworkOptions opts;
    opts.Nodes = 2500;
    opts.Seed = 47;
    opts.IntegerLengths = GetParam();
    TOpenNetwork on(RandomNetwork(opts), true);
    TNetwork& nw = on.nw;
    const std::vector<TStep> steps = Steps(nw);
    std::mt19937 rng(9);
    std::uniform_int_distribution<int32_t> node(1, nw.NodeCount());
    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "turn mode" : "node mode");
        TRouteCalc calc(nw, turn);
        calc.SetSmartInit(true);
        ASSERT_TRUE(calc.SmartInit());
        for (size_t i = 0; i < steps.size(); ++i) {
            if (i % 2 == 1) calc.Route(node(rng), node(rng));
            Search(calc, steps[i]);
            ASSERT_TRUE(Snap(calc) == Fresh(nw, turn, steps[i])) << "search " << i;
        }
    }
}

TEST_P(CalcSmartInit, WorkerClonesEqualAFreshCalculator) {
    TRandomNetworkOptions opts;
    opts.Nodes = 2500;
    opts.Seed = 43;
    opts.IntegerLengths = GetParam();
    TOpenNetwork on(RandomNetwork(opts), true);
    TNetwork& nw = on.nw;
    const std::vector<TStep> steps = Steps(nw);
    for (const bool turn : {false, true})
        for (const bool smart : {false, true}) {
            SCOPED_TRACE(std::string(turn ? "turn mode" : "node mode") + (smart ? ", smart init" : ""));
            TCalc calc(nw, turn);
            calc.SetSmartInit(smart);
            calc.SetThreads(3);
            std::vector<TSnapshot> got(steps.size());
            calc.RunWorkers(static_cast<int32_t>(steps.size()), [&](TCalc& clone, int32_t i) {
                Search(clone, steps[static_cast<size_t>(i)]);
                got[static_cast<size_t>(i)] = Snap(clone);
            });
            for (size_t i = 0; i < steps.size(); ++i)
                ASSERT_TRUE(got[i] == Fresh(nw, turn, steps[i])) << "search " << i;
        }
}

INSTANTIATE_TEST_SUITE_P(Lengths, CalcSmartInit, ::testing::Values(false, true),
                         [](const auto& i) { return std::string(i.param ? "Ties" : "Random"); });

}  // namespace
