// Bounded searches with and without SmartInit (lazy label reset), side by
// side in one process: generated grids of 10^4, 10^5 and 10^6 nodes
// (random link lengths 0.05 .. 0.15 km), cost limits chosen so that a
// search reaches 0.1, 0.5, 1, 10, 30 or 60 % of the nodes (from the sorted
// costs of an unbounded search from the same start), node and turn mode,
// and three kinds of repeated search:
//   Same   the same search from one start near the middle, again and again
//   Vary   16 starts in the middle half, in turn, each with its own limit
//   Loc    the search from a location (middle of a link at the start)
// Each iteration of a case times a batch of searches with SmartInit on and
// one with it off (its own calculator each), in CPU time, which time slices
// lost to other processes do not inflate; a summary after the run prints
// the medians over all pairs and the median ratio. Run with interleaved
// repetitions (the machine is shared):
//   build/bench/bench_smartinit --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true [--benchmark_filter=n=1000000/]
// A search of 10 % or more of 10^6 nodes outlasts a repetition's minimum
// time, so such a case gets one pair per repetition: give it 15 or more.
// Each side's CPU time also holds the search itself, which SmartInit does
// not change; from a start whose labels are not in the cache (Vary) that
// bounds the gain of a short search well below the cost of a full reset.
// For instruction counts (valgrind --tool=callgrind), which machine load
// does not change, KELVANE_BENCH_ITERATIONS=k times each side alone with k
// iterations (".../on", ".../off"): the difference of two runs with k and
// k + 10, counted in RunOne, is ten searches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_networks.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

using namespace tarnex;

namespace {

constexpr int Sides[] = {100, 316, 1000};
constexpr double Reaches[] = {0.001, 0.005, 0.01, 0.10, 0.30, 0.60};
constexpr const char* Kinds[] = {"Same", "Vary", "Loc"};

struct TStart {
    int32_t node;
    std::vector<float> bound;  // per entry of Reaches
};

struct TBenchGrid : tarnex_bench::TFolderNetwork {
    std::vector<TStart> starts;  // [0] near the middle, then 16 in the middle half
    // Calculators per mode (turn) and SmartInit, kept between benchmarks so
    // that each search follows earlier ones, as in a product's loop.
    std::unique_ptr<TCalc> calc[2][2];
};

// The cost below which the share r of the nodes lies, from an unbounded search.
void FillBounds(TCalc& c, TStart& s) {
    c.PrepareSearch(true);
    c.SearchFromNode(s.node, 0, smAll, nullptr, 0);
    TCostArray costs;
    c.NodeCosts(costs);
    std::vector<float> reached;
    for (size_t n = 1; n < costs.size(); ++n)
        if (costs[n] < InfiniteCost) reached.push_back(costs[n]);
    std::sort(reached.begin(), reached.end());
    const double all = static_cast<double>(costs.size() - 1);
    for (const double r : Reaches)
        s.bound.push_back(reached[std::min(reached.size() - 1, static_cast<size_t>(r * all))]);
}

int32_t NodeNear(const TNetwork& nw, double x, double y) {
    int32_t best = 1;
    double d = 1e300;
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
        const TFloatPoint p = nw.Node2Coordinate_raw(n);
        const double e = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
        if (e < d) {
            d = e;
            best = n;
        }
    }
    return best;
}

std::unique_ptr<TBenchGrid> MakeGrid(int side) {
    std::mt19937 rng(7);
    auto g = tarnex_bench::OpenRandomGrid<TBenchGrid>("bench_smartinit", side, 0.05f, 0.15f, rng);
    const double mid = (side - 1) * 50.0;
    g->starts.push_back({NodeNear(g->nw, mid, mid), {}});
    std::uniform_real_distribution<double> at(mid / 2, 3 * mid / 2);
    for (int i = 0; i < 16; ++i) g->starts.push_back({NodeNear(g->nw, at(rng), at(rng)), {}});
    TCalc c(g->nw, false);
    for (TStart& s : g->starts) FillBounds(c, s);
    for (int turn = 0; turn < 2; ++turn)
        for (int smart = 0; smart < 2; ++smart) {
            auto& calc = g->calc[turn][smart];
            calc = std::make_unique<TCalc>(g->nw, turn != 0);
            calc->SetSmartInit(smart != 0);
            if (calc->SmartInit() != (smart != 0)) std::abort();
            calc->PrepareSearch(true);
        }
    return g;
}

TBenchGrid& Grid(int side) {
    static std::map<int, std::unique_ptr<TBenchGrid>> grids;
    auto& g = grids[side];
    if (!g) g = MakeGrid(side);
    return *g;
}

// The location of a search from start: the middle of its first link.
TLocation LocationAt(const TNetwork& nw, int32_t node) {
    return {std::abs(nw.FNodearray[1][static_cast<size_t>(node)]), 0.5};
}

void Search(TCalc& c, const TBenchGrid& g, const char* kind, size_t reach, size_t i) {
    const bool vary = kind[0] == 'V';
    const TStart& s = g.starts[vary ? 1 + i % 16 : 0];
    c.SetMaxCost(s.bound[reach]);
    if (kind[0] == 'L') {
        c.PrepareSearch(true);
        c.SearchFromLocation(LocationAt(g.nw, s.node), c.MaxCost(), smAll, nullptr, apIgnore, 0);
    } else {
        c.IsoCost(s.node);
    }
}

