// What a case's records must mean together, beyond each run on its own:
// bands are run with doughnut off and on, and
//   - without doughnut, band k lies inside band k+1;
//   - with doughnut, the bands are disjoint and band k is the frame's part
//     between steps k-1 and k: band k without doughnut less band k-1;
// besides every check of CheckRun on each run (valid records, each kept site
// in its record, service areas disjoint and summing to the frame).
// Smoothed bands are judged on their own runs only: smoothing moves a band's
// boundary away from the cells it follows.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "isochrone/voronoi_case_file.h"

namespace tarnex::voronoicase {

namespace detail {

// The records of a run by key (the start, or the 0-based band); records
// CheckRun reports as invalid are left out.
inline std::map<int32_t, Geom> RecordsByKey(const Context& c, const Case& k, const CaseRun& run) {
    std::map<int32_t, Geom> byKey;
    const TGISArray& t = *run.table;
    for (int32_t i = 0; i < t.RecCount; ++i) {
        const TGISRecord r = t.Rec[static_cast<size_t>(i)].ToOwned();
        const int32_t* key = r.Attr.empty() ? nullptr : std::get_if<int32_t>(&r.Attr[0]);
        if (!key) continue;
        std::string why;
        Geom g = StrictGeom(c, r, why);
        if (!g || GEOSisValid_r(c.h, g.get()) != 1) continue;
        byKey[k.areas ? *key : *key - 1] = std::move(g);
    }
    return byKey;
}

// Area of a less b; a missing geometry is empty.
inline double AreaLess(const Context& c, const GEOSGeometry* a, const GEOSGeometry* b) {
    if (!a) return 0;
    if (!b) return geostest::Area(c, a);
    Geom d = Own(c, GEOSDifference_r(c.h, a, b));
    return d ? geostest::Area(c, d.get()) : INFINITY;
}

// Area of a and b both; a missing geometry is empty. Taken from their
// intersection, not as a's area less that of a without b: where two records
// meet along long edges a hair apart, the difference loses more area to
// rounding than the records overlap.
inline double AreaBoth(const Context& c, const GEOSGeometry* a, const GEOSGeometry* b) {
    if (!a || !b) return 0;
    Geom both = Own(c, GEOSIntersection_r(c.h, a, b));
    return both ? geostest::Area(c, both.get()) : INFINITY;
}

inline const GEOSGeometry* Band(const std::map<int32_t, Geom>& bands, size_t k) {
    auto it = bands.find(static_cast<int32_t>(k));
    return it == bands.end() ? nullptr : it->second.get();
}

inline std::string Share(double area, const TFloatRect& f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", area / ((f.xmax - f.xmin) * (f.ymax - f.ymin)));
    return std::string(text) + " of the frame";
}

}  // namespace detail

// What the case's runs got wrong together, one line each (each prefixed with
// the run it comes from); empty when nothing.
inline std::vector<std::string> CheckMeaning(const Case& k) {
    using namespace detail;
    std::vector<std::string> problems;
    auto add = [&](const std::string& run, const std::vector<std::string>& ps) {
        for (const std::string& p : ps) problems.push_back(run + p);
    };
    if (k.areas) {
        add("", CheckRun(k, RunCase(k)));
        return problems;
    }
    Case off = k, on = k;
    off.doughnut = false;
    on.doughnut = true;
    const CaseRun runOff = RunCase(off), runOn = RunCase(on);
    add("doughnut off: ", CheckRun(off, runOff));
    add("doughnut on: ", CheckRun(on, runOn));
    if (k.smooth) return problems;
    Context c;
    const std::map<int32_t, Geom> nested = RecordsByKey(c, off, runOff);
    const std::map<int32_t, Geom> rings = RecordsByKey(c, on, runOn);
    const TFloatRect& f = runOff.frame;
    const double tol = 1e-9 * (f.xmax - f.xmin) * (f.ymax - f.ymin);
    const size_t n = k.steps.size();
    for (size_t b = 0; b + 1 < n; ++b) {
        const double out = AreaLess(c, Band(nested, b), Band(nested, b + 1));
        if (out > tol)
            problems.push_back("band " + std::to_string(b + 1) + " not inside band " + std::to_string(b + 2) +
                               " by " + Share(out, f));
    }
    for (size_t b = 0; b < n; ++b) {
        const GEOSGeometry* ring = Band(rings, b);
        for (size_t o = b + 1; o < n && ring; ++o) {
            const GEOSGeometry* other = Band(rings, o);
            if (!other) continue;
            const double overlap = AreaBoth(c, ring, other);
            if (overlap > tol)
                problems.push_back("doughnut bands " + std::to_string(b + 1) + " and " + std::to_string(o + 1) +
                                   " overlap by " + Share(overlap, f));
        }
        // Band b with doughnut: band b without less band b-1 without.
        const GEOSGeometry* outer = Band(nested, b);
        const GEOSGeometry* inner = b > 0 ? Band(nested, b - 1) : nullptr;
        Geom expected = Own(c, !outer ? nullptr
                               : inner ? GEOSDifference_r(c.h, outer, inner)
                                       : GEOSGeom_clone_r(c.h, outer));
        double diff;
        if (!expected)
            diff = ring ? geostest::Area(c, ring) : 0;
        else if (!ring)
            diff = geostest::Area(c, expected.get());
        else
            diff = geostest::SymDiffArea(c, ring, expected.get());
        if (diff > tol)
            problems.push_back("doughnut band " + std::to_string(b + 1) +
                               " differs from the bands without doughnut by " + Share(diff, f));
    }
    return problems;
}

}  // namespace tarnex::voronoicase
