// Spanning tree, Steiner tree, the shortest-path tree layer and the centres,
// checked against BGL's Kruskal, union-find, a textbook Dijkstra and brute
// force; layers read back with GDAL.
#include <gtest/gtest.h>

#include <boost/graph/kruskal_min_spanning_tree.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <random>
#include <set>
#include <string>

#include "analysis_test_util.h"
#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_giswriter_array.h"
#include "network/network_test_util.h"
#include "search/tarnex_calc.h"
#include "support/expect_throw.h"
#include "support/gis_sample_layer.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Union-find over node numbers: whether the links form a forest, and the
// number of trees among the nodes they touch.
struct TForest {
    // Node numbers start at 1, so the table has n + 1 slots and slot 0 stays unused. Each node
    // begins as the root of its own tree.
    explicit TForest(int32_t n) : parent(static_cast<size_t>(n) + 1) { std::iota(parent.begin(), parent.end(), 0); }
    // Follows parents to the root and shortens the path on the way: each pass points x at its
    // grandparent and moves there. With the chain 1 -> 2 -> 3 -> 4, Find(1) sets parent[1] to 3,
    // continues from 3 and returns 4. It writes to the table, so it cannot be const.
    int32_t Find(int32_t x) {
        while (parent[static_cast<size_t>(x)] != x) x = parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
        return x;
    }
    // False when a and b were joined already (a cycle).
    bool Join(int32_t a, int32_t b) {
        // The roots are joined, not the nodes themselves: overwriting the parent of a non-root
        // node would cut it off from the rest of its tree.
        a = Find(a);
        b = Find(b);
        if (a == b) return false;
        parent[static_cast<size_t>(a)] = b;
        return true;
    }
    // An entry equal to its own index marks a root.
    std::vector<int32_t> parent;
};

// The numbers come out in ascending order, so the tests can compare the result directly with a
// sorted list.
std::vector<int32_t> SetLinks(const TBitArray& BA) {
    std::vector<int32_t> r;
    // Bit 0 belongs to no link, since link numbers start at 1; a valid array therefore has
    // LinkCount + 1 bits.
    for (int64_t k = 1; k < BA.Size(); ++k)
        if (BA.GetBit(k)) r.push_back(static_cast<int32_t>(k));
    return r;
}

}  // namespace

