// Site lists for the Voronoi builder's tests and benchmarks: seeded random
// sites (planar metres or degrees around Monaco), sites from a list of
// points, a run into the in-memory writer, and the same points as a GEOS
// multipoint for the reference constructions.
#pragma once

#include <geos_c.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "gis/tarnex_giswriter_array.h"
#include "isochrone/tarnex_voronoi.h"
#include "network/tarnex_coordcostsitelist.h"

namespace tarnex::voronoitest {

enum class SiteSpace { Planar, Degrees };

// n sites with uniform coordinates (planar: 0..100 km in metres; degrees: a
// 0.05 x 0.04 degree box at Monaco) and costs 0..30, in random order.
inline TPolyGeneration RandomSites(int32_t n, uint32_t seed, SiteSpace space) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    TPolyGeneration pg;
    pg.CoordCostSiteList.SetCapacity(n);
    for (int32_t i = 0; i < n; ++i) {
        TCoordCostSite s;
        if (space == SiteSpace::Planar)
            s.P = {u(rng) * 100000.0, u(rng) * 100000.0};
        else
            s.P = {7.40 + u(rng) * 0.05, 43.72 + u(rng) * 0.04};
        s.Cost = static_cast<float>(u(rng) * 30.0);
        s.Site = 65535;
        pg.CoordCostSiteList.Add(s);
    }
    return pg;
}

// Sites at the given points with the given costs (cost 1 where none given).
inline TPolyGeneration SitesAt(const std::vector<TFloatPoint>& pts,
                               const std::vector<float>& costs = {}) {
    TPolyGeneration pg;
    for (size_t i = 0; i < pts.size(); ++i) {
        TCoordCostSite s;
        s.P = pts[i];
        s.Cost = i < costs.size() ? costs[i] : 1.0f;
        s.Site = 65535;
        pg.CoordCostSiteList.Add(s);
    }
    return pg;
}

struct Run {
    std::shared_ptr<TGISArray> Table;
    TFloatRect Frame;
    int32_t Nsites = 0;
    int32_t Vertices = 0;
    int32_t Edges = 0;
};

// Runs pg through TVoronoi in Mode into a fresh in-memory writer.
inline Run RunInMemory(TPolyGeneration& pg, TVoronoiMode Mode, bool Slope = false,
                       bool Miles = false) {
    TGISWriterArray w;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(Mode);
    v.SetSlope(Slope);
    v.SetMilesOutput(Miles);
    v.execute();
    return {w.GISarray, v.Frame(), v.SiteCount(), v.VertexCount(), v.EdgeCount()};
}

// The site points as a GEOS multipoint (caller destroys it).
inline GEOSGeometry* GeosMultiPoint(GEOSContextHandle_t h, const TCoordCostSiteList& L) {
    std::vector<GEOSGeometry*> pts;
    pts.reserve(static_cast<size_t>(L.Count()));
    for (const TCoordCostSite& s : L) pts.push_back(GEOSGeom_createPointFromXY_r(h, s.P.x, s.P.y));
    return GEOSGeom_createCollection_r(h, GEOS_MULTIPOINT, pts.data(),
                                       static_cast<unsigned>(pts.size()));
}

}  // namespace tarnex::voronoitest
