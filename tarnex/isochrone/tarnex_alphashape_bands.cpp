// The bands of an alpha-shape run: each step's shape together with the
// smaller bands (GEOS union), islands left out after the union.
#include <geos_c.h>

#include <memory>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions_geometry.h"
#include "isochrone/tarnex_alphashape.h"
#include "isochrone/tarnex_alphashape_reach.h"

namespace tarnex {

namespace {

// Carries the context handle, because the reentrant GEOS calls need it to destroy a geometry. A
// TGeom must therefore be gone before GEOS_finish_r ends that context.
struct TGeomDeleter {
    GEOSContextHandle_t h;
    void operator()(GEOSGeometry* g) const {
        if (g) GEOSGeom_destroy_r(h, g);
    }
};
using TGeom = std::unique_ptr<GEOSGeometry, TGeomDeleter>;

// Last is the index of the ring's last point, so Last + 1 points are copied, none for Last = -1.
// The cast reads the points as packed x, y pairs, which the size check guards.
GEOSCoordSequence* SequenceOf(GEOSContextHandle_t h, const TFloatPointArrayEx2& ring) {
    static_assert(sizeof(TFloatPoint) == 2 * sizeof(double));
    return GEOSCoordSeq_copyFromBuffer_r(h, reinterpret_cast<const double*>(ring.Pnt.data()),
                                         static_cast<unsigned>(ring.Last + 1), 0, 0);
}

// The reverse of SequenceOf: n points give Last = n - 1, so an empty ring ends with Last = -1. The
// sequence belongs to the ring's geometry and is not destroyed here.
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
    // Must stay the first member: the deleter of band copies the handle, and members are
    // initialised in the order they are declared.
    GEOSContextHandle_t h = GEOS_init_r();
    TFloatPointArray starts;
    bool includeIslands = false;
    TGeom band{nullptr, TGeomDeleter{h}};  // the last band returned

    ~TState() {
        // Members are destroyed after this body, so without the reset the deleter of band would
        // run on a context already finished.
        band.reset();
        GEOS_finish_r(h);
    }

    TGeom Own(GEOSGeometry* g) const { return TGeom(g, TGeomDeleter{h}); }

    // The object's groups as one multi-polygon.
    TGeom GeometryOf(const TAlphaShapeObject& obj) const {
        std::vector<GEOSGeometry*> polys;
        // A section above 0 marks a hole of the shell before it, and a part with another section
        // opens a new polygon. Sections 0, 1, 2, -3 give a polygon of part 0 with holes 1 and 2,
        // then one of part 3.
        for (size_t i = 0; i < obj.parts.size();) {
            GEOSGeometry* shell = GEOSGeom_createLinearRing_r(h, SequenceOf(h, obj.parts[i]));
            std::vector<GEOSGeometry*> holes;
            size_t j = i + 1;
            for (; j < obj.parts.size() && obj.sections[j] > 0; ++j)
                holes.push_back(GEOSGeom_createLinearRing_r(h, SequenceOf(h, obj.parts[j])));
            polys.push_back(GEOSGeom_createPolygon_r(h, shell, holes.data(), static_cast<unsigned>(holes.size())));
            i = j;
        }
        // Nothing is freed one by one: GEOS hands ownership upward, from sequence to ring, from
        // ring to polygon and from polygon to collection.
        return Own(GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polys.data(), static_cast<unsigned>(polys.size())));
    }

    // a and b together; an input GEOS finds invalid is made valid first.
    TGeom Union(const GEOSGeometry* a, const GEOSGeometry* b) const {
        // The plain union is tried first. Null means that GEOS failed, and then both inputs are
        // repaired and joined once more before giving up.
        if (GEOSGeometry* u = GEOSUnion_r(h, a, b)) return Own(u);
        TGeom va = Own(GEOSMakeValid_r(h, a)), vb = Own(GEOSMakeValid_r(h, b));
        GEOSGeometry* u = va && vb ? GEOSUnion_r(h, va.get(), vb.get()) : nullptr;
        if (!u) throw Exception("GEOS cannot join the alpha-shape bands");
        return Own(u);
    }

    // The reached roads (polylines in the frame's metres) widened to a strip
    // of RoadHalfWidth on each side, in network coordinates.
    TGeom RoadStrip(const std::vector<TAlphaShapeRoad>& roads, const TAlphaShapeFrame& frame) const {
        std::vector<GEOSGeometry*> lines;
        lines.reserve(roads.size());
        for (const TAlphaShapeRoad& road : roads) {
            const TFloatPointArray& r = road.Metres;
            if (r.size() < 2) continue;
            GEOSCoordSequence* seq = GEOSCoordSeq_copyFromBuffer_r(h, reinterpret_cast<const double*>(r.data()),
                                                                   static_cast<unsigned>(r.size()), 0, 0);
            if (GEOSGeometry* line = seq ? GEOSGeom_createLineString_r(h, seq) : nullptr) lines.push_back(line);
        }
        // No usable line gives a null strip, which Add takes as nothing to join.
        if (lines.empty()) return nullptr;
        TGeom all = Own(GEOSGeom_createCollection_r(h, GEOS_MULTILINESTRING, lines.data(),
                                                    static_cast<unsigned>(lines.size())));
        if (!all) throw Exception("GEOS cannot take the reached roads");
        // The buffer is made while the lines are still in metres, so the half width means the same
        // in both directions; network units may differ between x and y. The 2 is the number of
        // segments in a quarter circle, which keeps round ends coarse and small.
        TGeom strip = Own(GEOSBuffer_r(h, all.get(), AlphaShapeRoadHalfWidth, 2));
        if (!strip) throw Exception("GEOS cannot widen the reached roads");
        TGeom back = Own(GEOSGeom_transformXY_r(
            h, strip.get(),
            [](double* x, double* y, void* data) {
                const TAlphaShapeFrame& f = *static_cast<const TAlphaShapeFrame*>(data);
                const TFloatPoint p = f.Network({*x, *y});
                *x = p.x;
                *y = p.y;
                // GEOS takes 0 from this callback as an error, so 1 lets the transformation go on.
                return 1;
            },
            const_cast<TAlphaShapeFrame*>(&frame)));
        if (!back) throw Exception("GEOS cannot widen the reached roads");
        return back;
    }

