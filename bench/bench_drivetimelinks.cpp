// IsoLinkDriveTime with 1, 10 and 100 starts and 3 steps, written as a
// shapefile, side by side with a baseline built here: the same searches
// with the Boost Graph Library (dijkstra_shortest_paths_no_color_map on a
// CSR graph, stopped by its visitor past the last step, best start per node
// folded in a loop), then every reached link written whole through the same
// SHP writer. On a generated grid of about 10^6 links (708 x 708 nodes,
// two-way links of random length, distance criterion) and on the Monaco
// roads (cost_s, one-ways; needs KELVANE_TEST_DATA). The _SmartInit runs
// let the calculator reset only the labels its last search touched.
//
// Compare the pairs of one run (the machine is shared):
//   build/bench/bench_drivetimelinks --benchmark_filter=Grid
#include <benchmark/benchmark.h>

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths_no_color_map.hpp>

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/tarnex_format.h"
#include "gis/tarnex_giswriter.h"
#include "isochrone/tarnex_drivetimelinks.h"
#include "bench_networks.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "support/network_folder.h"

using namespace tarnex;

namespace {

using tarnex_bench::TBGLGraph;
using tarnex_bench::TEdgeW;

// Holds the input both sides share, so that they search from the same starts with the same costs
// and steps. The steps must ascend: the baseline takes the last as its bound and finds bands by
// binary search.
struct TBenchNetwork : tarnex_bench::TFolderNetwork {
    std::vector<int32_t> starts;
    std::vector<float> steps;
    bool byCost = false;
    std::vector<float> cost;  // per link, the criterion's cost
    std::unique_ptr<TBGLGraph> bgl;
};

// Needs the folder written and byCost set, with cost filled when byCost is true. The network is
// opened first because the lengths, the node count and the graph are all taken from it.
void Finish(TBenchNetwork& b) {
    b.nw.SetDirectory(b.dir);
    b.nw.Open(true, false, true, 0);
    if (b.byCost) {
        // The same costs go into the network for the calculator and, below, into the graph for the
        // baseline.
        tarnex_bench::SetCostSet(b.nw, b.cost);
    } else {
        b.cost = b.nw.FLength;
    }
    // The fixed seed repeats the same 100 starts, numbered 1 to NodeCount; a node may be drawn
    // twice.
    std::mt19937 rng(1);
    for (int i = 0; i < 100; ++i)
        b.starts.push_back(1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(b.nw.NodeCount())));
    b.bgl = std::make_unique<TBGLGraph>(tarnex_bench::MakeBGLGraph(b.nw, b.cost));
}

constexpr int Side = 708;  // 2 * 708 * 707 = 1,001,112 links

TBenchNetwork& Grid() {
    static const std::unique_ptr<TBenchNetwork> b = [] {
        auto r = std::make_unique<TBenchNetwork>();
        r->dir = tarnex_bench::TempDir("bench_drivetime_grid");
        std::mt19937 rng(7);
        // With link lengths from 0.05 to 0.15, a path of length 3 has roughly 20 to 60 links.
        tarnex_test::WriteNetworkFolder(r->dir, tarnex_bench::RandomGridNetwork(Side, 0.05f, 0.15f, rng));
        r->steps = {1, 2, 3};  // km: about 1 % of the grid around each start
        Finish(*r);
        return r;
    }();
    return *b;
}

// Monaco's roads read with GDAL: shapes, one-ways and cost_s.
TBenchNetwork* Monaco() {
    return tarnex_bench::Once([]() -> std::unique_ptr<TBenchNetwork> {
        tarnex_test::TTestNetwork net;
        auto r = std::make_unique<TBenchNetwork>();
        // A null result is passed on, and the Monaco cases then report themselves as skipped.
        if (!tarnex_bench::ReadMonacoRoads(net, r->cost)) return nullptr;
        r->dir = tarnex_bench::TempDir("bench_drivetime_monaco");
        tarnex_test::WriteNetworkFolder(r->dir, net);
        // Must be set before Finish, which would otherwise replace the costs just read with the
        // link lengths.
        r->byCost = true;
        r->steps = {100, 200, 300};
        Finish(*r);
        return r;
    });
}

// The calculator, starts and steps are prepared before the loop, so the time covers the searches
// and the writing. The calculator is reused between iterations.
void Library(benchmark::State& state, TBenchNetwork& b, bool smartInit) {
    TCalc calc(b.nw, false);
    calc.SetSmartInit(smartInit);
    if (b.byCost) {
        calc.SetCost(0);
        calc.SetCheapest(false);
    }
    TIntegerList NL;
    // Takes the first starts of the shared list, as Baseline does, so the 10-start case is
    // contained in the 100-start case.
    for (int i = 0; i < state.range(0); ++i) NL.Add(b.starts[static_cast<size_t>(i)]);
    TStepList steps;
    for (const float s : b.steps) steps.Add(s);
    const std::string file = b.dir + "drivetime";
    for (auto _ : state) IsoLinkDriveTime(calc, file, gfSHP, NL, {}, steps, nullptr);
}

// Thrown to leave a Boost search early, since the algorithm has no other way to be stopped from a
// visitor.
struct TBoundReached {};
// Vertices are examined in order of rising distance, so the first one past the bound shows that
// all those within it are final. The distances are reached through a pointer because Boost copies
// the visitor.
struct TBoundVisitor : boost::default_dijkstra_visitor {
    const std::vector<float>* dist;
    float bound;
    void examine_vertex(uint32_t u, const TBGLGraph&) const {
        if ((*dist)[u] > bound) throw TBoundReached{};
    }
};