// Compares total weight and number of links with Kruskal's result, not the links themselves,
// because links of equal length allow several different minimum trees.
TEST(AnalysisMST, WeightEqualsKruskalOnThePieceOfTheCheapestLink) {
    for (const uint32_t seed : {21u, 22u, 23u}) {
        SCOPED_TRACE(seed);
        TFragmentedOptions o;
        o.Seed = seed;
        o.Density = 0.6;
        o.Side = 25;
        o.PlaceholderEvery = 9;  // cost 0: must not start the tree
        TOpenNetwork on(FragmentedNetwork(o));
        const TNetwork& nw = on.nw;
        TCalc calc(on.nw, false);
        TBitArray links;
        calc.MST(links);
        // Fatal on purpose: the bits read below go up to LinkCount, so a shorter array must end
        // the test here.
        ASSERT_EQ(links.Size(), nw.LinkCount() + 1);

        // 0 means that no link has been found yet. The strict comparison keeps the lowest-numbered
        // link among equally short ones, and links of length 0 are passed over.
        int32_t cheapest = 0;
        for (int32_t k = 1; k <= nw.LinkCount(); ++k)
            if (nw.FLength[static_cast<size_t>(k)] != 0 &&
                (cheapest == 0 || nw.FLength[static_cast<size_t>(k)] < nw.FLength[static_cast<size_t>(cheapest)]))
                cheapest = k;
        int32_t pieces = 0;
        const auto piece = PiecesBySmallestNode(BglGraph(nw, [](int32_t) { return true; }), pieces);
        // Either end of the link would do, as a link joins two nodes of the same piece. Everything
        // the tree contains must carry this label.
        const int32_t target = piece[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(cheapest)])];

        // Kruskal over the links of that piece.
        using G = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                        boost::property<boost::edge_weight_t, double>>;
        // Vertices are the node numbers themselves, so vertex 0 and the nodes of other pieces stay
        // isolated. Kruskal returns a forest, and isolated vertices add no edge to it.
        G g(static_cast<size_t>(nw.NodeCount()) + 1);
        for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
            const auto lk = static_cast<size_t>(k);
            // Testing the from node is enough, because both ends of a link share one piece.
            if (nw.FLength[lk] != 0 && piece[static_cast<size_t>(nw.Fromnode[lk])] == target)
                boost::add_edge(static_cast<size_t>(nw.Fromnode[lk]), static_cast<size_t>(nw.tonode[lk]), double(nw.FLength[lk]), g);
        }
        std::vector<boost::graph_traits<G>::edge_descriptor> kruskal;
        boost::kruskal_minimum_spanning_tree(g, std::back_inserter(kruskal));
        double expected = 0;
        for (const auto& e : kruskal) expected += boost::get(boost::edge_weight, g, e);

        double got = 0;
        TForest forest(nw.NodeCount());
        const std::vector<int32_t> tree = SetLinks(links);
        for (const int32_t k : tree) {
            const auto lk = static_cast<size_t>(k);
            ASSERT_NE(nw.FLength[lk], 0) << "placeholder " << k << " in the tree";
            EXPECT_EQ(piece[static_cast<size_t>(nw.Fromnode[lk])], target) << k;
            // Join has to run once for each tree link, as it both checks for a cycle and records
            // the connection for the links that follow.
            EXPECT_TRUE(forest.Join(nw.Fromnode[lk], nw.tonode[lk])) << "cycle at " << k;
            got += nw.FLength[lk];
        }
        EXPECT_TRUE(links.GetBit(cheapest));
        // Kruskal's tree has one link fewer than the piece has nodes. A set without cycles, inside
        // the same piece and of the same size, therefore spans the whole piece.
        EXPECT_EQ(tree.size(), kruskal.size());
        // The tolerance is relative, because the two sums add the same kind of lengths in
        // different orders and may round differently.
        EXPECT_NEAR(got, expected, 1e-9 * expected);
    }
}

TEST(AnalysisMST, EdgeCases) {
    {
        SCOPED_TRACE("one link");
        // The default link takes number 1 and the drawn one number 2, which is why the tree is
        // expected to be {2}.
        TOpenNetwork on(Drawn({TTestLink{}, Straight(0, 0, 100, 0)}));
        TCalc calc(on.nw, false);
        TBitArray links;
        calc.MST(links);
        EXPECT_EQ(SetLinks(links), std::vector<int32_t>{2});
    }
    {
        SCOPED_TRACE("two pieces: only the one of the cheapest link");
        // The links measure 300, 300, 50 and 100 m. Link 3 is the cheapest, so the tree covers its
        // piece, links 3 and 4, and leaves 1 and 2 out.
        TOpenNetwork on(Drawn({Straight(0, 0, 300, 0), Straight(300, 0, 300, 300), Straight(1000, 0, 1050, 0),
                               Straight(1050, 0, 1150, 0)}));
        TCalc calc(on.nw, false);
        TBitArray links;
        calc.MST(links);
        EXPECT_EQ(SetLinks(links), (std::vector<int32_t>{3, 4}));
    }
    {
        SCOPED_TRACE("a cycle drops its most expensive link");
        // Two sides of 100 m and a diagonal of about 141 m: links 1 and 2 already join the three
        // nodes, so link 3 would only close the cycle.
        TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(100, 0, 100, 100), Straight(100, 100, 0, 0)}));
        TCalc calc(on.nw, false);
        TBitArray links;
        calc.MST(links);
        EXPECT_EQ(SetLinks(links), (std::vector<int32_t>{1, 2}));
    }
    // This network is never opened. The calculator is built outside the lambda, so the exception
    // has to come from MST itself and not from the constructor.
    TNetwork closed;
    TCalc calc(closed, false);
    TBitArray links;
    ExpectThrowMessage<ENetworkIsClosed>([&] { calc.MST(links); }, "Network is not open");
}

