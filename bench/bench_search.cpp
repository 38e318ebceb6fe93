// Searches from a node, side by side with the Boost Graph Library
// (dijkstra_shortest_paths_no_color_map on the same graph in CSR form, float
// weights), on a generated grid of 10^6 nodes (1000 x 1000, two-way links of
// random length) and on the Monaco roads (cost_s, one-ways; needs
// KELVANE_TEST_DATA). One-to-all searches, and bounded searches that reach
// about 1 % of the grid: the calculator with and without lazy reset, BGL
// stopped by its visitor (it initialises every label first).
//
// Compare the times of one family in one run (the machine is shared):
//   build/bench/bench_search --benchmark_filter=Grid
#include <benchmark/benchmark.h>

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths_no_color_map.hpp>

#include <gdal.h>
#include <ogr_api.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_networks.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "support/network_folder.h"

using namespace tarnex;

namespace {

struct TBenchNetwork : tarnex_bench::TFolderNetwork {
    std::vector<int32_t> starts;
    float bound = 0;  // cost limit of the bounded searches
};

void PickStarts(TBenchNetwork& b, float bound) {
    std::mt19937 rng(1);
    for (int i = 0; i < 16; ++i) b.starts.push_back(1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(b.nw.NodeCount())));
    b.bound = bound;
}

constexpr int Side = 1000;

std::unique_ptr<TBenchNetwork> MakeGrid() {
    std::mt19937 rng(7);
    auto b = tarnex_bench::OpenRandomGrid<TBenchNetwork>("bench_search_grid", Side, 0.05f, 0.15f, rng);
    // About 1 % of the nodes lie within 1 km of a start (0.1 km a link).
    PickStarts(*b, 1.0f);
    return b;
}

TBenchNetwork& Grid() { return *tarnex_bench::Once([] { return MakeGrid(); }); }

// Monaco's roads read with GDAL: the links, their one-ways and cost_s.
TBenchNetwork* Monaco() {
    return tarnex_bench::Once([] {
        auto r = tarnex_bench::OpenMonaco<TBenchNetwork>("bench_search_monaco");
        if (r) PickStarts(*r, 300.0f);
        return r;
    });
}

// ---- the Boost Graph Library on the same graph ------------------------------------------

using tarnex_bench::TBGL;
using tarnex_bench::TEdgeW;
using tarnex_bench::TBGLGraph;

struct TBoundReached {};
struct TBoundVisitor : boost::default_dijkstra_visitor {
    const std::vector<float>* dist;
    float bound;
    void examine_vertex(uint32_t u, const TBGLGraph&) const {
        if ((*dist)[u] > bound) throw TBoundReached{};
    }
};

void RunBGL(benchmark::State& state, TBenchNetwork& b, bool bounded) {
    static std::unique_ptr<TBGL> grid, monaco;
    std::unique_ptr<TBGL>& bgl = &b == &Grid() ? grid : monaco;
    if (!bgl) bgl = tarnex_bench::MakeBGL(b.nw, tarnex_bench::CriterionCosts(b.nw));
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t s = static_cast<uint32_t>(b.starts[i++ % b.starts.size()]);
        auto params = boost::predecessor_map(bgl->pred.data())
                          .distance_map(bgl->dist.data())
                          .weight_map(boost::get(&TEdgeW::w, bgl->g));
        if (bounded) {
            TBoundVisitor vis;
            vis.dist = &bgl->dist;
            vis.bound = b.bound;
            try {
                boost::dijkstra_shortest_paths_no_color_map(bgl->g, s, params.visitor(vis));
            } catch (const TBoundReached&) {
            }
        } else {
            boost::dijkstra_shortest_paths_no_color_map(bgl->g, s, params);
        }
        benchmark::DoNotOptimize(bgl->dist[1]);
    }
}

void RunCalc(benchmark::State& state, TBenchNetwork& b, bool turnMode, bool bounded, bool smartInit) {
    TCalc calc(b.nw, turnMode);
    if (b.nw.CostSetCount() > 0) {
        calc.SetCost(0);
        calc.SetCheapest(false);
    }
    calc.SetSmartInit(smartInit);
    calc.SetMaxCost(bounded ? b.bound : 0);
    calc.IsoCost(b.starts[0]);  // sizes the labels, builds the search graph
    size_t i = 0;
    for (auto _ : state) {
        calc.IsoCost(b.starts[i++ % b.starts.size()]);
        benchmark::DoNotOptimize(calc.NodeCost(1));
    }
}

