/*
 * Makes a valid multipolygon of a record whose rings meet, or leaves the record alone.
 * RebuildInvalidRecord first asks RingsMeet, then GEOS, and only an invalid record goes on to
 * RecordArea. There RingArea turns each ring into the area it encloses, holes are subtracted and
 * the polygons united, and RingOf copies the result back into plain rings. One TGeos carries the
 * GEOS handle through these steps and must outlive the geometries made with it.
 */
#include "isochrone/tarnex_voronoi_repair.h"

#include <geos_c.h>

#include <memory>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions_geometry.h"
#include "isochrone/tarnex_ringcross.h"
#include "isochrone/tarnex_voronoi_ringindex.h"

namespace tarnex {

namespace {

// A GEOS context and the geometries made in it, released together.
class TGeos {
public:
    // No message handlers are installed, so a GEOS failure shows only as a null pointer or a
    // return code.
    TGeos() : h(GEOS_init_r()) {}
    ~TGeos() {
        // Destroying a geometry needs the handle, so the geometries go before the context.
        for (GEOSGeometry* g : owned) GEOSGeom_destroy_r(h, g);
        GEOS_finish_r(h);
    }
    TGeos(const TGeos&) = delete;
    TGeos& operator=(const TGeos&) = delete;
    // Null passes straight through, so a GEOS call can be wrapped directly and its result tested
    // afterwards. Keep a geometry only once, and not one that a polygon or collection will own, or
    // it is freed twice.
    GEOSGeometry* Keep(GEOSGeometry* g) {
        if (g) owned.push_back(g);
        return g;
    }
    GEOSCoordSequence* Sequence(const TFloatPointArrayEx2& r) const {
        // Last is an index, so the closing point is included: a square with Last = 4 gives 5
        // coordinates. The geometry built from the sequence takes it over.
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, static_cast<unsigned>(r.Last + 1), 2);
        for (int32_t i = 0; i <= r.Last; ++i)
            GEOSCoordSeq_setXY_r(h, s, static_cast<unsigned>(i), r.Pnt[static_cast<size_t>(i)].x,
                                 r.Pnt[static_cast<size_t>(i)].y);
        return s;
    }
    GEOSContextHandle_t h;

private:
    std::vector<GEOSGeometry*> owned;
};

// The record as a GEOS multipolygon (not owned by the context: the
// collection takes its parts).
GEOSGeometry* RecordGeometry(TGeos& g, const std::vector<TFloatPointArrayEx2>& rings,
                             const std::vector<std::vector<size_t>>& polys) {
    std::vector<GEOSGeometry*> parts;
    for (const std::vector<size_t>& p : polys) {
        // Shell and holes are not passed to Keep because the polygon becomes their owner.
        GEOSGeometry* shell = GEOSGeom_createLinearRing_r(g.h, g.Sequence(rings[p[0]]));
        std::vector<GEOSGeometry*> holes;
        for (size_t k = 1; k < p.size(); ++k)
            holes.push_back(GEOSGeom_createLinearRing_r(g.h, g.Sequence(rings[p[k]])));
        parts.push_back(GEOSGeom_createPolygon_r(g.h, shell, holes.data(), static_cast<unsigned>(holes.size())));
    }
    return GEOSGeom_createCollection_r(g.h, GEOS_MULTIPOLYGON, parts.data(), static_cast<unsigned>(parts.size()));
}

TFloatPointArrayEx2 RingOf(TGeos& g, const GEOSGeometry* ring) {
    // The sequence still belongs to the ring; its points are copied out, so the result outlives
    // the GEOS context.
    const GEOSCoordSequence* s = GEOSGeom_getCoordSeq_r(g.h, ring);
    unsigned n = 0;
    GEOSCoordSeq_getSize_r(g.h, s, &n);
    TFloatPointArrayEx2 r;
    r.Pnt.resize(n);
    for (unsigned i = 0; i < n; ++i) GEOSCoordSeq_getXY_r(g.h, s, i, &r.Pnt[i].x, &r.Pnt[i].y);
    r.Last = static_cast<int32_t>(n) - 1;
    return r;
}

// The area one ring encloses: the ring as a polygon when that is valid;
// otherwise its segments, noded where they cross or touch, bound faces, and
// the faces inside the ring (an odd number of times) are its area. Owned by
// the caller.
GEOSGeometry* RingArea(TGeos& g, const TFloatPointArrayEx2& r) {
    GEOSGeometry* plain = GEOSGeom_createPolygon_r(g.h, GEOSGeom_createLinearRing_r(g.h, g.Sequence(r)), nullptr, 0);
    if (plain && GEOSisValid_r(g.h, plain) == 1) return plain;
    if (plain) GEOSGeom_destroy_r(g.h, plain);
    GEOSGeometry* line = g.Keep(GEOSGeom_createLineString_r(g.h, g.Sequence(r)));
    // The union of a single line with itself splits it at its crossings and merges stretches drawn
    // twice. The bow-tie (0,0) (2,2) (2,0) (0,2) (0,0) is cut at (1,1) and gives two triangles,
    // both kept below.
    GEOSGeometry* noded = g.Keep(line ? GEOSUnaryUnion_r(g.h, line) : nullptr);
    if (!noded) return nullptr;
    const GEOSGeometry* nodedList[] = {noded};
    GEOSGeometry* faces = g.Keep(GEOSPolygonize_r(g.h, nodedList, 1));
    if (!faces) return nullptr;
    // Built from the original ring, not the noded lines, since edges traced twice must count twice
    // for the parity.
    const TRingSlabs test(r);
    std::vector<GEOSGeometry*> kept;
    const int nfaces = GEOSGetNumGeometries_r(g.h, faces);
    for (int i = 0; i < nfaces; ++i) {
        const GEOSGeometry* face = GEOSGetGeometryN_r(g.h, faces, i);
        // No noded segment runs through a face, so one interior point decides for all of it.
        GEOSGeometry* pt = g.Keep(GEOSPointOnSurface_r(g.h, face));
        TFloatPoint p;
        if (!pt || GEOSGeomGetX_r(g.h, pt, &p.x) != 1 || GEOSGeomGetY_r(g.h, pt, &p.y) != 1) return nullptr;
        // The face belongs to faces, while the new collection takes over its parts, hence the
        // clone.
        if (test.Contains(p)) kept.push_back(GEOSGeom_clone_r(g.h, face));
    }
    GEOSGeometry* all = g.Keep(GEOSGeom_createCollection_r(g.h, GEOS_GEOMETRYCOLLECTION, kept.data(),
                                                           static_cast<unsigned>(kept.size())));
    return all ? GEOSUnaryUnion_r(g.h, all) : nullptr;
}

// The record's meaning: the union of its polygons, each the area of its
// outer ring less the areas of its holes.
GEOSGeometry* RecordArea(TGeos& g, const std::vector<TFloatPointArrayEx2>& rings,
                         const std::vector<std::vector<size_t>>& polys) {
    std::vector<GEOSGeometry*> parts;
    for (const std::vector<size_t>& p : polys) {
        GEOSGeometry* part = g.Keep(RingArea(g, rings[p[0]]));
        if (!part) return nullptr;
        for (size_t k = 1; k < p.size(); ++k) {
            GEOSGeometry* hole = g.Keep(RingArea(g, rings[p[k]]));
            if (!hole) return nullptr;
            // Holes come off one after another, so an overlap is removed once: an outer area of
            // 100 with two holes of 4 that share 1 leaves 96, then 93.
            part = g.Keep(GEOSDifference_r(g.h, part, hole));
            if (!part) return nullptr;
        }
        parts.push_back(GEOSGeom_clone_r(g.h, part));
    }
    GEOSGeometry* all = g.Keep(GEOSGeom_createCollection_r(g.h, GEOS_GEOMETRYCOLLECTION, parts.data(),
                                                           static_cast<unsigned>(parts.size())));
    return all ? g.Keep(GEOSUnaryUnion_r(g.h, all)) : nullptr;
}

}  // namespace

