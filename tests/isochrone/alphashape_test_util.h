// Alpha-shape results as GEOS geometries, for checks against GEOS: an
// object's groups, the records of the calculator's in-memory table, the
// validity of each with GEOS's reason, and the bands GEOS makes of a run.
#pragma once

#include <geos_c.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gis/tarnex_giswriter_array.h"
#include "isochrone/geos_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"
#include "foundation/tarnex_functions.h"
#include "isochrone/alphashape/tarnex_alphashape_strips.h"
#include "search/tarnex_spatialsearch_geometry.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex::geostest {

// Bands over roads are joined on a grid of a tenth of a millimetre: nested
// but for the slivers its rounding leaves along their edges.
inline constexpr double NestedWithin = 1e-5;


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
        // Summed about the ring's first point, which keeps the sign of a thin
        // ring far from the origin.
        double area2 = 0;
        const TFloatPoint o = part.empty() ? TFloatPoint{} : part[0];
        for (size_t i = 0; i + 1 < part.size(); ++i)
            area2 += (part[i].x - o.x) * (part[i + 1].y - o.y) - (part[i + 1].x - o.x) * (part[i].y - o.y);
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

// The sites of PG within cost s, in list order.
inline TFloatPointArray SitesWithin(const TPolyGeneration& PG, double s) {
    TFloatPointArray pts;
    for (const TCoordCostSite& site : PG.CoordCostSiteList)
        if (site.Cost <= s) pts.push_back(site.P);
    return pts;
}

// The polygons of g whose outer ring covers one of the points.
inline Geom PiecesHolding(const Context& c, const GEOSGeometry* g, const TFloatPointArray& pts) {
    std::vector<GEOSGeometry*> kept;
    for (int i = 0; i < GEOSGetNumGeometries_r(c.h, g); ++i) {
        const GEOSGeometry* p = GEOSGetGeometryN_r(c.h, g, i);
        Geom shell = Own(c, GEOSGeom_createPolygon_r(c.h, GEOSGeom_clone_r(c.h, GEOSGetExteriorRing_r(c.h, p)), nullptr, 0));
        for (const TFloatPoint& s : pts)
            if (Covers(c, shell.get(), s)) {
                kept.push_back(GEOSGeom_clone_r(c.h, p));
                break;
            }
    }
    return Own(c, GEOSGeom_createCollection_r(c.h, GEOS_MULTIPOLYGON, kept.data(), static_cast<unsigned>(kept.size())));
}

// GEOS's bands of a run, step by step from the smallest: the union of the
// Delaunay triangles of the step's sites whose circumradius is below the
// radius, joined with the smaller bands; without islands only the
// polygons holding a start. Null for the steps of fewer than 3 sites.
inline std::vector<Geom> ReferenceBands(const Context& c, const TPolyGeneration& PG, const TStepList& steps,
                                        double radius, bool islands) {
    std::vector<Geom> bands;
    const GEOSGeometry* smaller = nullptr;
    for (int32_t k = 0; k < steps.Count(); ++k) {
        const TFloatPointArray pts = SitesWithin(PG, steps[k]);
        if (pts.size() < 3) {
            bands.push_back(Own(c, nullptr));
            continue;
        }
        Geom g = UnionUnder(c, DelaunayTriangles(c, pts), radius);
        if (!g) g = Own(c, GEOSGeom_createEmptyPolygon_r(c.h));
        if (smaller) g = Own(c, GEOSUnion_r(c.h, g.get(), smaller));
        if (!islands) g = PiecesHolding(c, g.get(), PG.StartPoints);
        smaller = g.get();
        bands.push_back(std::move(g));
    }
    return bands;
}