TEST(AnalysisSteiner, ConnectsEveryTerminalWithoutCycle) {
    for (const uint32_t seed : {31u, 32u, 33u}) {
        SCOPED_TRACE(seed);
        TRandomNetworkOptions opts;
        opts.Nodes = 600;
        opts.Seed = seed;
        TOpenNetwork on(RandomNetwork(opts));
        const TNetwork& nw = on.nw;
        int32_t pieces = 0;
        const auto piece = PiecesBySmallestNode(BglGraph(nw, [](int32_t) { return true; }), pieces);
        std::mt19937 rng(seed);
        TIntegerList terminals;
        // Draws until nine different nodes from the piece of node 1 are found; terminals in
        // different pieces could not be connected. The loop ends only if that piece has at least
        // nine nodes.
        while (terminals.Count() < 9) {
            const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nw.NodeCount()));
            if (piece[static_cast<size_t>(n)] == piece[1] && terminals.IndexOf(n) < 0) terminals.Add(n);
        }
        TCalc calc(on.nw, false);
        int32_t reports = 0;
        calc.SetOnProgress([&](void*, int32_t, bool&) { ++reports; });
        TBitArray links;
        calc.SteinerTree(terminals, links);
        EXPECT_GT(reports, 0);
        // The flag must have its value from before the call, whatever the search used internally.
        EXPECT_FALSE(calc.IgnoreOneway());

        TForest forest(nw.NodeCount());
        for (const int32_t k : SetLinks(links))
            EXPECT_TRUE(forest.Join(nw.Fromnode[static_cast<size_t>(k)], nw.tonode[static_cast<size_t>(k)])) << "cycle at " << k;
        // Comparing each terminal with the first is enough: nodes with the same root are all in
        // one tree.
        for (int32_t i = 1; i < terminals.Count(); ++i)
            EXPECT_EQ(forest.Find(terminals[i]), forest.Find(terminals[0])) << "terminal " << terminals[i];
        // Leaves of the tree are terminals: a greedy join of shortest routes
        // has no dangling branch.
        std::vector<int32_t> degree(static_cast<size_t>(nw.NodeCount()) + 1, 0);
        // Counts how many tree links meet at each node. Nodes outside the tree keep 0, so a count
        // of 1 picks out exactly the leaves.
        for (const int32_t k : SetLinks(links)) {
            ++degree[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(k)])];
            ++degree[static_cast<size_t>(nw.tonode[static_cast<size_t>(k)])];
        }
        for (int32_t n = 1; n <= nw.NodeCount(); ++n)
            if (degree[static_cast<size_t>(n)] == 1) { EXPECT_GE(terminals.IndexOf(n), 0) << "leaf " << n; }
    }
}

// With two terminals the tree shrinks to a single path, so its length must equal the shortest
// distance between them. Lengths are compared rather than links, since another route may be
// equally short.
TEST(AnalysisSteiner, TwoTerminalsGiveTheShortestRoute) {
    TRandomNetworkOptions opts;
    opts.Nodes = 300;
    opts.Seed = 41;
    TOpenNetwork on(RandomNetwork(opts));
    const TNetwork& nw = on.nw;
    TRefOptions ref;
    // The tree is undirected, so the reference distance has to disregard one-way codes too.
    ref.IgnoreOneway = true;
    const auto d = ReferenceNodeDijkstra(nw, 3, ref, [&](int32_t k, bool) { return nw.FLength[static_cast<size_t>(k)]; });
    // Starts at the source, whose distance is 0, so any reachable node farther away replaces it.
    // Nodes at InfiniteCost are excluded, or an unreachable one would win.
    int32_t far = 3;
    for (int32_t n = 1; n <= nw.NodeCount(); ++n)
        if (d[static_cast<size_t>(n)] < InfiniteCost && d[static_cast<size_t>(n)] > d[static_cast<size_t>(far)]) far = n;
    TIntegerList terminals;
    terminals.Add(3);
    terminals.Add(far);
    TCalc calc(on.nw, false);
    TBitArray links;
    calc.SteinerTree(terminals, links);
    double length = 0;
    for (const int32_t k : SetLinks(links)) length += nw.FLength[static_cast<size_t>(k)];
    EXPECT_NEAR(length, d[static_cast<size_t>(far)], 1e-4);
}

