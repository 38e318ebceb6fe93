// The bands of an alpha-shape run: each step's shape made valid (by GEOS
// where it was not found valid as joined), islands left out.
#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions_geometry.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_join.h"

namespace tarnex {

namespace {

// The deleter carries the handle because GEOS needs it to free a geometry. Moving a TGeom moves
// the handle along, so a default-made one, as in HoldsStart, gets a working handle when it is
// assigned.
struct TGeomDeleter {
    GEOSContextHandle_t h;
    void operator()(GEOSGeometry* g) const {
        if (g) GEOSGeom_destroy_r(h, g);
    }
};
using TGeom = std::unique_ptr<GEOSGeometry, TGeomDeleter>;

GEOSCoordSequence* SequenceOf(GEOSContextHandle_t h, const TFloatPointArrayEx2& ring) {
    static_assert(sizeof(TFloatPoint) == 2 * sizeof(double));
    // Last is the index of the last point, so the count is Last + 1 and an empty ring, with Last
    // at -1, gives 0. The cast needs points that are plain x, y pairs of doubles; the two zeros
    // say there is no Z and no M.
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
    std::unique_ptr<TAlphaShapeStripJoin> join;  // with roads: the strips

    ~TState() {
        // The band must be freed while the context still lives. Left to the member's own
        // destructor, it would go after GEOS_finish_r, through a finished handle.
        band.reset();
        GEOS_finish_r(h);
    }

    TGeom Own(GEOSGeometry* g) const { return TGeom(g, TGeomDeleter{h}); }

    // The polygons of g with only the holes keeps says to keep.
    TGeom WithHolesKept(const GEOSGeometry* g, const std::function<bool(const TFloatPointArray&)>& keeps) const {
        std::vector<GEOSGeometry*> polys;
        const auto add = [&](const GEOSGeometry* p) {
            if (GEOSGeomTypeId_r(h, p) != GEOS_POLYGON || GEOSisEmpty_r(h, p) == 1) return;
            std::vector<GEOSGeometry*> holes;
            const int n = GEOSGetNumInteriorRings_r(h, p);
            for (int k = 0; k < n; ++k) {
                const GEOSGeometry* r = GEOSGetInteriorRingN_r(h, p, k);
                // Cloned because g goes on owning its rings, while GEOSGeom_createPolygon_r takes
                // over the shell and holes handed to it. Only the array of pointers stays with the
                // vector.
                if (keeps(RingOf(h, r).Pnt)) holes.push_back(GEOSGeom_clone_r(h, r));
            }
            polys.push_back(GEOSGeom_createPolygon_r(h, GEOSGeom_clone_r(h, GEOSGetExteriorRing_r(h, p)), holes.data(),
                                                     static_cast<unsigned>(holes.size())));
        };
        const int type = GEOSGeomTypeId_r(h, g);
        if (type == GEOS_POLYGON) {
            add(g);
        } else {
            const int n = GEOSGetNumGeometries_r(h, g);
            for (int i = 0; i < n; ++i) add(GEOSGetGeometryN_r(h, g, i));
        }
        return Own(GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polys.data(), static_cast<unsigned>(polys.size())));
    }

    // Joined polygons as one multi-polygon.
    TGeom GeometryOf(const std::vector<TAlphaShapeJoined>& joined) const {
        const auto ring = [&](const TFloatPointArray& r) {
            static_assert(sizeof(TFloatPoint) == 2 * sizeof(double));
            return GEOSGeom_createLinearRing_r(
                h, GEOSCoordSeq_copyFromBuffer_r(h, reinterpret_cast<const double*>(r.data()), static_cast<unsigned>(r.size()), 0, 0));
        };
        std::vector<GEOSGeometry*> polys;
        for (const TAlphaShapeJoined& j : joined) {
            // A closed ring repeats its first point, so a triangle has 4 (a, b, c, a) and fewer
            // enclose no area. A short outer ring drops its polygon with the holes, a short hole
            // only itself.
            if (j.Outer.size() < 4) continue;
            std::vector<GEOSGeometry*> holes;
            for (const TFloatPointArray& r : j.Holes)
                if (r.size() >= 4) holes.push_back(ring(r));
            polys.push_back(GEOSGeom_createPolygon_r(h, ring(j.Outer), holes.data(), static_cast<unsigned>(holes.size())));
        }
        return Own(GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polys.data(), static_cast<unsigned>(polys.size())));
    }

