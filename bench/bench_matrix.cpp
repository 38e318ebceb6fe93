// Distance matrices side by side with the Boost Graph Library: one
// dijkstra_shortest_paths_no_color_map per origin on the same graph in CSR
// form (float weights), stopped by its visitor once every destination is
// settled, against Matrix2 with Threads 1 and 8. Sizes 100 x 100,
// 1,000 x 1,000 and 5,000 x 100 on a generated grid of 10^6 nodes
// (1000 x 1000, two-way links of random length) and on the Monaco roads
// (cost_s, one-ways; needs KELVANE_TEST_DATA). Origins and destinations are
// random nodes (fixed seed).
//
// Matrix2 returns a new matrix on each call, which the BGL loops do not make
// (they fill one made before the timing): Result_* times making that matrix
// alone, to be set against the difference.
//
// And the point matrix's own cost beyond its searches: MatrixPOut of
// 1,000 x 1,000 Monaco points to CSV, the same searches alone, and the same
// records written straight through the CSV writer.
//
//   build/bench/bench_matrix --benchmark_filter=Grid_100
#include <benchmark/benchmark.h>

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths_no_color_map.hpp>

#include <gdal.h>
#include <ogr_api.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_giswriter.h"
#include "isochrone/tarnex_matrix.h"
#include "bench_networks.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "support/network_folder.h"

using namespace tarnex;

namespace {

using TBenchNetwork = tarnex_bench::TFolderNetwork;

// The generator has a fixed seed, so each run of the program searches the same grid.
TBenchNetwork& Grid() {
    return *tarnex_bench::Once([] {
        std::mt19937 rng(7);
        return tarnex_bench::OpenRandomGrid<TBenchNetwork>("bench_matrix_grid", 1000, 0.05f, 0.15f, rng);
    });
}

// Gives nullptr when the data cannot be opened, so the benchmarks below reach it through MonacoOr.
TBenchNetwork* Monaco() {
    return tarnex_bench::Once([] { return tarnex_bench::OpenMonaco<TBenchNetwork>("bench_matrix_monaco"); });
}

// Node numbers start at 1: the remainder lies in 0 to NodeCount - 1 and 1 is added, so with
// 1,000,000 nodes a remainder of 999,999 gives the last node. A node can be drawn more than once,
// and RunBGL allows for that. The network must have at least one node.
TIntegerList RandomNodes(const TNetwork& nw, int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    TIntegerList NL;
    while (NL.Count() < n) NL.Add(1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nw.NodeCount())));
    return NL;
}

// ---- BGL --------------------------------------------------------------------------------

using tarnex_bench::TBGLGraph;
using tarnex_bench::TEdgeW;

TBGLGraph MakeBGL(const TNetwork& nw) { return tarnex_bench::MakeBGLGraph(nw, tarnex_bench::CriterionCosts(nw)); }

// Thrown to leave a BGL search early, as the library has no return value for that. It carries
// nothing, because the results already stand in the caller's distance array.
struct TAllSettled {};
// Stops the search once every destination is settled.
struct TDestinationVisitor : boost::default_dijkstra_visitor {
    // Both members are pointers because BGL takes visitors by value: the copy it works with must
    // still change the caller's marks and counter.
    std::vector<uint8_t>* wanted;
    int32_t* remaining;
    // A vertex is finished after its outgoing links have been relaxed, when its distance is final.
    // Destinations 5, 9 and 5 count as two: finishing 5 leaves 1, finishing 9 leaves 0 and ends
    // the search. If a destination cannot be reached, the counter stays above 0 and the search
    // runs until the reachable vertices are used up.
    void finish_vertex(uint32_t u, const TBGLGraph&) const {
        if ((*wanted)[u]) {
            (*wanted)[u] = 0;
            if (--*remaining == 0) throw TAllSettled{};
        }
    }
};