TEST(AnalysisSteiner, FewTerminalsAndUnconnectedTerminal) {
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(100, 0, 200, 0), Straight(500, 0, 600, 0)}));
    TCalc calc(on.nw, false);
    TBitArray links;
    // With fewer than two terminals there is nothing to connect: the array still gets its full
    // size, three links plus one, but no bit is set.
    for (const int32_t count : {0, 1}) {
        TIntegerList terminals;
        if (count == 1) terminals.Add(on.Node(0, 0));
        calc.SteinerTree(terminals, links);
        EXPECT_EQ(links.Size(), 4);
        EXPECT_EQ(links.CountTrue(), 0);
    }
    // The third terminal lies in the other piece. The message names it by its position in the
    // list, counted from 0, and not by its node number.
    TIntegerList terminals;
    terminals.Add(on.Node(0, 0));
    terminals.Add(on.Node(200, 0));
    terminals.Add(on.Node(600, 0));
    ExpectThrowMessage<Exception>([&] { calc.SteinerTree(terminals, links); }, "Element 2 is not connected");
    EXPECT_FALSE(calc.IgnoreOneway());  // restored on the way out
    // Repeated with the flag switched on, to show that the caller's own value comes back after the
    // exception and not simply false.
    calc.SetIgnoreOneway(true);
    ExpectThrowMessage<Exception>([&] { calc.SteinerTree(terminals, links); }, "Element 2 is not connected");
    EXPECT_TRUE(calc.IgnoreOneway());
}

class AnalysisTree : public ::testing::Test {};

TEST_F(AnalysisTree, LayerHoldsTheRouteLinksAndReadsBackWithGdal) {
    TRandomNetworkOptions opts;
    opts.Nodes = 200;
    opts.Seed = 51;
    opts.ClosedShare = 0;
    TOpenNetwork on(RandomNetwork(opts));
    TCalc calc(on.nw, false);
    TIntegerList NL;
    for (const int32_t n : {7, 50, 120, 199}) NL.Add(n);
    // The expected links: the predecessor chains of a textbook Dijkstra are
    // not needed; the routes of the calculator's own search are the tree,
    // and every route must end at the start.
    calc.PrepareSearch(true);
    calc.IsoCostList(1, NL);
    // A set, because routes from one start share links and each link must appear once in the
    // layer. Its ascending order is also the record order expected below.
    std::set<int32_t> expected;
    for (int32_t i = 0; i < NL.Count(); ++i) {
        const TRoute r = calc.RouteFind(NL[i]);
        ASSERT_FALSE(r.nodes.empty());
        EXPECT_EQ(r.nodes.front(), 1);
        EXPECT_EQ(r.nodes.back(), NL[i]);
        // Links in a route are signed by direction of travel; the layer holds plain link numbers.
        for (const int32_t l : r.links) expected.insert(std::abs(l));
    }
    ASSERT_FALSE(expected.empty());

    calc.Tree("", gfArray, 1, NL);
    const TGISArray& a = on.nw.GISarray();
    ASSERT_EQ(a.RecCount, static_cast<int32_t>(expected.size()));
    ASSERT_EQ(a.Field.size(), 1u);
    std::vector<int32_t> got;
    // std::get throws if the attribute holds another type, so this also checks that the field is a
    // 32-bit integer.
    for (int32_t i = 0; i < a.RecCount; ++i) got.push_back(std::get<int32_t>(a.Rec[static_cast<size_t>(i)].Attr[0]));
    EXPECT_EQ(got, std::vector<int32_t>(expected.begin(), expected.end()));

    const std::string file = on.Directory() + "tree";
    // The name is passed without an extension; the reader below opens the same name with .shp
    // added.
    calc.Tree(file, gfSHP, 1, NL);
    const gistest::OgrLayer l = gistest::ReadWithOgr(file + ".shp");
    ASSERT_TRUE(l.Opened) << l.Error;
    ASSERT_EQ(l.FieldIndex("LinkID"), 0);
    ASSERT_EQ(l.Features.size(), expected.size());
    // Walks the set in step with the features. The size check above keeps the iterator from
    // running past the end.
    auto it = expected.begin();
    for (const auto& f : l.Features) {
        const int32_t k = *it++;
        EXPECT_EQ(f.Values[0], std::to_string(k));
        const TFloatPointArrayEx s = on.nw.GetGISSection(k);
        ASSERT_EQ(f.Parts.size(), 1u);
        ASSERT_EQ(f.Parts[0].size(), static_cast<size_t>(s.Count));
        EXPECT_EQ(f.Parts[0].front(), s.Pnt[0]);
    }
}

