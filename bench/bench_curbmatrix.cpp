// Curb matrices: the one-search-per-location-and-side form with 1 and 8
// threads against the one-route-per-entry form, in turn mode, on a
// generated grid of 10^6 nodes (1000 x 1000, two-way links of random
// length, bench_networks.h) and on the Monaco roads (cost_s, one-ways;
// needs KELVANE_TEST_DATA). Locations lie at random percents of random
// links (fixed seed). The route form makes 4 n (n - 1) searches, most of
// them across the whole grid: on the grid it runs on the first few of the
// locations only, beside the search form on the same few; compare the
// entries_per_s counters.
//
// Compare the times of one network in one run (the machine is shared):
//   build/bench/bench_curbmatrix --benchmark_filter=Monaco
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "bench_networks.h"
#include "isochrone/tarnex_curbmatrix.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"

using namespace tarnex;

namespace {

constexpr int32_t Locations = 200;
// The route form on the grid: every entry is a search over a good part of
// 10^6 nodes.
constexpr int32_t GridRouteLocations = 8;

using TBenchNetwork = tarnex_bench::TFolderNetwork;

TBenchNetwork* Grid() {
    return tarnex_bench::Once([] {
        std::mt19937 rng(7);
        return tarnex_bench::OpenRandomGrid<TBenchNetwork>("bench_curb_grid", 1000, 0.05f, 0.15f, rng);
    });
}

TBenchNetwork* Monaco() {
    return tarnex_bench::Once([] { return tarnex_bench::OpenMonaco<TBenchNetwork>("bench_curb_monaco"); });
}

// n locations at random percents of random links (the same for every run).
TLocationList RandomLocations(const TNetwork& nw, int32_t n) {
    std::mt19937 rng(11);
    TLocationList LL;
    while (LL.Count() < n) {
        const int32_t k = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nw.LinkCount()));
        if (nw.FLength[static_cast<size_t>(k)] == 0) continue;
        LL.Add2(k, static_cast<double>(rng() % 1000) / 1000.0);
    }
    return LL;
}

void Run(benchmark::State& state, TBenchNetwork* (*network)(), int32_t n, int32_t threads, bool route) {
    TBenchNetwork* b = network();
    if (!b) {
        state.SkipWithError("KELVANE_TEST_DATA/monaco is not there");
        return;
    }
    TRouteCalc calc(b->nw, true);
    // The network's default criterion: cost_s on Monaco, length on the grid.
    if (b->nw.CostSetCount() > 0)
        calc.SetCheapest(false);
    else
        calc.SetShortest(false);
    calc.SetThreads(threads);
    const TLocationList LL = RandomLocations(b->nw, n);
    for (auto _ : state) {
        TCurbMatrix M = route ? MatrixDynCurbRoute(calc, LL, false) : MatrixDynCurbIsochrone(calc, LL, false);
        benchmark::DoNotOptimize(M);
    }
    state.counters["entries_per_s"] =
        benchmark::Counter(4.0 * n * (n - 1) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Configure(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1); }

BENCHMARK_CAPTURE(Run, Monaco_Isochrone_200_Threads1, Monaco, Locations, 1, false)->Apply(Configure);
BENCHMARK_CAPTURE(Run, Monaco_Isochrone_200_Threads8, Monaco, Locations, 8, false)->Apply(Configure);
BENCHMARK_CAPTURE(Run, Monaco_Route_200, Monaco, Locations, 1, true)->Apply(Configure);
BENCHMARK_CAPTURE(Run, Grid_Isochrone_200_Threads1, Grid, Locations, 1, false)->Apply(Configure);
BENCHMARK_CAPTURE(Run, Grid_Isochrone_200_Threads8, Grid, Locations, 8, false)->Apply(Configure);
BENCHMARK_CAPTURE(Run, Grid_Isochrone_8_Threads1, Grid, GridRouteLocations, 1, false)->Apply(Configure);
BENCHMARK_CAPTURE(Run, Grid_Isochrone_8_Threads8, Grid, GridRouteLocations, 8, false)->Apply(Configure);
BENCHMARK_CAPTURE(Run, Grid_Route_8, Grid, GridRouteLocations, 1, true)->Apply(Configure);

}  // namespace
