// Isochrone bands and service areas from the Voronoi builder beside the GEOS
// pipeline that gives the same polygons: GEOSVoronoiDiagram_r of the sites,
// every cell clipped to the frame (GEOSIntersection_r), and one
// GEOSUnaryUnion_r per band (or area) of the cells it holds. 10^4, 10^5 and
// (ours only) 10^6 sites whose cost grows with the distance to three start
// points, with noise; 3 steps, or 3 areas by nearest start. The bands are
// also built with ring smoothing (passes/rounded/deviation 3/4/5 and 5/6/15)
// beside the unsmoothed ones, to keep the smoothing's share in view, on the
// random sites and on a city-sized street grid: sites every 10 m along the
// streets of a 77 x 77 grid of 100 m blocks (about 120,000 sites, as the
// sites of a city's isochrone), costed by the street distance to the nearest
// start, which gives long ragged band outlines; and the random sites in
// degrees, smoothed with the turn angles of the sphere. OursCells gives
// service areas of as many starts as a table of them (14,400 and 57,600),
// a handful of sites each.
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

struct Smoothing {
    int32_t passes, rounded, deviation;
};

// Sites along the streets of a Side x Side grid of 100 m blocks, one every
// 10 m, costed by the street (Manhattan) distance to the nearest start of the
// grid's own three starts, with a little noise.
TPolyGeneration StreetSites(int32_t side) {
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double extent = 100.0 * (side - 1);
    TPolyGeneration pg;
    for (const TFloatPoint& s : Starts) pg.StartPoints.push_back({std::round(s.x * extent / 1000 / 100) * 100, std::round(s.y * extent / 1000 / 100) * 100});
    auto add = [&](double x, double y) {
        TCoordCostSite s;
        s.P = {x, y};
        double d = 1e300;
        for (int32_t k = 0; k < 3; ++k) {
            const TFloatPoint& st = pg.StartPoints[static_cast<size_t>(k)];
            const double dk = std::abs(x - st.x) + std::abs(y - st.y);
            if (dk < d) d = dk, s.Site = k;
        }
        s.Cost = static_cast<float>(d / 100 + u(rng) * 2);
        pg.CoordCostSiteList.Add(s);
    };
    for (int32_t line = 0; line < side; ++line)
        for (int32_t step = 0; step < 10 * (side - 1); ++step) {
            add(step * 10.0, line * 100.0);                      // along a row, crossings included
            if (step % 10) add(line * 100.0, step * 10.0);          // along a column, between crossings
        }
    return pg;
}

// The same sites in degrees: the 1000 x 1000 square mapped onto a box of
// 0.05 x 0.04 degrees at Monaco, as a network in longitude and latitude has.
void ToDegrees(TPolyGeneration& pg) {
    auto map = [](TFloatPoint& p) { p = {7.40 + p.x * 5e-5, 43.72 + p.y * 4e-5}; };
    for (TFloatPoint& p : pg.StartPoints) map(p);
    for (int32_t i = 0; i < pg.CoordCostSiteList.Count(); ++i) map(pg.CoordCostSiteList.ItemRef(i).P);
}

// n random sites in a side x side grid of square cells, each cell the
// service area of the start at its middle, costed by the distance to it: as
// many areas as a table of starts gives, a handful of sites each, so that
// the cost of each area's rings counts rather than the sweep's.
TPolyGeneration CellSites(int32_t n, int32_t side) {
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double cell = 1000.0 / side;
    TPolyGeneration pg;
    for (int32_t j = 0; j < side; ++j)
        for (int32_t i = 0; i < side; ++i) pg.StartPoints.push_back({(i + 0.5) * cell, (j + 0.5) * cell});
    pg.CoordCostSiteList.SetCapacity(n);
    for (int32_t k = 0; k < n; ++k) {
        TCoordCostSite s;
        s.P = {u(rng) * 1000, u(rng) * 1000};
        const int32_t i = std::min(side - 1, static_cast<int32_t>(s.P.x / cell));
        const int32_t j = std::min(side - 1, static_cast<int32_t>(s.P.y / cell));
        s.Site = j * side + i;
        const TFloatPoint& st = pg.StartPoints[static_cast<size_t>(s.Site)];
        s.Cost = static_cast<float>(std::hypot(s.P.x - st.x, s.P.y - st.y));
        pg.CoordCostSiteList.Add(s);
    }
    return pg;
}

void Run(benchmark::State& state, const TPolyGeneration& source, TVoronoiMode mode, Smoothing smooth,
         TCoordinateUnit unit) {
    TStepList steps;
    for (float s : Steps) steps.Add(s);
    int64_t parts = 0, points = 0, longest = 0;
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
        v.SetSmoothing(smooth.passes, smooth.rounded, smooth.deviation, unit);
        v.execute();
        parts = 0;
        points = 0;
        longest = 0;
        for (int32_t i = 0; i < w.GISarray->RecCount; ++i)
            for (const TFloatPointArray& ring : w.GISarray->Rec[static_cast<size_t>(i)].Coord) {
                ++parts;
                points += static_cast<int64_t>(ring.size());
                longest = std::max(longest, static_cast<int64_t>(ring.size()));
            }
    }
    state.counters["rings"] = static_cast<double>(parts);
    state.counters["points"] = static_cast<double>(points);
    state.counters["longest"] = static_cast<double>(longest);
}

void Ours(benchmark::State& state, TVoronoiMode mode, Smoothing smooth = {0, 0, 0}, TCoordinateUnit unit = cuM) {
    TPolyGeneration source = state.range(0) > 0 ? Sites(static_cast<int32_t>(state.range(0)))
                                                : StreetSites(static_cast<int32_t>(-state.range(0)));
    if (unit == cuDeg) ToDegrees(source);
    Run(state, source, mode, smooth, unit);
}

// Service areas of side x side starts over range(0) sites.
void OursCells(benchmark::State& state) {
    Run(state, CellSites(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1))), vmServiceArea,
        {0, 0, 0}, cuM);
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
// A negative argument: the street grid of that many streets each way.
BENCHMARK_CAPTURE(Ours, streets, vmIsochrone)->Arg(-77)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, streets_smooth_3_4_5, vmIsochrone, Smoothing{3, 4, 5})->Arg(-77)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, streets_smooth_5_6_15, vmIsochrone, Smoothing{5, 6, 15})->Arg(-77)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, bands_smooth_3_4_5, vmIsochrone, Smoothing{3, 4, 5})->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, bands_smooth_5_6_15, vmIsochrone, Smoothing{5, 6, 15})->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, bands_deg, vmIsochrone, Smoothing{0, 0, 0}, cuDeg)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, bands_deg_smooth_3_4_5, vmIsochrone, Smoothing{3, 4, 5}, cuDeg)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, bands_deg_smooth_5_6_15, vmIsochrone, Smoothing{5, 6, 15}, cuDeg)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Geos, bands, false)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Ours, areas, vmServiceArea)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(OursCells)->Args({100000, 120})->Args({400000, 240})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Geos, areas, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