// Brute force: every node's weighted sum of costs from the weighted nodes,
// over the nodes every weighted node reaches.
TEST(AnalysisCenterNode, EqualsBruteForce) {
    for (const uint32_t seed : {61u, 62u}) {
        SCOPED_TRACE(seed);
        TRandomNetworkOptions opts;
        opts.Nodes = 250;
        opts.Seed = seed;
        TOpenNetwork on(RandomNetwork(opts));
        const TNetwork& nw = on.nw;
        std::mt19937 rng(seed);
        TCostArray w(static_cast<size_t>(nw.NodeCount()) + 1, 0);
        // Weights are 1 to 5. A node drawn twice is overwritten, so there may be fewer than 12
        // weighted nodes; they are counted below instead of assumed.
        for (int i = 0; i < 12; ++i) w[1 + rng() % static_cast<uint32_t>(nw.NodeCount())] = static_cast<float>(1 + rng() % 5);
        std::vector<double> sum(w.size(), 0);
        std::vector<int> reached(w.size(), 0);
        int weighted = 0;
        for (int32_t i = 1; i <= nw.NodeCount(); ++i) {
            if (w[static_cast<size_t>(i)] <= 0) continue;
            ++weighted;
            // Costs run from the weighted node out to the candidate. With one-way links the way
            // back may cost something else, so the direction must not be swapped.
            const auto d = ReferenceNodeDijkstra(nw, i, TRefOptions{}, [&](int32_t k, bool) { return nw.FLength[static_cast<size_t>(k)]; });
            for (int32_t j = 1; j <= nw.NodeCount(); ++j)
                if (d[static_cast<size_t>(j)] < InfiniteCost) {
                    // A node of weight 3 at distance 2 adds 6 to the candidate's sum.
                    sum[static_cast<size_t>(j)] += double(w[static_cast<size_t>(i)]) * d[static_cast<size_t>(j)];
                    ++reached[static_cast<size_t>(j)];
                }
        }
        // Stays 0 if no node is reached by every weighted node. Equal sums keep the lower node
        // number.
        int32_t best = 0;
        for (int32_t j = 1; j <= nw.NodeCount(); ++j)
            if (reached[static_cast<size_t>(j)] == weighted && (best == 0 || sum[static_cast<size_t>(j)] < sum[static_cast<size_t>(best)]))
                best = j;
        TCalc calc(on.nw, false);
        EXPECT_EQ(calc.CenterNode(w), best);
    }
}

TEST(AnalysisCenterNode, EdgeCases) {
    // A path 0 - 100 - 200 - 300 and a far pair 1000 - 1100.
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(100, 0, 200, 0), Straight(200, 0, 300, 0),
                           Straight(1000, 0, 1100, 0)}));
    TCalc calc(on.nw, false);
    // Builds an array of the length CenterNode demands, NodeCount + 1, with weight 0 for every
    // node not listed.
    const auto weights = [&](std::initializer_list<std::pair<int32_t, float>> items) {
        TCostArray w(static_cast<size_t>(on.nw.NodeCount()) + 1, 0);
        for (const auto& [n, v] : items) w[static_cast<size_t>(n)] = v;
        return w;
    };
    const int32_t a = on.Node(0, 0), b = on.Node(100, 0), c = on.Node(200, 0), d = on.Node(300, 0);
    const int32_t far = on.Node(1000, 0);
    // One weighted node: itself, not its neighbour.
    EXPECT_EQ(calc.CenterNode(weights({{d, 1}})), d);
    // Both ends of the path: the first of the equal middle sums.
    EXPECT_EQ(calc.CenterNode(weights({{a, 1}, {d, 1}})), std::min(b, c));
    // In units of 100 m the sums are 9 at a, 1 + 6 = 7 at b, 2 + 3 = 5 at c and 3 at d, so the
    // heavier end wins.
    EXPECT_EQ(calc.CenterNode(weights({{a, 1}, {d, 3}})), d);
    // A weighted node in another piece: no node is reached by both.
    EXPECT_EQ(calc.CenterNode(weights({{a, 1}, {far, 1}})), 0);
    EXPECT_EQ(calc.CenterNode(weights({})), 0);
    // The network has six nodes and needs seven entries; three are too few.
    TCostArray shortArray(3, 1);
    ExpectThrowMessage<Exception>([&] { calc.CenterNode(shortArray); },
                                  "Length of nodeweights must match TNetwork.NodeCount+1");
}

