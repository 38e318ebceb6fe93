// Isochrone polygons end to end on generated grids (tests/support/
// grid_network.h: 200 m links, 40 km/h rows and 50 km/h columns, 10 %
// one-way) of 10^4 and 10^5 nodes, from one and ten random starts with a
// 15-minute limit: IsoPolyFast with link sites every 0.15 km (one per link),
// then the Voronoi bands of 5, 10 and 15 minutes written as a shapefile
// (Chain). Beside it the Voronoi step alone on the same sites (Bands) and
// GEOS's Voronoi diagram with one union per band of the same sites
// (GeosBands, bench_geos_bands.h).
//
// Real roads carry several link points per link and many shape points, which
// the grids above lack: SiteScaling runs IsoPolyFast with link points every
// 0.05 km from the middle node of bent grids (tests/support/bent_network.h,
// 2 to 30 vertices a link, links and nodes numbered in no order along the
// map as after an import) of 10^4, 10^5 and 10^6 sites and of Monaco (cost_s, 600 s; skipped without
// KELVANE_TEST_DATA), each beside the search it starts with, and prints per
// network the microseconds per site (us_site_*), the rest of the generation
// as a multiple of its search (gen_x_search_*), and the spread of the cost
// per site over the three sizes (flat: largest / smallest) and the largest
// size against Monaco (vs_monaco). CityChain is the whole chain on a bent
// grid of a city's size (about 43,600 nodes, 57,000 links and 120,000 sites,
// 10 minutes), with the time of the search, the sites and the bands.
// SitesReadingShapes times IsoPolyFast on the bent grid of 10^5 sites with
// the network's kept link points dropped before each run, so that every
// link's polyline is read anew: from the folder's files (shapes not held in
// memory, as the application opens networks) and, in turn, from memory;
// files_x_memory is the ratio of the two. The
// machines are shared: compare against an older build by running the two
// in turn, several times.
//
//   build/bench/bench_isochrone_chain --benchmark_filter=/10000/
//   build/bench/bench_isochrone_chain --benchmark_filter='SiteScaling|CityChain'
//       --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//   build/bench/bench_isochrone_chain --benchmark_filter=SitesReadingShapes
//       --benchmark_repetitions=7
#include <benchmark/benchmark.h>
#include <geos_c.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_geos_bands.h"
#include "bench_networks.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_voronoi.h"
#include "network/tarnex_linkpoints.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "support/bent_network.h"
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

