// Topology tools on small drawn networks, against brute-force walks written
// here, and on rings and a ring of 10^6 one-way links, where every walk (and
// the link chaining) must end without exhausting the call stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <queue>
#include <set>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_integerlist.h"
#include "network/network_export_test_util.h"
#include "network/network_geometry_test_util.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

constexpr uint16_t FT = 512, TF = 1024;

std::vector<int32_t> Items(const TIntegerList& l) { return {l.begin(), l.end()}; }

std::set<int64_t> SetBits(const TBitArray& b) {
    std::set<int64_t> r;
    for (int64_t i = 0; i < b.Size(); ++i)
        if (b.GetBit(i)) r.insert(i);
    return r;
}

class TopologyTools : public NetworkExportTest {};

TEST_F(TopologyTools, DownStreamFollowsASingleOneWayChain) {
    // One-way links 1, 2, 3 eastwards with two-way side roads 4 and 5; at the
    // end of link 3 two one-way links (6, 7) leave, so the chain stops there.
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0, FT),   Straight(200, 0, 100, 0, TF), Straight(200, 0, 300, 0, FT),
                 Straight(100, 0, 100, 100),   Straight(200, 0, 200, -100),  Straight(300, 0, 400, 0, FT),
                 Straight(300, 0, 300, 100, FT), Straight(-100, 0, 0, 0)};
    auto nw = Open(net);
    TIntegerList l;
    nw->DownStream(8, l);  // two-way: nothing
    EXPECT_EQ(l.Count(), 0);
    nw->DownStream(1, l);
    EXPECT_EQ(Items(l), (std::vector<int32_t>{1, 2, 3}));

    TBitArray up;
    nw->UpStream(3, up);
    EXPECT_EQ(SetBits(up), (std::set<int64_t>{1, 2, 3}));
    nw->UpStream(4, up);  // two-way: sized, nothing added
    EXPECT_EQ(up.Size(), nw->LinkCount() + 1);
}

TEST_F(TopologyTools, UpStreamCollectsEveryFeedingLink) {
    // Link 1 fed by 2 and 3, each fed by one more (4, 5): five bits.
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0, FT),    Straight(-100, 50, 0, 0, FT), Straight(-100, -50, 0, 0, FT),
                 Straight(-200, 50, -100, 50, FT), Straight(-200, -50, -100, -50, FT), Straight(-100, 50, -100, 150)};
    auto nw = Open(net);
    TBitArray up;
    nw->UpStream(1, up);
    EXPECT_EQ(SetBits(up), (std::set<int64_t>{1, 2, 3, 4, 5}));
}

TEST_F(TopologyTools, WalksEndOnOneWayRings) {
    // A one-way square (links 1-4) with a two-way spoke (5) at each corner
    // but one: every node has exactly one leaving one-way link.
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0, FT), Straight(100, 0, 100, 100, FT), Straight(100, 100, 0, 100, FT),
                 Straight(0, 100, 0, 0, FT), Straight(100, 0, 200, 0)};
    auto nw = Open(net);
    TIntegerList l;
    nw->DownStream(2, l);
    EXPECT_EQ(Items(l), (std::vector<int32_t>{2, 3, 4, 1}));
    TBitArray b;
    nw->UpStream(1, b);
    EXPECT_EQ(SetBits(b), (std::set<int64_t>{1, 2, 3, 4}));
    nw->Trace2(3, b);
    EXPECT_TRUE(b.GetBit(3));
    EXPECT_EQ(b.Size(), nw->LinkCount() + 1);
}

TEST_F(TopologyTools, Trace2FollowsOneWayBranchesBothWays) {
    // 2 feeds 1 (both one-way), 1 splits into one-way 3 and 4; 5 is two-way
    // beyond 3's end and stops the walk there; 6 is closed and passed over.
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0, FT),     Straight(-100, 0, 0, 0, FT), Straight(100, 0, 200, 50, FT),
                 Straight(100, 0, 200, -50, FT), Straight(200, 50, 300, 50),  Straight(100, 0, 100, 100, 1536),
                 Straight(200, 50, 200, 150, FT)};
    auto nw = Open(net);
    TBitArray b;
    nw->Trace2(1, b);
    EXPECT_EQ(SetBits(b), (std::set<int64_t>{1, 2, 3, 4}));
}

TEST_F(TopologyTools, TraceMatchesABruteForceComponentSearch) {
    // A grid of 4 x 4 nodes with every edge, plus a separate piece.
    TTestNetwork net;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            if (x < 3) net.Links.push_back(Straight(x * 100, y * 100, x * 100 + 100, y * 100, x == 1 ? FT : 0));
            if (y < 3) net.Links.push_back(Straight(x * 100, y * 100, x * 100, y * 100 + 100));
        }
    net.Links.push_back(Straight(1000, 0, 1100, 0));
    auto nw = Open(net);
    const int32_t start = 1;
    TBitArray valves(nw->NodeCount() + 1), reached, links;
    // Valves on the nodes of column x = 200: the links east of it stay out.
    for (int y = 0; y < 4; ++y) valves.SetBit(NodeAt(*nw, 200, y * 100), true);
    nw->Trace(start, valves, reached, links);

    // Brute force: breadth-first over links, not passing valve nodes.
    std::set<int64_t> expLinks{start}, expValves;
    std::queue<int32_t> q;
    for (int32_t n : {nw->Fromnode[start], nw->tonode[start]}) q.push(n);
    while (!q.empty()) {
        const int32_t n = q.front();
        q.pop();
        if (valves.GetBit(n)) {
            expValves.insert(n);
            continue;
        }
        for (int32_t i = 1; i <= nw->LinkCount(); ++i)
            if ((nw->Fromnode[i] == n || nw->tonode[i] == n) && expLinks.insert(i).second)
                q.push(nw->Fromnode[i] + nw->tonode[i] - n);
    }
    EXPECT_EQ(SetBits(links), expLinks);
    EXPECT_EQ(SetBits(reached), expValves);
    EXPECT_EQ(expValves.size(), 4u);

    // Both end nodes as valves: the start link alone.
    TBitArray ends(nw->NodeCount() + 1);
    ends.SetBit(nw->Fromnode[start], true);
    ends.SetBit(nw->tonode[start], true);
    nw->Trace(start, ends, reached, links);
    EXPECT_EQ(SetBits(links), (std::set<int64_t>{start}));
    EXPECT_EQ(SetBits(reached), (std::set<int64_t>{nw->Fromnode[start], nw->tonode[start]}));

    // No valves: the whole piece, but not the separate link.
    TBitArray none(nw->NodeCount() + 1);
    nw->Trace(start, none, reached, links);
    EXPECT_EQ(links.CountTrue(), nw->LinkCount() - 1);
}

