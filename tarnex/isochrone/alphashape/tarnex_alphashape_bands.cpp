// The bands of an alpha-shape run: each step's shape made valid by GEOS,
// islands left out.
#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions_geometry.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_patches.h"
#include "isochrone/alphashape/tarnex_alphashape_tiles.h"

namespace tarnex {

namespace {

struct TGeomDeleter {
    GEOSContextHandle_t h;
    void operator()(GEOSGeometry* g) const {
        if (g) GEOSGeom_destroy_r(h, g);
    }
};
using TGeom = std::unique_ptr<GEOSGeometry, TGeomDeleter>;

GEOSCoordSequence* SequenceOf(GEOSContextHandle_t h, const TFloatPointArrayEx2& ring) {
    static_assert(sizeof(TFloatPoint) == 2 * sizeof(double));
    return GEOSCoordSeq_copyFromBuffer_r(h, reinterpret_cast<const double*>(ring.Pnt.data()),
                                         static_cast<unsigned>(ring.Last + 1), 0, 0);
}

TFloatPointArrayEx2 RingOf(GEOSContextHandle_t h, const GEOSGeometry* ring) {
    TFloatPointArrayEx2 r;
    const GEOSCoordSequence* s = GEOSGeom_getCoordSeq_r(h, ring);
    unsigned n = 0;
    if (!s || !GEOSCoordSeq_getSize_r(h, s, &n)) throw Exception("GEOS cannot read a ring of an alpha-shape band");
    r.Pnt.resize(n);
    if (n > 0 && !GEOSCoordSeq_copyToBuffer_r(h, s, reinterpret_cast<double*>(r.Pnt.data()), 0, 0))
        throw Exception("GEOS cannot read a ring of an alpha-shape band");
    r.Last = static_cast<int32_t>(n) - 1;
    return r;
}

}  // namespace

struct TAlphaShapeBands::TState {
    GEOSContextHandle_t h = GEOS_init_r();
    TFloatPointArray starts;
    bool includeIslands = false;
    TGeom band{nullptr, TGeomDeleter{h}};  // the last band returned
    // Over roads:
    bool roads = false;
    TAlphaShapePlane plane;
    const std::vector<TAlphaShapeRibbonTriangle>* ribbons = nullptr;
    // The road points, by x, for the holes: (x, index).
    const TFloatPointArray* points = nullptr;
    const std::vector<double>* costs = nullptr;
    std::vector<std::pair<double, uint32_t>> byX;
    double step = 0;  // of the band being made

    // Whether a road point not reached within the step lies in the ring.
    bool HoldsUnreached(const GEOSGeometry* ring) const {
        if (!points) return false;
        double x0, y0, x1, y1;
        if (!GEOSGeom_getXMin_r(h, ring, &x0) || !GEOSGeom_getYMin_r(h, ring, &y0) || !GEOSGeom_getXMax_r(h, ring, &x1) ||
            !GEOSGeom_getYMax_r(h, ring, &y1))
            return true;
        const TFloatPointArrayEx2 r = RingOf(h, ring);
        auto it = std::lower_bound(byX.begin(), byX.end(), std::make_pair(x0, uint32_t{0}));
        for (; it != byX.end() && it->first <= x1; ++it) {
            const TFloatPoint& p = (*points)[it->second];
            if (p.y < y0 || p.y > y1 || (*costs)[it->second] <= step) continue;
            if (PointInPolygon(p, r)) return true;
        }
        return false;
    }
    std::vector<TGeom> filled;  // the pinholes filled so far: the next bands hold them

    ~TState() {
        band.reset();
        GEOS_finish_r(h);
    }

    TGeom Own(GEOSGeometry* g) const { return TGeom(g, TGeomDeleter{h}); }

    // The object's groups as one multi-polygon.
    TGeom GeometryOf(const TAlphaShapeObject& obj) const {
        std::vector<GEOSGeometry*> polys;
        for (size_t i = 0; i < obj.parts.size();) {
            GEOSGeometry* shell = GEOSGeom_createLinearRing_r(h, SequenceOf(h, obj.parts[i]));
            std::vector<GEOSGeometry*> holes;
            size_t j = i + 1;
            for (; j < obj.parts.size() && obj.sections[j] > 0; ++j)
                holes.push_back(GEOSGeom_createLinearRing_r(h, SequenceOf(h, obj.parts[j])));
            polys.push_back(GEOSGeom_createPolygon_r(h, shell, holes.data(), static_cast<unsigned>(holes.size())));
            i = j;
        }
        return Own(GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polys.data(), static_cast<unsigned>(polys.size())));
    }

