// Isochrone cost searches side by side with the Boost Graph Library:
// IsoCostMulti with 1, 10 and 100 starts and a 15-minute limit, on one
// thread and on 8 workers, against a loop of bounded BGL searches
// (dijkstra_shortest_paths_no_color_map on the same graph in CSR form,
// stopped at the limit by a visitor) followed by the same best-cost merge
// written here. On a generated grid of 10^6 nodes (tests/support/
// grid_network.h: 200 m links, 40 km/h rows and 50 km/h columns, 10 %
// one-way; the limit reaches about 5,000 nodes a start) and on the Monaco
// roads (cost_s in seconds, limit 900 s; needs KELVANE_TEST_DATA). Also site
// generation, IsoPolyFast with addnodes 0.1 km, per start.
//
// Compare the times of one family in one run (the machine is shared):
//   build/bench/bench_isocost --benchmark_filter=Grid
#include <benchmark/benchmark.h>

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths_no_color_map.hpp>

#include <gdal.h>
#include <ogr_api.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "isochrone/tarnex_isocost.h"
#include "isochrone/tarnex_isopoly.h"
#include "bench_networks.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "support/grid_network.h"

using namespace tarnex;

namespace {

struct TBenchNetwork : tarnex_bench::TFolderNetwork {
    std::vector<int32_t> starts;  // 100 random nodes
    float limit = 0;
    bool byTime = true;  // else cost set 0
    std::vector<float> linkCost;  // per link, as the calculator prices it
};

void PickStarts(TBenchNetwork& b) {
    std::mt19937 rng(5);
    for (int i = 0; i < 100; ++i)
        b.starts.push_back(1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(b.nw.NodeCount())));
}

std::unique_ptr<TBenchNetwork> MakeGrid() {
    auto b = std::make_unique<TBenchNetwork>();
    b->linkCost = tarnex_bench::WriteAndOpenCityGrid(*b, "bench_isocost_grid", 1000).Time;
    b->limit = 15;
    PickStarts(*b);
    return b;
}

TBenchNetwork& Grid() { return *tarnex_bench::Once([] { return MakeGrid(); }); }

// Monaco's roads read with GDAL: the links, their one-ways and cost_s.
TBenchNetwork* Monaco() {
    return tarnex_bench::Once([] {
        auto b = std::make_unique<TBenchNetwork>();
        if (!tarnex_bench::OpenMonacoCostS(*b, "bench_isocost_monaco", &b->linkCost)) b.reset();
        if (b) {
            b->limit = 900;
            b->byTime = false;
            PickStarts(*b);
        }
        return b;
    });
}

// ---- the Boost Graph Library on the same graph ------------------------------------------

using tarnex_bench::TBGL;
using tarnex_bench::TBGLGraph;
using tarnex_bench::TEdgeW;

struct TBoundReached {};
struct TBoundVisitor : boost::default_dijkstra_visitor {
    const std::vector<float>* dist;
    float bound;
    void examine_vertex(uint32_t u, const TBGLGraph&) const {
        if ((*dist)[u] > bound) throw TBoundReached{};
    }
};

// The BGL loop: one bounded search per start, then the merge: per node the
// lowest distance within the limit, ties to the lower start.
void RunBGL(benchmark::State& state, TBenchNetwork& b) {
    static std::unique_ptr<TBGL> grid, monaco;
    std::unique_ptr<TBGL>& bgl = &b == &Grid() ? grid : monaco;
    if (!bgl) bgl = tarnex_bench::MakeBGL(b.nw, b.linkCost);
    const int32_t nStarts = static_cast<int32_t>(state.range(0));
    const size_t n = bgl->dist.size();
    std::vector<float> best(n);
    std::vector<uint16_t> facility(n);
    for (auto _ : state) {
        std::fill(best.begin(), best.end(), 1e38f);
        std::fill(facility.begin(), facility.end(), uint16_t(65535));
        for (int32_t i = 0; i < nStarts; ++i) {
            auto params = boost::predecessor_map(bgl->pred.data())
                              .distance_map(bgl->dist.data())
                              .weight_map(boost::get(&TEdgeW::w, bgl->g));
            TBoundVisitor vis;
            vis.dist = &bgl->dist;
            vis.bound = b.limit;
            try {
                boost::dijkstra_shortest_paths_no_color_map(bgl->g, static_cast<uint32_t>(b.starts[static_cast<size_t>(i)]),
                                                            params.visitor(vis));
            } catch (const TBoundReached&) {
            }
            const float* d = bgl->dist.data();
            for (size_t v = 1; v < n; ++v)
                if (d[v] <= b.limit && d[v] < best[v]) {
                    best[v] = d[v];
                    facility[v] = static_cast<uint16_t>(i);
                }
        }
        benchmark::DoNotOptimize(best.data());
    }
    state.counters["starts"] = nStarts;
}

