// Searches from a node, side by side with the Boost Graph Library
// (dijkstra_shortest_paths_no_color_map on the same graph in CSR form, float
// weights), on a generated grid of 10^6 nodes (1000 x 1000, two-way links of
// random length) and on the Monaco roads (cost_s, one-ways; needs
// KELVANE_TEST_DATA). One-to-all searches, and bounded searches that reach
// about 1 % of the grid: the calculator with and without lazy reset, BGL
// stopped by its visitor (it initialises every label first).
//
// Compare the times of one family in one run (the machine is shared):
//   build/bench/bench_search --benchmark_filter=Grid
#include <benchmark/benchmark.h>

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths_no_color_map.hpp>

#include <gdal.h>
#include <ogr_api.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "support/network_folder.h"

using namespace tarnex;

namespace {

struct TBenchNetwork {
    ~TBenchNetwork() {
        nw.Close();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    TNetwork nw;
    std::vector<int32_t> starts;
    float bound = 0;  // cost limit of the bounded searches
};

std::string TempDir(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern + "/";
}

void OpenAndPickStarts(TBenchNetwork& b, float bound) {
    b.nw.SetDirectory(b.dir);
    b.nw.Open(true, false, true, 0);
    std::mt19937 rng(1);
    for (int i = 0; i < 16; ++i) b.starts.push_back(1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(b.nw.NodeCount())));
    b.bound = bound;
}

constexpr int Side = 1000;

std::unique_ptr<TBenchNetwork> MakeGrid() {
    auto b = std::make_unique<TBenchNetwork>();
    {
        b->dir = TempDir("bench_search_grid");
        tarnex_test::TTestNetwork net;
        net.WriteExternalIds = false;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> len(0.05f, 0.15f);
        for (int r = 0; r < Side; ++r)
            for (int c = 0; c < Side; ++c) {
                if (c + 1 < Side) {
                    tarnex_test::TTestLink l;
                    l.Shape = {{c * 100.0, r * 100.0}, {(c + 1) * 100.0, r * 100.0}};
                    l.Length = len(rng);
                    net.Links.push_back(std::move(l));
                }
                if (r + 1 < Side) {
                    tarnex_test::TTestLink l;
                    l.Shape = {{c * 100.0, r * 100.0}, {c * 100.0, (r + 1) * 100.0}};
                    l.Length = len(rng);
                    net.Links.push_back(std::move(l));
                }
            }
        tarnex_test::WriteNetworkFolder(b->dir, net);
        // About 1 % of the nodes lie within 1 km of a start (0.1 km a link).
        OpenAndPickStarts(*b, 1.0f);
    }
    return b;
}

TBenchNetwork& Grid() {
    static const std::unique_ptr<TBenchNetwork> b = MakeGrid();
    return *b;
}

// Monaco's roads read with GDAL: the links, their one-ways and cost_s.
TBenchNetwork* Monaco() {
    static std::unique_ptr<TBenchNetwork> b;
    static bool tried = false;
    if (tried) return b.get();
    tried = true;
    const char* root = std::getenv("KELVANE_TEST_DATA");
    if (!root) return nullptr;
    const std::string shp = std::string(root) + "/monaco/roads.shp";
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(shp.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) return nullptr;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    const int fCost = OGR_FD_GetFieldIndex(defn, "cost_s"), fOneway = OGR_FD_GetFieldIndex(defn, "oneway");
    tarnex_test::TTestNetwork net;
    net.Unit = cuDeg;
    net.WriteExternalIds = false;
    std::vector<float> cost{0};
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        tarnex_test::TTestLink l;
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        for (int i = 0; i < OGR_G_GetPointCount(g); ++i) l.Shape.push_back({OGR_G_GetX(g, i), OGR_G_GetY(g, i)});
        const int oneway = OGR_F_GetFieldAsInteger(f, fOneway);
        l.Attribute = oneway == 1 ? 512 : oneway == -1 ? 1024 : 0;
        cost.push_back(static_cast<float>(OGR_F_GetFieldAsDouble(f, fCost)));
        net.Links.push_back(std::move(l));
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    b = std::make_unique<TBenchNetwork>();
    b->dir = TempDir("bench_search_monaco");
    tarnex_test::WriteNetworkFolder(b->dir, net);
    OpenAndPickStarts(*b, 300.0f);
    b->nw.CreateArrayCost(1);
    for (int32_t l = 1; l <= b->nw.LinkCount(); ++l)
        if (b->nw.FLength[static_cast<size_t>(l)] != 0) b->nw.SetCost(0, l, cost[static_cast<size_t>(l)]);
    return b.get();
}

// ---- the Boost Graph Library on the same graph ------------------------------------------

struct TEdgeW {
    float w;
};
using TBGLGraph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, TEdgeW>;

struct TBGL {
    TBGLGraph g;
    std::vector<float> dist;
    std::vector<uint32_t> pred;
};

// Both directions of every link the one-ways allow, weighted like the
// calculator's criterion (cost set 0 when the network has one, else length).
std::unique_ptr<TBGL> MakeBGL(const TNetwork& nw) {
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    std::vector<TEdgeW> w;
    const bool cost = nw.CostSetCount() > 0;
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
        const size_t k = static_cast<size_t>(l);
        if (nw.FLength[k] == 0) continue;
        const float c = cost ? nw.FCost[0][k] : nw.FLength[k];
        const uint32_t a = static_cast<uint32_t>(nw.Fromnode[k]), b = static_cast<uint32_t>(nw.tonode[k]);
        const int code = nw.OneWayGet_raw(l);
        if (code == 0 || code == 1) {
            edges.push_back({a, b});
            w.push_back({c});
        }
        if (code == 0 || code == 2) {
            edges.push_back({b, a});
            w.push_back({c});
        }
    }
    auto r = std::make_unique<TBGL>();
    r->g = TBGLGraph(boost::edges_are_unsorted_multi_pass, edges.begin(), edges.end(), w.begin(),
                     static_cast<size_t>(nw.NodeCount()) + 1);
    r->dist.resize(static_cast<size_t>(nw.NodeCount()) + 1);
    r->pred.resize(static_cast<size_t>(nw.NodeCount()) + 1);
    return r;
}