bool RebuildInvalidRecord(std::vector<TFloatPointArrayEx2>& rings, std::vector<std::vector<size_t>>& polys) {
    size_t count = 0;
    for (const std::vector<size_t>& p : polys) count += p.size();
    if (count == 0) return false;
    // Mostly every ring is written: then the rings are tested in place.
    std::vector<TFloatPointArrayEx2> members;
    // With 5 rings and polys {0,1} and {3}, count is 3 and only those three are tested, so an
    // unlisted ring cannot trigger a rebuild. Comparing counts relies on no ring being listed
    // twice.
    if (count < rings.size())
        for (const std::vector<size_t>& p : polys)
            for (size_t r : p) members.push_back(rings[r]);
    if (!RingsMeet(count < rings.size() ? members : rings)) return false;
    const auto fail = [] {
        return Exception("The rings of a band or service area cross where no valid polygon can be made of them");
    };
    // Last = 3 is a closed triangle, the smallest ring GEOS accepts. A shorter ring raises only
    // once RingsMeet has answered true.
    for (const std::vector<size_t>& p : polys)
        for (size_t r : p)
            if (rings[r].Last < 3) throw fail();
    TGeos g;
    GEOSGeometry* record = g.Keep(RecordGeometry(g, rings, polys));
    // Validity is 1 for valid, 0 for invalid and 2 for an error, so only 1 ends here. A hole
    // touching its outer ring at a single point is valid and stays as it is.
    if (record && GEOSisValid_r(g.h, record) == 1) return false;

    GEOSGeometry* area = RecordArea(g, rings, polys);
    // GEOS's normal form: outer rings clockwise, holes counter-clockwise.
    if (!area || GEOSisValid_r(g.h, area) != 1 || GEOSNormalize_r(g.h, area) != 0) throw fail();

    // Built aside so that a throw above leaves the caller's record untouched. Ring indices are new
    // afterwards, and rings that no polygon listed are gone.
    std::vector<TFloatPointArrayEx2> outRings;
    std::vector<std::vector<size_t>> outPolys;
    // A lone polygon counts as one geometry, itself, so it takes the same loop as a multipolygon.
    const int n = GEOSGetNumGeometries_r(g.h, area);
    for (int i = 0; i < n; ++i) {
        const GEOSGeometry* poly = GEOSGetGeometryN_r(g.h, area, i);
        if (GEOSGeomTypeId_r(g.h, poly) != GEOS_POLYGON || GEOSisEmpty_r(g.h, poly) == 1) continue;
        // The index is taken before the ring is appended: a first polygon with one hole becomes
        // {0,1}, the next {2}.
        std::vector<size_t> p{outRings.size()};
        outRings.push_back(RingOf(g, GEOSGetExteriorRing_r(g.h, poly)));
        const int holes = GEOSGetNumInteriorRings_r(g.h, poly);
        for (int k = 0; k < holes; ++k) {
            p.push_back(outRings.size());
            outRings.push_back(RingOf(g, GEOSGetInteriorRingN_r(g.h, poly, k)));
        }
        outPolys.push_back(std::move(p));
    }
    // A record whose rings enclose nothing is written without parts.
    rings = std::move(outRings);
    polys = std::move(outPolys);
    return true;
}

}  // namespace tarnex
