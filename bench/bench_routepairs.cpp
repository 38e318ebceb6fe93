// Route pairs grouped and ungrouped, side by side in one run: RoutePairs of
// 10,000 pairs, 100 origins with 100 random destinations each (consecutive
// pairs), with RoutePairsGroupSize 100 (one tree search per origin) and 0
// (one point-to-point A* search per pair). On a generated grid of 10^6
// nodes (1000 x 1000, two-way links of random length) and on the Monaco
// roads (cost_s, one-ways; needs KELVANE_TEST_DATA). Locations are random
// points along random links (fixed seed); the records (Distance, Time) go to
// the in-memory writer. The counter "pairs" is the pairs per run.
//
//   build/bench/bench_routepairs --benchmark_filter=Grid
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "bench_networks.h"
#include "gis/tarnex_giswriter_array.h"
#include "isochrone/tarnex_routepairs.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"

using namespace tarnex;

namespace {

using TBenchNetwork = tarnex_bench::TFolderNetwork;

constexpr int32_t Origins = 100, PerOrigin = 100;

TBenchNetwork& Grid() {
    return *tarnex_bench::Once([] {
        std::mt19937 rng(7);
        return tarnex_bench::OpenRandomGrid<TBenchNetwork>("bench_routepairs_grid", 1000, 0.05f, 0.15f, rng);
    });
}

TBenchNetwork* Monaco() {
    return tarnex_bench::Once([] { return tarnex_bench::OpenMonaco<TBenchNetwork>("bench_routepairs_monaco"); });
}

TLocation RandomLocation(const TNetwork& nw, std::mt19937& rng) {
    for (;;) {
        const int32_t link = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nw.LinkCount()));
        if (nw.FLength[static_cast<size_t>(link)] != 0) return {link, (rng() % 1000) / 1000.0};
    }
}

// Origins x PerOrigin pairs, the pairs of one origin consecutive.
void MakePairs(const TNetwork& nw, TLocationList& O, TLocationList& D) {
    std::mt19937 rng(11);
    for (int32_t i = 0; i < Origins; ++i) {
        const TLocation o = RandomLocation(nw, rng);
        for (int32_t j = 0; j < PerOrigin; ++j) {
            O.Add1(o);
            D.Add1(RandomLocation(nw, rng));
        }
    }
}

void Run(benchmark::State& state, TBenchNetwork* b, int32_t groupSize) {
    if (!b) {
        state.SkipWithError("KELVANE_TEST_DATA/monaco is not there");
        return;
    }
    TLocationList O, D;
    MakePairs(b->nw, O, D);
    TRouteCalc calc(b->nw, false);
    calc.SetRoutePairsGroupSize(groupSize);
    calc.SetSmartInit(true);
    for (auto _ : state) {
        RoutePairs(calc, "", gfArray, O, D, nullptr, nullptr, true, false, false, false, false, false);
        benchmark::DoNotOptimize(calc.GISarray->RecCount);
    }
    state.counters["pairs"] = O.Count();
}

void BM_Grid_Grouped100(benchmark::State& state) { Run(state, &Grid(), 100); }
void BM_Grid_Ungrouped(benchmark::State& state) { Run(state, &Grid(), 0); }
void BM_Monaco_Grouped100(benchmark::State& state) { Run(state, Monaco(), 100); }
void BM_Monaco_Ungrouped(benchmark::State& state) { Run(state, Monaco(), 0); }

BENCHMARK(BM_Grid_Grouped100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Grid_Ungrouped)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Monaco_Grouped100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Monaco_Ungrouped)->Unit(benchmark::kMillisecond);

}  // namespace