TEST_F(TopologyTools, EulerToursDriveEveryRequiredTraversal) {
    // A tree: a star of three links and a tail.
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0), Straight(0, 0, 0, 100), Straight(-100, 0, 0, 0), Straight(100, 0, 200, 0)};
    auto nw = Open(net);
    const TIntegerArray ones(static_cast<size_t>(nw->LinkCount()) + 1, 1);
    TIntegerLists links, nodes;
    nw->Euler(ones, ones, links, nodes);
    ASSERT_EQ(links.Count(), 1);
    const TIntegerList& tour = *links[0];
    const TIntegerList& tn = *nodes[0];
    ASSERT_EQ(tour.Count(), 8);
    ASSERT_EQ(tn.Count(), 8);
    std::map<int32_t, int> driven;
    int32_t at = tn[tn.Count() - 1];  // the start node is the last entry
    for (int32_t k = 0; k < tour.Count(); ++k) {
        const int32_t l = tour[k];
        ++driven[l];
        const int32_t from = l > 0 ? nw->Fromnode[l] : nw->tonode[-l];
        const int32_t to = l > 0 ? nw->tonode[l] : nw->Fromnode[-l];
        EXPECT_EQ(from, at) << "step " << k;
        EXPECT_EQ(to, tn[k]);
        at = to;
    }
    for (int32_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(driven[i], 1) << i;
        EXPECT_EQ(driven[-i], 1) << i;
    }
    // Unbalanced counts: one way only on a dead end.
    TIntegerArray ft(ones.size(), 0), tf(ones.size(), 0);
    ft[4] = 1;
    EXPECT_THROW(nw->Euler(ft, tf, links, nodes), Exception);
}

TEST_F(TopologyTools, Node2LinkDropsTheSign) {
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0, TF), Straight(0, 0, 0, 100)};
    auto nw = Open(net);
    const int32_t n = NodeAt(*nw, 0, 0);
    ASSERT_EQ(nw->FNodearray[1][n], -1);
    EXPECT_EQ(nw->Node2Link(n, 1), 1);
    EXPECT_EQ(nw->Node2Link(n, 2), 2);
    ExpectFailures({
        {"node", [&] { nw->Node2Link(99, 1); }, "EOutOfRange", "Node-ID must be =<3: 99"},
        {"slot", [&] { nw->Node2Link(n, 3); }, "EOutOfRange", "Link index must be between 1 and 2: 3"},
        {"link", [&] { TIntegerList l; nw->DownStream(0, l); }, "EOutOfRange", "Link-ID must be >=1: 0"},
    });
    TNetwork closed;
    ExpectFailure([&] { closed.Node2Link(1, 1); }, "ENetworkIsClosed", "Network is not open");
}

TEST_F(TopologyTools, AMillionLinkChainIsWalkedWithoutRecursion) {
    // One-way links 1..N eastwards in a row, closed into a ring by link N+1.
    constexpr int32_t N = 1000000;
    TTestNetwork net;
    net.Links.reserve(N + 1);
    for (int32_t i = 0; i < N; ++i) net.Links.push_back(Straight(i, 0, i + 1, 0, FT));
    net.Links.push_back(Polyline({{double(N), 0}, {double(N), 1}, {0, 1}, {0, 0}}));
    net.Links.back().Attribute = FT;
    auto nw = Open(net);
    TIntegerList l;
    nw->DownStream(1, l);
    EXPECT_EQ(l.Count(), N + 1);
    TBitArray b;
    nw->UpStream(1, b);
    EXPECT_EQ(b.CountTrue(), N + 1);
    nw->Trace2(N / 2, b);
    EXPECT_EQ(b.CountTrue(), N + 1);
    TBitArray valves(nw->NodeCount() + 1), reached;
    nw->Trace(7, valves, reached, b);
    EXPECT_EQ(b.CountTrue(), N + 1);

    // Chaining the same ring: one chain of equal links (topologies 0, 1 and
    // 3), or the ring closed in two halves of equal length (topology 2): the
    // N links of 1 m, and the closing link of N + 2 m.
    TIntegerArray IA;
    for (const int32_t topology : {0, 1, 3}) {
        nw->Join("", gfArray, topology, 0, true, IA);
        EXPECT_EQ(std::count(IA.begin() + 1, IA.end(), 1), N + 1) << topology;
    }
    nw->Join("", gfArray, 2, 0, true, IA);
    EXPECT_EQ(std::count(IA.begin() + 1, IA.end(), 1), N);
    EXPECT_EQ(IA[N + 1], 2);
}

}  // namespace