TEST(AnalysisCenterLocation, MiddleOfTheDoubleSweep) {
    // A path of three links with one branch: the diameter runs from (0, 0)
    // to (600, 0), 0.6 km; its middle lies on the middle link.
    TOpenNetwork on(Drawn({Straight(0, 0, 200, 0), Straight(400, 0, 200, 0), Straight(400, 0, 600, 0),
                           Straight(200, 0, 200, 50)}));
    TCalc calc(on.nw, false);
    const TLocation loc = calc.CenterLocation1();
    // Half the diameter is 0.3 km. Link 1 uses up 0.2 km, which leaves 0.1 of the 0.2 km of link
    // 2. Its midpoint is 0.5 from either end, so the direction in which it is drawn does not show
    // here.
    EXPECT_EQ(loc.link, 2);
    EXPECT_NEAR(double{loc.percent}, 0.5, 1e-6);
    const TFloatPoint P = on.nw.Location2Coordinate(loc, 0);
    EXPECT_NEAR(P.x, 300, 1e-4);
}

TEST(AnalysisCenterLocation, UnevenAndIsolatedCases) {
    {
        // Diameter (0,10) .. (1000,0) over links of 0.01, 0.1 and 0.9 km
        // (1.01 km): the middle is 0.395 km into the long link from
        // (100, 0), travelled against its direction.
        TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(1000, 0, 100, 0), Straight(0, 0, 0, 10)}));
        TCalc calc(on.nw, false);
        const TLocation loc = calc.CenterLocation1();
        const TFloatPoint P = on.nw.Location2Coordinate(loc, 0);
        EXPECT_EQ(loc.link, 2);
        // Half of 1.01 km is 0.505 km; less the 0.11 km of the two short links, 0.395 km remain,
        // which gives x = 100 + 395. Checking the coordinate catches a share measured from the
        // wrong end of the link.
        EXPECT_NEAR(P.x, 495, 1e-3);
        EXPECT_NEAR(P.y, 0, 1e-9);
    }
    {
        // Node 1 (the centre of a star) reaches every node; a placeholder
        // link changes nothing.
        TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), TTestLink{}, Straight(0, 0, -300, 0), Straight(0, 0, 0, 50)}));
        TCalc calc(on.nw, false);
        const TLocation loc = calc.CenterLocation1();
        const TFloatPoint P = on.nw.Location2Coordinate(loc, 0);
        // The longest path joins the arms of 100 m and 300 m. Its middle is 200 m from either tip,
        // that is 100 m beyond the centre on the long arm; the 50 m arm has no influence.
        EXPECT_NEAR(P.x, -100, 1e-3);
    }
    {
        // Node 1's only link is closed both ways: it reaches nothing.
        TOpenNetwork on(Drawn({Straight(0, 0, 100, 0, 1536)}));
        TCalc calc(on.nw, false);
        const TLocation loc = calc.CenterLocation1();
        // Link 0 is not a valid link number, so it stands for no location; callers have to test
        // for it before using the result.
        EXPECT_EQ(loc.link, 0);
        EXPECT_EQ(double{loc.percent}, 0);
    }
}