void RunIsoCostMulti(benchmark::State& state, TBenchNetwork& b) {
    TCalc calc(b.nw, false);
    if (b.byTime) {
        calc.SetTime(0);
        calc.SetFastest(false);
    } else {
        calc.SetCost(0);
        calc.SetCheapest(false);
    }
    calc.SetMaxCost(b.limit);
    calc.SetThreads(static_cast<int32_t>(state.range(1)));
    TIntegerList NL;
    for (int32_t i = 0; i < state.range(0); ++i) NL.Add(b.starts[static_cast<size_t>(i)]);
    TCostArray cost;
    TWordArray facility;
    for (auto _ : state) {
        IsoCostMulti(calc, NL, {}, cost, facility);
        benchmark::DoNotOptimize(cost.data());
    }
    state.counters["starts"] = static_cast<double>(state.range(0));
    state.counters["threads"] = static_cast<double>(state.range(1));
}

void BM_Grid_IsoCostMulti(benchmark::State& state) { RunIsoCostMulti(state, Grid()); }
void BM_Grid_BGLLoop(benchmark::State& state) { RunBGL(state, Grid()); }
void BM_Monaco_IsoCostMulti(benchmark::State& state) {
    if (TBenchNetwork* b = Monaco())
        RunIsoCostMulti(state, *b);
    else
        state.SkipWithError("KELVANE_TEST_DATA is not set or Monaco cannot be read");
}
void BM_Monaco_BGLLoop(benchmark::State& state) {
    if (TBenchNetwork* b = Monaco())
        RunBGL(state, *b);
    else
        state.SkipWithError("KELVANE_TEST_DATA is not set or Monaco cannot be read");
}

// IsoPolyFast from one start of the grid, addnodes 0.1 km (its area is the
// box around all starts, so one start gives the time per start).
void BM_Grid_IsoPolyFast(benchmark::State& state) {
    TBenchNetwork& b = Grid();
    TCalc calc(b.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    calc.SetMaxCost(b.limit);
    calc.SetThreads(static_cast<int32_t>(state.range(1)));
    TIntegerList NL;
    for (int32_t i = 0; i < state.range(0); ++i) NL.Add(b.starts[static_cast<size_t>(i)]);
    int64_t sites = 0;
    for (auto _ : state) {
        auto p = IsoPolyFast(calc, &NL, nullptr, {}, 0.1f, 0, 0, nullptr, nullptr);
        sites = p->CoordCostSiteList.Count();
        benchmark::DoNotOptimize(p.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));  // items/s = starts/s
    state.counters["sites"] = static_cast<double>(sites);
}

// What each worker pays before its first search: the clone of the
// calculator, which takes the search graph and costs its parent made once
// (as the pool does before it starts the workers) and sizes its own labels.
void BM_Grid_CloneForThread(benchmark::State& state) {
    TBenchNetwork& b = Grid();
    TCalc calc(b.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    calc.InitWorkers();
    for (auto _ : state) benchmark::DoNotOptimize(calc.CloneForThread());
}

void Starts(benchmark::internal::Benchmark* b) {
    for (const int64_t s : {1, 10, 100}) b->Args({s});
}
void StartsThreads(benchmark::internal::Benchmark* b) {
    for (const int64_t s : {1, 10, 100})
        for (const int64_t t : {1, 8}) b->Args({s, t});
}

BENCHMARK(BM_Grid_IsoCostMulti)->Apply(StartsThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Grid_BGLLoop)->Apply(Starts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Monaco_IsoCostMulti)->Apply(StartsThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Monaco_BGLLoop)->Apply(Starts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Grid_CloneForThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Grid_IsoPolyFast)->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
