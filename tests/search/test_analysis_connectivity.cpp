// Sub-networks, the simple connectivity test and unused links, checked
// against the Boost Graph Library's connected components, a textbook
// Dijkstra and small drawn networks.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "analysis_test_util.h"
#include "foundation/tarnex_exceptions.h"
#include "network/network_test_util.h"
#include "search/tarnex_calc.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// What SubNet must give, from BGL's components of the both-ways graph.
std::vector<int32_t> ReferenceSubNet(const TNetwork& nw, int32_t& highest) {
    int32_t pieces = 0;
    const auto piece = PiecesBySmallestNode(BglGraph(nw, [](int32_t) { return true; }), pieces);
    std::vector<int32_t> IA(static_cast<size_t>(nw.LinkCount()) + 1, 0);
    for (int32_t k = 1; k <= nw.LinkCount(); ++k)
        if (nw.FLength[static_cast<size_t>(k)] != 0)
            IA[static_cast<size_t>(k)] = piece[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(k)])];
    highest = pieces - 1;
    ReferenceLargestGetsZero(nw, IA, highest);
    return IA;
}

}  // namespace

TEST(AnalysisSubNet, EqualsBglConnectedComponentsOnFragmentedNetworks) {
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        for (const double density : {0.35, 0.55, 0.8}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " density " + std::to_string(density));
            TFragmentedOptions o;
            o.Seed = seed;
            o.Density = density;
            o.PlaceholderEvery = 13;
            TTestNetwork net = FragmentedNetwork(o);
            // One-way and closed links: SubNet treats every link as open both ways.
            for (size_t i = 0; i < net.Links.size(); i += 5) net.Links[i].Attribute = i % 10 == 0 ? 1536 : 512;
            TOpenNetwork on(net);
            TCalc calc(on.nw, false);
            int32_t highest = 0;
            const std::vector<int32_t> expected = ReferenceSubNet(on.nw, highest);
            TIntegerArray IA;
            EXPECT_EQ(calc.SubNet(IA), highest);
            EXPECT_EQ(IA, expected);
            if (density < 0.5) { EXPECT_GT(highest, 5); }
            EXPECT_EQ(calc.SubNetSimple(), highest > 0);
            // The overrides are gone afterwards.
            EXPECT_FALSE(calc.IgnoreOneway());
        }
    }
}

TEST(AnalysisSubNet, LimitsMakeClosedLinksPiecesOfTheirOwn) {
    for (const uint32_t seed : {5u, 6u, 7u}) {
        SCOPED_TRACE(seed);
        TFragmentedOptions o;
        o.Seed = seed;
        o.Density = 0.8;
        o.LimitFiles = 1;
        o.PlaceholderEvery = 17;
        TOpenNetwork on(FragmentedNetwork(o));
        on.nw.OpenLimit(1, 1, false);
        TCalc calc(on.nw, false);
        calc.SetLimit(1, 3);  // limit1 values 1 and 2 close a link; 0 is no value
        const auto passes = [&](int32_t k) {
            const uint8_t v = on.nw.FlimitA[1][static_cast<size_t>(k)];
            return v == 0 || v >= 3;
        };
        int32_t pieces = 0;
        const auto piece = PiecesBySmallestNode(BglGraph(on.nw, passes), pieces);
        std::vector<int32_t> expected(static_cast<size_t>(on.nw.LinkCount()) + 1, 0);
        int32_t highest = pieces - 1;
        for (int32_t k = 1; k <= on.nw.LinkCount(); ++k)
            if (on.nw.FLength[static_cast<size_t>(k)] != 0 && passes(k))
                expected[static_cast<size_t>(k)] = piece[static_cast<size_t>(on.nw.Fromnode[static_cast<size_t>(k)])];
        for (int32_t k = 1; k <= on.nw.LinkCount(); ++k)
            if (on.nw.FLength[static_cast<size_t>(k)] != 0 && !passes(k)) expected[static_cast<size_t>(k)] = ++highest;
        ReferenceLargestGetsZero(on.nw, expected, highest);

        TIntegerArray IA;
        EXPECT_EQ(calc.SubNetLimits(IA), highest);
        EXPECT_EQ(IA, expected);
        EXPECT_EQ(calc.Limit(1), 3);
        // SubNet itself ignores the limits and restores them.
        TIntegerArray all;
        int32_t h = 0;
        EXPECT_EQ(calc.SubNet(all), (ReferenceSubNet(on.nw, h), h));
        EXPECT_EQ(calc.Limit(1), 3);
        EXPECT_TRUE(calc.AnyLimit());
    }
}

