// Routes between nodes and between locations, side by side with the Boost
// Graph Library on the same graph (CSR form, float weights): astar_search
// with the same crow-fly estimate (the calculator's A* factor times its
// crow-fly bound, bench_networks.h) and dijkstra_shortest_paths, both
// stopped by their visitor when the target is settled. Networks: a generated grid of 10^6
// nodes (1000 x 1000, 100 m apart, two-way links 1 to 1.5 times their
// crow-fly length), with 10^4 random pairs whose target lies within 30
// links of the origin in each direction (routes across the whole grid would
// make one benchmark run take minutes); and the Monaco roads (cost_s,
// one-ways, needs KELVANE_TEST_DATA) with 10^4 pairs drawn from all nodes.
// Locations: the same pairs as points at random percents of a link at each
// node (RouteDyn); BGL has no routes between locations, so its node routes
// are the peer.
//
// Compare the times of one family in one run (the machine is shared):
//   build/bench/bench_routes --benchmark_filter=Grid
#include <benchmark/benchmark.h>

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_networks.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"
#include "support/network_folder.h"

using namespace tarnex;

namespace {

constexpr int Side = 1000;
constexpr int Pairs = 10000;

struct TBenchNetwork : tarnex_bench::TFolderNetwork {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::vector<std::pair<TLocation, TLocation>> locations;
};

// A location on a link at node n, at a random percent.
TLocation LocationAt(const TNetwork& nw, int32_t n, std::mt19937& rng) {
    const int32_t k = std::abs(nw.FNodearray[1][static_cast<size_t>(n)]);
    return {k, static_cast<double>(rng() % 1000) / 1000.0};
}

void PickLocations(TBenchNetwork& b) {
    std::mt19937 rng(3);
    for (const auto& [a, z] : b.pairs) b.locations.push_back({LocationAt(b.nw, a, rng), LocationAt(b.nw, z, rng)});
}

std::unique_ptr<TBenchNetwork> MakeGrid() {
    std::mt19937 rng(7);
    auto b = tarnex_bench::OpenRandomGrid<TBenchNetwork>("bench_routes_grid", Side, 0.1f, 0.15f, rng);
    // Node by grid position, from the coordinates.
    std::vector<int32_t> at(static_cast<size_t>(Side) * Side);
    for (int32_t n = 1; n <= b->nw.NodeCount(); ++n)
        at[static_cast<size_t>(std::lround(b->nw.FY[size_t(n)] / 100) * Side + std::lround(b->nw.FX[size_t(n)] / 100))] = n;
    std::uniform_int_distribution<int> pos(0, Side - 1), off(-30, 30);
    for (int i = 0; i < Pairs; ++i) {
        const int r = pos(rng), c = pos(rng);
        const int r2 = std::clamp(r + off(rng), 0, Side - 1), c2 = std::clamp(c + off(rng), 0, Side - 1);
        b->pairs.push_back({at[size_t(r * Side + c)], at[size_t(r2 * Side + c2)]});
    }
    PickLocations(*b);
    return b;
}

TBenchNetwork& Grid() { return *tarnex_bench::Once([] { return MakeGrid(); }); }

TBenchNetwork* Monaco() {
    return tarnex_bench::Once([] {
        auto b = tarnex_bench::OpenMonaco<TBenchNetwork>("bench_routes_monaco");
        if (!b) return b;
        std::mt19937 rng(5);
        for (int i = 0; i < Pairs; ++i)
            b->pairs.push_back({1 + static_cast<int32_t>(rng() % uint32_t(b->nw.NodeCount())),
                                1 + static_cast<int32_t>(rng() % uint32_t(b->nw.NodeCount()))});
        PickLocations(*b);
        return b;
    });
}

// ---- the Boost Graph Library on the same graph ------------------------------------------

using tarnex_bench::TBGLAStar;
using tarnex_bench::TBGLGraph;
using tarnex_bench::TEdgeW;
using tarnex_bench::TFound;
using tarnex_bench::TVertex;
using tarnex_bench::MapOf;

struct TDijkstraGoal : boost::default_dijkstra_visitor {
    TVertex goal;
    void examine_vertex(TVertex u, const TBGLGraph&) const {
        if (u == goal) throw TFound{};
    }
};

TBGLAStar& BGLOf(TBenchNetwork& b) {
    static std::unique_ptr<TBGLAStar> grid, monaco;
    std::unique_ptr<TBGLAStar>& bgl = &b == &Grid() ? grid : monaco;
    if (!bgl) bgl = tarnex_bench::MakeBGLAStar(b.nw, tarnex_bench::CriterionCosts(b.nw));
    return *bgl;
}

// The factor the calculator uses for the network's criterion.
float FactorOf(TBenchNetwork& b) {
    TRouteCalc calc(b.nw, false);
    if (b.nw.CostSetCount() > 0) {
        calc.SetCost(0);
        calc.SetCheapest(false);
    }
    calc.Route(b.pairs[0].first, b.pairs[0].second);
    return calc.CurrentAlpha();
}

void RunBGLAStar(benchmark::State& state, TBenchNetwork& b) {
    TBGLAStar& bgl = BGLOf(b);
    const float alpha = FactorOf(b);
    size_t i = 0;
    for (auto _ : state) {
        const auto [s, t] = b.pairs[i++ % b.pairs.size()];
        benchmark::DoNotOptimize(tarnex_bench::BGLAStar(bgl, TVertex(s), TVertex(t), alpha));
    }
    state.counters["alpha"] = alpha;
}

void RunBGLDijkstra(benchmark::State& state, TBenchNetwork& b) {
    TBGLAStar& bgl = BGLOf(b);
    size_t i = 0;
    for (auto _ : state) {
        const auto [s, t] = b.pairs[i++ % b.pairs.size()];
        TDijkstraGoal vis;
        vis.goal = TVertex(t);
        try {
            boost::dijkstra_shortest_paths(bgl.g, TVertex(s),
                                           boost::visitor(vis)
                                               .predecessor_map(MapOf(bgl.full.pred, bgl.g))
                                               .distance_map(MapOf(bgl.full.dist, bgl.g))
                                               .color_map(MapOf(bgl.full.color, bgl.g))
                                               .weight_map(boost::get(&TEdgeW::w, bgl.g)));
        } catch (const TFound&) {
        }
        benchmark::DoNotOptimize(bgl.full.dist[size_t(t)]);
    }
}

void RunRoute(benchmark::State& state, TBenchNetwork& b, bool turnMode, bool locations) {
    TRouteCalc calc(b.nw, turnMode);
    if (b.nw.CostSetCount() > 0) {
        calc.SetCost(0);
        calc.SetCheapest(false);
    }
    calc.SetUTurnAllowed(true);
    calc.Route(b.pairs[0].first, b.pairs[0].second);  // sizes the labels, builds the search graph
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % b.pairs.size();
        const float c = locations ? calc.RouteDyn(b.locations[k].first, b.locations[k].second)
                                  : calc.Route(b.pairs[k].first, b.pairs[k].second);
        benchmark::DoNotOptimize(c);
    }
}