// The bands of pg into a shapefile in folder dir; pg is sorted and numbered
// in place.
void WriteBands(const std::string& dir, TPolyGeneration& pg, const TStepList& steps) {
    auto w = TGISWriter::GetGISObject(gfSHP);
    w->FileName = dir + "/bands";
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
        WriteBands(b.dir, *pg, steps);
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
        WriteBands(b.dir, pg, steps);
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

// ---- link points on networks with real geometry ---------------------------------------

// The counters below use the thread's own processor time (user and system,
// page faults included), which the other processes of a shared machine do
// not stretch as they do the wall clock.
double Now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A network, its middle node and the calculator IsoPolyFast runs with.
struct TSiteCase {
    std::string name;
    tarnex_bench::TFolderNetwork* b = nullptr;
    int32_t start = 0;
    std::unique_ptr<TCalc> calc;
    int32_t runs = 1;  // per iteration, so that every network takes about as long
};

std::unique_ptr<TCalc> SiteCalc(TNetwork& nw, bool costS, float maxcost) {
    auto calc = std::make_unique<TCalc>(nw, false);
    if (costS) {
        calc->SetCost(0);
        calc->SetCheapest(false);
    } else {
        calc->SetTime(0);
        calc->SetFastest(false);
    }
    calc->SetMaxCost(maxcost);
    calc->CalcMaxLinkCost();
    return calc;
}

struct TBentNetwork : tarnex_bench::TFolderNetwork {
    int32_t center = 0;  // the node nearest the middle of the grid
};

// A bent grid with its minutes as time set 0, kept to the end of the program;
// its links and nodes numbered in no order along the map, as after an import.
TBentNetwork& Bent(int32_t Side, double SpacingKm, double KeepLinks) {
    static std::map<std::tuple<int32_t, double, double>, std::unique_ptr<TBentNetwork>> made;
    auto& b = made[{Side, SpacingKm, KeepLinks}];
    if (b) return *b;
    b = std::make_unique<TBentNetwork>();
    std::vector<float> minutes;
    tarnex_test::TBentGridOptions o;
    o.Side = Side;
    o.SpacingKm = SpacingKm;
    o.MaxVertices = 30;
    o.KeepLinks = KeepLinks;
    o.Shuffle = true;
    tarnex_bench::WriteAndOpen(*b, "bench_isochrone_bent", tarnex_test::BentGridNetwork(o, minutes));
    b->nw.CreateArrayTime(1);
    for (int32_t k = 1; k <= b->nw.LinkCount(); ++k) b->nw.SetTime_raw(0, k, minutes[static_cast<size_t>(k)]);
    const TFloatRect& m = b->nw.MBR();
    TSpatialSearch ss(b->nw);
    double d = 0;
    ss.NearestNode({(m.xmin + m.xmax) / 2, (m.ymin + m.ymax) / 2}, b->center, d);
    return *b;
}

// One untimed run, so that what the first run does once (the network's
// alphas, the first touch of its arrays) is not counted against one size.
void WarmUp(TSiteCase& c) {
    TIntegerList NL;
    NL.Add(c.start);
    IsoPolyFast(*c.calc, &NL, nullptr, {}, 0.05f, 0, 0, nullptr, nullptr);
}

// About 10^4, 10^5 and 10^6 sites (0.2 km spacing, 0.3 minutes of reach per
// node of the side, which is all of the grid), then Monaco.
std::vector<TSiteCase>& SiteCases() {
    static std::vector<TSiteCase> cases = [] {
        std::vector<TSiteCase> r;
        for (const auto& [side, runs] : {std::pair{31, 300}, std::pair{98, 30}, std::pair{309, 3}}) {
            TBentNetwork& b = Bent(side, 0.2, 1);
            TSiteCase c;
            c.name = std::to_string(side);
            c.b = &b;
            c.start = b.center;
            c.calc = SiteCalc(b.nw, false, 0.3f * side);
            c.runs = runs;
            r.push_back(std::move(c));
        }
        static auto monaco = tarnex_bench::OpenMonaco("bench_isochrone_monaco");
        if (monaco) {
            TSiteCase c;
            c.name = "monaco";
            c.b = monaco.get();
            const TFloatRect& m = monaco->nw.MBR();
            TSpatialSearch ss(monaco->nw);
            double d = 0;
            ss.NearestNode({(m.xmin + m.xmax) / 2, (m.ymin + m.ymax) / 2}, c.start, d);
            c.calc = SiteCalc(monaco->nw, true, 600);
            c.runs = 240;
            r.push_back(std::move(c));
        }
        for (TSiteCase& c : r) WarmUp(c);
        return r;
    }();
    return cases;
}

// Per network: the search IsoPolyFast starts with (the same limit, one link
// past MaxCost), then IsoPolyFast itself; each counted per run.
void SiteScaling(benchmark::State& state) {
    std::vector<TSiteCase>& cases = SiteCases();
    std::vector<double> search(cases.size(), 0), sites(cases.size(), 0);
    std::vector<int64_t> count(cases.size(), 0);
    for (auto _ : state) {
        for (size_t i = 0; i < cases.size(); ++i) {
            TSiteCase& c = cases[i];
            TIntegerList NL;
            NL.Add(c.start);
            const float limit = c.calc->MaxCost() + c.calc->DynCostMargin();
            for (int32_t k = 0; k < c.runs; ++k) {
                const auto t0 = Now();
                c.calc->PrepareSearch(true);
                c.calc->SearchFromNode(c.start, limit, smAll, nullptr, 0);
                const auto t1 = Now();
                auto p = IsoPolyFast(*c.calc, &NL, nullptr, {}, 0.05f, 0, 0, nullptr, nullptr);
                const auto t2 = Now();
                count[i] = p->CoordCostSiteList.Count();
                search[i] += t1 - t0;
                sites[i] += t2 - t1;
            }
        }
    }
    double lo = 1e300, hi = 0, largest = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const double runs = double(state.iterations()) * cases[i].runs;
        const double perSite = sites[i] / runs / double(count[i]) * 1e6;
        state.counters["sites_" + cases[i].name] = double(count[i]);
        state.counters["us_site_" + cases[i].name] = perSite;
        state.counters["gen_x_search_" + cases[i].name] = (sites[i] - search[i]) / search[i];
        if (cases[i].name != "monaco") {
            lo = std::min(lo, perSite);
            hi = std::max(hi, perSite);
            largest = perSite;
        } else {
            state.counters["vs_monaco"] = largest / perSite;
        }
    }
    state.counters["flat"] = hi / lo;
}