// Two pieces: a short street through node 1 (the node of highest degree is
// in the first piece) and a longer one.
TEST(AnalysisSubNet, LargestPieceGetsZeroAndTiesKeepTheFirst) {
    struct Case {
        const char* name;
        int32_t secondLinks;
        int32_t firstNumber, secondNumber;
    };
    for (const Case& c : {Case{"second larger", 4, 1, 0}, Case{"equal", 3, 0, 1}, Case{"first larger", 2, 0, 1}}) {
        SCOPED_TRACE(c.name);
        // First piece: a star of three links at (0, 0), so its centre is node 1.
        std::vector<TTestLink> links = {Straight(0, 0, 100, 0), Straight(0, 0, 0, 100), Straight(0, 0, -100, 0)};
        for (int32_t i = 0; i < c.secondLinks; ++i) links.push_back(Straight(1000 + 100 * i, 0, 1100 + 100 * i, 0));
        TOpenNetwork on(Drawn(links));
        ASSERT_EQ(on.Node(0, 0), 1);
        TCalc calc(on.nw, false);
        TIntegerArray IA;
        EXPECT_EQ(calc.SubNet(IA), 1);
        for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(IA[static_cast<size_t>(k)], c.firstNumber) << k;
        for (int32_t k = 4; k <= on.nw.LinkCount(); ++k) EXPECT_EQ(IA[static_cast<size_t>(k)], c.secondNumber) << k;
        EXPECT_EQ(IA[0], 0);
    }
}

// Many placeholder links sit at 0 before the pieces are compared; counted
// with piece 0 they would make the smaller first piece look largest.
TEST(AnalysisSubNet, PlaceholderLinksTakeNoPartInTheCount) {
    std::vector<TTestLink> links = {Straight(0, 0, 100, 0), Straight(0, 0, 0, 100)};
    for (int i = 0; i < 5; ++i) links.push_back(TTestLink{});
    for (int i = 0; i < 3; ++i) links.push_back(Straight(1000 + 100 * i, 0, 1100 + 100 * i, 0));
    TOpenNetwork on(Drawn(links));
    TCalc calc(on.nw, false);
    TIntegerArray IA;
    EXPECT_EQ(calc.SubNet(IA), 1);
    const TIntegerArray expected = {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(IA, expected);
}

TEST(AnalysisSubNet, OnePieceAndSimpleTest) {
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0, 512), Straight(100, 0, 100, 100, 1536), Straight(100, 100, 0, 0)}));
    TCalc calc(on.nw, false);
    TIntegerArray IA;
    EXPECT_EQ(calc.SubNet(IA), 0);
    EXPECT_EQ(IA, (TIntegerArray{0, 0, 0, 0}));
    EXPECT_FALSE(calc.SubNetSimple());
}

TEST(AnalysisSubNet, SimpleTestRestoresCriterionAndLimits) {
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(500, 0, 600, 0)}, 1));
    on.nw.OpenLimit(1, 1, false);
    on.nw.CreateArrayTime(1);
    for (int32_t k = 1; k <= 2; ++k) on.nw.SetTime(0, k, 1);
    TCalc calc(on.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    calc.SetLimit(1, 7);
    calc.SetIgnoreOneway(false);
    EXPECT_TRUE(calc.SubNetSimple());
    EXPECT_EQ(calc.RouteCriteria(), rcTime);
    EXPECT_EQ(calc.Limit(1), 7);
    EXPECT_FALSE(calc.IgnoreOneway());
    // And the search afterwards prices by time again.
    calc.PrepareSearch(true);
    calc.SearchFromNode(on.Node(0, 0), 0, smAll, nullptr, 0);
    EXPECT_FLOAT_EQ(calc.NodeCost(on.Node(100, 0)), 1.0f);
}

