// IsoCostMulti against independent references: the Boost Graph Library
// (dijkstra_shortest_paths per start on a graph built from the written
// folder, best taken here) on a generated 10^5-node grid and on the Monaco
// roads, and pgRouting's driving distance on Monaco (cost_s, one-ways).
#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>


#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "isochrone/isochrone_test_util.h"
#include "isochrone/tarnex_isocost.h"
#include "search/tarnex_spatialsearch.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

using TBglGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                        boost::property<boost::edge_weight_t, double>>;

// The graph of a reference description, directions its one-way code closes left out.
TBglGraph BglGraph(const TRefGraph& r) {
    // One vertex more than there are nodes, so that node IDs, which begin at 1, serve as vertex
    // numbers; vertex 0 gets no edges.
    TBglGraph g(static_cast<size_t>(r.NodeCount) + 1);
    for (size_t k = 1; k < r.From.size(); ++k) {
        // A negative cost marks a closed direction and adds no edge, while a zero cost still adds
        // one. A link open both ways becomes two directed edges, each with its own weight.
        if (r.CostFT[k] >= 0) boost::add_edge(static_cast<size_t>(r.From[k]), static_cast<size_t>(r.To[k]), r.CostFT[k], g);
        if (r.CostTF[k] >= 0) boost::add_edge(static_cast<size_t>(r.To[k]), static_cast<size_t>(r.From[k]), r.CostTF[k], g);
    }
    return g;
}

// Per node the lowest BGL distance plus offset over all starts (infinity: none).
std::vector<double> BglBest(const TBglGraph& g, const std::vector<int32_t>& starts, const std::vector<float>& offsets) {
    const size_t n = boost::num_vertices(g);
    std::vector<double> best(n, std::numeric_limits<double>::infinity()), dist(n);
    for (size_t i = 0; i < starts.size(); ++i) {
        // Each run sets dist anew, so one buffer serves all the starts. Dijkstra needs weights
        // that are not negative, which the tests in BglGraph ensure.
        boost::dijkstra_shortest_paths(g, static_cast<size_t>(starts[i]), boost::distance_map(dist.data()));
        const double off = offsets.empty() ? 0 : offsets[i];
        // BGL leaves an unreached vertex at the largest double, not at infinity. Without the check
        // that value would enter best as a finite cost and the node would count as reached.
        for (size_t v = 1; v < n; ++v)
            if (dist[v] < std::numeric_limits<double>::max()) best[v] = std::min(best[v], dist[v] + off);
    }
    return best;
}

// The allowed difference is rel * distance + abs: with 1e-5 and 1e-3 a node at 300 may be off by
// 0.003 + 0.001 = 0.004. For reached nodes the start is not compared, since BglBest keeps only
// costs.
void ExpectNearBgl(const TCostArray& cost, const TWordArray& facility, const std::vector<double>& bgl, double rel,
                   double abs) {
    ASSERT_EQ(cost.size(), bgl.size());
    int32_t bad = 0, reached = 0;
    // Entry 0 is skipped because IsoCostMulti leaves cost 0 there while best stays infinite, which
    // would count as a mismatch.
    for (size_t v = 1; v < bgl.size(); ++v) {
        if (std::isinf(bgl[v])) {
            if ((cost[v] != InfiniteCost || facility[v] != 65535) && ++bad <= 5)
                ADD_FAILURE() << "node " << v << " reached at " << cost[v] << ", not by BGL";
            continue;
        }
        ++reached;
        if (std::abs(cost[v] - bgl[v]) > rel * bgl[v] + abs && ++bad <= 5)
            ADD_FAILURE() << "node " << v << ": " << cost[v] << ", BGL " << bgl[v];
    }
    EXPECT_EQ(bad, 0);
    // Without this, a run in which neither side reached a node would pass.
    EXPECT_GT(reached, 0);
}