    // Whether a start lies inside the polygon's outer ring or on it.
    bool HoldsStart(const GEOSGeometry* poly) const {
        const GEOSGeometry* ring = GEOSGetExteriorRing_r(h, poly);
        double xmin, ymin, xmax, ymax;
        if (!ring || !GEOSGeom_getXMin_r(h, ring, &xmin) || !GEOSGeom_getYMin_r(h, ring, &ymin) ||
            !GEOSGeom_getXMax_r(h, ring, &xmax) || !GEOSGeom_getYMax_r(h, ring, &ymax))
            return false;
        TGeom shell;
        for (const TFloatPoint& s : starts) {
            if (s.x < xmin || s.x > xmax || s.y < ymin || s.y > ymax) continue;
            if (!shell) {
                shell = Own(GEOSGeom_createPolygon_r(h, GEOSGeom_clone_r(h, ring), nullptr, 0));
                if (!shell) return false;
            }
            TGeom p = Own(GEOSGeom_createPointFromXY_r(h, s.x, s.y));
            if (GEOSCovers_r(h, shell.get(), p.get()) == 1) return true;
        }
        return false;
    }

    // Copies of the polygons of g (at any depth of collections; lines and
    // points, which a repair may leave, are no area), without the islands
    // unless they are included.
    void KeepPieces(const GEOSGeometry* g, std::vector<GEOSGeometry*>& kept) const {
        const int type = GEOSGeomTypeId_r(h, g);
        if (type == GEOS_POLYGON) {
            if (GEOSisEmpty_r(h, g) == 1) return;
            // Over roads, a sliver narrower than any road's ribbon is left
            // out with the islands: where patches meet the triangles.
            if ((includeIslands && !(roads && Sliver(g))) || HoldsStart(g)) kept.push_back(GEOSGeom_clone_r(h, g));
        } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
            const int n = GEOSGetNumGeometries_r(h, g);
            for (int i = 0; i < n; ++i) KeepPieces(GEOSGetGeometryN_r(h, g, i), kept);
        }
    }
    TGeom KeptPieces(const GEOSGeometry* g) const {
        std::vector<GEOSGeometry*> kept;
        KeepPieces(g, kept);
        return Own(GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, kept.data(), static_cast<unsigned>(kept.size())));
    }

    // The ribbon triangles reached within step, as polygons (flat ones
    // left out).
    std::vector<GEOSGeometry*> RibbonsAt(double step) const {
        std::vector<GEOSGeometry*> out;
        if (!ribbons) return out;
        for (const TAlphaShapeRibbonTriangle& t : *ribbons) {
            if (!(t.Cost <= step && step < t.Until)) continue;
            const double turn = (t.B.x - t.A.x) * (t.C.y - t.A.y) - (t.B.y - t.A.y) * (t.C.x - t.A.x);
            if (turn == 0 || !std::isfinite(turn)) continue;
            const double xy[8] = {t.A.x, t.A.y, t.B.x, t.B.y, t.C.x, t.C.y, t.A.x, t.A.y};
            GEOSGeometry* ring = GEOSGeom_createLinearRing_r(h, GEOSCoordSeq_copyFromBuffer_r(h, xy, 4, 0, 0));
            if (GEOSGeometry* poly = ring ? GEOSGeom_createPolygon_r(h, ring, nullptr, 0) : nullptr) out.push_back(poly);
        }
        return out;
    }

    // A piece under AlphaShapeSliverMost square metres.
    bool Sliver(const GEOSGeometry* poly) const {
        const GEOSGeometry* ring = GEOSGetExteriorRing_r(h, poly);
        return ring && RingSquareMetres(ring) < AlphaShapeSliverMost;
    }

    // Square metres of a ring of network coordinates, in the plane at the
    // ring's own latitude.
    double RingSquareMetres(const GEOSGeometry* ring) const {
        const TFloatPointArrayEx2 r = RingOf(h, ring);
        if (r.Pnt.empty()) return 0;
        const TFloatPoint o = plane.Plane(r.Pnt.front());
        double twice = 0;
        for (size_t k = 0; k + 1 < r.Pnt.size(); ++k) {
            const TFloatPoint a = plane.Plane(r.Pnt[k]), b = plane.Plane(r.Pnt[k + 1]);
            const double ax = plane.Wrap(a.x - o.x), bx = plane.Wrap(b.x - o.x);
            twice += ax * (b.y - o.y) - bx * (a.y - o.y);
        }
        const double sc = plane.Scale(o.y);
        return std::fabs(twice) / 2 * sc * sc;
    }

    // The holes of g under AlphaShapeHoleLeast, as polygons.
    std::vector<GEOSGeometry*> Pinholes(const GEOSGeometry* g) const {
        std::vector<GEOSGeometry*> out;
        const int n = GEOSGetNumGeometries_r(h, g);
        for (int i = 0; i < n; ++i) {
            const GEOSGeometry* p = GEOSGetGeometryN_r(h, g, i);
            if (GEOSGeomTypeId_r(h, p) != GEOS_POLYGON) continue;
            const int k = GEOSGetNumInteriorRings_r(h, p);
            for (int j = 0; j < k; ++j) {
                const GEOSGeometry* ring = GEOSGetInteriorRingN_r(h, p, j);
                if (RingSquareMetres(ring) < AlphaShapeHoleLeast && !HoldsUnreached(ring))
                    out.push_back(GEOSGeom_createPolygon_r(h, GEOSGeom_clone_r(h, ring), nullptr, 0));
            }
        }
        return out;
    }

    // g without its pinholes, where no piece of g lies in one (else null:
    // the pieces inside would nest in the filled polygon).
    TGeom WithoutPinholes(const GEOSGeometry* g) const {
        struct TBox {
            double x0, y0, x1, y1;
        };
        const auto boxOf = [&](const GEOSGeometry* r) {
            TBox b{};
            GEOSGeom_getXMin_r(h, r, &b.x0);
            GEOSGeom_getYMin_r(h, r, &b.y0);
            GEOSGeom_getXMax_r(h, r, &b.x1);
            GEOSGeom_getYMax_r(h, r, &b.y1);
            return b;
        };
        const int n = GEOSGetNumGeometries_r(h, g);
        std::vector<TBox> shells;
        for (int i = 0; i < n; ++i) shells.push_back(boxOf(GEOSGetExteriorRing_r(h, GEOSGetGeometryN_r(h, g, i))));
        std::vector<GEOSGeometry*> polys;
        const auto release = [&] {
            for (GEOSGeometry* p : polys) GEOSGeom_destroy_r(h, p);
            return Own(nullptr);
        };
        for (int i = 0; i < n; ++i) {
            const GEOSGeometry* p = GEOSGetGeometryN_r(h, g, i);
            std::vector<GEOSGeometry*> holes;
            for (int j = 0; j < GEOSGetNumInteriorRings_r(h, p); ++j) {
                const GEOSGeometry* ring = GEOSGetInteriorRingN_r(h, p, j);
                if (RingSquareMetres(ring) >= AlphaShapeHoleLeast || HoldsUnreached(ring)) {
                    holes.push_back(GEOSGeom_clone_r(h, ring));
                    continue;
                }
                const TBox hb = boxOf(ring);
                for (int k = 0; k < n; ++k) {
                    const TBox& sb = shells[static_cast<size_t>(k)];
                    if (k != i && sb.x0 >= hb.x0 && sb.x1 <= hb.x1 && sb.y0 >= hb.y0 && sb.y1 <= hb.y1) {
                        for (GEOSGeometry* x : holes) GEOSGeom_destroy_r(h, x);
                        return release();
                    }
                }
            }
            polys.push_back(GEOSGeom_createPolygon_r(h, GEOSGeom_clone_r(h, GEOSGetExteriorRing_r(h, p)), holes.data(),
                                                     static_cast<unsigned>(holes.size())));
        }
        return Own(GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polys.data(), static_cast<unsigned>(polys.size())));
    }

    // The union of g and parts (which it takes).
    TGeom Joined(TGeom g, std::vector<GEOSGeometry*> parts) const {
        parts.push_back(g.release());
        TGeom all = Own(GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(),
                                                    static_cast<unsigned>(parts.size())));
        if (!all) throw Exception("GEOS cannot take an alpha shape");
        TGeom out = Own(GEOSUnaryUnion_r(h, all.get()));
        if (!out) throw Exception("GEOS cannot take an alpha shape");
        return out;
    }

    // The polygons of g as an object; with orient outer rings run clockwise
    // and holes counter-clockwise, without it the other way round.
    TAlphaShapeObject ObjectOf(const GEOSGeometry* g, bool orient) const {
        TAlphaShapeObject obj;
        // The turn of a ring by GEOS's robust test: a sum of areas over
        // coordinates far from the origin can lose the sign of a thin ring.
        const auto add = [&](const GEOSGeometry* r, bool hole) {
            TFloatPointArrayEx2 ring = RingOf(h, r);
            char ccw = 0;
            const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h, r);
            if (!seq || !GEOSCoordSeq_isCCW_r(h, seq, &ccw)) throw Exception("GEOS cannot read a ring of an alpha-shape band");
            if ((ccw == 0) != (orient != hole)) ReversePolyline(ring);
            const int32_t at = static_cast<int32_t>(obj.parts.size());
            obj.sections.push_back(hole ? at : -at);
            obj.parts.push_back(std::move(ring));
        };
        const int n = GEOSGetNumGeometries_r(h, g);
        for (int i = 0; i < n; ++i) {
            const GEOSGeometry* p = GEOSGetGeometryN_r(h, g, i);
            add(GEOSGetExteriorRing_r(h, p), false);
            const int holes = GEOSGetNumInteriorRings_r(h, p);
            for (int k = 0; k < holes; ++k) add(GEOSGetInteriorRingN_r(h, p, k), true);
            ++obj.groups;
        }
        return obj;
    }
};

