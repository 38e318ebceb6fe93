// Small road networks drawn in metres for the alpha-shape tests that look
// at what a band claims of roads beside, over or under a reached one.
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "isochrone/alphashape_roads.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"

namespace tarnex_test::drawn {

namespace geostest = tarnex::geostest;

inline constexpr float Kmh50 = 3.6f / 50;  // seconds per metre at 50 km/h

// Roads in metres at 50 km/h, each link driven both ways or, one-way, only
// from its first shape point to its last.
struct TDrawn {
    roads::TRoads R;
    TDrawn() { R.Net.Unit = tarnex::cuM; }
    void Add(std::vector<tarnex::TFloatPoint> shape, bool oneway = false) {
        TTestLink l;
        double m = 0;
        for (size_t i = 1; i < shape.size(); ++i)
            m += std::hypot(shape[i].x - shape[i - 1].x, shape[i].y - shape[i - 1].y);
        l.Shape = std::move(shape);
        l.Length = static_cast<float>(m / 1000);
        if (oneway) l.Attribute = 512;
        R.Net.Links.push_back(l);
        R.Cost.push_back(static_cast<float>(m) * Kmh50);
    }
    // A straight road from a to b cut into links of at most piece metres.
    void Road(tarnex::TFloatPoint a, tarnex::TFloatPoint b, double piece, bool oneway = false) {
        const double m = std::hypot(b.x - a.x, b.y - a.y);
        const int n = std::max(1, static_cast<int>(std::ceil(m / piece)));
        for (int i = 0; i < n; ++i)
            Add({{a.x + (b.x - a.x) * i / n, a.y + (b.y - a.y) * i / n},
                 {a.x + (b.x - a.x) * (i + 1) / n, a.y + (b.y - a.y) * (i + 1) / n}},
                oneway);
    }
};

inline tarnex::TStepList Seconds(std::initializer_list<float> s) {
    tarnex::TStepList l;
    for (float v : s) l.Add(v);
    return l;
}

// The start at p as a location of the network.
inline tarnex::TLocationList StartAt(tarnex::TNetwork& nw, const tarnex::TFloatPoint& p) {
    tarnex::TSpatialSearch ss(nw);
    tarnex::TLocationList start;
    start.Add4(ss.NearestLocationSimple(p), p);
    return start;
}

// The bands (smallest step first; null where none is written) of a start at
// p, link points every 0.05 km.
inline std::vector<geostest::Geom> Bands(const geostest::Context& c, tarnex::TNetwork& nw, const tarnex::TFloatPoint& p,
                                         const tarnex::TStepList& steps, bool islands) {
    tarnex::TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    calc.SetMaxCost(steps.Max());
    const tarnex::TLocationList start = StartAt(nw, p);
    const auto PG = tarnex::IsoPolyFast(calc, nullptr, &start, {}, 0.05f, 0, 5, nullptr, nullptr);
    tarnex::AlphaShape(calc, "", tarnex::gfArray, *PG, steps, islands);
    std::vector<geostest::Geom> bands(static_cast<size_t>(steps.Count()));
    for (int32_t r = 0; r < calc.GISarray->RecCount; ++r) {
        const tarnex::TRec& rec = calc.GISarray->Rec[r];
        bands[static_cast<size_t>(std::get<int32_t>(rec.Attr[0]) - 1)] = geostest::RecordGeometry(c, rec);
    }
    return bands;
}

// The length of the line a-b inside g.
inline double LengthInside(const geostest::Context& c, const GEOSGeometry* g, tarnex::TFloatPoint a,
                           tarnex::TFloatPoint b) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(c.h, 2, 2);
    GEOSCoordSeq_setXY_r(c.h, s, 0, a.x, a.y);
    GEOSCoordSeq_setXY_r(c.h, s, 1, b.x, b.y);
    const geostest::Geom line = geostest::Own(c, GEOSGeom_createLineString_r(c.h, s));
    const geostest::Geom in = geostest::Own(c, GEOSIntersection_r(c.h, g, line.get()));
    double len = 0;
    if (in) GEOSLength_r(c.h, in.get(), &len);
    return len;
}

}  // namespace tarnex_test::drawn
