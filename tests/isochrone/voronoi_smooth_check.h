// What smoothed isochrone bands must keep of their meaning, checked on a
// case (tests/isochrone/voronoi_case_file.h) run as bands with and without
// doughnut:
//   - every record a valid polygon by GEOS (outer rings clockwise, each
//     hole after its outer ring);
//   - bands without doughnut nested: band k inside band k + 1;
//   - doughnut bands disjoint, each the part of the frame between its two
//     steps: band k without doughnut less band k - 1;
//   - every start whose own site lies in band 1 inside band 1, both ways;
//   - the frame where it was: each band without doughnut covers the same
//     parts of the frame's sides and the same corners as unsmoothed.
// Areas are compared to a billionth of the frame's, points to some units in
// the last place of the coordinates.
#pragma once

#include <geos_c.h>

#include <map>
#include <string>
#include <vector>

#include "isochrone/voronoi_case_file.h"

namespace tarnex::voronoicase {

namespace smoothcheck {

using geostest::Context;
using geostest::Geom;
using geostest::Own;

// The band records of a run by 0-based band; invalid ones reported.
inline std::map<int32_t, Geom> Bands(const Context& c, const CaseRun& run, const std::string& what,
                                     std::vector<std::string>& problems) {
    std::map<int32_t, Geom> bands;
    const TGISArray& t = *run.table;
    for (int32_t i = 0; i < t.RecCount; ++i) {
        const TGISRecord r = t.Rec[static_cast<size_t>(i)].ToOwned();
        const int32_t* key = r.Attr.empty() ? nullptr : std::get_if<int32_t>(&r.Attr[0]);
        const std::string name = what + " record " + std::to_string(i);
        if (!key) {
            problems.push_back(name + ": no band number");
            continue;
        }
        std::string why;
        Geom g = detail::ValidGeom(c, r, why);
        if (!g) {
            problems.push_back(name + ": " + why);
            continue;
        }
        bands[*key - 1] = std::move(g);
    }
    return bands;
}

inline double Length(const Context& c, const GEOSGeometry* g) {
    double l = 0;
    if (g) GEOSLength_r(c.h, g, &l);
    return l;
}

inline Geom Empty(const Context& c) { return Own(c, GEOSGeom_createEmptyPolygon_r(c.h)); }

// The distance from g to the point, infinite when g is empty.
inline double DistanceTo(const Context& c, const GEOSGeometry* g, const TFloatPoint& p) {
    if (GEOSisEmpty_r(c.h, g) == 1) return INFINITY;
    Geom pt = Own(c, GEOSGeom_createPointFromXY_r(c.h, p.x, p.y));
    double d = INFINITY;
    GEOSDistance_r(c.h, g, pt.get(), &d);
    return d;
}

}  // namespace smoothcheck

// What the smoothed bands of case k (BANDS) get wrong, one line each.
inline std::vector<std::string> CheckSmoothedBands(const Case& k, const Smoothing& s) {
    using namespace smoothcheck;
    std::vector<std::string> problems;
    Context c;
    Case plain = k, ring = k;
    plain.doughnut = false;
    ring.doughnut = true;
    const CaseRun nestedRun = RunCase(plain, s), doughnutRun = RunCase(ring, s), unsmoothedRun = RunCase(plain, {});
    std::map<int32_t, Geom> nested = Bands(c, nestedRun, "bands", problems);
    std::map<int32_t, Geom> doughnut = Bands(c, doughnutRun, "doughnut bands", problems);
    std::map<int32_t, Geom> unsmoothed = Bands(c, unsmoothedRun, "unsmoothed bands", problems);
    const TFloatRect& f = nestedRun.frame;
    const double frameArea = (f.xmax - f.xmin) * (f.ymax - f.ymin), tol = 1e-9 * frameArea;
    const double lengthTol = 1e-9 * (f.xmax - f.xmin + f.ymax - f.ymin);
    const Geom none = Empty(c);
    auto band = [&](const std::map<int32_t, Geom>& m, int32_t b) {
        auto it = m.find(b);
        return it == m.end() ? none.get() : it->second.get();
    };
    auto area = [&](GEOSGeometry* g) {
        Geom owned = Own(c, g);
        return owned ? geostest::Area(c, owned.get()) : INFINITY;
    };
    const int32_t n = static_cast<int32_t>(k.steps.size());
    for (int32_t b = 0; b + 1 < n; ++b) {
        const double out = area(GEOSDifference_r(c.h, band(nested, b), band(nested, b + 1)));
        if (out > tol)
            problems.push_back("band " + std::to_string(b + 1) + " not inside band " + std::to_string(b + 2) + " by " +
                               std::to_string(out / frameArea) + " of the frame");
    }
    for (int32_t a = 0; a < n; ++a)
        for (int32_t b = a + 1; b < n; ++b) {
            const double both = area(GEOSIntersection_r(c.h, band(doughnut, a), band(doughnut, b)));
            if (both > tol)
                problems.push_back("doughnut bands " + std::to_string(a + 1) + " and " + std::to_string(b + 1) +
                                   " overlap by " + std::to_string(both / frameArea) + " of the frame");
        }
    for (int32_t b = 0; b < n; ++b) {
        Geom ring = Own(c, b == 0 ? GEOSGeom_clone_r(c.h, band(nested, 0))
                                  : GEOSDifference_r(c.h, band(nested, b), band(nested, b - 1)));
        const double off = ring ? geostest::SymDiffArea(c, ring.get(), band(doughnut, b)) : INFINITY;
        if (off > tol)
            problems.push_back("doughnut band " + std::to_string(b + 1) + " differs from the bands' difference by " +
                               std::to_string(off / frameArea) + " of the frame");
    }
    // Starts whose own site (a kept site at the start's point) is in band 1,
    // unless the sites span no area (no band).
    const double ptol = detail::PointTol(k);
    for (const TFloatPoint& p : detail::Flat(nestedRun.kept) ? std::vector<TFloatPoint>{} : k.starts) {
        bool own = false;
        for (const CaseSite& site : nestedRun.kept) own |= site.x == p.x && site.y == p.y && site.cost <= k.steps[0];
        if (!own) continue;
        for (const auto* m : {&nested, &doughnut}) {
            const double d = DistanceTo(c, band(*m, 0), p);
            if (d > ptol)
                problems.push_back(std::string(m == &nested ? "" : "doughnut ") + "band 1 misses start " +
                                   std::to_string(p.x) + " " + std::to_string(p.y) + " by " + std::to_string(d));
        }
    }
    // The frame's sides and corners.
    Geom frame = geostest::Rect(c, f);
    Geom sides = Own(c, GEOSBoundary_r(c.h, frame.get()));
    const TFloatPoint corners[] = {{f.xmin, f.ymin}, {f.xmin, f.ymax}, {f.xmax, f.ymax}, {f.xmax, f.ymin}};
    for (int32_t b = 0; b < n; ++b) {
        Geom was = Own(c, GEOSIntersection_r(c.h, sides.get(), band(unsmoothed, b)));
        Geom is = Own(c, GEOSIntersection_r(c.h, sides.get(), band(nested, b)));
        Geom moved = Own(c, was && is ? GEOSSymDifference_r(c.h, was.get(), is.get()) : nullptr);
        const double off = moved ? Length(c, moved.get()) : INFINITY;
        if (off > lengthTol)
            problems.push_back("band " + std::to_string(b + 1) + " covers the frame's sides otherwise than unsmoothed by " +
                               std::to_string(off));
        for (const TFloatPoint& q : corners) {
            const double d0 = DistanceTo(c, band(unsmoothed, b), q), d1 = DistanceTo(c, band(nested, b), q);
            if ((d0 <= ptol) != (d1 <= ptol))
                problems.push_back("band " + std::to_string(b + 1) + (d0 <= ptol ? " lost" : " gained") +
                                   " the frame corner " + std::to_string(q.x) + " " + std::to_string(q.y));
        }
    }
    return problems;
}

}  // namespace tarnex::voronoicase