TAlphaShapeBands::TAlphaShapeBands(const TFloatPointArray& starts, bool IncludeIslands)
    : S(std::make_unique<TState>()) {
    S->starts = starts;
    S->includeIslands = IncludeIslands;
}

TAlphaShapeBands::~TAlphaShapeBands() = default;

void TAlphaShapeBands::SetRoads(const TAlphaShapePlane& plane,
                                const std::vector<TAlphaShapeRibbonTriangle>* ribbons, const TFloatPointArray* points,
                                const std::vector<double>* costs) {
    S->roads = true;
    S->plane = plane;
    S->ribbons = ribbons;
    if (points && costs && costs->size() == points->size()) {
        S->points = points;
        S->costs = costs;
        S->byX.reserve(points->size());
        for (size_t i = 0; i < points->size(); ++i)
            if (!((*costs)[i] <= 0)) S->byX.push_back({(*points)[i].x, static_cast<uint32_t>(i)});
        std::sort(S->byX.begin(), S->byX.end());
    }
}

TAlphaShapeObject TAlphaShapeBands::Add(const TAlphaShapeObject& shape, bool orient, double step) {
    TGeom g = S->GeometryOf(shape);
    if (!g) throw Exception("GEOS cannot take an alpha shape");
    if (GEOSisValid_r(S->h, g.get()) != 1) {
        g = S->Own(GEOSMakeValid_r(S->h, g.get()));
        if (!g) throw Exception("GEOS cannot take an alpha shape");
    }
    S->step = step;
    if (S->roads) {
        // The ribbons and the pinholes filled in the smaller bands joined to
        // the shape, so the bands nest; then the pinholes filled.
        std::vector<GEOSGeometry*> parts = S->RibbonsAt(step);
        for (const TGeom& f : S->filled) parts.push_back(GEOSGeom_clone_r(S->h, f.get()));
        if (!parts.empty()) g = S->Joined(std::move(g), std::move(parts));
        std::vector<GEOSGeometry*> pinholes = S->Pinholes(g.get());
        for (GEOSGeometry* p : pinholes) S->filled.push_back(S->Own(GEOSGeom_clone_r(S->h, p)));
        if (!pinholes.empty()) {
            if (TGeom plain = S->WithoutPinholes(g.get())) {
                for (GEOSGeometry* p : pinholes) GEOSGeom_destroy_r(S->h, p);
                g = std::move(plain);
            } else {
                g = S->Joined(std::move(g), std::move(pinholes));
            }
        }
    }
    S->band = S->KeptPieces(g.get());
    if (!S->band) throw Exception("GEOS cannot take an alpha shape");
    return S->ObjectOf(S->band.get(), orient);
}

}  // namespace tarnex
