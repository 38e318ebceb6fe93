// Bounded searches with and without SmartInit (lazy label reset), side by
// side in one process: generated grids of 10^4, 10^5 and 10^6 nodes
// (random link lengths 0.05 .. 0.15 km), cost limits chosen so that a
// search reaches 0.1, 1, 10, 30 or 60 % of the nodes (from the sorted costs
// of an unbounded search from the same start), node and turn mode, and three
// kinds of repeated search:
//   Same   the same search from one start near the middle, again and again
//   Vary   16 starts in the middle half, in turn, each with its own limit
//   Loc    the search from a location (middle of a link at the start)
// Each benchmark times one kind with SmartInit on or off; a summary after
// the run prints median(on) / median(off) per case, in CPU time, which
// time slices lost to other processes do not inflate. Run with interleaved
// repetitions (the machine is shared):
//   build/bench/bench_smartinit --benchmark_repetitions=15
//       --benchmark_enable_random_interleaving=true [--benchmark_filter=n=1000000/]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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
constexpr double Reaches[] = {0.001, 0.01, 0.10, 0.30, 0.60};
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

void Run(benchmark::State& state, int side, bool turn, const char* kind, size_t reach, bool smart) {
    TBenchGrid& g = Grid(side);
    TCalc& c = *g.calc[turn][smart];
    // Both calculators must agree bit for bit before their times mean anything.
    TCalc& other = *g.calc[turn][!smart];
    Search(c, g, kind, reach, 0);
    Search(other, g, kind, reach, 0);
    TCostArray a, b;
    c.NodeCosts(a);
    other.NodeCosts(b);
    if (a.size() != b.size() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) != 0) {
        state.SkipWithError("SmartInit on and off disagree");
        return;
    }
    int32_t reached = 0;
    for (size_t n = 1; n < a.size(); ++n) reached += a[n] < InfiniteCost;
    size_t i = 0;
    for (auto _ : state) {
        Search(c, g, kind, reach, i++);
        benchmark::DoNotOptimize(c.NodeCost(1));
    }
    state.counters["reached"] = reached;
}

std::string CaseName(int side, bool turn, const char* kind, size_t reach) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s/%s/n=%d/reach=%g%%", turn ? "Turn" : "Node", kind, side * side,
                  Reaches[reach] * 100);
    return buf;
}

// The console output, and the median CPU time of each benchmark (or its
// single run without repetitions) for the summary.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!median && !(r.run_type == Run::RT_Iteration && r.repetitions <= 1)) continue;
            times_[r.run_name.function_name] = r.GetAdjustedCPUTime();
        }
    }
    void PrintSummary() const {
        std::printf("\n%-34s %12s %12s %9s %9s\n", "case", "off (us)", "on (us)", "on/off", "off/on");
        for (int side : Sides)
            for (const char* kind : Kinds)
                for (int turn = 0; turn < 2; ++turn)
                    for (size_t r = 0; r < std::size(Reaches); ++r) {
                        const std::string c = CaseName(side, turn != 0, kind, r);
                        const auto on = times_.find(c + "/on"), off = times_.find(c + "/off");
                        if (on == times_.end() || off == times_.end()) continue;
                        std::printf("%-34s %12.1f %12.1f %9.3f %9.2f\n", c.c_str(), off->second, on->second,
                                    on->second / off->second, off->second / on->second);
                    }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    for (int side : Sides)
        for (const char* kind : Kinds)
            for (int turn = 0; turn < 2; ++turn)
                for (size_t r = 0; r < std::size(Reaches); ++r)
                    for (int smart = 0; smart < 2; ++smart) {
                        const std::string name = CaseName(side, turn != 0, kind, r) + (smart ? "/on" : "/off");
                        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
                            Run(s, side, turn != 0, kind, r, smart != 0);
                        })->Unit(benchmark::kMicrosecond)->MinTime(0.05);
                    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