// Both calculators must agree bit for bit before their times mean anything;
// the nodes reached, -1 when they disagree.
int32_t SameResults(TBenchGrid& g, bool turn, const char* kind, size_t reach) {
    TCostArray a, b;
    Search(*g.calc[turn][1], g, kind, reach, 0);
    g.calc[turn][1]->NodeCosts(a);
    Search(*g.calc[turn][0], g, kind, reach, 0);
    g.calc[turn][0]->NodeCosts(b);
    if (a.size() != b.size() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) != 0) return -1;
    int32_t reached = 0;
    for (size_t n = 1; n < a.size(); ++n) reached += a[n] < InfiniteCost;
    return reached;
}

// One side alone, for instruction counts. Out of line, so that callgrind
// can count it alone (--toggle-collect).
[[gnu::noinline]] void RunOne(benchmark::State& state, int side, bool turn, const char* kind, size_t reach, bool smart) {
    TBenchGrid& g = Grid(side);
    const int32_t reached = SameResults(g, turn, kind, reach);
    if (reached < 0) {
        state.SkipWithError("SmartInit on and off disagree");
        return;
    }
    TCalc& c = *g.calc[turn][smart];
    size_t i = 0;
    for (auto _ : state) {
        Search(c, g, kind, reach, i++);
        benchmark::DoNotOptimize(c.NodeCost(1));
    }
    state.counters["reached"] = reached;
}

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Per case: the CPU time of one search with SmartInit on and off, and
// their ratio, per pair of batches of all repetitions.
struct TPairs {
    std::vector<double> on, off, ratio;
};
std::map<std::string, TPairs> Pairs;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each iteration times a batch of searches with SmartInit on and one with it
// off, in turns of which goes first, so that both see the same load of the
// machine. A batch has as many searches as take about 2 ms with SmartInit
// on, so that neither the clock's cost nor the first search after the other
// calculator's (whose full reset leaves little of the cache to this one)
// decides. The iteration's time is the pair's.
void RunPair(benchmark::State& state, const std::string& name, int side, bool turn, const char* kind, size_t reach) {
    TBenchGrid& g = Grid(side);
    const int32_t reached = SameResults(g, turn, kind, reach);
    if (reached < 0) {
        state.SkipWithError("SmartInit on and off disagree");
        return;
    }
    size_t i = 0;
    const auto batch = [&](int smart, size_t k) {
        TCalc& c = *g.calc[turn][smart];
        const double t0 = ThreadSeconds();
        for (size_t j = 0; j < k; ++j) {
            Search(c, g, kind, reach, i + j);
            benchmark::DoNotOptimize(c.NodeCost(1));
        }
        return ThreadSeconds() - t0;
    };
    batch(1, 1);
    const double once = batch(1, 3) / 3;
    const size_t k = std::clamp<size_t>(static_cast<size_t>(2e-3 / std::max(once, 1e-9)), 1, 2000);
    TPairs& p = Pairs[name];
    bool onFirst = true;
    for (auto _ : state) {
        double on, off;
        if (onFirst) {
            on = batch(1, k);
            off = batch(0, k);
        } else {
            off = batch(0, k);
            on = batch(1, k);
        }
        i += k;
        onFirst = !onFirst;
        p.on.push_back(on / static_cast<double>(k));
        p.off.push_back(off / static_cast<double>(k));
        p.ratio.push_back(on / off);
        state.SetIterationTime(on + off);
    }
    state.counters["reached"] = reached;
    state.counters["on/off"] = Median(p.ratio);
}

std::string CaseName(int side, bool turn, const char* kind, size_t reach) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s/%s/n=%d/reach=%g%%", turn ? "Turn" : "Node", kind, side * side,
                  Reaches[reach] * 100);
    return buf;
}

void PrintSummary() {
    if (Pairs.empty()) return;
    std::printf("\nMedians over all pairs (CPU time of one search):\n");
    std::printf("%-36s %7s %12s %12s %8s %8s\n", "case", "pairs", "off (us)", "on (us)", "on/off", "off/on");
    for (int side : Sides)
        for (const char* kind : Kinds)
            for (int turn = 0; turn < 2; ++turn)
                for (size_t r = 0; r < std::size(Reaches); ++r) {
                    const auto it = Pairs.find(CaseName(side, turn != 0, kind, r));
                    if (it == Pairs.end() || it->second.ratio.empty()) continue;
                    const TPairs& p = it->second;
                    const double ratio = Median(p.ratio);
                    std::printf("%-36s %7zu %12.1f %12.1f %8.3f %8.2f\n", it->first.c_str(), p.ratio.size(),
                                1e6 * Median(p.off), 1e6 * Median(p.on), ratio, 1 / ratio);
                }
}

}  // namespace

int main(int argc, char** argv) {
    // KELVANE_BENCH_ITERATIONS=k: each side alone (".../on", ".../off"),
    // k iterations; else the pairs.
    const char* fixed = std::getenv("KELVANE_BENCH_ITERATIONS");
    for (int side : Sides)
        for (const char* kind : Kinds)
            for (int turn = 0; turn < 2; ++turn)
                for (size_t r = 0; r < std::size(Reaches); ++r) {
                    const std::string name = CaseName(side, turn != 0, kind, r);
                    if (!fixed) {
                        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                            RunPair(s, name, side, turn != 0, kind, r);
                        })->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.05);
                        continue;
                    }
                    for (int smart = 0; smart < 2; ++smart)
                        benchmark::RegisterBenchmark((name + (smart ? "/on" : "/off")).c_str(),
                                                     [=](benchmark::State& s) {
                                                         RunOne(s, side, turn != 0, kind, r, smart != 0);
                                                     })
                            ->Unit(benchmark::kMicrosecond)
                            ->Iterations(std::atoi(fixed));
                }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    benchmark::Shutdown();
    return 0;
}