// GEOS's bands of a run on the calculator's roads, step by step from the
// smallest, made apart from the library's tiles: GEOS's Delaunay
// triangulation of every road point of the network at once (its places in
// the plane, TAlphaShapeTiling::AllPoints), the triangles whose corners the
// run reaches within the step (its costs at the places it saw; others
// unreached) and whose circumradius in metres is below every corner's bound
// (the widest of a place's points'), taken back to network coordinates by
// their corners, joined with the smaller bands; without islands only the
// polygons holding a start. Sites that lie on no node or link are
// triangulated themselves, each bound by the network's median road. Null
// for the steps of fewer than 3 sites.
inline std::vector<Geom> RoadReferenceBands(const Context& c, TCalc& calc, const TPolyGeneration& PG,
                                            const TStepList& steps, bool islands) {
    std::vector<Geom> bands;
    if (steps.Count() == 0) return bands;
    TNetwork& nw = calc.Network();
    const bool onRoads = std::any_of(PG.CoordCostSiteList.begin(), PG.CoordCostSiteList.end(), [&](const auto& s) {
        return (s.Node >= 1 && s.Node <= nw.NodeCount()) || (s.Location.link >= 1 && s.Location.link <= nw.LinkCount());
    });
    // Per place: network point, plane point, cost, bound, key.
    std::vector<TFloatPoint> points, plane;
    std::vector<double> cost, bound;
    std::vector<uint64_t> key;
    TAlphaShapePlane pl;
    if (onRoads) {
        const std::shared_ptr<const TAlphaShapeRoads> roads = TAlphaShapeRoads::Of(nw);
        pl = roads->Tiling().Plane();
        const TAlphaShapeRoadsRun run = roads->Run(calc, PG, {steps.Max()}, {}, {.KeepPlaces = true});
        std::map<uint64_t, size_t> seen;
        for (size_t i = 0; i < run.Keys.size(); ++i) seen[run.Keys[i]] = i;
        std::map<uint64_t, size_t> at;
        for (const TAlphaShapeRoadPoint& p : roads->Tiling().AllPoints()) {
            const auto [it, fresh] = at.emplace(p.Rep, key.size());
            if (fresh) {
                key.push_back(p.Rep);
                plane.push_back(p.Q);
                const auto s = seen.find(p.Rep);
                points.push_back(s == seen.end() ? p.P : run.Points[s->second]);
                cost.push_back(s == seen.end() ? INFINITY : run.Costs[s->second]);
                bound.push_back(0);
            }
            bound[it->second] = std::max(bound[it->second], p.Bound);
        }
    } else {
        std::vector<float> chain = nw.RoadChainLengths();
        std::vector<float> lengths;
        for (size_t l = 1; l < chain.size(); ++l)
            if (chain[l] > 0) lengths.push_back(chain[l]);
        std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
        const double b = AlphaShapeRadiusOf(lengths.empty() ? 0 : lengths[lengths.size() / 2] * 1000.0);
        const TAlphaShapeFrame frame = AlphaShapeFrameOf(nw);
        std::map<std::pair<double, double>, size_t> at;
        for (const TCoordCostSite& s : PG.CoordCostSiteList) {
            const TFloatPoint m = frame.Metres(s.P);
            const auto [it, fresh] = at.emplace(std::make_pair(m.x, m.y), key.size());
            if (fresh) {
                key.push_back(key.size());
                plane.push_back(m);
                points.push_back(s.P);
                cost.push_back(s.Cost);
                bound.push_back(b);
            }
            cost[it->second] = std::min<double>(cost[it->second], s.Cost);
        }
    }
    // GEOS's triangles about the first point, and their corners found again.
    const TFloatPoint o = plane.empty() ? TFloatPoint{} : plane[0];
    std::map<std::pair<double, double>, size_t> placeAt;
    std::vector<TFloatPoint> local;
    for (size_t i = 0; i < plane.size(); ++i) {
        local.push_back({pl.Wrap(plane[i].x - o.x), plane[i].y - o.y});
        placeAt.emplace(std::make_pair(local.back().x, local.back().y), i);
    }
    const std::vector<Tri> tris = DelaunayTriangles(c, local);
    const GEOSGeometry* smaller = nullptr;
    for (int32_t k = 0; k < steps.Count(); ++k) {
        if (SitesWithin(PG, steps[k]).size() < 3) {
            bands.push_back(Own(c, nullptr));
            continue;
        }
        std::vector<GEOSGeometry*> parts;
        for (const Tri& t : tris) {
            size_t v[3];
            for (int j = 0; j < 3; ++j) v[j] = placeAt.at({t.v[j].x, t.v[j].y});
            bool keep = true;
            for (int j = 0; j < 3; ++j) keep = keep && cost[v[j]] <= steps[k];
            if (!keep) continue;
            size_t w[3] = {v[0], v[1], v[2]};
            std::sort(w, w + 3, [&](size_t a, size_t b) { return key[a] < key[b]; });
            const double radius = onRoads ? AlphaShapeCircle(pl, plane[w[0]], plane[w[1]], plane[w[2]]).RadiusM
                                          : t.radius;
            for (int j = 0; j < 3; ++j) keep = keep && radius < bound[v[j]];
            if (!keep) continue;
            TFloatPointArrayEx2 ring;
            for (int j = 0; j < 3; ++j) ring.Pnt.push_back(points[v[j]]);
            ring.Pnt.push_back(ring.Pnt[0]);
            ring.Last = 3;
            parts.push_back(Polygon(c, ring).release());
        }
        // The triangles share their sides exactly: a coverage, whose union GEOS
        // makes far faster than that of any polygons.
        Geom all = Own(c, GEOSGeom_createCollection_r(c.h, GEOS_GEOMETRYCOLLECTION, parts.data(),
                                                      static_cast<unsigned>(parts.size())));
        Geom g = Own(c, GEOSCoverageUnion_r(c.h, all.get()));
        // Triangles that meet only at a point do not make a coverage GEOS takes.
        if (!g) g = Own(c, GEOSUnaryUnion_r(c.h, all.get()));
        if (smaller) g = Own(c, GEOSUnion_r(c.h, g.get(), smaller));
        if (!islands) g = PiecesHolding(c, g.get(), PG.StartPoints);
        smaller = g.get();
        bands.push_back(std::move(g));
    }
    return bands;
}

