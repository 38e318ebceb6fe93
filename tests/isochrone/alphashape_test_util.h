// Alpha-shape results as GEOS geometries, for checks against GEOS: an
// object's groups, the records of the calculator's in-memory table, and
// the validity of each with GEOS's reason.
#pragma once

#include <geos_c.h>

#include <string>
#include <vector>

#include "gis/tarnex_giswriter_array.h"
#include "isochrone/geos_test_util.h"
#include "isochrone/tarnex_alphashape.h"

namespace tarnex::geostest {

// The object as GEOS polygons: one per group (outer ring and its holes, as
// the section numbers mark them).
inline Geom ObjectGeometry(const Context& c, const TAlphaShapeObject& obj) {
    std::vector<GEOSGeometry*> polys;
    for (size_t i = 0; i < obj.parts.size();) {
        std::vector<TFloatPointArrayEx2> holes;
        size_t j = i + 1;
        while (j < obj.parts.size() && obj.sections[j] > 0) holes.push_back(obj.parts[j++]);
        polys.push_back(Polygon(c, obj.parts[i], holes).release());
        i = j;
    }
    return Own(c, GEOSGeom_createCollection_r(c.h, GEOS_MULTIPOLYGON, polys.data(),
                                              static_cast<unsigned>(polys.size())));
}

// A record of the in-memory table as GEOS polygons, read the way a
// shapefile reader reads rings: a clockwise ring starts a polygon, a
// counter-clockwise one is a hole of the polygon before it. Null when a
// hole comes first.
inline Geom RecordGeometry(const Context& c, const TRec& rec) {
    std::vector<GEOSGeometry*> polys;
    TFloatPointArrayEx2 shell;
    std::vector<TFloatPointArrayEx2> holes;
    bool open = false;
    auto flush = [&] {
        if (open) polys.push_back(Polygon(c, shell, holes).release());
        holes.clear();
    };
    for (const TFloatPointArray& part : rec.Coord) {
        TFloatPointArrayEx2 ring;
        ring.Pnt.assign(part.begin(), part.end());
        ring.Last = static_cast<int32_t>(part.size()) - 1;
        double area2 = 0;
        for (size_t i = 0; i + 1 < part.size(); ++i) area2 += part[i].x * part[i + 1].y - part[i + 1].x * part[i].y;
        if (area2 < 0) {
            flush();
            shell = ring;
            open = true;
        } else if (open) {
            holes.push_back(ring);
        } else {
            for (GEOSGeometry* g : polys) GEOSGeom_destroy_r(c.h, g);
            return Own(c, nullptr);
        }
    }
    flush();
    return Own(c, GEOSGeom_createCollection_r(c.h, GEOS_MULTIPOLYGON, polys.data(),
                                              static_cast<unsigned>(polys.size())));
}

// "" when GEOS finds g valid, else its reason.
inline std::string InvalidReason(const Context& c, const GEOSGeometry* g) {
    if (!g) return "no geometry";
    if (GEOSisValid_r(c.h, g) == 1) return "";
    char* why = GEOSisValidReason_r(c.h, g);
    std::string s = why ? why : "invalid";
    GEOSFree_r(c.h, why);
    return s;
}

inline bool Covers(const Context& c, const GEOSGeometry* g, const TFloatPoint& p) {
    Geom q = Own(c, GEOSGeom_createPointFromXY_r(c.h, p.x, p.y));
    return GEOSCovers_r(c.h, g, q.get()) == 1;
}

}  // namespace tarnex::geostest