    // The object's groups as one multi-polygon.
    TGeom GeometryOf(const TAlphaShapeObject& obj) const {
        std::vector<GEOSGeometry*> polys;
        for (size_t i = 0; i < obj.parts.size();) {
            GEOSGeometry* shell = GEOSGeom_createLinearRing_r(h, SequenceOf(h, obj.parts[i]));
            std::vector<GEOSGeometry*> holes;
            size_t j = i + 1;
            // A section of 0 or less begins a polygon, a positive one is a hole of the polygon
            // before it. With sections 0, 1, -2 the first turn takes part 0 with hole 1 and stops
            // at j = 2, where the next polygon begins.
            for (; j < obj.parts.size() && obj.sections[j] > 0; ++j)
                holes.push_back(GEOSGeom_createLinearRing_r(h, SequenceOf(h, obj.parts[j])));
            polys.push_back(GEOSGeom_createPolygon_r(h, shell, holes.data(), static_cast<unsigned>(holes.size())));
            i = j;
        }
        return Own(GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, polys.data(), static_cast<unsigned>(polys.size())));
    }

    // Whether a start lies inside the polygon's outer ring or on it.
    bool HoldsStart(const GEOSGeometry* poly) const {
        // Only the outer ring counts, so a piece is also held by a start that lies in one of its
        // holes.
        const GEOSGeometry* ring = GEOSGetExteriorRing_r(h, poly);
        double xmin, ymin, xmax, ymax;
        if (!ring || !GEOSGeom_getXMin_r(h, ring, &xmin) || !GEOSGeom_getYMin_r(h, ring, &ymin) ||
            !GEOSGeom_getXMax_r(h, ring, &xmax) || !GEOSGeom_getYMax_r(h, ring, &ymax))
            return false;
        TGeom shell;
        for (const TFloatPoint& s : starts) {
            // The box test costs a few comparisons. The shell is built once, for the first start
            // that falls in the box, and not at all when none does.
            if (s.x < xmin || s.x > xmax || s.y < ymin || s.y > ymax) continue;
            if (!shell) {
                shell = Own(GEOSGeom_createPolygon_r(h, GEOSGeom_clone_r(h, ring), nullptr, 0));
                if (!shell) return false;
            }
            TGeom p = Own(GEOSGeom_createPointFromXY_r(h, s.x, s.y));
            // Covers also counts a point on the boundary, which Contains would not. An error in
            // GEOS gives 2 and counts as not held.
            if (GEOSCovers_r(h, shell.get(), p.get()) == 1) return true;
        }
        return false;
    }

    // Copies of the polygons of g (at any depth of collections; lines and
    // points, which a repair may leave, are no area), without the islands
    // unless they are included.
    void KeepPieces(const GEOSGeometry* g, std::vector<GEOSGeometry*>& kept, bool all) const {
        const int type = GEOSGeomTypeId_r(h, g);
        if (type == GEOS_POLYGON) {
            if (GEOSisEmpty_r(h, g) == 1) return;
            if (all || includeIslands || HoldsStart(g)) kept.push_back(GEOSGeom_clone_r(h, g));
        } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
            const int n = GEOSGetNumGeometries_r(h, g);
            for (int i = 0; i < n; ++i) KeepPieces(GEOSGetGeometryN_r(h, g, i), kept, all);
        }
    }
    TGeom KeptPieces(const GEOSGeometry* g, bool all = false) const {
        std::vector<GEOSGeometry*> kept;
        KeepPieces(g, kept, all);
        // The result is one flat multi-polygon however deep g was nested, and ObjectOf counts on
        // that: it reads each member as a polygon.
        return Own(GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, kept.data(), static_cast<unsigned>(kept.size())));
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
            // Both sides speak of clockwise: ccw == 0 is what the ring is, orient != hole what it
            // should be. With orient, an outer ring (true != false) should be clockwise, so one
            // with ccw 1 is reversed, while a hole (true != true) with ccw 1 stays as it is.
            if ((ccw == 0) != (orient != hole)) ReversePolyline(ring);
            const int32_t at = static_cast<int32_t>(obj.parts.size());
            // An outer ring stores minus its index, a hole its index: outer, hole, outer gives 0,
            // 1, -2. Zero has no sign, but the first part is an outer ring, so 0 can be read as
            // one.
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

