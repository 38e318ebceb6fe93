// The phases of the isochrone job's whole-table polygon methods for a large
// points table on a network of a city's size: the bent grid of CityChain
// (bench_isochrone_chain.cpp; about 43,600 nodes and 57,000 links) with
// 14,275 and 57,098 start points spread over it (fixed seed). Each phase as
// the job runs it, on the machine's threads where the library uses them:
//   locate   the nearest location of every point (NearestLocationSimpleList),
//            once without a progress handler and once with one that reads
//            the cancel flag, as the job attaches it;
//   sites    IsoPolyFast with link sites every 0.05 km, steps 1, 2, 3
//            minutes (the searches and the site costs);
//   voronoi  the Voronoi isochrone bands of the sites written as a shapefile
//            (the Voronoi-based method's writing phase, which cannot stop);
//   alpha    the alpha-shape polygons of the sites (the alpha-shape method's
//            writing phase), with the alpha-shape library of this folder;
//   service  the Voronoi service areas, one per start (ServiceAreaPhase).
// LocatePhase repeats the location phase alone, with and without a handler.
// Each phase gives its wall-clock seconds (*_s) and the calling thread's
// processor seconds (*_cpu_s; the searches' workers are not counted there).
// One iteration each: the phases take seconds to minutes, and the machine
// is shared; run it more than once, and note nproc and the load average.
//
//   build/bench/bench_isochrone_wholetable --benchmark_filter=57098
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_networks.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_voronoi.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "support/bent_network.h"

using namespace tarnex;

namespace {

// CityChain's network, with its minutes as time set 0.
tarnex_bench::TFolderNetwork& City() {
    static std::unique_ptr<tarnex_bench::TFolderNetwork> b;
    if (b) return *b;
    b = std::make_unique<tarnex_bench::TFolderNetwork>();
    std::vector<float> minutes;
    tarnex_test::TBentGridOptions o;
    o.Side = 210;
    o.SpacingKm = 0.075;
    o.MaxVertices = 30;
    o.KeepLinks = 0.65;
    o.Shuffle = true;
    tarnex_bench::WriteAndOpen(*b, "bench_isochrone_wholetable", tarnex_test::BentGridNetwork(o, minutes));
    b->nw.CreateArrayTime(1);
    for (int32_t k = 1; k <= b->nw.LinkCount(); ++k) b->nw.SetTime_raw(0, k, minutes[static_cast<size_t>(k)]);
    b->nw.UpdateAlphas();
    return *b;
}

// Count points spread over the network's extent, as a points table is.
TLocationList Points(const TNetwork& nw, int32_t Count) {
    std::mt19937 rng(3);
    const TFloatRect& m = nw.MBR();
    std::uniform_real_distribution<double> ux(m.xmin, m.xmax), uy(m.ymin, m.ymax);
    TLocationList L;
    for (int32_t i = 0; i < Count; ++i) L.Add3({ux(rng), uy(rng)});
    return L;
}

std::unique_ptr<TCalc> JobCalc(TNetwork& nw) {
    auto calc = std::make_unique<TCalc>(nw, false);
    calc->SetTime(0);
    calc->SetFastest(false);
    calc->SetThreads(static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())));
    calc->SetMaxCost(3);
    return calc;
}

TStepList Steps() {
    TStepList s;
    for (float x : {1.f, 2.f, 3.f}) s.Add(x);
    return s;
}

// A phase's wall-clock seconds and the calling thread's own processor
// seconds, which the other processes of a shared machine do not stretch
// (the searches' workers are not in the latter).
struct TClock {
    std::chrono::steady_clock::time_point Wall = std::chrono::steady_clock::now();
    double Cpu = ThreadCpu();
    static double ThreadCpu() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
    void Stop(double& AWall, double& ACpu) const {
        AWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Wall).count();
        ACpu = ThreadCpu() - Cpu;
    }
};