// Turn mode numbers link pieces by searches from the middle of links; with
// links open both ways every link of a piece is reached in one direction at
// least, so the pieces are BGL's as well.
TEST(AnalysisSubNet, TurnModeEqualsBglConnectedComponents) {
    for (const uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        TFragmentedOptions o;
        o.Seed = seed;
        o.Density = 0.45;
        o.PlaceholderEvery = 11;
        TTestNetwork net = FragmentedNetwork(o);
        for (size_t i = 0; i < net.Links.size(); i += 4) net.Links[i].Attribute = 512;
        TOpenNetwork on(net);
        TCalc calc(on.nw, true);
        // The pieces are numbered from the first link at node 1, then in the
        // order of their first link.
        const TNetwork& nw = on.nw;
        int32_t pieces = 0;
        const auto piece = PiecesBySmallestNode(BglGraph(nw, [](int32_t) { return true; }), pieces);
        std::map<int32_t, int32_t> order;
        order[piece[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(nw.Node2Link(1, 1))])]] = 0;
        for (int32_t k = 1; k <= nw.LinkCount(); ++k)
            if (nw.FLength[static_cast<size_t>(k)] != 0)
                order.try_emplace(piece[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(k)])], static_cast<int32_t>(order.size()));
        std::vector<int32_t> expected(static_cast<size_t>(nw.LinkCount()) + 1, 0);
        for (int32_t k = 1; k <= nw.LinkCount(); ++k)
            if (nw.FLength[static_cast<size_t>(k)] != 0)
                expected[static_cast<size_t>(k)] = order[piece[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(k)])]];
        const int32_t highest = static_cast<int32_t>(order.size()) - 1;
        ReferenceLargestGetsZero(nw, expected, highest);
        TIntegerArray IA;
        EXPECT_EQ(calc.SubNet(IA), highest);
        EXPECT_EQ(IA, expected);
        EXPECT_FALSE(calc.IgnoreOneway());
        EXPECT_EQ(calc.SubNetSimple(), true);
    }
}

TEST(AnalysisSubNet, TurnModeLimitsAndSimpleTest) {
    // A ring of four links; limit 1 closes link 2. A placeholder comes first,
    // so link 1 cannot serve as the start of the simple test.
    std::vector<TTestLink> links = {TTestLink{}, Straight(0, 0, 100, 0), Straight(100, 0, 100, 100),
                                    Straight(100, 100, 0, 100), Straight(0, 100, 0, 0)};
    links[2].Limits[0] = 1;
    TOpenNetwork on(Drawn(links, 1));
    on.nw.OpenLimit(1, 1, false);
    TCalc calc(on.nw, true);
    // Every direction of the ring is reached going round it.
    EXPECT_FALSE(calc.SubNetSimple());
    TIntegerArray IA;
    EXPECT_EQ(calc.SubNet(IA), 0);
    EXPECT_EQ(IA, (TIntegerArray{0, 0, 0, 0, 0, 0}));
    calc.SetLimit(1, 3);
    // The closed link is a piece of its own; the rest of the ring stays one.
    EXPECT_EQ(calc.SubNetLimits(IA), 1);
    EXPECT_EQ(IA, (TIntegerArray{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(calc.Limit(1), 3);
    // Two pieces: the simple test says so.
    TOpenNetwork two(Drawn({TTestLink{}, Straight(0, 0, 100, 0), Straight(100, 0, 100, 100), Straight(100, 100, 0, 0),
                            Straight(500, 0, 600, 0), Straight(600, 0, 600, 100), Straight(600, 100, 500, 0)}));
    TCalc calc2(two.nw, true);
    EXPECT_TRUE(calc2.SubNetSimple());
    EXPECT_EQ(calc2.SubNet(IA), 1);
}

TEST(AnalysisSubNet, ChecksComeFirst) {
    TNetwork closed;
    TCalc calc(closed, false);
    TIntegerArray IA = {5, 5};
    ExpectThrowMessage<ENetworkIsClosed>([&] { calc.SubNet(IA); }, "Network is not open");
    TBitArray BA;
    ExpectThrowMessage<ENetworkIsClosed>([&] { calc.UnusedLinks(BA); }, "Network is not open");
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0)}));
    TCalc turns(on.nw, true);
    ExpectThrowMessage<Exception>([&] { turns.UnusedLinks(BA); }, "UnusedLinks is not possible in turnmode");
}