// The whole chain from the middle of a bent grid of a city's size: 210 x 210
// nodes 0.075 km apart, 65 % of the links kept (about 43,600 nodes and 57,000
// links, up to 30 vertices each, about 120,000 sites), 10 minutes: the
// search IsoPolyFast starts with, the sites (search included) and the bands
// of 4, 7 and 10 minutes into a shapefile; gen_x_search as in SiteScaling,
// chain_ms the sites and the bands; first_sites_ms the sites of the first
// isochrone after the network is opened.
void CityChain(benchmark::State& state) {
    TBentNetwork& b = Bent(210, 0.075, 0.65);
    auto calc = SiteCalc(b.nw, false, 10);
    TStepList steps;
    for (float x : {4.f, 7.f, 10.f}) steps.Add(x);
    TIntegerList NL;
    NL.Add(b.center);
    const float limit = calc->MaxCost() + calc->DynCostMargin();
    // The first isochrone on a network just opened also places every link's
    // points, which later ones find kept: timed on fresh clones.
    double first = 0;
    constexpr int32_t firstRuns = 3;
    for (int32_t i = 0; i < firstRuns; ++i) {
        TNetwork fresh;
        b.nw.Clone(fresh);
        auto c = SiteCalc(fresh, false, 10);
        const auto t0 = Now();
        IsoPolyFast(*c, &NL, nullptr, {}, 0.05f, 0, 0, nullptr, nullptr);
        first += Now() - t0;
    }
    double search = 0, sites = 0, bands = 0;
    int64_t count = 0;
    for (auto _ : state) {
        const auto t0 = Now();
        calc->PrepareSearch(true);
        calc->SearchFromNode(b.center, limit, smAll, nullptr, 0);
        const auto t1 = Now();
        auto pg = IsoPolyFast(*calc, &NL, nullptr, {}, 0.05f, 0, 0, nullptr, nullptr);
        const auto t2 = Now();
        WriteBands(b.dir, *pg, steps);
        const auto t3 = Now();
        count = pg->CoordCostSiteList.Count();
        search += t1 - t0;
        sites += t2 - t1;
        bands += t3 - t2;
    }
    const double n = double(state.iterations());
    state.counters["nodes"] = double(b.nw.NodeCount());
    state.counters["links"] = double(b.nw.LinkCount());
    state.counters["sites"] = double(count);
    state.counters["search_ms"] = search / n * 1e3;
    state.counters["sites_ms"] = sites / n * 1e3;
    state.counters["first_sites_ms"] = first / firstRuns * 1e3;
    state.counters["bands_ms"] = bands / n * 1e3;
    state.counters["chain_ms"] = (sites + bands) / n * 1e3;
    state.counters["us_site"] = sites / n / double(count) * 1e6;
    state.counters["gen_x_search"] = (sites - search) / search;
}

void SitesReadingShapes(benchmark::State& state) {
    TBentNetwork& b = Bent(98, 0.2, 1);
    static TNetwork inMemory;
    if (!inMemory.IsOpen()) {
        inMemory.SetDirectory(b.dir);
        inMemory.Open(true, true, true, 0);
        inMemory.CreateArrayTime(1);
        for (int32_t k = 1; k <= inMemory.LinkCount(); ++k) inMemory.SetTime_raw(0, k, b.nw.GetTime(0, k));
    }
    TNetwork* nets[2] = {&b.nw, &inMemory};
    std::unique_ptr<TCalc> calcs[2] = {SiteCalc(b.nw, false, 0.3f * 98), SiteCalc(inMemory, false, 0.3f * 98)};
    TIntegerList NL;
    NL.Add(b.center);
    double took[2] = {0, 0};
    int64_t count = 0;
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            nets[i]->LinkPoints().Clear();
            const auto t0 = Now();
            auto p = IsoPolyFast(*calcs[i], &NL, nullptr, {}, 0.05f, 0, 0, nullptr, nullptr);
            took[i] += Now() - t0;
            count = p->CoordCostSiteList.Count();
        }
    }
    const double n = double(state.iterations());
    state.counters["sites"] = double(count);
    state.counters["files_ms"] = took[0] / n * 1e3;
    state.counters["memory_ms"] = took[1] / n * 1e3;
    state.counters["files_x_memory"] = took[0] / took[1];
}

BENCHMARK(SiteScaling)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(CityChain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SitesReadingShapes)->Unit(benchmark::kMillisecond)->UseRealTime();

#define CASES ArgsProduct({{10000, 100000}, {1, 10}})->Unit(benchmark::kMillisecond)
BENCHMARK(Chain)->CASES;
BENCHMARK(Bands)->CASES;
BENCHMARK(GeosBands)->CASES;

}  // namespace
