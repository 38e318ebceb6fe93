// GEOS as the independent reference of the hull and alpha-shape tests: RAII
// for a context and geometries, points and rings to geometries, the Delaunay
// triangles of a point set and the union of those under a circumradius.
#pragma once

#include <geos_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex::geostest {

struct Context {
    GEOSContextHandle_t h = GEOS_init_r();
    ~Context() { GEOS_finish_r(h); }
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

struct GeomDeleter {
    GEOSContextHandle_t h;
    void operator()(GEOSGeometry* g) const {
        if (g) GEOSGeom_destroy_r(h, g);
    }
};
using Geom = std::unique_ptr<GEOSGeometry, GeomDeleter>;

inline Geom Own(const Context& c, GEOSGeometry* g) { return Geom(g, GeomDeleter{c.h}); }

inline Geom MultiPoint(const Context& c, const std::vector<TFloatPoint>& pts) {
    std::vector<GEOSGeometry*> g;
    for (const TFloatPoint& p : pts) g.push_back(GEOSGeom_createPointFromXY_r(c.h, p.x, p.y));
    return Own(c, GEOSGeom_createCollection_r(c.h, GEOS_MULTIPOINT, g.data(), static_cast<unsigned>(g.size())));
}

inline GEOSCoordSequence* Sequence(const Context& c, const TFloatPointArrayEx2& ring) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(c.h, static_cast<unsigned>(ring.Last + 1), 2);
    for (int32_t i = 0; i <= ring.Last; ++i) GEOSCoordSeq_setXY_r(c.h, s, i, ring.Pnt[i].x, ring.Pnt[i].y);
    return s;
}

// A polygon of an outer ring and holes.
inline Geom Polygon(const Context& c, const TFloatPointArrayEx2& outer,
                    const std::vector<TFloatPointArrayEx2>& holes = {}) {
    GEOSGeometry* shell = GEOSGeom_createLinearRing_r(c.h, Sequence(c, outer));
    std::vector<GEOSGeometry*> h;
    for (const auto& r : holes) h.push_back(GEOSGeom_createLinearRing_r(c.h, Sequence(c, r)));
    return Own(c, GEOSGeom_createPolygon_r(c.h, shell, h.data(), static_cast<unsigned>(h.size())));
}

inline double Area(const Context& c, const GEOSGeometry* g) {
    double a = 0;
    GEOSArea_r(c.h, g, &a);
    return a;
}

// Area of the symmetric difference of a and b.
inline double SymDiffArea(const Context& c, const GEOSGeometry* a, const GEOSGeometry* b) {
    Geom d = Own(c, GEOSSymDifference_r(c.h, a, b));
    return d ? Area(c, d.get()) : INFINITY;
}

struct Tri {
    TFloatPoint v[3];
    double radius;
};

// A triangle of three points with its circumradius (infinite when flat).
inline Tri TriOf(const TFloatPoint& p0, const TFloatPoint& p1, const TFloatPoint& p2) {
    Tri t{};
    t.v[0] = p0;
    t.v[1] = p1;
    t.v[2] = p2;
    const double a = std::hypot(p1.x - p0.x, p1.y - p0.y);
    const double b = std::hypot(p2.x - p1.x, p2.y - p1.y);
    const double d = std::hypot(p0.x - p2.x, p0.y - p2.y);
    const double area2 = std::fabs((p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x));
    t.radius = area2 > 0 ? a * b * d / (2 * area2) : INFINITY;
    return t;
}

// GEOS's Delaunay triangles of the points, with their circumradii.
inline std::vector<Tri> DelaunayTriangles(const Context& c, const std::vector<TFloatPoint>& pts) {
    Geom mp = MultiPoint(c, pts);
    Geom tris = Own(c, GEOSDelaunayTriangulation_r(c.h, mp.get(), 0.0, 0));
    std::vector<Tri> out;
    for (int i = 0; i < GEOSGetNumGeometries_r(c.h, tris.get()); ++i) {
        const GEOSCoordSequence* s =
            GEOSGeom_getCoordSeq_r(c.h, GEOSGetExteriorRing_r(c.h, GEOSGetGeometryN_r(c.h, tris.get(), i)));
        TFloatPoint v[3];
        for (unsigned k = 0; k < 3; ++k) GEOSCoordSeq_getXY_r(c.h, s, k, &v[k].x, &v[k].y);
        out.push_back(TriOf(v[0], v[1], v[2]));
    }
    return out;
}

// The median side of the triangles (the element at floor(m/2), all three
// sides of every triangle counted).
inline double MedianSide(const std::vector<Tri>& tris) {
    std::vector<double> sides;
    for (const Tri& t : tris)
        for (int k = 0; k < 3; ++k)
            sides.push_back(std::hypot(t.v[(k + 1) % 3].x - t.v[k].x, t.v[(k + 1) % 3].y - t.v[k].y));
    std::sort(sides.begin(), sides.end());
    return sides.empty() ? 0 : sides[sides.size() / 2];
}

// Union of the triangles whose circumradius is below radius (nullptr when none).
inline Geom UnionUnder(const Context& c, const std::vector<Tri>& tris, double radius) {
    std::vector<GEOSGeometry*> polys;
    for (const Tri& t : tris) {
        if (!(t.radius < radius)) continue;
        TFloatPointArrayEx2 r;
        r.Pnt = {t.v[0], t.v[1], t.v[2], t.v[0]};
        r.Last = 3;
        polys.push_back(Polygon(c, r).release());
    }
    if (polys.empty()) return Own(c, nullptr);
    Geom coll = Own(c, GEOSGeom_createCollection_r(c.h, GEOS_GEOMETRYCOLLECTION, polys.data(),
                                                   static_cast<unsigned>(polys.size())));
    return Own(c, GEOSUnaryUnion_r(c.h, coll.get()));
}

}  // namespace tarnex::geostest