void Grid_Node_OneToAll(benchmark::State& s) { RunCalc(s, Grid(), false, false, false); }
void Grid_BGL_OneToAll(benchmark::State& s) { RunBGL(s, Grid(), false); }
void Grid_Turn_OneToAll(benchmark::State& s) { RunCalc(s, Grid(), true, false, false); }
void Grid_Node_Bounded_SmartInit(benchmark::State& s) { RunCalc(s, Grid(), false, true, true); }
void Grid_Node_Bounded_FullReset(benchmark::State& s) { RunCalc(s, Grid(), false, true, false); }
void Grid_BGL_Bounded(benchmark::State& s) { RunBGL(s, Grid(), true); }
void Grid_Turn_Bounded_SmartInit(benchmark::State& s) { RunCalc(s, Grid(), true, true, true); }
void Grid_Turn_Bounded_FullReset(benchmark::State& s) { RunCalc(s, Grid(), true, true, false); }

void MonacoOr(benchmark::State& s, const std::function<void(TBenchNetwork&)>& f) {
    TBenchNetwork* m = Monaco();
    if (!m) {
        s.SkipWithError("KELVANE_TEST_DATA with monaco/roads.shp is needed");
        return;
    }
    f(*m);
}
void Monaco_Node_OneToAll(benchmark::State& s) { MonacoOr(s, [&](TBenchNetwork& m) { RunCalc(s, m, false, false, false); }); }
void Monaco_BGL_OneToAll(benchmark::State& s) { MonacoOr(s, [&](TBenchNetwork& m) { RunBGL(s, m, false); }); }
void Monaco_Turn_OneToAll(benchmark::State& s) { MonacoOr(s, [&](TBenchNetwork& m) { RunCalc(s, m, true, false, false); }); }
void Monaco_Node_Bounded_SmartInit(benchmark::State& s) {
    MonacoOr(s, [&](TBenchNetwork& m) { RunCalc(s, m, false, true, true); });
}
void Monaco_Node_Bounded_FullReset(benchmark::State& s) {
    MonacoOr(s, [&](TBenchNetwork& m) { RunCalc(s, m, false, true, false); });
}
void Monaco_BGL_Bounded(benchmark::State& s) { MonacoOr(s, [&](TBenchNetwork& m) { RunBGL(s, m, true); }); }
void Monaco_Turn_Bounded_SmartInit(benchmark::State& s) {
    MonacoOr(s, [&](TBenchNetwork& m) { RunCalc(s, m, true, true, true); });
}
void Monaco_Turn_Bounded_FullReset(benchmark::State& s) {
    MonacoOr(s, [&](TBenchNetwork& m) { RunCalc(s, m, true, true, false); });
}

}  // namespace

BENCHMARK(Grid_Node_OneToAll)->Unit(benchmark::kMillisecond);
BENCHMARK(Grid_BGL_OneToAll)->Unit(benchmark::kMillisecond);
BENCHMARK(Grid_Turn_OneToAll)->Unit(benchmark::kMillisecond);
BENCHMARK(Grid_Node_Bounded_SmartInit)->Unit(benchmark::kMicrosecond);
BENCHMARK(Grid_Node_Bounded_FullReset)->Unit(benchmark::kMicrosecond);
BENCHMARK(Grid_BGL_Bounded)->Unit(benchmark::kMicrosecond);
BENCHMARK(Grid_Turn_Bounded_SmartInit)->Unit(benchmark::kMicrosecond);
BENCHMARK(Grid_Turn_Bounded_FullReset)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_Node_OneToAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_BGL_OneToAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_Turn_OneToAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_Node_Bounded_SmartInit)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_Node_Bounded_FullReset)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_BGL_Bounded)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_Turn_Bounded_SmartInit)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_Turn_Bounded_FullReset)->Unit(benchmark::kMicrosecond);