void Baseline(benchmark::State& state, TBenchNetwork& b) {
    // Nodes count from 1, so the arrays have one spare slot at index 0.
    const size_t n = static_cast<size_t>(b.nw.NodeCount()) + 1;
    std::vector<float> dist(n), best(n);
    std::vector<uint32_t> pred(n);
    std::vector<uint16_t> facility(n);
    const float M = b.steps.back();
    const std::string file = b.dir + "baseline";
    TFloatPointArrayEx section;
    for (auto _ : state) {
        std::fill(best.begin(), best.end(), InfiniteCost);
        // 65535 marks a node that no start has reached; real start indexes stay below 100.
        std::fill(facility.begin(), facility.end(), uint16_t(65535));
        for (int i = 0; i < state.range(0); ++i) {
            TBoundVisitor vis;
            vis.dist = &dist;
            vis.bound = M;
            try {
                // This overload resets the distances to infinity itself, so nothing is left over
                // from the previous start when a search is cut short.
                boost::dijkstra_shortest_paths_no_color_map(
                    *b.bgl, static_cast<uint32_t>(b.starts[static_cast<size_t>(i)]),
                    boost::predecessor_map(pred.data()).distance_map(dist.data()).weight_map(boost::get(&TEdgeW::w, *b.bgl)).visitor(vis));
            } catch (const TBoundReached&) {
            }
            // Tentative labels past the bound are ignored. The strict comparison keeps the earlier
            // start on a tie: at 1.2 from both start 3 and start 7, the node stays with 3.
            for (size_t v = 1; v < n; ++v)
                if (dist[v] <= M && dist[v] < best[v]) best[v] = dist[v], facility[v] = static_cast<uint16_t>(i);
        }
        auto w = b.nw.GISoutputInit(file, gfSHP);
        w->StartHeader(5, otPline);
        w->AddField("Center", gfInteger, 0, 0);
        w->AddField("Link", gfInteger, 0, 0);
        w->AddField("Step", gfSmallInt, 0, 0);
        w->AddField("Cost1", gfFloat, 0, 0);
        w->AddField("Cost2", gfFloat, 0, 0);
        for (int32_t l = 1; l <= b.nw.LinkCount(); ++l) {
            const size_t k = static_cast<size_t>(l);
            if (b.nw.FLength[k] == 0) continue;
            const uint8_t code = b.nw.OneWayGet_raw(l);
            const size_t f = static_cast<size_t>(b.nw.Fromnode[k]), t = static_cast<size_t>(b.nw.tonode[k]);
            // A link can be entered from an end that was reached and whose direction is open: code
            // 0 opens both, 1 only from the from-node, 2 only from the to-node. Any other code
            // closes the link.
            const bool ft = facility[f] != 65535 && (code == 0 || code == 1);
            const bool tf = facility[t] != 65535 && (code == 0 || code == 2);
            if (!ft && !tf) continue;
            // With both ends usable the cheaper one is taken, and the from-node on a tie: 1.4 at f
            // and 1.1 at t picks t.
            const size_t s = ft && (!tf || best[f] <= best[t]) ? f : t;
            // Cost on entering and on leaving the link, the latter capped at the last step. With
            // steps 1, 2, 3, an entry at 2.95 and a link of 0.1 give 3 instead of 3.05.
            const float c1 = best[s], c2 = std::min(M, c1 + b.cost[k]);
            // The first step not below c2: 2.0 gives index 1, written as step 2, and 2.1 gives
            // index 2, written as step 3. The cap on c2 keeps the index inside the list.
            const int band = static_cast<int>(std::lower_bound(b.steps.begin(), b.steps.end(), c2) - b.steps.begin());
            b.nw.GetGISSection_raw(l, section);
            // Values follow the order of the five fields above. The numbers are formatted
            // independently of locale, as a decimal comma would read as a separator.
            w->AddObject(1, false,
                         std::to_string(facility[s]) + "," + std::to_string(l) + "," + std::to_string(band + 1) + "," +
                             FloatToStrInvariant(c1) + "," + FloatToStrInvariant(c2));
            w->AddSection(1, section);
        }
        w->Close();
    }
}

void Grid_Library(benchmark::State& s) { Library(s, Grid(), false); }
void Grid_Library_SmartInit(benchmark::State& s) { Library(s, Grid(), true); }
void Grid_Baseline(benchmark::State& s) { Baseline(s, Grid()); }
void Monaco_Library(benchmark::State& s) {
    if (TBenchNetwork* m = Monaco())
        Library(s, *m, false);
    else
        s.SkipWithError("KELVANE_TEST_DATA not set");
}
void Monaco_Library_SmartInit(benchmark::State& s) {
    if (TBenchNetwork* m = Monaco())
        Library(s, *m, true);
    else
        s.SkipWithError("KELVANE_TEST_DATA not set");
}
void Monaco_Baseline(benchmark::State& s) {
    if (TBenchNetwork* m = Monaco())
        Baseline(s, *m);
    else
        s.SkipWithError("KELVANE_TEST_DATA not set");
}

}  // namespace

// The argument is the number of starts and must not exceed the 100 that Finish draws.
BENCHMARK(Grid_Library)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Grid_Library_SmartInit)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Grid_Baseline)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Monaco_Library)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Monaco_Library_SmartInit)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Monaco_Baseline)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