void MonacoOr(benchmark::State& s, void (*f)(benchmark::State&, TBenchNetwork&, bool, bool), bool a, bool c) {
    TBenchNetwork* m = Monaco();
    if (!m) {
        s.SkipWithError("KELVANE_TEST_DATA with monaco/roads.shp is needed");
        return;
    }
    f(s, *m, a, c);
}

void Grid_Route_Node(benchmark::State& s) { RunRoute(s, Grid(), false, false); }
void Grid_Route_Turn(benchmark::State& s) { RunRoute(s, Grid(), true, false); }
void Grid_BGL_AStar(benchmark::State& s) { RunBGLAStar(s, Grid()); }
void Grid_BGL_Dijkstra(benchmark::State& s) { RunBGLDijkstra(s, Grid()); }
void Grid_RouteDyn_Node(benchmark::State& s) { RunRoute(s, Grid(), false, true); }
void Grid_RouteDyn_Turn(benchmark::State& s) { RunRoute(s, Grid(), true, true); }
void Monaco_Route_Node(benchmark::State& s) { MonacoOr(s, RunRoute, false, false); }
void Monaco_Route_Turn(benchmark::State& s) { MonacoOr(s, RunRoute, true, false); }
void Monaco_BGL_AStar(benchmark::State& s) {
    if (TBenchNetwork* m = Monaco()) RunBGLAStar(s, *m);
    else s.SkipWithError("KELVANE_TEST_DATA with monaco/roads.shp is needed");
}
void Monaco_BGL_Dijkstra(benchmark::State& s) {
    if (TBenchNetwork* m = Monaco()) RunBGLDijkstra(s, *m);
    else s.SkipWithError("KELVANE_TEST_DATA with monaco/roads.shp is needed");
}
void Monaco_RouteDyn_Node(benchmark::State& s) { MonacoOr(s, RunRoute, false, true); }
void Monaco_RouteDyn_Turn(benchmark::State& s) { MonacoOr(s, RunRoute, true, true); }

}  // namespace

// Each run takes the 10^4 pairs once, in the same order. BGL initialises
// every vertex of the grid per route (about 5 ms), so on the grid it takes
// the first 10^3 pairs only: compare the times per route.
BENCHMARK(Grid_Route_Node)->Unit(benchmark::kMicrosecond)->Iterations(Pairs);
BENCHMARK(Grid_BGL_AStar)->Unit(benchmark::kMicrosecond)->Iterations(Pairs / 10);
BENCHMARK(Grid_BGL_Dijkstra)->Unit(benchmark::kMicrosecond)->Iterations(Pairs / 10);
BENCHMARK(Grid_Route_Turn)->Unit(benchmark::kMicrosecond)->Iterations(Pairs);
BENCHMARK(Grid_RouteDyn_Node)->Unit(benchmark::kMicrosecond)->Iterations(Pairs);
BENCHMARK(Grid_RouteDyn_Turn)->Unit(benchmark::kMicrosecond)->Iterations(Pairs);
BENCHMARK(Monaco_Route_Node)->Unit(benchmark::kMicrosecond)->Iterations(Pairs);
BENCHMARK(Monaco_BGL_AStar)->Unit(benchmark::kMicrosecond)->Iterations(Pairs);
BENCHMARK(Monaco_BGL_Dijkstra)->Unit(benchmark::kMicrosecond)->Iterations(Pairs);
BENCHMARK(Monaco_Route_Turn)->Unit(benchmark::kMicrosecond)->Iterations(Pairs);
BENCHMARK(Monaco_RouteDyn_Node)->Unit(benchmark::kMicrosecond)->Iterations(Pairs);
BENCHMARK(Monaco_RouteDyn_Turn)->Unit(benchmark::kMicrosecond)->Iterations(Pairs);
