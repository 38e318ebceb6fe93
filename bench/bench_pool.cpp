// The worker pool: a 1,000 x 1,000 cost table from one search per origin
// (SearchFromNode until every destination is reached, then the row read with
// NodeCost), run through RunWorkers with 1, 2, 4 and 8 workers on a
// generated grid of 40,000 nodes (200 x 200, 100 m apart, two-way links of
// random length). The speed-up is the 1-worker time over the n-worker time
// of the same run; it depends on the free cores of the (shared) machine.
// The CPU column is the whole process's CPU time (all workers): divided by
// the worker count it gives the CPU time per worker, which stays near the
// 1-worker time when the workers do not slow each other down.
//   build/bench/bench_pool
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "bench_networks.h"
#include "support/network_folder.h"

using namespace tarnex;

namespace {

constexpr int Side = 200;
constexpr int Items = 1000;

struct TBenchNetwork : tarnex_bench::TFolderNetwork {
    std::vector<int32_t> origins;
    TIntegerList destinations;
};

std::unique_ptr<TBenchNetwork> MakeGrid() {
    std::mt19937 rng(7);
    auto b = tarnex_bench::OpenRandomGrid<TBenchNetwork>("bench_pool", Side, 0.1f, 0.15f, rng);
    for (int i = 0; i < Items; ++i) {
        b->origins.push_back(1 + static_cast<int32_t>(rng() % uint32_t(b->nw.NodeCount())));
        b->destinations.Add(1 + static_cast<int32_t>(rng() % uint32_t(b->nw.NodeCount())));
    }
    return b;
}

TBenchNetwork& Grid() { return *tarnex_bench::Once([] { return MakeGrid(); }); }

void CostTable(benchmark::State& state) {
    TBenchNetwork& b = Grid();
    TCalc calc(b.nw, false);
    calc.SetThreads(static_cast<int32_t>(state.range(0)));
    std::vector<std::vector<float>> table(Items, std::vector<float>(Items));
    for (auto _ : state) {
        calc.RunWorkers(Items, [&](TCalc& c, int32_t i) {
            c.SearchFromNode(b.origins[size_t(i)], 0, smAllListed, &b.destinations, 0);
            std::vector<float>& row = table[size_t(i)];
            for (int j = 0; j < Items; ++j) row[size_t(j)] = c.NodeCost(b.destinations[j]);
        });
        benchmark::DoNotOptimize(table[0][0]);
    }
    state.counters["cores"] = std::thread::hardware_concurrency();
    state.counters["workers"] = static_cast<double>(state.range(0));
}

}  // namespace

BENCHMARK(CostTable)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);