    // Whether a start lies inside the polygon's outer ring or on it.
    bool HoldsStart(const GEOSGeometry* poly) const {
        // Taking the outer ring alone means that a start in a hole of the polygon still counts as
        // held by it.
        const GEOSGeometry* ring = GEOSGetExteriorRing_r(h, poly);
        double xmin, ymin, xmax, ymax;
        if (!ring || !GEOSGeom_getXMin_r(h, ring, &xmin) || !GEOSGeom_getYMin_r(h, ring, &ymin) ||
            !GEOSGeom_getXMax_r(h, ring, &xmax) || !GEOSGeom_getYMax_r(h, ring, &ymax))
            return false;
        TGeom shell;
        for (const TFloatPoint& s : starts) {
            if (s.x < xmin || s.x > xmax || s.y < ymin || s.y > ymax) continue;
            // The polygon without holes is built for the first start that passes the box test and
            // used again for later ones. The ring is cloned because GEOSGeom_createPolygon_r takes
            // ownership and this one belongs to poly.
            if (!shell) {
                shell = Own(GEOSGeom_createPolygon_r(h, GEOSGeom_clone_r(h, ring), nullptr, 0));
                if (!shell) return false;
            }
            TGeom p = Own(GEOSGeom_createPointFromXY_r(h, s.x, s.y));
            // Covers also accepts a start on the boundary. GEOS answers 2 on an error, so
            // comparing with 1 counts a failure as not held.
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
            // Clones are kept because g goes on owning its parts, while the collection made in
            // KeptPieces takes over what it is given.
            if (GEOSisEmpty_r(h, g) != 1 && (includeIslands || HoldsStart(g))) kept.push_back(GEOSGeom_clone_r(h, g));
        } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
            const int n = GEOSGetNumGeometries_r(h, g);
            for (int i = 0; i < n; ++i) KeepPieces(GEOSGetGeometryN_r(h, g, i), kept);
        }
    }
    TGeom KeptPieces(const GEOSGeometry* g) const {
        std::vector<GEOSGeometry*> kept;
        KeepPieces(g, kept);
        // With nothing kept this is an empty multi-polygon, not null, so ObjectOf then returns an
        // object without parts.
        return Own(GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, kept.data(), static_cast<unsigned>(kept.size())));
    }

    // The polygons of g as an object; with orient outer rings run clockwise
    // and holes counter-clockwise, without it the other way round.
    TAlphaShapeObject ObjectOf(const GEOSGeometry* g, bool orient) const {
        TAlphaShapeObject obj;
        const auto add = [&](TFloatPointArrayEx2 ring, bool hole) {
            // orient != hole is the wanted "clockwise": with orient it is true for a shell and
            // false for a hole, and without it both turn round.
            if (IsClockwise(ring) != (orient != hole)) ReversePolyline(ring);
            const int32_t at = static_cast<int32_t>(obj.parts.size());
            // Written as GeometryOf reads it: a shell with one hole and then a second shell get 0,
            // 1, -2.
            obj.sections.push_back(hole ? at : -at);
            obj.parts.push_back(std::move(ring));
        };
        const int n = GEOSGetNumGeometries_r(h, g);
        for (int i = 0; i < n; ++i) {
            const GEOSGeometry* p = GEOSGetGeometryN_r(h, g, i);
            add(RingOf(h, GEOSGetExteriorRing_r(h, p)), false);
            const int holes = GEOSGetNumInteriorRings_r(h, p);
            for (int k = 0; k < holes; ++k) add(RingOf(h, GEOSGetInteriorRingN_r(h, p, k)), true);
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

// Defined here, where TState is a complete type, as the unique_ptr needs to destroy it.
TAlphaShapeBands::~TAlphaShapeBands() = default;

// Takes the steps from the smallest up: each result is joined with the band stored by the call
// before, so a band contains the smaller ones. An exception before the new band is stored leaves
// the old one in place.
TAlphaShapeObject TAlphaShapeBands::Add(const TAlphaShapeObject& shape, const std::vector<TAlphaShapeRoad>& roads,
                                        const TAlphaShapeFrame& frame, bool orient) {
    TGeom g = S->GeometryOf(shape);
    if (!g) throw Exception("GEOS cannot take an alpha shape");
    // Anything but 1 leads to the repair, so a failed check (2) is treated like an invalid shape.
    if (GEOSisValid_r(S->h, g.get()) != 1) {
        g = S->Own(GEOSMakeValid_r(S->h, g.get()));
        if (!g) throw Exception("GEOS cannot take an alpha shape");
    }
    // The strip and the smaller band are joined before islands are sorted out, because either may
    // connect a piece to one that holds a start.
    if (TGeom strip = S->RoadStrip(roads, frame)) g = S->Union(g.get(), strip.get());
    if (S->band) g = S->Union(g.get(), S->band.get());
    S->band = S->KeptPieces(g.get());
    if (!S->band) throw Exception("GEOS cannot take an alpha shape");
    return S->ObjectOf(S->band.get(), orient);
}

}  // namespace tarnex