namespace {

// Joined polygons as an object; with orient outer rings run clockwise and
// holes counter-clockwise, without it the other way round (as joined).
TAlphaShapeObject ObjectOf(std::vector<TAlphaShapeJoined>& polygons, bool orient) {
    TAlphaShapeObject obj;
    const auto add = [&](TFloatPointArray& r, bool hole) {
        // No turn is tested here, unlike in TState's ObjectOf: this relies on the join giving
        // outer rings counter-clockwise and holes clockwise, so the same reversal serves both.
        if (orient) std::reverse(r.begin(), r.end());
        const int32_t at = static_cast<int32_t>(obj.parts.size());
        obj.sections.push_back(hole ? at : -at);
        TFloatPointArrayEx2 ring;
        // Last is taken before the move, which leaves r without its points. The call therefore
        // uses up the polygons it is given.
        ring.Last = static_cast<int32_t>(r.size()) - 1;
        ring.Pnt = std::move(r);
        obj.parts.push_back(std::move(ring));
    };
    for (TAlphaShapeJoined& p : polygons) {
        add(p.Outer, false);
        for (TFloatPointArray& h : p.Holes) add(h, true);
        ++obj.groups;
    }
    return obj;
}

}  // namespace

TAlphaShapeBands::TAlphaShapeBands(const TFloatPointArray& starts, bool IncludeIslands)
    : S(std::make_unique<TState>()) {
    S->starts = starts;
    S->includeIslands = IncludeIslands;
}

// Defaulted in this file because TState is complete only here, and deleting it needs the whole
// type.
TAlphaShapeBands::~TAlphaShapeBands() = default;

void TAlphaShapeBands::SetStrips(std::function<TFloatPoint(const TFloatPoint&)> toLocal,
                                 std::function<TFloatPoint(const TFloatPoint&)> toBands) {
    // From here on Add goes through the join, so this must precede the first Add whose strips are
    // to count. A second call starts a fresh join, without what the old one held.
    S->join = std::make_unique<TAlphaShapeStripJoin>(std::move(toLocal), std::move(toBands));
}

TAlphaShapeObject TAlphaShapeBands::Add(const TAlphaShapeObject& shape, bool orient) {
    return Add(shape, {}, {}, orient);
}

TAlphaShapeObject TAlphaShapeBands::Add(const TAlphaShapeObject& shape, const TAlphaShapeStripLines& strips,
                                        const std::function<bool(const TFloatPointArray&)>& keepsHole, bool orient,
                                        const std::function<bool()>& stop) {
    TGeom g{nullptr, TGeomDeleter{S->h}};
    if (S->join) {
        TAlphaShapeJoinedBand joined =
            S->join->Join(shape, strips, keepsHole, S->includeIslands ? nullptr : &S->starts, stop);
        // An empty object stands for a stopped run as well as for an empty band, so the caller
        // must ask its own stop to tell them apart, as MeshBands does.
        if (joined.Stopped) return {};
        // Found valid as joined: no call of GEOS's (its check of a city's
        // holes alone costs a tenth of the run).
        if (joined.Valid) return ObjectOf(joined.Polygons, orient);
        g = S->GeometryOf(joined.Polygons);
    } else {
        g = S->GeometryOf(shape);
        // Tested before WithHolesKept, which reads g. The test further down is for what the join
        // or the hole filter made.
        if (!g) throw Exception("GEOS cannot take an alpha shape");
        if (keepsHole) g = S->WithHolesKept(g.get(), keepsHole);
    }
    if (!g) throw Exception("GEOS cannot take an alpha shape");
    // GEOS answers 1 for valid, 0 for invalid and 2 when the check itself fails, so the last two
    // both go to the repair. The old geometry is freed only on the assignment, after
    // GEOSMakeValid_r has read it.
    if (GEOSisValid_r(S->h, g.get()) != 1) {
        g = S->Own(GEOSMakeValid_r(S->h, g.get()));
        if (!g) throw Exception("GEOS cannot take an alpha shape");
    }
    // With roads the pieces were chosen as they were joined.
    S->band = S->KeptPieces(g.get(), S->join != nullptr);
    if (!S->band) throw Exception("GEOS cannot take an alpha shape");
    return S->ObjectOf(S->band.get(), orient);
}

}  // namespace tarnex
