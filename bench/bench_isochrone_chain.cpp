// Isochrone polygons end to end on generated grids (tests/support/
// grid_network.h: 200 m links, 40 km/h rows and 50 km/h columns, 10 %
// one-way) of 10^4 and 10^5 nodes, from one and ten random starts with a
// 15-minute limit: IsoPolyFast with link sites every 0.15 km (one per link),
// then the Voronoi bands of 5, 10 and 15 minutes written as a shapefile
// (Chain). Beside it the Voronoi step alone on the same sites (Bands) and
// GEOS's Voronoi diagram with one union per band of the same sites
// (GeosBands, bench_geos_bands.h).
//
//   build/bench/bench_isochrone_chain --benchmark_filter=/10000/
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "bench_geos_bands.h"
#include "bench_networks.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_voronoi.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "support/grid_network.h"

using namespace tarnex;

namespace {

const std::vector<float> Steps{5, 10, 15};

struct TChainNetwork : tarnex_bench::TFolderNetwork {
    std::vector<int32_t> starts;  // 10 random nodes
};

TChainNetwork& Grid(int32_t Nodes) {
    static std::map<int32_t, std::unique_ptr<TChainNetwork>> made;
    auto& b = made[Nodes];
    if (b) return *b;
    b = std::make_unique<TChainNetwork>();
    tarnex_bench::WriteAndOpenCityGrid(*b, "bench_isochrone_chain", Nodes == 10000 ? 100 : 316);
    std::mt19937 rng(11);
    for (int i = 0; i < 10; ++i)
        b->starts.push_back(1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(b->nw.NodeCount())));
    return *b;
}

// The sites of the first Starts starts.
std::unique_ptr<TPolyGeneration> Sites(TChainNetwork& b, int32_t Starts) {
    TCalc calc(b.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    calc.SetMaxCost(Steps.back());
    TIntegerList NL;
    for (int32_t i = 0; i < Starts; ++i) NL.Add(b.starts[static_cast<size_t>(i)]);
    return IsoPolyFast(calc, &NL, nullptr, {}, 0.15f, 0, 0, nullptr, nullptr);
}

// The bands of pg into a shapefile in the network's folder; pg is sorted
// and numbered in place.
void WriteBands(TChainNetwork& b, TPolyGeneration& pg, const TStepList& steps) {
    auto w = TGISWriter::GetGISObject(gfSHP);
    w->FileName = b.dir + "/bands";
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(w.get());
    v.SetMode(vmIsochrone);
    v.SetStepList(&steps);
    v.SetDoughnut(false);
    v.execute();
}

TStepList StepList() {
    TStepList s;
    for (float x : Steps) s.Add(x);
    return s;
}

void Chain(benchmark::State& state) {
    TChainNetwork& b = Grid(static_cast<int32_t>(state.range(0)));
    const TStepList steps = StepList();
    int64_t sites = 0;
    for (auto _ : state) {
        auto pg = Sites(b, static_cast<int32_t>(state.range(1)));
        sites = pg->CoordCostSiteList.Count();
        WriteBands(b, *pg, steps);
    }
    state.counters["sites"] = static_cast<double>(sites);
}

void Bands(benchmark::State& state) {
    TChainNetwork& b = Grid(static_cast<int32_t>(state.range(0)));
    const TStepList steps = StepList();
    const auto source = Sites(b, static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        TPolyGeneration pg = *source;
        state.ResumeTiming();
        WriteBands(b, pg, steps);
    }
    state.counters["sites"] = static_cast<double>(source->CoordCostSiteList.Count());
}

void GeosBands(benchmark::State& state) {
    TChainNetwork& b = Grid(static_cast<int32_t>(state.range(0)));
    const auto source = Sites(b, static_cast<int32_t>(state.range(1)));
    GEOSContextHandle_t h = GEOS_init_r();
    int64_t parts = 0;
    for (auto _ : state) parts = tarnex_bench::GeosBands(h, source->CoordCostSiteList, Steps, false);
    GEOS_finish_r(h);
    state.counters["polygons"] = static_cast<double>(parts);
    state.counters["sites"] = static_cast<double>(source->CoordCostSiteList.Count());
}

#define CASES ArgsProduct({{10000, 100000}, {1, 10}})->Unit(benchmark::kMillisecond)
BENCHMARK(Chain)->CASES;
BENCHMARK(Bands)->CASES;
BENCHMARK(GeosBands)->CASES;

}  // namespace