struct TBoundReached {};
struct TBoundVisitor : boost::default_dijkstra_visitor {
    const std::vector<float>* dist;
    float bound;
    void examine_vertex(uint32_t u, const TBGLGraph&) const {
        if ((*dist)[u] > bound) throw TBoundReached{};
    }
};

void RunBGL(benchmark::State& state, TBenchNetwork& b, bool bounded) {
    static std::unique_ptr<TBGL> grid, monaco;
    std::unique_ptr<TBGL>& bgl = &b == &Grid() ? grid : monaco;
    if (!bgl) bgl = MakeBGL(b.nw);
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t s = static_cast<uint32_t>(b.starts[i++ % b.starts.size()]);
        auto params = boost::predecessor_map(bgl->pred.data())
                          .distance_map(bgl->dist.data())
                          .weight_map(boost::get(&TEdgeW::w, bgl->g));
        if (bounded) {
            TBoundVisitor vis;
            vis.dist = &bgl->dist;
            vis.bound = b.bound;
            try {
                boost::dijkstra_shortest_paths_no_color_map(bgl->g, s, params.visitor(vis));
            } catch (const TBoundReached&) {
            }
        } else {
            boost::dijkstra_shortest_paths_no_color_map(bgl->g, s, params);
        }
        benchmark::DoNotOptimize(bgl->dist[1]);
    }
}

void RunCalc(benchmark::State& state, TBenchNetwork& b, bool turnMode, bool bounded, bool smartInit) {
    TCalc calc(b.nw, turnMode);
    if (b.nw.CostSetCount() > 0) {
        calc.SetCost(0);
        calc.SetCheapest(false);
    }
    calc.SetSmartInit(smartInit);
    calc.SetMaxCost(bounded ? b.bound : 0);
    calc.IsoCost(b.starts[0]);  // sizes the labels, builds the search graph
    size_t i = 0;
    for (auto _ : state) {
        calc.IsoCost(b.starts[i++ % b.starts.size()]);
        benchmark::DoNotOptimize(calc.NodeCost(1));
    }
}

void Grid_Node_OneToAll(benchmark::State& s) { RunCalc(s, Grid(), false, false, false); }
void Grid_BGL_OneToAll(benchmark::State& s) { RunBGL(s, Grid(), false); }
void Grid_Turn_OneToAll(benchmark::State& s) { RunCalc(s, Grid(), true, false, false); }
void Grid_Node_Bounded_SmartInit(benchmark::State& s) { RunCalc(s, Grid(), false, true, true); }
void Grid_Node_Bounded_FullReset(benchmark::State& s) { RunCalc(s, Grid(), false, true, false); }
void Grid_BGL_Bounded(benchmark::State& s) { RunBGL(s, Grid(), true); }
void Grid_Turn_Bounded_SmartInit(benchmark::State& s) { RunCalc(s, Grid(), true, true, true); }

void MonacoOr(benchmark::State& s, const std::function<void(TBenchNetwork&)>& f) {
    TBenchNetwork* m = Monaco();
    if (!m) {
        s.SkipWithError("KELVANE_TEST_DATA with monaco/roads.shp is needed");
        return;
    }
    f(*m);
}
void Monaco_Node_OneToAll(benchmark::State& s) { MonacoOr(s, [&](TBenchNetwork& m) { RunCalc(s, m, false, false, false); }); }
void Monaco_BGL_OneToAll(benchmark::State& s) { MonacoOr(s, [&](TBenchNetwork& m) { RunBGL(s, m, false); }); }
void Monaco_Turn_OneToAll(benchmark::State& s) { MonacoOr(s, [&](TBenchNetwork& m) { RunCalc(s, m, true, false, false); }); }
void Monaco_Node_Bounded_SmartInit(benchmark::State& s) {
    MonacoOr(s, [&](TBenchNetwork& m) { RunCalc(s, m, false, true, true); });
}
void Monaco_BGL_Bounded(benchmark::State& s) { MonacoOr(s, [&](TBenchNetwork& m) { RunBGL(s, m, true); }); }

}  // namespace

BENCHMARK(Grid_Node_OneToAll)->Unit(benchmark::kMillisecond);
BENCHMARK(Grid_BGL_OneToAll)->Unit(benchmark::kMillisecond);
BENCHMARK(Grid_Turn_OneToAll)->Unit(benchmark::kMillisecond);
BENCHMARK(Grid_Node_Bounded_SmartInit)->Unit(benchmark::kMicrosecond);
BENCHMARK(Grid_Node_Bounded_FullReset)->Unit(benchmark::kMicrosecond);
BENCHMARK(Grid_BGL_Bounded)->Unit(benchmark::kMicrosecond);
BENCHMARK(Grid_Turn_Bounded_SmartInit)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_Node_OneToAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_BGL_OneToAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_Turn_OneToAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_Node_Bounded_SmartInit)->Unit(benchmark::kMicrosecond);
BENCHMARK(Monaco_BGL_Bounded)->Unit(benchmark::kMicrosecond);
