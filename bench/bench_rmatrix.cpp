// Route matrices side by side with the Boost Graph Library on the same graph
// (CSR form, float weights): RMatrix2 of 100 x 100 nodes and 1,000 routes
// between random locations (RouteDyn per pair) against astar_search per pair
// with the calculator's crow-fly estimate (bench_networks.h), stopped by its
// visitor when the target is settled. BGL has no routes between locations,
// so its peer for those is the route between the nodes the locations lie at.
//
// astar_search initialises every vertex per search; on the grid that is
// most of its time, so the same searches are also run through
// astar_search_no_init on maps reset only where the search went (BGL at its
// best), and on the grid the astar_search run takes the first 10 rows of
// the matrix (1,000 routes) only: compare the times per route ("route").
//
// Networks: a generated grid of 10^6 nodes (1000 x 1000, 100 m apart,
// two-way links 1 to 1.5 times their crow-fly length) with the nodes drawn
// from a block of 100 x 100 nodes in its middle (routes across the whole
// grid would make one matrix take minutes), and the Monaco roads (cost_s,
// one-ways; needs KELVANE_TEST_DATA) with nodes drawn from all nodes. After
// the matrix and the node pairs the costs are checked against BGL's (outside
// the timing): "differ" counts the pairs whose costs disagree; the location
// pairs count those with a route ("reached").
//
// Compare the times of one network in one run (the machine is shared):
//   build/bench/bench_rmatrix --benchmark_filter=Monaco
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_networks.h"
#include "foundation/tarnex_integerlist.h"
#include "isochrone/tarnex_rmatrix.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"

using namespace tarnex;