// Runs one search per origin and copies the distances at the destinations into a row of M. The
// graph and the arrays are made before the timed loop. BGL resets the distance and predecessor of
// every vertex at the start of each search, so even a search that stops early pays for the whole
// graph.
void RunBGL(benchmark::State& state, TBenchNetwork& b, int32_t n1, int32_t n2) {
    const TBGLGraph g = MakeBGL(b.nw);
    // The same seeds as in RunMatrix, so that both sides solve the same pairs.
    const TIntegerList NL1 = RandomNodes(b.nw, n1, 1), NL2 = RandomNodes(b.nw, n2, 2);
    // Nodes count from 1 and serve directly as vertex numbers, so index 0 is left over and the
    // arrays need one more entry.
    const size_t nv = static_cast<size_t>(b.nw.NodeCount()) + 1;
    std::vector<float> dist(nv);
    std::vector<uint32_t> pred(nv);
    std::vector<uint8_t> wanted(nv);
    TMatrix M(static_cast<size_t>(n1), TCostArray(static_cast<size_t>(n2)));
    for (auto _ : state) {
        for (int32_t i = 0; i < n1; ++i) {
            // Marks can be left from the previous origin when a destination was out of reach.
            // Without clearing them, the loop below would pass over those nodes and remaining
            // would come out too low.
            std::fill(wanted.begin(), wanted.end(), 0);
            int32_t remaining = 0;
            for (int32_t j = 0; j < n2; ++j)
                if (!wanted[static_cast<size_t>(NL2[j])]) {
                    wanted[static_cast<size_t>(NL2[j])] = 1;
                    // Counts distinct nodes only. Counting a repeated destination twice would keep
                    // remaining from reaching 0, and no search would stop early.
                    ++remaining;
                }
            TDestinationVisitor vis;
            vis.wanted = &wanted;
            vis.remaining = &remaining;
            try {
                boost::dijkstra_shortest_paths_no_color_map(
                    g, static_cast<uint32_t>(NL1[i]),
                    boost::predecessor_map(pred.data()).distance_map(dist.data()).weight_map(boost::get(&TEdgeW::w, g)).visitor(vis));
            } catch (const TAllSettled&) {
            }
            // Reads by destination number, so a repeated destination gets its value in each of its
            // columns. An unreachable one holds BGL's infinite distance, the largest float.
            for (int32_t j = 0; j < n2; ++j) M[static_cast<size_t>(i)][static_cast<size_t>(j)] = dist[static_cast<size_t>(NL2[j])];
        }
        benchmark::DoNotOptimize(M[0][0]);
    }
}

// Times Matrix2 on the pairs that RunBGL solves. The calculator is set up completely before the
// loop, so only the searches and the returned matrix are measured.
void RunMatrix(benchmark::State& state, TBenchNetwork& b, int32_t n1, int32_t n2, int32_t threads,
               bool smartInit = false) {
    const TIntegerList NL1 = RandomNodes(b.nw, n1, 1), NL2 = RandomNodes(b.nw, n2, 2);
    TCalc calc(b.nw, false);
    // With cost sets present, set 0 is the criterion (cost_s on Monaco); otherwise the calculator
    // keeps its default.
    if (b.nw.CostSetCount() > 0) {
        calc.SetCost(0);
        calc.SetCheapest(false);
    }
    calc.SetThreads(threads);
    // Lazy reset: a search that stops early touches only what it reached.
    calc.SetSmartInit(smartInit);
    calc.IsoCost(NL1[0]);  // builds the search graph once
    for (auto _ : state) {
        // M is also freed at the end of each pass, inside the time, as in RunResult.
        const TMatrix M = Matrix2(calc, NL1, NL2);
        benchmark::DoNotOptimize(M[0][0]);
    }
    state.counters["threads"] = threads;
}

// Runs f on Monaco, or reports the benchmark as an error and returns before any timed loop, so a
// run without the data still completes the grid benchmarks.
void MonacoOr(benchmark::State& s, const std::function<void(TBenchNetwork&)>& f) {
    TBenchNetwork* m = Monaco();
    if (!m) {
        s.SkipWithError("KELVANE_TEST_DATA with monaco/roads.shp is needed");
        return;
    }
    f(*m);
}

// Defines eight functions for one size, with NAME pasted into their names: MATRIX_SET(100x100,
// 100, 100) makes Grid_100x100_BGL, which calls RunBGL(s, Grid(), 100, 100), and so on. It only
// defines them; each has to be registered by hand in the list at the end, so a new size needs its
// own lines there.
#define MATRIX_SET(NAME, N1, N2)                                                                                  \
    void Grid_##NAME##_BGL(benchmark::State& s) { RunBGL(s, Grid(), N1, N2); }                                    \
    void Grid_##NAME##_Matrix2_T1(benchmark::State& s) { RunMatrix(s, Grid(), N1, N2, 1); }                       \
    void Grid_##NAME##_Matrix2_T8(benchmark::State& s) { RunMatrix(s, Grid(), N1, N2, 8); }                       \
    void Grid_##NAME##_Matrix2_T1_SmartInit(benchmark::State& s) { RunMatrix(s, Grid(), N1, N2, 1, true); }       \
    void Monaco_##NAME##_Matrix2_T1_SmartInit(benchmark::State& s) {                                              \
        MonacoOr(s, [&](TBenchNetwork& m) { RunMatrix(s, m, N1, N2, 1, true); });                                 \
    }                                                                                                             \
    void Monaco_##NAME##_BGL(benchmark::State& s) {                                                               \
        MonacoOr(s, [&](TBenchNetwork& m) { RunBGL(s, m, N1, N2); });                                             \
    }                                                                                                             \
    void Monaco_##NAME##_Matrix2_T1(benchmark::State& s) {                                                        \
        MonacoOr(s, [&](TBenchNetwork& m) { RunMatrix(s, m, N1, N2, 1); });                                       \
    }                                                                                                             \
    void Monaco_##NAME##_Matrix2_T8(benchmark::State& s) {                                                        \
        MonacoOr(s, [&](TBenchNetwork& m) { RunMatrix(s, m, N1, N2, 8); });                                       \
    }