void WholeTablePhases(benchmark::State& state) {
    Initialize();
    tarnex_bench::TFolderNetwork& b = City();
    const int32_t count = static_cast<int32_t>(state.range(0));
    const TLocationList source = Points(b.nw, count);
    const TStepList steps = Steps();
    double locate = 0, locateReported = 0, sites = 0, voronoi = 0, alpha = 0;
    double locateCpu = 0, locateReportedCpu = 0, sitesCpu = 0, voronoiCpu = 0, alphaCpu = 0;
    int64_t nsites = 0, reports = 0;
    for (auto _ : state) {
        TSpatialSearch ss(b.nw);
        TLocationList points = source;
        TClock t0;
        ss.NearestLocationSimpleList(points);
        t0.Stop(locate, locateCpu);

        TLocationList reported = source;
        ss.SetOnProgress([&](void*, int32_t, bool&) { ++reports; });
        t0 = TClock();
        ss.NearestLocationSimpleList(reported);
        t0.Stop(locateReported, locateReportedCpu);

        auto calc = JobCalc(b.nw);
        t0 = TClock();
        auto pg = IsoPolyFast(*calc, nullptr, &points, {}, 0.05f, 0, 5.0f, nullptr, nullptr);
        t0.Stop(sites, sitesCpu);
        nsites = pg->CoordCostSiteList.Count();

        // The Voronoi builder sorts and numbers the sites in place: it gets
        // a copy, the alpha shapes the original.
        TPolyGeneration forVoronoi = *pg;
        t0 = TClock();
        {
            auto w = b.nw.GISoutputInit(b.dir + "bands", gfSHP);
            TVoronoi v;
            v.SetPolyGeneration(&forVoronoi);
            v.SetGISwriter(w.get());
            v.SetMode(vmIsochrone);
            v.SetStepList(&steps);
            v.SetIncludeHoles(true);
            v.SetIncludeIslands(true);
            v.execute();
        }
        t0.Stop(voronoi, voronoiCpu);

        t0 = TClock();
        AlphaShape(*calc, b.dir + "alpha", gfSHP, *pg, steps, true);
        t0.Stop(alpha, alphaCpu);
    }
    state.counters["nodes"] = b.nw.NodeCount();
    state.counters["links"] = b.nw.LinkCount();
    state.counters["sites"] = static_cast<double>(nsites);
    state.counters["locate_s"] = locate;
    state.counters["locate_reported_s"] = locateReported;
    state.counters["locate_reports"] = static_cast<double>(reports);
    state.counters["sites_s"] = sites;
    state.counters["voronoi_s"] = voronoi;
    state.counters["alpha_s"] = alpha;
    state.counters["locate_cpu_s"] = locateCpu;
    state.counters["locate_reported_cpu_s"] = locateReportedCpu;
    state.counters["sites_cpu_s"] = sitesCpu;
    state.counters["voronoi_cpu_s"] = voronoiCpu;
    state.counters["alpha_cpu_s"] = alphaCpu;
}

// The location phase alone, without (0) and with (1) the job's progress
// handler, timed on the calling thread's own processor time: run with
// --benchmark_repetitions and random interleaving to compare the two.
void LocatePhase(benchmark::State& state) {
    tarnex_bench::TFolderNetwork& b = City();
    const TLocationList source = Points(b.nw, static_cast<int32_t>(state.range(0)));
    TSpatialSearch ss(b.nw);
    int64_t reports = 0;
    if (state.range(1) != 0) ss.SetOnProgress([&](void*, int32_t, bool&) { ++reports; });
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        TLocationList points = source;
        TClock t0;
        ss.NearestLocationSimpleList(points);
        t0.Stop(wall, cpu);
        state.SetIterationTime(cpu);
    }
    state.counters["reports"] = static_cast<double>(reports);
    state.counters["locate_s"] = wall;
}

BENCHMARK(LocatePhase)->ArgsProduct({{14275, 57098}, {0, 1}})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The service-area method's writing phase: one area per start from the
// Voronoi cells of the sites. The job searches the whole network from every
// start; here the searches stop at 3 minutes, which with starts this dense
// leaves no site unreached and each with the same nearest start.
void ServiceAreaPhase(benchmark::State& state) {
    Initialize();
    tarnex_bench::TFolderNetwork& b = City();
    const int32_t count = static_cast<int32_t>(state.range(0));
    TLocationList points = Points(b.nw, count);
    TSpatialSearch ss(b.nw);
    ss.NearestLocationSimpleList(points);
    std::vector<std::string> ids;
    for (int32_t i = 0; i < count; ++i) ids.push_back("P" + std::to_string(i));
    auto calc = JobCalc(b.nw);
    const auto pg = IsoPoly(*calc, nullptr, &points, {}, 0.05f, 0, TFloatRect{0, 0, 0, 0}, nullptr, nullptr);
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        TPolyGeneration sites = *pg;
        TClock t0;
        auto w = b.nw.GISoutputInit(b.dir + "areas", gfSHP);
        TVoronoi v;
        v.SetPolyGeneration(&sites);
        v.SetGISwriter(w.get());
        v.SetID(&ids);
        v.SetMode(vmServiceArea);
        v.execute();
        t0.Stop(wall, cpu);
    }
    state.counters["sites"] = static_cast<double>(pg->CoordCostSiteList.Count());
    state.counters["service_s"] = wall;
    state.counters["service_cpu_s"] = cpu;
}

BENCHMARK(ServiceAreaPhase)->Arg(14275)->Arg(57098)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK(WholeTablePhases)->Arg(14275)->Arg(57098)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
