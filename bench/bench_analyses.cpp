// Network analyses side by side with the Boost Graph Library on the same
// graph: sub-networks (TCalc::SubNet, node mode) against
// connected_components, bridges (TRouteCalc::Bridges) against
// biconnected_components (the articulation and bridge structure), and the
// overpass search (TSpatialSearch::FindOverpasses) on its own. Networks: the
// generated grid of bench_grid_network.h (708 x 708 nodes, 1,001,112 links,
// one shape point each, spatial index built) and the Monaco roads (needs
// KELVANE_TEST_DATA).
//
// Compare the times of one family in one run (the machine is shared):
//   build/bench/bench_analyses --benchmark_filter=Grid
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/biconnected_components.hpp>
#include <boost/graph/connected_components.hpp>

#include <gdal.h>
#include <ogr_api.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_grid_network.h"
#include "bench_networks.h"
#include "network/tarnex_network.h"
#include "network/tarnex_quadtree.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_routecalc.h"
#include "search/tarnex_spatialsearch.h"
#include "support/network_folder.h"

using namespace tarnex;

namespace {

// BGL's graph: vertex n - 1 is node n; every link of non-zero length is an
// edge with its own index (biconnected_components labels edges).
using TBglGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                        boost::property<boost::edge_index_t, std::size_t>>;

struct TBenchNetwork {
    ~TBenchNetwork() { nw.Close(); }
    tarnex_bench::TBenchFolder folder;
    TNetwork nw;
    std::unique_ptr<TBglGraph> g;
};

void OpenWithBgl(TBenchNetwork& b) {
    b.nw.SetDirectory(b.folder.dir);
    b.nw.Open(true, true, true, 0);
    b.g = std::make_unique<TBglGraph>(static_cast<size_t>(b.nw.NodeCount()));
    std::size_t e = 0;
    for (int32_t k = 1; k <= b.nw.LinkCount(); ++k)
        if (b.nw.FLength[static_cast<size_t>(k)] != 0)
            boost::add_edge(static_cast<size_t>(b.nw.Fromnode[static_cast<size_t>(k)] - 1),
                            static_cast<size_t>(b.nw.tonode[static_cast<size_t>(k)] - 1), e++, *b.g);
}

constexpr int Side = 708;  // 2 x 708 x 707 = 1,001,112 links

TBenchNetwork& Grid() {
    static const std::unique_ptr<TBenchNetwork> b = [] {
        auto b = std::make_unique<TBenchNetwork>();
        tarnex_bench::MakeBenchFolder(b->folder, "bench_analyses_grid_");
        const tarnex_bench::TGridNetwork grid = tarnex_bench::MakeGridNetwork(Side);
        TWordArray words(static_cast<size_t>(grid.graph.LinkCount) + 1, 0);
        tarnex_bench::WriteGridNetworkFolder(b->folder.dir, Side, grid, words);
        TQuadTreeSetup q;
        q.SetDirectory(b->folder.dir);
        q.Build(0, nullptr);
        OpenWithBgl(*b);
        return b;
    }();
    return *b;
}

// Monaco's roads read with GDAL, written with the tests' folder writer.
TBenchNetwork* Monaco() {
    return tarnex_bench::Once([]() -> std::unique_ptr<TBenchNetwork> {
        tarnex_test::TTestNetwork net;
        std::vector<float> cost;
        if (!tarnex_bench::ReadMonacoRoads(net, cost, false)) return nullptr;
        auto b = std::make_unique<TBenchNetwork>();
        tarnex_bench::MakeBenchFolder(b->folder, "bench_analyses_monaco_");
        tarnex_test::WriteNetworkFolder(b->folder.dir, net);
        OpenWithBgl(*b);
        return b;
    });
}

void RunSubNet(benchmark::State& s, TBenchNetwork& b) {
    TCalc calc(b.nw, false);
    TIntegerArray IA;
    for (auto _ : s) benchmark::DoNotOptimize(calc.SubNet(IA));
    s.counters["links"] = b.nw.LinkCount();
}

void RunBglComponents(benchmark::State& s, TBenchNetwork& b) {
    std::vector<int> comp(boost::num_vertices(*b.g));
    for (auto _ : s) benchmark::DoNotOptimize(boost::connected_components(*b.g, comp.data()));
}

void RunBglBiconnected(benchmark::State& s, TBenchNetwork& b) {
    std::vector<std::size_t> comp(boost::num_edges(*b.g));
    const auto map = boost::make_iterator_property_map(comp.begin(), boost::get(boost::edge_index, *b.g));
    std::vector<std::size_t> articulation;
    for (auto _ : s) {
        articulation.clear();
        benchmark::DoNotOptimize(boost::biconnected_components(*b.g, map, std::back_inserter(articulation)).first);
    }
}

void RunOverpasses(benchmark::State& s, TBenchNetwork& b) {
    TSpatialSearch ss(b.nw);
    for (auto _ : s) {
        TLocationList LL;
        ss.FindOverpasses(LL);
        benchmark::DoNotOptimize(LL.Count());
        s.counters["items"] = LL.Count();
    }
}

// Bridges: one route search per two-way candidate, every link of a cycle it
// finds resolved with it. Each search sets up in what it visits, so the
// 10^6-link grid (every link a two-way candidate) is measured too.
void RunBridges(benchmark::State& s, TBenchNetwork& b) {
    TRouteCalc calc(b.nw, false);
    TIntegerArray IA;
    for (auto _ : s) s.counters["bridges"] = calc.Bridges(IA);
}

void Grid_SubNet(benchmark::State& s) { RunSubNet(s, Grid()); }
void Grid_BGL_ConnectedComponents(benchmark::State& s) { RunBglComponents(s, Grid()); }
void Grid_BGL_BiconnectedComponents(benchmark::State& s) { RunBglBiconnected(s, Grid()); }
void Grid_Overpasses(benchmark::State& s) { RunOverpasses(s, Grid()); }
void Grid_Bridges(benchmark::State& s) { RunBridges(s, Grid()); }

template <void (*F)(benchmark::State&, TBenchNetwork&)>
void OnMonaco(benchmark::State& s) {
    TBenchNetwork* m = Monaco();
    if (!m) {
        s.SkipWithError("KELVANE_TEST_DATA with monaco/roads.shp is needed");
        return;
    }
    F(s, *m);
}

}  // namespace

BENCHMARK(Grid_SubNet)->Unit(benchmark::kMillisecond);
BENCHMARK(Grid_BGL_ConnectedComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(Grid_BGL_BiconnectedComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(Grid_Overpasses)->Unit(benchmark::kMillisecond);
BENCHMARK(Grid_Bridges)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OnMonaco<RunSubNet>)->Name("Monaco_SubNet")->Unit(benchmark::kMicrosecond);
BENCHMARK(OnMonaco<RunBglComponents>)->Name("Monaco_BGL_ConnectedComponents")->Unit(benchmark::kMicrosecond);
BENCHMARK(OnMonaco<RunBglBiconnected>)->Name("Monaco_BGL_BiconnectedComponents")->Unit(benchmark::kMicrosecond);
BENCHMARK(OnMonaco<RunBridges>)->Name("Monaco_Bridges")->Unit(benchmark::kMillisecond);
BENCHMARK(OnMonaco<RunOverpasses>)->Name("Monaco_Overpasses")->Unit(benchmark::kMillisecond);
