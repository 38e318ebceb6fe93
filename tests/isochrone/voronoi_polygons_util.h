// GEOS references for the Voronoi polygon outputs: the cells of GEOS's
// Voronoi diagram clipped to the frame, matched to their sites, and the
// written records as GEOS (multi)polygons.
#pragma once

#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "gis/tarnex_giswriter_array.h"
#include "isochrone/tarnex_steplist.h"
#include "isochrone/tarnex_voronoi.h"
#include "isochrone/geos_test_util.h"
#include "network/tarnex_coordcostsitelist.h"
#include "support/voronoi_sites.h"

namespace tarnex::geostest {

inline Geom Rect(const Context& c, const TFloatRect& r) {
    TFloatPointArrayEx2 ring;
    ring.Pnt = {{r.xmin, r.ymin}, {r.xmin, r.ymax}, {r.xmax, r.ymax}, {r.xmax, r.ymin}, {r.xmin, r.ymin}};
    ring.Last = 4;
    return Polygon(c, ring);
}

// cells[k]: the GEOS cell of site k of the sorted list, clipped to frame.
inline std::vector<Geom> GeosCells(const Context& c, const TCoordCostSiteList& L, const TFloatRect& frame) {
    Geom pts = Own(c, voronoitest::GeosMultiPoint(c.h, L));
    Geom fr = Rect(c, frame);
    Geom diagram = Own(c, GEOSVoronoiDiagram_r(c.h, pts.get(), fr.get(), 0, 0));
    std::vector<Geom> cells(static_cast<size_t>(L.Count()));
    // Sites found through an STR tree of their points, so matching stays fast.
    std::vector<Geom> points;
    std::vector<int32_t> index(static_cast<size_t>(L.Count()));
    GEOSSTRtree* tree = GEOSSTRtree_create_r(c.h, 10);
    for (int32_t k = 0; k < L.Count(); ++k) {
        points.push_back(Own(c, GEOSGeom_createPointFromXY_r(c.h, L[k].P.x, L[k].P.y)));
        index[static_cast<size_t>(k)] = k;
        GEOSSTRtree_insert_r(c.h, tree, points.back().get(), &index[static_cast<size_t>(k)]);
    }
    const int n = GEOSGetNumGeometries_r(c.h, diagram.get());
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* cell = GEOSGetGeometryN_r(c.h, diagram.get(), i);
        struct Q {
            const Context* c;
            const GEOSGeometry* cell;
            const std::vector<Geom>* points;
            int32_t found;
        } q{&c, cell, &points, -1};
        GEOSSTRtree_query_r(c.h, tree, cell, [](void* item, void* data) {
            Q& q = *static_cast<Q*>(data);
            const int32_t k = *static_cast<int32_t*>(item);
            if (q.found < 0 && GEOSIntersects_r(q.c->h, q.cell, (*q.points)[static_cast<size_t>(k)].get()) == 1)
                q.found = k;
        }, &q);
        if (q.found >= 0 && !cells[static_cast<size_t>(q.found)])
            cells[static_cast<size_t>(q.found)] = Own(c, GEOSIntersection_r(c.h, cell, fr.get()));
    }
    GEOSSTRtree_destroy_r(c.h, tree);
    return cells;
}

// Union of the cells of the sites for which keep(site) holds.
inline Geom UnionOf(const Context& c, const TCoordCostSiteList& L, const std::vector<Geom>& cells,
                    const std::function<bool(const TCoordCostSite&)>& keep) {
    std::vector<GEOSGeometry*> g;
    for (int32_t k = 0; k < L.Count(); ++k)
        if (keep(L[k]) && cells[static_cast<size_t>(k)])
            g.push_back(GEOSGeom_clone_r(c.h, cells[static_cast<size_t>(k)].get()));
    Geom coll = Own(c, GEOSGeom_createCollection_r(c.h, GEOS_GEOMETRYCOLLECTION, g.data(),
                                                   static_cast<unsigned>(g.size())));
    return Own(c, GEOSUnaryUnion_r(c.h, coll.get()));
}