MATRIX_SET(100x100, 100, 100)
MATRIX_SET(1000x1000, 1000, 1000)
MATRIX_SET(5000x100, 5000, 100)

void RunResult(benchmark::State& state, int32_t n1, int32_t n2) {
    // Both making and freeing the matrix are timed, the share of a Matrix2 pass that the BGL loop
    // does not have.
    for (auto _ : state) {
        const TMatrix M(static_cast<size_t>(n1), TCostArray(static_cast<size_t>(n2), 0.0f));
        benchmark::DoNotOptimize(M[0][0]);
    }
}

void Result_100x100(benchmark::State& s) { RunResult(s, 100, 100); }
void Result_1000x1000(benchmark::State& s) { RunResult(s, 1000, 1000); }

// ---- the point matrix's own overhead ------------------------------------------------------

TLocationList MonacoPoints(const TNetwork& nw, int32_t n, uint32_t seed) {
    // Each point takes three draws in a fixed order (link, position along it, sideways offset), so
    // a seed gives the same points every time. Changing the order or adding a draw changes all
    // points after it.
    std::mt19937 rng(seed);
    TLocationList LL;
    while (LL.Count() < n) {
        const int32_t link = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nw.LinkCount()));
        // A link of length 0 is passed over and another is drawn; the count grows only when a
        // point is added, so the list still ends with n points.
        if (nw.FLength[static_cast<size_t>(link)] == 0) continue;
        TFloatPoint p = nw.Location2Coordinate({link, (rng() % 1000) / 1000.0}, 0);
        // The cast comes first because the remainder is unsigned and would wrap below 0. A
        // remainder of 50 gives -50, a shift of -0.00005 degrees; the range is -100 to 99 steps.
        p.x += (static_cast<int>(rng() % 200) - 100) * 1e-6;  // up to about 10 m off the road
        LL.Add3(p);
    }
    return LL;
}

// byCost: cost_s as the criterion, so the distance of each pair needs its
// route rebuilt; else shortest, so distance is the search's own cost.
TCalc& PointCalc(TNetwork& nw, bool byCost) {
    // One calculator per criterion, made on first use and kept, so that its set-up is paid once.
    // nw counts only on that first call, so all callers must pass the same network, as they do
    // with Monaco's.
    static std::unique_ptr<TCalc> calc[2];
    std::unique_ptr<TCalc>& c = calc[byCost ? 1 : 0];
    if (!c) {
        c = std::make_unique<TCalc>(nw, false);
        if (byCost) {
            c->SetCost(0);
            c->SetCheapest(false);
        } else {
            c->SetShortest(false);
        }
        c->SetDecimalsDist(3);
        c->SetDecimalsTime(2);
    }
    return *c;
}

void RunPOut(benchmark::State& s, bool byCost) {
    MonacoOr(s, [&](TBenchNetwork& m) {
        TCalc& calc = PointCalc(m.nw, byCost);
        const std::string out = m.dir + "pout";
        for (auto _ : s) {
            // The lists are made anew in each pass, so each starts from bare coordinates and has
            // to snap them again. RunSearchesOnly does the same inside its time, which keeps the
            // two comparable.
            TLocationList P1 = MonacoPoints(m.nw, 1000, 3), P2 = MonacoPoints(m.nw, 1000, 4);
            MatrixPOut(calc, out, gfCSV, P1, P2, nullptr, nullptr, true, false, byCost, false, false, false, false, 15,
                       false);
        }
    });
}

