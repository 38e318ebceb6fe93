// Isochrone bands and service areas from the Voronoi builder beside the GEOS
// pipeline that gives the same polygons: GEOSVoronoiDiagram_r of the sites,
// every cell clipped to the frame (GEOSIntersection_r), and one
// GEOSUnaryUnion_r per band (or area) of the cells it holds. 10^4, 10^5 and
// (ours only) 10^6 sites whose cost grows with the distance to three start
// points, with noise; 3 steps, or 3 areas by nearest start.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench_geos_bands.h"
#include "gis/tarnex_giswriter_array.h"
#include "isochrone/tarnex_voronoi.h"

namespace {

using namespace tarnex;

const TFloatPoint Starts[3] = {{200, 300}, {700, 650}, {450, 850}};
const float Steps[3] = {10, 25, 40};

// Sites numbered by their nearest start (the service area) and costed by the
// distance to it.
TPolyGeneration Sites(int32_t n) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    TPolyGeneration pg;
    for (const TFloatPoint& s : Starts) pg.StartPoints.push_back(s);
    pg.CoordCostSiteList.SetCapacity(n);
    for (int32_t i = 0; i < n; ++i) {
        TCoordCostSite s;
        s.P = {u(rng) * 1000, u(rng) * 1000};
        double d = 1e300;
        for (int32_t k = 0; k < 3; ++k) {
            const double dk = std::hypot(s.P.x - Starts[k].x, s.P.y - Starts[k].y);
            if (dk < d) d = dk, s.Site = k;
        }
        s.Cost = static_cast<float>(d / 10 + u(rng) * 15);
        pg.CoordCostSiteList.Add(s);
    }
    return pg;
}

void Ours(benchmark::State& state, TVoronoiMode mode) {
    const TPolyGeneration source = Sites(static_cast<int32_t>(state.range(0)));
    TStepList steps;
    for (float s : Steps) steps.Add(s);
    int64_t parts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TPolyGeneration pg = source;
        TGISWriterArray w;
        state.ResumeTiming();
        TVoronoi v;
        v.SetPolyGeneration(&pg);
        v.SetGISwriter(&w);
        v.SetMode(mode);
        v.SetStepList(&steps);
        v.SetDoughnut(false);
        v.execute();
        parts = 0;
        for (int32_t i = 0; i < w.GISarray->RecCount; ++i) parts += static_cast<int64_t>(w.GISarray->Rec[static_cast<size_t>(i)].Coord.size());
    }
    state.counters["rings"] = static_cast<double>(parts);
}

void Geos(benchmark::State& state, bool areas) {
    const TPolyGeneration source = Sites(static_cast<int32_t>(state.range(0)));
    GEOSContextHandle_t h = GEOS_init_r();
    int64_t parts = 0;
    for (auto _ : state) parts = tarnex_bench::GeosBands(h, source.CoordCostSiteList, {Steps, Steps + 3}, areas);
    state.counters["polygons"] = static_cast<double>(parts);
    GEOS_finish_r(h);
}

}  // namespace

BENCHMARK_CAPTURE(Ours, bands, vmIsochrone)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Geos, bands, false)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Ours, areas, vmServiceArea)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Geos, areas, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
