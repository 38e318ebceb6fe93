// The GEOS pipeline that gives the polygons of the Voronoi bands and service
// areas: GEOSVoronoiDiagram_r of the sites, every cell clipped to the frame
// (GEOSIntersection_r), and one GEOSUnaryUnion_r per band (or area) of the
// cells it holds. The frame is the sites' box widened by 0.1 % a side, as
// the Voronoi builder draws it.
#pragma once

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "network/tarnex_coordcostsitelist.h"

namespace tarnex_bench {

// Runs the pipeline once; returns the number of polygons of all bands.
// Bands are nested (a site joins every step its cost is within); with
// Areas, group k holds the sites whose Site is k (one group per step entry).
inline int64_t GeosBands(GEOSContextHandle_t h, const tarnex::TCoordCostSiteList& L,
                         const std::vector<float>& Steps, bool Areas) {
    using namespace tarnex;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    std::vector<GEOSGeometry*> pts;
    for (const TCoordCostSite& s : L) {
        pts.push_back(GEOSGeom_createPointFromXY_r(h, s.P.x, s.P.y));
        x0 = std::min(x0, s.P.x), x1 = std::max(x1, s.P.x);
        y0 = std::min(y0, s.P.y), y1 = std::max(y1, s.P.y);
    }
    const double dx = 0.001 * (x1 - x0), dy = 0.001 * (y1 - y0);
    GEOSGeometry* mp = GEOSGeom_createCollection_r(h, GEOS_MULTIPOINT, pts.data(), static_cast<unsigned>(pts.size()));
    GEOSGeometry* frame = GEOSGeom_createRectangle_r(h, x0 - dx, y0 - dy, x1 + dx, y1 + dy);
    GEOSGeometry* diagram = GEOSVoronoiDiagram_r(h, mp, frame, 0, 0);
    // The site of a cell is the one nearest to the cell's centroid (a
    // Voronoi cell is convex and all its points are nearest its site);
    // a bucket grid finds it.
    const int32_t g = std::max(1, static_cast<int32_t>(std::sqrt(L.Count() / 2.0)));
    const double bw = (x1 - x0) / g + 1e-12, bh = (y1 - y0) / g + 1e-12;
    std::vector<std::vector<int32_t>> bucket(static_cast<size_t>(g) * g);
    auto bx = [&](double x) { return std::clamp(static_cast<int32_t>((x - x0) / bw), 0, g - 1); };
    auto by = [&](double y) { return std::clamp(static_cast<int32_t>((y - y0) / bh), 0, g - 1); };
    for (int32_t k = 0; k < L.Count(); ++k)
        bucket[static_cast<size_t>(by(L[k].P.y)) * g + bx(L[k].P.x)].push_back(k);
    auto nearest = [&](double x, double y) {
        const int32_t cx = bx(x), cy = by(y);
        int32_t best = -1;
        double bd = 1e300;
        for (int32_t r = 0; r < g; ++r) {
            for (int32_t j = std::max(0, cy - r); j <= std::min(g - 1, cy + r); ++j)
                for (int32_t i = std::max(0, cx - r); i <= std::min(g - 1, cx + r); ++i) {
                    if (std::max(std::abs(i - cx), std::abs(j - cy)) != r) continue;
                    for (int32_t k : bucket[static_cast<size_t>(j) * g + i]) {
                        const double d = std::hypot(L[k].P.x - x, L[k].P.y - y);
                        if (d < bd) bd = d, best = k;
                    }
                }
            // Every site farther out lies beyond r whole buckets.
            if (best >= 0 && bd <= r * std::min(bw, bh)) break;
        }
        return best;
    };
    const int n = GEOSGetNumGeometries_r(h, diagram);
    const size_t groupCount = Steps.size();
    std::vector<std::vector<GEOSGeometry*>> groups(groupCount);
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* cell = GEOSGetGeometryN_r(h, diagram, i);
        GEOSGeometry* clipped = GEOSIntersection_r(h, cell, frame);
        double cx = 0, cy = 0;
        GEOSGeometry* ctr = GEOSGetCentroid_r(h, clipped);
        GEOSGeomGetX_r(h, ctr, &cx);
        GEOSGeomGetY_r(h, ctr, &cy);
        GEOSGeom_destroy_r(h, ctr);
        const TCoordCostSite& site = L[nearest(cx, cy)];
        bool owned = false;
        for (size_t k = 0; k < groupCount; ++k) {
            const bool in = Areas ? site.Site == static_cast<int32_t>(k) : site.Cost <= Steps[k];
            if (!in) continue;
            groups[k].push_back(owned ? GEOSGeom_clone_r(h, clipped) : clipped);
            owned = true;
        }
        if (!owned) GEOSGeom_destroy_r(h, clipped);
    }
    int64_t parts = 0;
    for (auto& grp : groups) {
        GEOSGeometry* coll = GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, grp.data(), static_cast<unsigned>(grp.size()));
        GEOSGeometry* u = GEOSUnaryUnion_r(h, coll);
        parts += GEOSGetNumGeometries_r(h, u);
        GEOSGeom_destroy_r(h, u);
        GEOSGeom_destroy_r(h, coll);
    }
    GEOSGeom_destroy_r(h, diagram);
    GEOSGeom_destroy_r(h, frame);
    GEOSGeom_destroy_r(h, mp);
    return parts;
}

}  // namespace tarnex_bench