// Twice the signed area, about the first point (so a small ring far from
// the origin keeps its sign).
inline double SignedArea2(const TFloatPointArray& r) {
    double s = 0;
    for (size_t i = 0; i + 1 < r.size(); ++i)
        s += (r[i].x - r[0].x) * (r[i + 1].y - r[0].y) - (r[i + 1].x - r[0].x) * (r[i].y - r[0].y);
    return s;
}

// The parts of a record of the in-memory writer (outer rings clockwise, holes
// counter-clockwise) as a GEOS multipolygon; holes counts the interior rings.
template <class Parts>
Geom PartsGeom(const Context& c, const Parts& coord, int* holes = nullptr) {
    std::vector<GEOSGeometry*> polys;
    TFloatPointArrayEx2 outer;
    std::vector<TFloatPointArrayEx2> inner;
    auto flush = [&] {
        if (outer.Last >= 0) polys.push_back(Polygon(c, outer, inner).release());
        inner.clear();
    };
    if (holes) *holes = 0;
    for (const TFloatPointArray& part : coord) {
        TFloatPointArrayEx2 ring;
        ring.Pnt = part;
        ring.Last = static_cast<int32_t>(part.size()) - 1;
        if (SignedArea2(part) < 0) {
            flush();
            outer = ring;
        } else {
            inner.push_back(ring);
            if (holes) ++*holes;
        }
    }
    flush();
    return Own(c, GEOSGeom_createCollection_r(c.h, GEOS_MULTIPOLYGON, polys.data(),
                                              static_cast<unsigned>(polys.size())));
}

inline Geom RecordGeom(const Context& c, const TRec& r, int* holes = nullptr) { return PartsGeom(c, r.Coord, holes); }

// n random sites in 0..1000 with costs growing with the distance to the
// nearest of three start sites, plus noise (so bands have holes and
// islands); the start sites have cost 0 and are the start points.
inline TPolyGeneration IsochroneSites(int32_t n, uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    TPolyGeneration pg;
    const TFloatPoint starts[3] = {{200, 300}, {700, 650}, {450, 850}};
    for (const TFloatPoint& s : starts) {
        pg.StartPoints.push_back(s);
        TCoordCostSite site;
        site.P = s;
        site.Cost = 0;
        site.Site = 65535;
        pg.CoordCostSiteList.Add(site);
    }
    for (int32_t i = 0; i < n; ++i) {
        TCoordCostSite s;
        s.P = {u(rng) * 1000, u(rng) * 1000};
        double d = 1e300;
        for (const TFloatPoint& p : starts) d = std::min(d, std::hypot(s.P.x - p.x, s.P.y - p.y));
        s.Cost = static_cast<float>(d / 10 + u(rng) * 15);
        s.Site = 65535;
        pg.CoordCostSiteList.Add(s);
    }
    return pg;
}

// Which rings an isochrone run writes, and how it smooths them (mode: the
// bands, or the service areas of the same sites).
struct BandOptions {
    bool doughnut = false, holes = true, islands = true;
    int32_t passes = 0, rounded = 0, deviation = 0;
    TCoordinateUnit unit = cuM;
    TVoronoiMode mode = vmIsochrone;
};

// The isochrone bands of the sites over the steps (or o.mode's output),
// written to w.
inline void WriteBands(TPolyGeneration& sites, const TStepList& steps, const BandOptions& o, TGISWriter& w) {
    TVoronoi v;
    v.SetPolyGeneration(&sites);
    v.SetGISwriter(&w);
    v.SetMode(o.mode);
    v.SetStepList(&steps);
    v.SetDoughnut(o.doughnut);
    v.SetIncludeHoles(o.holes);
    v.SetIncludeIslands(o.islands);
    v.SetSmoothing(o.passes, o.rounded, o.deviation, o.unit);
    v.execute();
}

}  // namespace tarnex::geostest