// The network's roads widened by metres to either side (network units;
// for degrees, metres at the network's middle latitude east-west, which
// is wider north-south).
inline Geom RoadsWithin(const Context& c, const TNetwork& nw, double metres) {
    double unit = nw.DistFactor() * 1000;  // metres per network unit
    if (IsAngularUnit(nw.CoordinateUnit())) {
        double lat = 0;
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) lat += nw.Node2Coordinate_raw(n).y / nw.NodeCount();
        unit = 111320.0 * std::cos(lat * RadiansPerUnit(nw.CoordinateUnit()));
    }
    std::vector<GEOSGeometry*> lines;
    TFloatPointArrayEx section;
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
        nw.GetGISSection_raw(l, section);
        if (section.Count < 2) continue;
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(c.h, static_cast<unsigned>(section.Count), 2);
        for (int32_t i = 0; i < section.Count; ++i)
            GEOSCoordSeq_setXY_r(c.h, s, static_cast<unsigned>(i), section.Pnt[size_t(i)].x, section.Pnt[size_t(i)].y);
        lines.push_back(GEOSGeom_createLineString_r(c.h, s));
    }
    Geom all = Own(c, GEOSGeom_createCollection_r(c.h, GEOS_MULTILINESTRING, lines.data(), static_cast<unsigned>(lines.size())));
    return Own(c, GEOSBuffer_r(c.h, all.get(), metres / unit, 8));
}

// The ground square metres of a network unit squared about the network's
// middle.
inline double SquareMetresPerUnit(const TNetwork& nw) {
    double unit = nw.DistFactor() * 1000;
    if (IsAngularUnit(nw.CoordinateUnit())) {
        double lat = 0;
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) lat += nw.Node2Coordinate_raw(n).y / nw.NodeCount();
        return 111320.0 * 111320.0 * std::cos(lat * RadiansPerUnit(nw.CoordinateUnit()));
    }
    return unit * unit;
}

// A band over the roads against the bands of its kept triangles alone
// (RoadReferenceBands, ref as the band was asked for, all with its
// islands): it holds ref, and what it holds besides lies within a strip's
// width of a road (roads: RoadsWithin a little more than
// AlphaShapeStripHalfWidth), in all, or fills a pinhole under
// AlphaShapeHoleLeast.
inline void ExpectRoadBand(const Context& c, const TNetwork& nw, const GEOSGeometry* got, const GEOSGeometry* ref,
                           const GEOSGeometry* all, const GEOSGeometry* roads) {
    ASSERT_TRUE(got);
    ASSERT_TRUE(ref);
    ASSERT_TRUE(all);
    const double area = Area(c, ref);
    Geom missing = Own(c, GEOSDifference_r(c.h, ref, got));
    // The band's corners lie on a grid of a tenth of a millimetre.
    EXPECT_LE(Area(c, missing.get()), NestedWithin * area) << "of the kept triangles left out";
    Geom both = Own(c, GEOSUnion_r(c.h, all, roads));
    Geom extra = Own(c, GEOSDifference_r(c.h, got, both.get()));
    ASSERT_TRUE(extra);
    const double square = SquareMetresPerUnit(nw);
    for (int i = 0; i < GEOSGetNumGeometries_r(c.h, extra.get()); ++i) {
        const double a = Area(c, GEOSGetGeometryN_r(c.h, extra.get(), i)) * square;
        EXPECT_LT(a, AlphaShapeHoleLeast) << "a piece beyond the triangles and the roads' strips, m2";
    }
}

// The share of a's area outside b (0 for an empty a).
inline double OutsideShare(const Context& c, const GEOSGeometry* a, const GEOSGeometry* b) {
    const double area = Area(c, a);
    if (area <= 0) return 0;
    Geom d = Own(c, GEOSDifference_r(c.h, a, b));
    return d ? Area(c, d.get()) / area : INFINITY;
}

}  // namespace tarnex::geostest