// A link is unused exactly when its end nodes are joined by a path strictly
// shorter than every direct link between them (parallel links go together).
TEST(AnalysisUnusedLinks, EqualsShorterDetourReference) {
    for (const uint32_t seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        TRandomNetworkOptions opts;
        opts.Nodes = 400;
        opts.Seed = seed;
        opts.OneWayShare = 0;
        opts.ClosedShare = 0;
        TTestNetwork net = RandomNetwork(opts);
        net.Links.push_back(TTestLink{});  // a placeholder is never reported
        TOpenNetwork on(net);
        TCalc calc(on.nw, false);
        calc.SetMaxCost(5);
        TBitArray BA;
        calc.UnusedLinks(BA);
        EXPECT_FLOAT_EQ(calc.MaxCost(), 5);
        ASSERT_EQ(BA.Size(), on.nw.LinkCount() + 1);
        const int32_t L = on.nw.LinkCount();
        EXPECT_FALSE(BA.GetBit(L));
        int32_t checked = 0, unused = 0;
        std::vector<std::vector<float>> dist(static_cast<size_t>(on.nw.NodeCount()) + 1);
        for (int32_t k = 1; k <= L; ++k) {
            const auto lk = static_cast<size_t>(k);
            if (on.nw.FLength[lk] == 0) continue;
            const int32_t f = on.nw.Fromnode[lk], t = on.nw.tonode[lk];
            if (f == t) continue;
            auto& d = dist[static_cast<size_t>(f)];
            if (d.empty())
                d = ReferenceNodeDijkstra(on.nw, f, TRefOptions{}, [&](int32_t m, bool) { return on.nw.FLength[static_cast<size_t>(m)]; });
            float direct = InfiniteCost;
            for (int32_t m = 1; m <= L; ++m) {
                const auto lm = static_cast<size_t>(m);
                if (on.nw.FLength[lm] != 0 && on.nw.Fromnode[lm] + on.nw.tonode[lm] == f + t &&
                    (on.nw.Fromnode[lm] == f || on.nw.Fromnode[lm] == t))
                    direct = std::min(direct, on.nw.FLength[lm]);
            }
            const float shortest = d[static_cast<size_t>(t)];
            if (std::fabs(shortest - direct) < 1e-4f * direct && shortest != direct) continue;  // rounding tie
            ++checked;
            const bool expectUnused = shortest < direct;
            unused += expectUnused;
            EXPECT_EQ(BA.GetBit(k), expectUnused) << "link " << k;
        }
        EXPECT_GT(checked, L * 9 / 10);
        EXPECT_GT(unused, 0);
    }
}

TEST(AnalysisUnusedLinks, DrawnCases) {
    // A triangle whose long side is beaten by the other two, and a dead end.
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(100, 0, 200, 0), Straight(0, 0, 200, 0),
                           Straight(200, 0, 200, 100), TTestLink{}}));
    on.nw.FLength[3] = 0.25f;  // longer than 0.1 + 0.1
    TCalc calc(on.nw, false);
    TBitArray BA;
    calc.UnusedLinks(BA);
    EXPECT_FALSE(BA.GetBit(1));
    EXPECT_FALSE(BA.GetBit(2));
    EXPECT_TRUE(BA.GetBit(3));
    EXPECT_FALSE(BA.GetBit(4));  // the only way to the dead end
    EXPECT_FALSE(BA.GetBit(5));  // placeholder
    EXPECT_EQ(BA.CountTrue(), 1);
}