// The same snapping and searches, with the cost of every pair read and
// nothing written.
void RunSearchesOnly(benchmark::State& s, bool byCost) {
    MonacoOr(s, [&](TBenchNetwork& m) {
        TCalc& calc = PointCalc(m.nw, byCost);
        for (auto _ : s) {
            TLocationList P1 = MonacoPoints(m.nw, 1000, 3), P2 = MonacoPoints(m.nw, 1000, 4);
            TDoubleArray d1, d2;
            // The order matters: the calculator is prepared first, then the points are snapped,
            // and only then do their loc fields serve as starts and targets.
            calc.PrepareSearch(true);
            SnapPointLists(calc, P1, P2, false, false, 15, d1, d2);
            float sum = 0;
            for (int32_t i = 0; i < P1.Count(); ++i) {
                // One search covers all of P2. CostToLocation reads the result of the latest
                // search, so the costs are read before the next origin starts.
                calc.SearchFromLocation(P1[i].loc, 0, smAllListed, &P2, apIgnore, 0);
                for (int32_t j = 0; j < P2.Count(); ++j) sum += calc.CostToLocation(P2[j].loc);
            }
            // The sum has no meaning of its own; using it keeps the compiler from dropping the
            // reads.
            benchmark::DoNotOptimize(sum);
        }
    });
}

// The time of a CSV run less that of its SearchesOnly partner is the cost of the output. In the
// CostWithRoutes pair that difference also holds the rebuilding of the routes, which the searches
// alone leave out.
void Monaco_POut_1000x1000_Shortest_CSV(benchmark::State& s) { RunPOut(s, false); }
void Monaco_POut_1000x1000_Shortest_SearchesOnly(benchmark::State& s) { RunSearchesOnly(s, false); }
void Monaco_POut_1000x1000_CostWithRoutes_CSV(benchmark::State& s) { RunPOut(s, true); }
void Monaco_POut_1000x1000_CostWithRoutes_SearchesOnly(benchmark::State& s) { RunSearchesOnly(s, true); }

// 10^6 records of the same shape written straight through the CSV writer.
void Monaco_CSV_1000x1000_Direct(benchmark::State& s) {
    // Monaco serves only to supply the writer and a folder; no search runs here.
    MonacoOr(s, [&](TBenchNetwork& m) {
        const std::string out = m.dir + "direct";
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0, 3000);
        // The values are drawn before the timing, so that the random generator does not count.
        std::vector<float> v(4096);
        for (float& x : v) x = u(rng);
        for (auto _ : s) {
            std::unique_ptr<TGISWriter> w = m.nw.GISoutputInit(out, gfCSV);
            // The 4 matches the four fields added below, and each record gives its values in their
            // order.
            w->StartHeader(4, otNone);
            w->AddField("ID_from", gfInteger, 0, 0);
            w->AddField("ID_to", gfInteger, 0, 0);
            w->AddField("Distance", gfFloat, 0, 0);
            w->AddField("Cost", gfFloat, 0, 0);
            for (int32_t i = 0; i < 1000; ++i)
                for (int32_t j = 0; j < 1000; ++j) {
                    // The mask works as a remainder because 4096 is a power of two: record 4,100
                    // takes value 4.
                    const float c = v[static_cast<size_t>((i * 1000 + j) & 4095)];
                    // A value of 1234.5 is written as distance 12.345 and cost 1234.5.
                    w->AddObject(0, false, std::to_string(i) + ',' + std::to_string(j) + ',' + FloatToStrDecimals(c / 100, 3) +
                                               ',' + FloatToStrInvariant(c));
                }
            w->Close();
        }
    });
}

}  // namespace

// Wall-clock time is used throughout this list because the work of the T8 runs on other threads
// would not show in the CPU time of the calling thread.
BENCHMARK(Grid_100x100_BGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Grid_100x100_Matrix2_T1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Grid_100x100_Matrix2_T8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Grid_100x100_Matrix2_T1_SmartInit)->Unit(benchmark::kMillisecond)->UseRealTime();
// One pass is already 1,000 searches on a million nodes, so it is run once instead of letting the
// library choose the count.
BENCHMARK(Grid_1000x1000_BGL)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Grid_1000x1000_Matrix2_T1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Grid_1000x1000_Matrix2_T8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Grid_1000x1000_Matrix2_T1_SmartInit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Grid_5000x100_BGL)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Grid_5000x100_Matrix2_T1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Grid_5000x100_Matrix2_T8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Grid_5000x100_Matrix2_T1_SmartInit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Monaco_100x100_BGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_100x100_Matrix2_T1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_100x100_Matrix2_T8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_100x100_Matrix2_T1_SmartInit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_1000x1000_BGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_1000x1000_Matrix2_T1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_1000x1000_Matrix2_T8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_1000x1000_Matrix2_T1_SmartInit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_5000x100_BGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_5000x100_Matrix2_T1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_5000x100_Matrix2_T8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_5000x100_Matrix2_T1_SmartInit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Result_100x100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Result_1000x1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_POut_1000x1000_Shortest_CSV)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_POut_1000x1000_Shortest_SearchesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_POut_1000x1000_CostWithRoutes_CSV)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_POut_1000x1000_CostWithRoutes_SearchesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Monaco_CSV_1000x1000_Direct)->Unit(benchmark::kMillisecond)->UseRealTime();
