// The Voronoi builder against GEOS on the same random sites: Voronoi lines
// (vmSimpleLine) beside GEOSVoronoiDiagram_r and Delaunay lines
// (vmTriangulationLine) beside GEOSDelaunayTriangulation_r, both with edges
// only, for 10^4, 10^5 and 10^6 sites. Ours writes into the in-memory
// writer and includes sorting and de-duplicating the site list, as GEOS
// includes its own preparation of the points.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include "gis/tarnex_giswriter_array.h"
#include "isochrone/tarnex_voronoi.h"
#include "support/voronoi_sites.h"

namespace {

using namespace tarnex;

void RunOurs(benchmark::State& state, TVoronoiMode mode) {
    const auto n = static_cast<int32_t>(state.range(0));
    const TPolyGeneration source = voronoitest::RandomSites(n, 42, voronoitest::SiteSpace::Planar);
    int64_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TPolyGeneration pg = source;  // unsorted again for every run
        TGISWriterArray w;
        state.ResumeTiming();
        TVoronoi v;
        v.SetPolyGeneration(&pg);
        v.SetGISwriter(&w);
        v.SetMode(mode);
        v.execute();
        records = w.GISarray->RecCount;
        state.PauseTiming();
        w.GISarray->Clear();
        state.ResumeTiming();
    }
    state.counters["records"] = static_cast<double>(records);
    state.SetItemsProcessed(state.iterations() * n);
}

void RunGeos(benchmark::State& state, bool voronoi) {
    const auto n = static_cast<int32_t>(state.range(0));
    const TPolyGeneration pg = voronoitest::RandomSites(n, 42, voronoitest::SiteSpace::Planar);
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSGeometry* mp = voronoitest::GeosMultiPoint(h, pg.CoordCostSiteList);
    int64_t records = 0;
    for (auto _ : state) {
        GEOSGeometry* g = voronoi ? GEOSVoronoiDiagram_r(h, mp, nullptr, 0.0, 1)
                                  : GEOSDelaunayTriangulation_r(h, mp, 0.0, 1);
        records = GEOSGetNumGeometries_r(h, g);
        state.PauseTiming();
        GEOSGeom_destroy_r(h, g);
        state.ResumeTiming();
    }
    GEOSGeom_destroy_r(h, mp);
    GEOS_finish_r(h);
    state.counters["records"] = static_cast<double>(records);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Tarnex_SimpleLine(benchmark::State& s) { RunOurs(s, vmSimpleLine); }
void BM_Geos_VoronoiDiagram(benchmark::State& s) { RunGeos(s, true); }
void BM_Tarnex_TriangulationLine(benchmark::State& s) { RunOurs(s, vmTriangulationLine); }
void BM_Geos_DelaunayTriangulation(benchmark::State& s) { RunGeos(s, false); }

#define SITES RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Tarnex_SimpleLine)->SITES;
BENCHMARK(BM_Geos_VoronoiDiagram)->SITES;
BENCHMARK(BM_Tarnex_TriangulationLine)->SITES;
BENCHMARK(BM_Geos_DelaunayTriangulation)->SITES;

}  // namespace