namespace {

constexpr int Side = 1000;
constexpr int Block = 100;  // the grid's nodes are drawn from Block x Block in its middle
constexpr int MatrixSide = 100;
constexpr int Pairs = 1000;

struct TBenchNetwork : tarnex_bench::TFolderNetwork {
    TIntegerList NL1, NL2;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::vector<std::pair<TLocation, TLocation>> locations;
    std::unique_ptr<tarnex_bench::TBGLAStar> bgl;
    float alpha = 0;
};

// A location on a link at node n, at a random percent.
TLocation LocationAt(const TNetwork& nw, int32_t n, std::mt19937& rng) {
    const int32_t k = std::abs(nw.FNodearray[1][static_cast<size_t>(n)]);
    return {k, static_cast<double>(rng() % 1000) / 1000.0};
}

void Configure(TRouteCalc& calc, const TNetwork& nw) {
    if (nw.CostSetCount() > 0) {
        calc.SetCost(0);
        calc.SetCheapest(false);
    }
    calc.SetUTurnAllowed(true);
}

// Draws the lists, pairs and locations with Node() and prepares BGL.
template <class NodeFn>
void Prepare(TBenchNetwork& b, std::mt19937& rng, NodeFn Node) {
    for (int i = 0; i < MatrixSide; ++i) b.NL1.Add(Node());
    for (int i = 0; i < MatrixSide; ++i) b.NL2.Add(Node());
    for (int i = 0; i < Pairs; ++i) {
        const int32_t a = Node(), z = Node();
        b.pairs.push_back({a, z});
        b.locations.push_back({LocationAt(b.nw, a, rng), LocationAt(b.nw, z, rng)});
    }
    b.bgl = tarnex_bench::MakeBGLAStar(b.nw, tarnex_bench::CriterionCosts(b.nw));
    TRouteCalc calc(b.nw, false);
    Configure(calc, b.nw);
    calc.Route(b.pairs[0].first, b.pairs[0].second);
    b.alpha = calc.CurrentAlpha();
}

TBenchNetwork& Grid() {
    return *tarnex_bench::Once([] {
        std::mt19937 rng(7);
        auto r = tarnex_bench::OpenRandomGrid<TBenchNetwork>("bench_rmatrix_grid", Side, 0.1f, 0.15f, rng);
        // Node by grid position, from the coordinates.
        std::vector<int32_t> at(static_cast<size_t>(Side) * Side);
        for (int32_t n = 1; n <= r->nw.NodeCount(); ++n)
            at[static_cast<size_t>(std::lround(r->nw.FY[size_t(n)] / 100) * Side + std::lround(r->nw.FX[size_t(n)] / 100))] = n;
        std::uniform_int_distribution<int> pos((Side - Block) / 2, (Side + Block) / 2 - 1);
        Prepare(*r, rng, [&] { return at[static_cast<size_t>(pos(rng)) * Side + static_cast<size_t>(pos(rng))]; });
        return r;
    });
}

TBenchNetwork* Monaco() {
    return tarnex_bench::Once([] {
        auto r = tarnex_bench::OpenMonaco<TBenchNetwork>("bench_rmatrix_monaco");
        if (!r) return r;
        std::mt19937 rng(5);
        const uint32_t n = static_cast<uint32_t>(r->nw.NodeCount());
        Prepare(*r, rng, [&] { return 1 + static_cast<int32_t>(rng() % n); });
        return r;
    });
}

// Pairs whose costs disagree beyond float rounding (-1 both for no route).
int CountDiffer(const std::vector<float>& ours, const std::vector<float>& theirs) {
    int d = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        if (std::abs(ours[i] - theirs[i]) > 1e-4f * std::max(1.0f, std::abs(theirs[i]))) ++d;
    return d;
}

// BGL's costs for the matrix, row by row, and for the node pairs.
std::vector<float> BGLMatrix(TBenchNetwork& b) {
    std::vector<float> r;
    for (int32_t i = 0; i < b.NL1.Count(); ++i)
        for (int32_t j = 0; j < b.NL2.Count(); ++j)
            r.push_back(tarnex_bench::BGLAStarNoInit(*b.bgl, tarnex_bench::TVertex(b.NL1[i]),
                                                     tarnex_bench::TVertex(b.NL2[j]), b.alpha));
    return r;
}

void PerRoute(benchmark::State& state, size_t routes) {
    state.counters["route"] = benchmark::Counter(static_cast<double>(routes * state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RunRMatrix2(benchmark::State& state, TBenchNetwork& b) {
    TRouteCalc calc(b.nw, false);
    Configure(calc, b.nw);
    calc.Route(b.pairs[0].first, b.pairs[0].second);  // sizes the labels, builds the search graph
    TMatrix m;
    for (auto _ : state) {
        m = RMatrix2(calc, b.NL1, b.NL2);
        benchmark::DoNotOptimize(m.data());
    }
    PerRoute(state, static_cast<size_t>(MatrixSide) * MatrixSide);
    std::vector<float> ours;
    for (const auto& row : m) ours.insert(ours.end(), row.begin(), row.end());
    state.counters["differ"] = CountDiffer(ours, BGLMatrix(b));
}

// BGL per pair of the matrix, the first Rows rows.
void RunBGLMatrix(benchmark::State& state, TBenchNetwork& b, bool noInit, int32_t Rows) {
    const auto search = noInit ? tarnex_bench::BGLAStarNoInit : tarnex_bench::BGLAStar;
    for (auto _ : state)
        for (int32_t i = 0; i < Rows; ++i)
            for (int32_t j = 0; j < b.NL2.Count(); ++j)
                benchmark::DoNotOptimize(
                    search(*b.bgl, tarnex_bench::TVertex(b.NL1[i]), tarnex_bench::TVertex(b.NL2[j]), b.alpha));
    PerRoute(state, static_cast<size_t>(Rows) * MatrixSide);
    state.counters["alpha"] = b.alpha;
}

void RunRouteDyn(benchmark::State& state, TBenchNetwork& b) {
    TRouteCalc calc(b.nw, false);
    Configure(calc, b.nw);
    calc.Route(b.pairs[0].first, b.pairs[0].second);
    std::vector<float> costs(b.locations.size());
    for (auto _ : state)
        for (size_t k = 0; k < b.locations.size(); ++k)
            costs[k] = calc.RouteDyn(b.locations[k].first, b.locations[k].second);
    benchmark::DoNotOptimize(costs.data());
    PerRoute(state, b.locations.size());
    // Location pairs with a route, to see the searches were real ones.
    int reached = 0;
    for (const float c : costs) reached += c >= 0;
    state.counters["reached"] = reached;
}

void RunBGLPairs(benchmark::State& state, TBenchNetwork& b, bool noInit, size_t count) {
    const auto search = noInit ? tarnex_bench::BGLAStarNoInit : tarnex_bench::BGLAStar;
    for (auto _ : state)
        for (size_t k = 0; k < count; ++k)
            benchmark::DoNotOptimize(search(*b.bgl, tarnex_bench::TVertex(b.pairs[k].first),
                                            tarnex_bench::TVertex(b.pairs[k].second), b.alpha));
    PerRoute(state, count);
}

// The node routes of the same pairs, ours against BGL's costs.
void RunRoutePairs(benchmark::State& state, TBenchNetwork& b) {
    TRouteCalc calc(b.nw, false);
    Configure(calc, b.nw);
    calc.Route(b.pairs[0].first, b.pairs[0].second);
    std::vector<float> costs(b.pairs.size());
    for (auto _ : state)
        for (size_t k = 0; k < b.pairs.size(); ++k) costs[k] = calc.Route(b.pairs[k].first, b.pairs[k].second);
    PerRoute(state, b.pairs.size());
    std::vector<float> theirs;
    for (const auto& [s, t] : b.pairs)
        theirs.push_back(
            tarnex_bench::BGLAStarNoInit(*b.bgl, tarnex_bench::TVertex(s), tarnex_bench::TVertex(t), b.alpha));
    state.counters["differ"] = CountDiffer(costs, theirs);
}

// Run on Monaco, or the benchmark skipped without the data.
template <typename F>
void OnMonaco(benchmark::State& s, F&& run) {
    if (TBenchNetwork* m = Monaco())
        run(*m);
    else
        s.SkipWithError("KELVANE_TEST_DATA with monaco/roads.shp is needed");
}

void Grid_RMatrix2_100x100(benchmark::State& s) { RunRMatrix2(s, Grid()); }
void Grid_BGL_AStar_100x100_first10rows(benchmark::State& s) { RunBGLMatrix(s, Grid(), false, 10); }
void Grid_BGL_AStarNoInit_100x100(benchmark::State& s) { RunBGLMatrix(s, Grid(), true, MatrixSide); }
void Grid_Route_1000(benchmark::State& s) { RunRoutePairs(s, Grid()); }
void Grid_RouteDyn_1000(benchmark::State& s) { RunRouteDyn(s, Grid()); }
void Grid_BGL_AStar_1000(benchmark::State& s) { RunBGLPairs(s, Grid(), false, Pairs); }
void Grid_BGL_AStarNoInit_1000(benchmark::State& s) { RunBGLPairs(s, Grid(), true, Pairs); }

void Monaco_RMatrix2_100x100(benchmark::State& s) {
    OnMonaco(s, [&](TBenchNetwork& m) { RunRMatrix2(s, m); });
}
void Monaco_BGL_AStar_100x100(benchmark::State& s) {
    OnMonaco(s, [&](TBenchNetwork& m) { RunBGLMatrix(s, m, false, MatrixSide); });
}
void Monaco_BGL_AStarNoInit_100x100(benchmark::State& s) {
    OnMonaco(s, [&](TBenchNetwork& m) { RunBGLMatrix(s, m, true, MatrixSide); });
}
void Monaco_Route_1000(benchmark::State& s) {
    OnMonaco(s, [&](TBenchNetwork& m) { RunRoutePairs(s, m); });
}
void Monaco_RouteDyn_1000(benchmark::State& s) {
    OnMonaco(s, [&](TBenchNetwork& m) { RunRouteDyn(s, m); });
}
void Monaco_BGL_AStar_1000(benchmark::State& s) {
    OnMonaco(s, [&](TBenchNetwork& m) { RunBGLPairs(s, m, false, Pairs); });
}
void Monaco_BGL_AStarNoInit_1000(benchmark::State& s) {
    OnMonaco(s, [&](TBenchNetwork& m) { RunBGLPairs(s, m, true, Pairs); });
}

}  // namespace

// Each run takes its searches a few times in the same order; "route" is the
// time per route, comparable across the runs of one network.
BENCHMARK(Grid_RMatrix2_100x100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Grid_BGL_AStar_100x100_first10rows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Grid_BGL_AStarNoInit_100x100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Grid_Route_1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Grid_RouteDyn_1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Grid_BGL_AStar_1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Grid_BGL_AStarNoInit_1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Monaco_RMatrix2_100x100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Monaco_BGL_AStar_100x100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Monaco_BGL_AStarNoInit_100x100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Monaco_Route_1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Monaco_RouteDyn_1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Monaco_BGL_AStar_1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Monaco_BGL_AStarNoInit_1000)->Unit(benchmark::kMillisecond)->Iterations(3);