TEST(IsoCostMultiBgl, HundredThousandNodeGridAgreesWithBoost) {
    TGridOptions o;
    o.Rows = o.Cols = 317;  // 100,489 nodes
    o.OneWayShare = 0.2;
    o.Seed = 11;
    o.RowLengthKm = {0.3, 0.45, 0.2};
    o.ColLengthKm = {0.25, 0.6};
    o.RowSpeedKmh = {30, 50, 80, 110};
    o.ColSpeedKmh = {40, 90};
    TOpenGrid g(o);
    std::mt19937 rng(17);
    std::vector<int32_t> starts;
    std::vector<float> offsets;
    for (int i = 0; i < 12; ++i) {
        starts.push_back(1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(g.nw.NodeCount())));
        offsets.push_back(static_cast<float>(rng() % 100) / 10.0f);
    }
    const std::vector<double> bgl = BglBest(BglGraph(g.RefByTime()), starts, offsets);
    TCalc calc(g.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    TIntegerList NL;
    for (const int32_t s : starts) NL.Add(s);
    TCostArray cost;
    TWordArray facility;
    IsoCostMulti(calc, NL, offsets, cost, facility);
    // The costs are floats and BGL adds doubles, so the allowance grows with the distance; with
    // abs at 0, a node at distance 0 must match exactly.
    ExpectNearBgl(cost, facility, bgl, 1e-4, 0);
}

class IsoCostMultiMonaco : public MonacoCostNetworkTest {};

TEST_F(IsoCostMultiMonaco, DrivingDistanceOf300SecondsIsPgRoutings) {
    int32_t start = 0;
    std::map<int32_t, double> reference;
    // The rest needs the start and reference filled by this call, so the test ends here if it
    // returns any text.
    ASSERT_EQ(MonacoDrivingDistance300(Monaco(), start, reference), "");
    ASSERT_EQ(reference.size(), 727u);
    for (const int32_t threads : {1, 4}) {
        TCalc calc(nw, false);
        calc.SetCost(0);
        calc.SetCheapest(false);
        calc.SetMaxCost(300);
        calc.SetThreads(threads);
        TIntegerList NL;
        NL.Add(start);
        TCostArray cost;
        TWordArray facility;
        IsoCostMulti(calc, NL, {}, cost, facility);
        int32_t reached = 0;
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
            // Nodes absent from the reference must be unreached, so the test catches a search that
            // runs too far as well as one that stops short.
            const auto it = reference.find(n);
            if (it == reference.end()) {
                EXPECT_EQ(cost[static_cast<size_t>(n)], InfiniteCost) << n;
                EXPECT_EQ(facility[static_cast<size_t>(n)], 65535) << n;
                continue;
            }
            ++reached;
            EXPECT_NEAR(cost[static_cast<size_t>(n)], it->second, 1e-3) << n;
            EXPECT_EQ(facility[static_cast<size_t>(n)], 0) << n;
        }
        // The loop looks up only the IDs 1 to NodeCount, so a reference entry outside that range
        // would go unseen without this count.
        EXPECT_EQ(reached, 727);
    }
}

TEST_F(IsoCostMultiMonaco, NearestNodesOfTenPointsAgreeWithBoost) {
    const std::vector<TFloatPoint> pts = MonacoPoints10();
    ASSERT_EQ(pts.size(), 10u);
    TSpatialSearch ss(nw);
    std::vector<int32_t> starts;
    for (const TFloatPoint& p : pts) {
        // Node IDs begin at 1, so a 0 still standing after the search means that no node was
        // found.
        int32_t node = 0;
        double d = 0;
        ss.NearestNode(p, node, d);
        ASSERT_GT(node, 0);
        starts.push_back(node);
    }
    const std::vector<double> bgl = BglBest(BglGraph(MakeRefGraph(Monaco().Folder, Monaco().CostS)), starts, {});
    TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    TIntegerList NL;
    for (const int32_t s : starts) NL.Add(s);
    TCostArray cost;
    TWordArray facility;
    IsoCostMulti(calc, NL, {}, cost, facility);
    // A start costs 0, where the relative part allows nothing; the absolute 1e-3 covers the nodes
    // at or near 0.
    ExpectNearBgl(cost, facility, bgl, 1e-5, 1e-3);
}

}  // namespace
