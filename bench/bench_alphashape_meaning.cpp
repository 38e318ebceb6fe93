// What alpha-shape bands mean on real networks: a measuring program (not a
// benchmark, not a test) that runs whole tables of starts on Milan's car
// roads and on Monaco and prints, per case and band, figures a reader of an
// isochrone map relies on. Nothing is asserted; the figures are printed.
//
//   bench_alphashape_meaning [networks [counts [mosts]]]
//     networks: monaco, milan or all (default all)
//     counts:   start counts, comma-separated (default 6,300)
//     mosts:    largest steps in seconds, comma-separated (default
//               60,300,900,1800)
//   KELVANE_TEST_DATA must hold monaco/roads.shp and milan/roads.tar.xz.
//   ALPHASHAPE_BENCH_GRIDS (optional) keeps the imported Milan folder for
//   later runs, as bench_alphashape_runs does; ALPHASHAPE_BENCH_ADDNODES
//   sets the link points (km, default 0, the application's default);
//   ALPHASHAPE_MEANING_DETAIL=1 prints the links about each pinhole.
//
// Networks are opened as bench_alphashape_runs opens them: Monaco built from
// roads.shp as the tests build it (cost_s), Milan imported by the library
// (bench_milan_network.h, cost_s). Starts are distinct nodes of the main
// part drawn with seed 95 (as that program's whole tables), located with
// NearestLocationSimpleList; sites by IsoPolyFast with a 5 km buffer; steps
// every 5 minutes up to the largest (60 and 300 s alone). Each case runs
// the table twice into the in-memory table, islands kept and islands off.
//
// Islands kept, per band:
//   pieces    polygons of the band;
//   specks    pieces under 0.01 km2 (a start's dot alone, a disc of the
//             strip's half-width about a start that reaches no road, is
//             counted apart as a dot);
//   pinholes  holes under 0.1 ha with no road that the step does not reach
//             within 3 m of the hole and reached road within 30 m of it
//             (the links about the hole walked every half metre and a
//             centimetre past each end, each
//             point costed from its end nodes' costs, the cheapest over the
//             starts' own searches, as the library costs a point of a
//             link; printed with the reached point nearest the hole);
//   invalid   GEOS's validity, with its reason and place;
//   nesting   each band inside the next: at most 1e-5 of its area outside;
//   reach     the share of the road reached within the step that lies in
//             the band (the tests' ReachFigures on the pieces).
// Islands off, per band:
//   one-ways  every one-way link whose two ends the starts reach within the
//             step: the share of its length inside the band (bits outside
//             by at most 1 cm count as inside); how many, how many with
//             less than 0.95 inside, and of those reached along their whole
//             length (their far end through the link within the step) how
//             many with less than 0.95; how many have a share inside
//             under their share reached (5 m pieces) less 0.05;
//   validity, nesting and reach as above.
// On Monaco also the reached road inside (the tests' TRoadPieces and
// ReachFigures) from node 4074 and from the dead end at 7.4175444
// 43.7401880 at 60 and 300 s, node sites and link points every 0.05 km,
// islands off and kept.
//
// Places are printed as lon lat (the networks are in degrees); the lists
// of places are cut after a few per band.
#include <geos_c.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/tarnex_angles.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_strips.h"
#include "isochrone/alphashape_monaco_test.h"
#include "isochrone/alphashape_reach_checks.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "bench_grid_network.h"
#include "bench_alphashape_steps.h"
#include "bench_milan_network.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex::geostest;

namespace {

// How many places a band's list prints at most.
constexpr int PlacesShown = 8;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ALPHASHAPE_MEANING_DETAIL set: each pinhole is printed with the links
// about it.
bool Detail() {
    const char* v = std::getenv("ALPHASHAPE_MEANING_DETAIL");
    return v && *v && *v != '0';
}

float AddNodes() {
    const char* v = std::getenv("ALPHASHAPE_BENCH_ADDNODES");
    return v ? static_cast<float>(std::atof(v)) : 0.0f;
}

// Milan's car roads imported once; nullptr without the data.
const tarnex_bench::TMilanNetwork* Milan() { return tarnex_bench::MilanOnce(false, "bench_alphashape_meaning_milan_"); }

// Count distinct main-part nodes drawn with seed, located on their nearest
// link as the application's whole-table method locates its points.
TLocationList Starts(TNetwork& nw, TSpatialSearch& ss, int count, uint32_t seed) {
    TLocationList LL;
    for (const TFloatPoint& p : tarnex_bench::MainPartStarts(nw, static_cast<size_t>(count), seed)) LL.Add3(p);
    ss.NearestLocationSimpleList(LL);
    return LL;
}

TStepList Steps(int64_t most) { return tarnex_bench::AlphaShapeSteps(most); }

// Metres per degree about the network's middle (the tests' scale: 111,320 m
// a degree north-south, times the cosine of the mean node latitude
// east-west).
struct TScale {
    double Kx = 1, Ky = 1;
    explicit TScale(const TNetwork& nw) {
        const double m2 = SquareMetresPerUnit(nw);
        Ky = 111320.0;
        Kx = m2 / Ky;
    }
    double M2() const { return Kx * Ky; }
};

// A geometry's line length in metres (its lines and rings; points count 0).
double LengthM(const Context& c, const GEOSGeometry* g, const TScale& sc) {
    if (!g) return 0;
    const int type = GEOSGeomTypeId_r(c.h, g);
    if (type == GEOS_LINESTRING || type == GEOS_LINEARRING) {
        const GEOSCoordSequence* s = GEOSGeom_getCoordSeq_r(c.h, g);
        unsigned n = 0;
        GEOSCoordSeq_getSize_r(c.h, s, &n);
        double len = 0, px = 0, py = 0;
        for (unsigned i = 0; i < n; ++i) {
            double x = 0, y = 0;
            GEOSCoordSeq_getXY_r(c.h, s, i, &x, &y);
            if (i > 0) len += std::hypot((x - px) * sc.Kx, (y - py) * sc.Ky);
            px = x;
            py = y;
        }
        return len;
    }
    if (type == GEOS_MULTILINESTRING || type == GEOS_GEOMETRYCOLLECTION) {
        double len = 0;
        for (int i = 0; i < GEOSGetNumGeometries_r(c.h, g); ++i) len += LengthM(c, GEOSGetGeometryN_r(c.h, g, i), sc);
        return len;
    }
    return 0;
}

TFloatPoint Centroid(const Context& c, const GEOSGeometry* g) {
    Geom ct = Own(c, GEOSGetCentroid_r(c.h, g));
    TFloatPoint p{0, 0};
    if (ct && GEOSisEmpty_r(c.h, ct.get()) != 1) {
        GEOSGeomGetX_r(c.h, ct.get(), &p.x);
        GEOSGeomGetY_r(c.h, ct.get(), &p.y);
    }
    return p;
}

std::string Place(const TFloatPoint& p) {
    char s[64];
    std::snprintf(s, sizeof s, "%.7f %.7f", p.x, p.y);
    return s;
}

std::string Metres(double m) {
    char s[32];
    std::snprintf(s, sizeof s, "%.1f m off", m);
    return s;
}

std::string Metres2(double m2) {
    char s[32];
    std::snprintf(s, sizeof s, m2 < 10 ? "%.2f m2" : "%.0f m2", m2);
    return s;
}

// GEOS's reason and place, "" when valid.
std::string Invalid(const Context& c, const GEOSGeometry* g) {
    if (!g) return "no geometry";
    char* reason = nullptr;
    GEOSGeometry* location = nullptr;
    const char valid = GEOSisValidDetail_r(c.h, g, 0, &reason, &location);
    if (valid == 1) return "";
    std::string s = reason ? reason : "invalid";
    if (location) {
        double x = 0, y = 0;
        GEOSGeomGetX_r(c.h, location, &x);
        GEOSGeomGetY_r(c.h, location, &y);
        s += " at " + Place({x, y});
        GEOSGeom_destroy_r(c.h, location);
    }
    if (reason) GEOSFree_r(c.h, reason);
    return s;
}

// What the starts reach: the network's links cut into pieces of at most 5 m
// (the tests' TRoadPieces, its cut), each costed at its middle, and every
// node's cost, the cheapest over the starts' searches within MaxCost. The
// pieces are folded link by link: a link whose two end nodes lie beyond
// MaxCost (and that holds no start) has no piece within it. A grid of the
// pieces' middles finds the links about a hole.
struct TReach {
    TRoadPieces Pieces;
    std::vector<float> NodeCost;
    std::vector<size_t> First;  // per link, its first piece; the link's pieces run to First[l + 1]
    double Cell = 0.0005;  // grid cell, degrees
    std::unordered_map<int64_t, std::vector<uint32_t>> Grid;
    // Per link: its cost from-to and to-from (InfiniteCost where its one-way
    // closes that direction), and whether a start lies on it.
    std::vector<float> FT, TF;
    std::vector<char> StartLink;
    // Pieces whose middle's cost CostAt does not give (off by over 0.01 s).
    size_t Mismatches = 0;

    TReach(TNetwork& nw, const TLocationList& starts, float MaxCost)
        : Pieces(*tarnex_test::CostCalc(nw, 0), TLocationList{}, MaxCost) {
        const size_t links = static_cast<size_t>(nw.LinkCount());
        First.assign(links + 2, 0);
        {
            size_t i = 0;
            for (size_t l = 1; l <= links + 1; ++l) {
                First[l] = i;
                while (i < Pieces.Loc.size() && static_cast<size_t>(Pieces.Loc[i].link) == l) ++i;
            }
        }
        for (size_t i = 0; i < Pieces.At.size(); ++i) Grid[Key(Pieces.At[i])].push_back(static_cast<uint32_t>(i));
        // The searches, as TRoadPieces runs them.
        NodeCost.assign(static_cast<size_t>(nw.NodeCount()) + 1, InfiniteCost);
        auto calc = tarnex_test::CostCalc(nw, 0);
        calc->PrepareSearch(true);
        FT.assign(links + 1, InfiniteCost);
        TF.assign(links + 1, InfiniteCost);
        StartLink.assign(links + 1, 0);
        for (size_t l = 1; l <= links; ++l) {
            if (!(nw.FLength[l] > 0)) continue;
            const uint8_t w = nw.OneWayGet_raw(static_cast<int32_t>(l));
            if (w == 0 || w == 1) FT[l] = calc->LinkCostFT(static_cast<int32_t>(l), 0);
            if (w == 0 || w == 2) TF[l] = calc->LinkCostTF(static_cast<int32_t>(l), 0);
        }
        for (int32_t s = 0; s < starts.Count(); ++s)
            if (starts[s].loc.link >= 1) StartLink[static_cast<size_t>(starts[s].loc.link)] = 1;
        for (int32_t s = 0; s < starts.Count(); ++s) {
            if (starts[s].loc.link < 1) continue;
            calc->SearchFromLocation(starts[s].loc, MaxCost, 0, nullptr, apIgnore, 0);
            for (int32_t n = 1; n <= nw.NodeCount(); ++n)
                NodeCost[static_cast<size_t>(n)] = std::min(NodeCost[static_cast<size_t>(n)], calc->NodeCost(n));
            for (size_t l = 1; l <= links; ++l) {
                const float a = calc->NodeCost(nw.Fromnode[l]), b = calc->NodeCost(nw.tonode[l]);
                if (!(std::min(a, b) <= MaxCost) && static_cast<int32_t>(l) != starts[s].loc.link) continue;
                for (size_t i = First[l]; i < First[l + 1]; ++i)
                    Pieces.Cost[i] = std::min(Pieces.Cost[i], calc->CostToLocation(Pieces.Loc[i]));
            }
        }
        for (size_t l = 1; l <= links; ++l)
            for (size_t i = First[l]; i < First[l + 1] && !StartLink[l]; ++i) {
                const float a = Pieces.Cost[i], b = CostAt(nw, static_cast<int32_t>(l), Pieces.Loc[i].percent);
                if (a <= MaxCost || b <= MaxCost) Mismatches += std::fabs(double(a) - double(b)) > 0.01 ? 1 : 0;
            }
    }

    // The cheapest cost over the starts to the point q of link l, from its
    // end nodes' costs as the library takes a point of a link (an end is
    // its node); on a start's own link only the piece about q knows.
    float CostAt(const TNetwork& nw, int32_t l, double q) const {
        const size_t k = static_cast<size_t>(l);
        if (StartLink[k]) {
            const size_t n = First[k + 1] - First[k];
            return n ? Pieces.Cost[First[k] + std::min(n - 1, static_cast<size_t>(q * n))] : InfiniteCost;
        }
        const float a = NodeCost[static_cast<size_t>(nw.Fromnode[k])], b = NodeCost[static_cast<size_t>(nw.tonode[k])];
        if (q <= 0) return a;
        if (q >= 1) return b;
        float best = InfiniteCost;
        if (FT[k] < InfiniteCost && a < InfiniteCost) best = std::min(best, static_cast<float>(a + q * FT[k]));
        if (TF[k] < InfiniteCost && b < InfiniteCost) best = std::min(best, static_cast<float>(b + (1 - q) * TF[k]));
        return best;
    }

    int64_t Key(const TFloatPoint& p) const {
        const int64_t x = static_cast<int64_t>(std::floor(p.x / Cell)), y = static_cast<int64_t>(std::floor(p.y / Cell));
        return x * 4000003 + y;
    }
    // The pieces whose middle lies in the cells about the box.
    template <class F>
    void Near(double x0, double y0, double x1, double y1, F f) const {
        for (int64_t x = static_cast<int64_t>(std::floor(x0 / Cell)); x <= static_cast<int64_t>(std::floor(x1 / Cell)); ++x)
            for (int64_t y = static_cast<int64_t>(std::floor(y0 / Cell)); y <= static_cast<int64_t>(std::floor(y1 / Cell));
                 ++y) {
                const auto it = Grid.find(x * 4000003 + y);
                if (it == Grid.end()) continue;
                for (const uint32_t i : it->second) f(i);
            }
    }
};

// A geometry's points moved into metres about o.
Geom InMetres(const Context& c, const GEOSGeometry* ring, const TFloatPoint& o, const TScale& sc) {
    const GEOSCoordSequence* s = GEOSGeom_getCoordSeq_r(c.h, ring);
    unsigned n = 0;
    GEOSCoordSeq_getSize_r(c.h, s, &n);
    GEOSCoordSequence* m = GEOSCoordSeq_create_r(c.h, n, 2);
    for (unsigned i = 0; i < n; ++i) {
        double x = 0, y = 0;
        GEOSCoordSeq_getXY_r(c.h, s, i, &x, &y);
        GEOSCoordSeq_setXY_r(c.h, m, i, (x - o.x) * sc.Kx, (y - o.y) * sc.Ky);
    }
    return Own(c, GEOSGeom_createPolygon_r(c.h, GEOSGeom_createLinearRing_r(c.h, m), nullptr, 0));
}

// "in the band", or how far outside it p lies.
std::string Outside(const Context& c, const GEOSGeometry* band, const TFloatPoint& p, const TScale& sc) {
    if (Covers(c, band, p)) return "in the band";
    Geom pt = Own(c, GEOSGeom_createPointFromXY_r(c.h, p.x, p.y));
    GEOSCoordSequence* near = GEOSNearestPoints_r(c.h, band, pt.get());
    if (!near) return "outside the band";
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    GEOSCoordSeq_getXY_r(c.h, near, 0, &x0, &y0);
    GEOSCoordSeq_getXY_r(c.h, near, 1, &x1, &y1);
    GEOSCoordSeq_destroy_r(c.h, near);
    char t[64];
    std::snprintf(t, sizeof t, "%.2g m outside the band", std::hypot((x1 - x0) * sc.Kx, (y1 - y0) * sc.Ky));
    return t;
}

// The figures of a band with islands kept.
struct TKeptFigures {
    int Pieces = 0, Specks = 0, Dots = 0, SmallHoles = 0, Pinholes = 0;
    TReachFigures Road;  // the road the band holds (the tests' ReachFigures)
    int SpecksHoldingStart = 0;  // specks within 1 m of a start's located point
    std::vector<std::string> SpeckPlaces, PinholePlaces;
};

TKeptFigures Kept(const Context& c, const TNetwork& nw, const GEOSGeometry* band, const TReach& reach, double step, const TScale& sc,
                  const std::vector<TFloatPoint>& startsAt) {
    TKeptFigures f;
    const double dot = M_PI * AlphaShapeStripHalfWidth * AlphaShapeStripHalfWidth * 1.01;
    f.Pieces = GEOSGetNumGeometries_r(c.h, band);
    f.Road = ReachFigures(c, reach.Pieces, band, step);
    for (int i = 0; i < f.Pieces; ++i) {
        const GEOSGeometry* p = GEOSGetGeometryN_r(c.h, band, i);
        const double m2 = Area(c, p) * sc.M2();
        if (m2 <= dot) {
            ++f.Dots;
        } else if (m2 < 10000) {
            bool holds = false;
            for (const TFloatPoint& q : startsAt) {
                Geom pt = Own(c, GEOSGeom_createPointFromXY_r(c.h, q.x, q.y));
                double d = 0;
                holds = holds || (GEOSDistance_r(c.h, p, pt.get(), &d) == 1 && d * sc.Ky < 1);
            }
            if (static_cast<int>(f.SpeckPlaces.size()) < PlacesShown)
                f.SpeckPlaces.push_back(Place(Centroid(c, p)) + " (" + Metres2(m2) + (holds ? ", holds a start)" : ")"));
            ++f.Specks;
            f.SpecksHoldingStart += holds ? 1 : 0;
        }
        for (int j = 0; j < GEOSGetNumInteriorRings_r(c.h, p); ++j) {
            const GEOSGeometry* ring = GEOSGetInteriorRingN_r(c.h, p, j);
            Geom hole = Own(c, GEOSGeom_createPolygon_r(c.h, GEOSGeom_clone_r(c.h, ring), nullptr, 0));
            const double h2 = Area(c, hole.get()) * sc.M2();
            if (!(h2 < 1000)) continue;
            ++f.SmallHoles;
            double x0, y0, x1, y1;
            GEOSGeom_getXMin_r(c.h, hole.get(), &x0);
            GEOSGeom_getYMin_r(c.h, hole.get(), &y0);
            GEOSGeom_getXMax_r(c.h, hole.get(), &x1);
            GEOSGeom_getYMax_r(c.h, hole.get(), &y1);
            const TFloatPoint o{x0, y0};
            Geom metric = InMetres(c, ring, o, sc);
            // Pieces are at most 5 m: a link within 30 m has a piece's
            // middle within 32.5 m.
            const double mx = 33 / sc.Kx, my = 33 / sc.Ky;
            // The nearest reached and unreached road within about 30 m: the
            // links with a piece about the hole, walked every half metre,
            // each point costed by CostAt.
            std::vector<int32_t> links;
            reach.Near(x0 - mx, y0 - my, x1 + mx, y1 + my,
                       [&](uint32_t k) { links.push_back(reach.Pieces.Loc[k].link); });
            std::sort(links.begin(), links.end());
            links.erase(std::unique(links.begin(), links.end()), links.end());
            double reachedD = INFINITY, unreachedD = INFINITY;
            TLocation nearest{0, 0};
            TFloatPoint nearestAt{0, 0};
            float nearestCost = 0;
            TFloatPointArrayEx section;
            const GEOSPreparedGeometry* prepHole = GEOSPrepare_r(c.h, metric.get());
            std::string about;  // with ALPHASHAPE_MEANING_DETAIL, the links about the hole
            for (const int32_t l : links) {
                double linkReached = INFINITY, linkUnreached = INFINITY;
                nw.GetGISSection_raw(l, section);
                const double m = nw.FLength[static_cast<size_t>(l)] * 1000.0;
                const int n = std::max(1, static_cast<int>(std::ceil(m / 0.5)));
                // Every half metre, and a centimetre past each end: a road
                // may be reached at a node and not a hair along from it (a
                // one-way entered at its far end only).
                std::vector<double> at;
                for (int i = 0; i <= n; ++i) at.push_back(double(i) / n);
                if (m > 0.02) {
                    at.push_back(0.01 / m);
                    at.push_back(1 - 0.01 / m);
                }
                for (const double f : at) {
                    const TLocation loc{l, f};
                    const TFloatPoint q = nw.SectionLocation2Coordinate(section, loc, 0);
                    if (q.x < x0 - mx || q.x > x1 + mx || q.y < y0 - my || q.y > y1 + my) continue;
                    Geom pt = Own(c, GEOSGeom_createPointFromXY_r(c.h, (q.x - o.x) * sc.Kx, (q.y - o.y) * sc.Ky));
                    double d = 0;
                    if (GEOSPreparedDistance_r(c.h, prepHole, pt.get(), &d) != 1) continue;
                    const float cost = reach.CostAt(nw, l, loc.percent);
                    if (cost <= step) {
                        linkReached = std::min(linkReached, d);
                        if (d < reachedD) {
                            reachedD = d;
                            nearest = loc;
                            nearestAt = q;
                            nearestCost = cost;
                        }
                    } else {
                        linkUnreached = std::min(linkUnreached, d);
                        unreachedD = std::min(unreachedD, d);
                    }
                }
                if (Detail() && std::min(linkReached, linkUnreached) <= 30) {
                    const size_t k = static_cast<size_t>(l);
                    char t[240];
                    std::snprintf(t, sizeof t,
                                  "       link %d, %.0f m, one-way code %d, ends %.1f / %.1f s, reached %.1f m off, "
                                  "unreached %.1f m off\n",
                                  l, nw.FLength[k] * 1000.0, nw.OneWayGet_raw(l),
                                  reach.NodeCost[static_cast<size_t>(nw.Fromnode[k])],
                                  reach.NodeCost[static_cast<size_t>(nw.tonode[k])], linkReached, linkUnreached);
                    about += t;
                }
            }
            GEOSPreparedGeom_destroy_r(c.h, prepHole);
            if (!(unreachedD <= 3) && reachedD <= 30) {
                if (static_cast<int>(f.PinholePlaces.size()) < PlacesShown) {
                    char t[240];
                    std::snprintf(t, sizeof t,
                                  "%s (%s; reached road %.1f m off: link %d at %.3f, %.1f s, %s; unreached %s)",
                                  Place(Centroid(c, hole.get())).c_str(), Metres2(h2).c_str(), reachedD, nearest.link,
                                  nearest.percent, nearestCost, Outside(c, band, nearestAt, sc).c_str(),
                                  unreachedD <= 30 ? Metres(unreachedD).c_str() : "none within 30 m");
                    f.PinholePlaces.push_back(t + (about.empty() ? "" : "\n" + about.substr(0, about.size() - 1)));
                }
                ++f.Pinholes;
            }
        }
    }
    return f;
}

// The one-way links reached end to end within a step against the band.
struct TOnewayFigures {
    int Reached = 0, Short = 0;            // both ends within the step; under 0.95 inside
    int Along = 0, AlongShort = 0;         // of them, reached along their whole length
    int Missed = 0;                        // less inside than reached, by over 0.05 of the length
    std::vector<std::string> Places, NotAlong;
};

TOnewayFigures Oneways(const Context& c, TNetwork& nw, const GEOSGeometry* band, const TReach& reach, double step,
                       const TScale& sc) {
    TOnewayFigures f;
    const GEOSPreparedGeometry* prep = band ? GEOSPrepare_r(c.h, band) : nullptr;
    const double cm = 0.01 / sc.Ky;  // 1 cm north-south in degrees, less east-west
    TFloatPointArrayEx section;
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
        const size_t k = static_cast<size_t>(l);
        const uint8_t w = nw.OneWayGet_raw(l);
        if ((w != 1 && w != 2) || !(nw.FLength[k] > 0)) continue;
        const float a = reach.NodeCost[static_cast<size_t>(nw.Fromnode[k])],
                    b = reach.NodeCost[static_cast<size_t>(nw.tonode[k])];
        if (!(a <= step && b <= step)) continue;
        ++f.Reached;
        bool along = true;
        double reachedM = 0, allM = 0;
        for (size_t i = reach.First[k]; i < reach.First[k + 1]; ++i) {
            along = along && reach.Pieces.Cost[i] <= step;
            allM += reach.Pieces.Metres[i];
            reachedM += reach.Pieces.Cost[i] <= step ? reach.Pieces.Metres[i] : 0;
        }
        f.Along += along ? 1 : 0;
        nw.GetGISSection_raw(l, section);
        if (section.Count < 2) continue;
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(c.h, static_cast<unsigned>(section.Count), 2);
        for (int32_t i = 0; i < section.Count; ++i)
            GEOSCoordSeq_setXY_r(c.h, s, static_cast<unsigned>(i), section.Pnt[size_t(i)].x, section.Pnt[size_t(i)].y);
        Geom line = Own(c, GEOSGeom_createLineString_r(c.h, s));
        double share = 0;
        if (prep && GEOSPreparedCovers_r(c.h, prep, line.get()) == 1) {
            share = 1;
        } else if (prep && GEOSPreparedIntersects_r(c.h, prep, line.get()) == 1) {
            double x0, y0, x1, y1;
            GEOSGeom_getXMin_r(c.h, line.get(), &x0);
            GEOSGeom_getYMin_r(c.h, line.get(), &y0);
            GEOSGeom_getXMax_r(c.h, line.get(), &x1);
            GEOSGeom_getYMax_r(c.h, line.get(), &y1);
            Geom clip = Own(c, GEOSClipByRect_r(c.h, band, x0 - 3 * cm, y0 - 3 * cm, x1 + 3 * cm, y1 + 3 * cm));
            Geom grown = clip ? Own(c, GEOSBuffer_r(c.h, clip.get(), cm, 4)) : Own(c, nullptr);
            Geom out = grown ? Own(c, GEOSDifference_r(c.h, line.get(), grown.get())) : Own(c, nullptr);
            const double len = LengthM(c, line.get(), sc);
            share = out && len > 0 ? 1 - LengthM(c, out.get(), sc) / len : 0;
        }
        const double reachedShare = allM > 0 ? reachedM / allM : 0;
        f.Missed += share < reachedShare - 0.05 ? 1 : 0;
        if (share < 0.95) {
            ++f.Short;
            f.AlongShort += along ? 1 : 0;
            std::vector<std::string>& list = along ? f.Places : f.NotAlong;
            if (static_cast<int>(list.size()) < (along ? PlacesShown : PlacesShown / 2)) {
                char t[160];
                std::snprintf(t, sizeof t, "link %d, %.0f m, %.2f inside, %.2f reached, at %s", l,
                              nw.FLength[k] * 1000.0, share, reachedShare,
                              Place(section.Pnt[size_t(section.Count / 2)]).c_str());
                list.push_back(t);
            }
        }
    }
    if (prep) GEOSPreparedGeom_destroy_r(c.h, prep);
    return f;
}

// The share of the smaller band outside the larger, and where the most of
// it lies.
std::string NestingFailure(const Context& c, const GEOSGeometry* small, const GEOSGeometry* large, const TScale& sc) {
    if (!small || !large) return "";
    const double area = Area(c, small);
    if (!(area > 0)) return "";
    Geom d = Own(c, GEOSDifference_r(c.h, small, large));
    if (!d) return "GEOS could not take the difference";
    const double out = Area(c, d.get());
    if (out / area <= NestedWithin) return "";
    const GEOSGeometry* most = nullptr;
    double mostA = -1;
    for (int i = 0; i < GEOSGetNumGeometries_r(c.h, d.get()); ++i) {
        const double a = Area(c, GEOSGetGeometryN_r(c.h, d.get(), i));
        if (a > mostA) {
            mostA = a;
            most = GEOSGetGeometryN_r(c.h, d.get(), i);
        }
    }
    char t[200];
    std::snprintf(t, sizeof t, "%.2e of its area (%.0f m2) outside, the most (%.0f m2) at %s", out / area,
                  out * sc.M2(), mostA * sc.M2(), most ? Place(Centroid(c, most)).c_str() : "?");
    return t;
}

// A case's totals over its bands.
struct TCaseTotals {
    int Pieces = 0, Specks = 0, SpecksHoldingStart = 0, Pinholes = 0, Invalid = 0, Nesting = 0;
    int Oneways = 0, OnewaysShort = 0, Along = 0, AlongShort = 0, Missed = 0;
    int InvalidOff = 0, NestingOff = 0;
    double Covered = 1, CoveredOff = 1;  // the least reached road inside over the bands
};

void Case(const Context& c, TNetwork& nw, const char* net, int count, int most, const TLocationList& starts,
          const TReach& reach, const TScale& sc, std::vector<std::string>& summary) {
    const TStepList steps = Steps(most);
    auto calc = tarnex_test::CostCalc(nw, static_cast<float>(most));
    TCaseTotals t;
    std::printf("\n== %s, %d starts, steps to %d s\n", net, count, most);
    double t0 = Now();
    const std::vector<Geom> kept = tarnex_test::RunBands(c, *calc, &starts, nullptr, steps, AddNodes(), true);
    const double keptS = Now() - t0;
    t0 = Now();
    const std::vector<Geom> off = tarnex_test::RunBands(c, *calc, &starts, nullptr, steps, AddNodes(), false);
    const double offS = Now() - t0;
    std::printf("   runs: islands kept %.2f s, islands off %.2f s\n", keptS, offS);
    std::vector<TFloatPoint> startsAt;
    for (int32_t i = 0; i < starts.Count(); ++i)
        if (starts[i].loc.link >= 1) startsAt.push_back(nw.Location2Coordinate_raw(starts[i].loc, 0));
    for (size_t k = 0; k < kept.size(); ++k) {
        const double step = steps[static_cast<int32_t>(k)];
        const GEOSGeometry* band = kept[k].get();
        std::printf(" - %g s, islands kept:", step);
        if (!band) {
            std::printf(" no band\n");
            ++t.Invalid;
        } else {
            const TKeptFigures f = Kept(c, nw, band, reach, step, sc, startsAt);
            const std::string why = Invalid(c, band);
            const std::string nest = k + 1 < kept.size() ? NestingFailure(c, band, kept[k + 1].get(), sc) : "";
            std::printf(" %.3f km2, reached road inside %.4f (%.0f m out), %d pieces, %d specks (%.1f %%; %d holding a "
                        "start), %d dots, %d holes under 0.1 ha of which %d pinholes, %s, %s\n",
                        Area(c, band) * sc.M2() / 1e6, f.Road.Covered(), f.Road.Reached - f.Road.ReachedInside, f.Pieces,
                        f.Specks, f.Pieces ? 100.0 * f.Specks / f.Pieces : 0.0, f.SpecksHoldingStart, f.Dots,
                        f.SmallHoles, f.Pinholes, why.empty() ? "valid" : ("INVALID: " + why).c_str(),
                        k + 1 < kept.size() ? (nest.empty() ? "nested" : ("NOT NESTED: " + nest).c_str()) : "largest");
            for (const std::string& s : f.SpeckPlaces) std::printf("     speck %s\n", s.c_str());
            for (const std::string& s : f.PinholePlaces) std::printf("     pinhole %s\n", s.c_str());
            t.Pieces += f.Pieces;
            t.Specks += f.Specks;
            t.Covered = std::min(t.Covered, f.Road.Covered());
            t.SpecksHoldingStart += f.SpecksHoldingStart;
            t.Pinholes += f.Pinholes;
            t.Invalid += why.empty() ? 0 : 1;
            t.Nesting += nest.empty() ? 0 : 1;
        }
        const GEOSGeometry* bandOff = off[k].get();
        std::printf(" - %g s, islands off:", step);
        if (!bandOff) {
            std::printf(" no band\n");
            ++t.InvalidOff;
            continue;
        }
        const TOnewayFigures o = Oneways(c, nw, bandOff, reach, step, sc);
        const TReachFigures road = ReachFigures(c, reach.Pieces, bandOff, step);
        t.CoveredOff = std::min(t.CoveredOff, road.Covered());
        const std::string why = Invalid(c, bandOff);
        const std::string nest = k + 1 < off.size() ? NestingFailure(c, bandOff, off[k + 1].get(), sc) : "";
        std::printf(" %.3f km2, reached road inside %.4f (%.0f m out), %d pieces, one-ways reached end to end %d, under 0.95 inside %d; reached along "
                    "%d, under 0.95 %d; less inside than reached %d; %s, %s\n",
                    Area(c, bandOff) * sc.M2() / 1e6, road.Covered(), road.Reached - road.ReachedInside,
                    GEOSGetNumGeometries_r(c.h, bandOff), o.Reached, o.Short, o.Along,
                    o.AlongShort, o.Missed, why.empty() ? "valid" : ("INVALID: " + why).c_str(),
                    k + 1 < off.size() ? (nest.empty() ? "nested" : ("NOT NESTED: " + nest).c_str()) : "largest");
        for (const std::string& s : o.Places) std::printf("     one-way reached along, %s\n", s.c_str());
        for (const std::string& s : o.NotAlong) std::printf("     one-way not reached along, %s\n", s.c_str());
        t.Oneways += o.Reached;
        t.OnewaysShort += o.Short;
        t.Along += o.Along;
        t.AlongShort += o.AlongShort;
        t.Missed += o.Missed;
        t.InvalidOff += why.empty() ? 0 : 1;
        t.NestingOff += nest.empty() ? 0 : 1;
    }
    char line[400];
    std::snprintf(line, sizeof line,
                  "%-7s %4d %5d | %6d %6d %5.1f%% %6d %5d %3d %3d %6.4f | %6d %6d %6d %6d %6d %3d %3d %6.4f", net, count,
                  most, t.Pieces, t.Specks, t.Pieces ? 100.0 * t.Specks / t.Pieces : 0.0, t.SpecksHoldingStart,
                  t.Pinholes, t.Invalid, t.Nesting, t.Covered, t.Oneways, t.OnewaysShort, t.Along, t.AlongShort,
                  t.Missed, t.InvalidOff, t.NestingOff, t.CoveredOff);
    summary.push_back(line);
    std::fflush(stdout);
}

// The reached road inside the bands from node 4074 and from the dead end,
// with the tests' helpers.
void MonacoReach(const Context& c, TNetwork& nw, std::vector<std::string>& summary) {
    TStepList steps;
    steps.Add(60);
    steps.Add(300);
    auto calc = tarnex_test::CostCalc(nw, steps.Max());
    TSpatialSearch ss(nw);
    struct TStartAt {
        std::string Name;
        TLocationList Loc;   // for the road pieces' searches
        TIntegerList Nodes;  // node starts, or none for a located point
    };
    std::vector<TStartAt> starts(2);
    starts[0].Name = "node 4074";
    starts[0].Nodes.Add(4074);
    // The node as a location, for the reference search (as the tests take it).
    for (int32_t l = 1; l <= nw.LinkCount() && starts[0].Loc.Count() == 0; ++l) {
        if (nw.Fromnode[static_cast<size_t>(l)] == 4074) starts[0].Loc.Add4({l, 0}, nw.Node2Coordinate_raw(4074));
        else if (nw.tonode[static_cast<size_t>(l)] == 4074) starts[0].Loc.Add4({l, 1}, nw.Node2Coordinate_raw(4074));
    }
    starts[1].Name = "dead end";
    const TFloatPoint deadEnd{7.4175444, 43.7401880};
    starts[1].Loc.Add4(ss.NearestLocationSimple(deadEnd), deadEnd);
    std::printf("\n== Monaco reached road inside (islands off / kept)\n");
    std::printf("   node 4074 at %s; the dead end located %.1f m from its point\n",
                Place(nw.Node2Coordinate_raw(4074)).c_str(),
                1000 * nw.DistanceBetweenPoints_raw(nw.Location2Coordinate_raw(starts[1].Loc[0].loc, 0), deadEnd));
    for (const TStartAt& s : starts) {
        auto ref = tarnex_test::CostCalc(nw, 0);
        const TRoadPieces roads(*ref, s.Loc, 1.3f * steps.Max());
        for (const float addnodes : {0.f, 0.05f}) {
            double share[2][2] = {{0, 0}, {0, 0}};
            int pieces[2][2] = {{0, 0}, {0, 0}};
            for (const bool islands : {false, true}) {
                const std::vector<Geom> bands =
                    s.Nodes.Count() > 0 ? tarnex_test::RunBands(c, *calc, nullptr, &s.Nodes, steps, addnodes, islands)
                                        : tarnex_test::RunBands(c, *calc, &s.Loc, nullptr, steps, addnodes, islands);
                for (size_t k = 0; k < bands.size(); ++k) {
                    const double step = steps[static_cast<int32_t>(k)];
                    const TReachFigures f = bands[k] ? ReachFigures(c, roads, bands[k].get(), step) : TReachFigures{};
                    share[islands][k] = f.Covered();
                    pieces[islands][k] = bands[k] ? GEOSGetNumGeometries_r(c.h, bands[k].get()) : 0;
                    std::printf(" - %s, %s, %g s, islands %s: reached road %.0f m, inside %.3f, %d pieces, "
                                "road inside %.0f m of which late or unreached %.1f %%\n",
                                s.Name.c_str(), addnodes > 0 ? "link points" : "node sites", step,
                                islands ? "kept" : "off", f.Reached, f.Covered(), pieces[islands][k], f.Inside,
                                100 * f.Over());
                }
            }
            char line[200];
            std::snprintf(line, sizeof line, "%-10s %-11s | 60 s: %.3f / %.3f | 300 s: %.3f / %.3f", s.Name.c_str(),
                          addnodes > 0 ? "link points" : "node sites", share[0][0], share[1][0], share[0][1],
                          share[1][1]);
            summary.push_back(line);
        }
    }
    std::fflush(stdout);
}

std::vector<int> Numbers(const char* s, std::vector<int> otherwise) {
    if (!s) return otherwise;
    std::vector<int> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ','))
        if (!part.empty()) out.push_back(std::atoi(part.c_str()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "all";
    const std::vector<int> counts = Numbers(argc > 2 ? argv[2] : nullptr, {6, 300});
    const std::vector<int> mosts = Numbers(argc > 3 ? argv[3] : nullptr, {60, 300, 900, 1800});
    Initialize();
    if (!AlphaShapeInit()) {
        std::fprintf(stderr, "the alpha-shape library is not loaded\n");
        return 1;
    }
    Context c;
    std::vector<std::string> summary, reachSummary;
    for (const std::string net : {"monaco", "milan"}) {
        if (which != "all" && which != net) continue;
        TNetwork nw;
        const double t0 = Now();
        if (net == "monaco") {
            const tarnex_test::TMonacoNetwork* m = tarnex_test::MonacoNetwork();
            if (!m) {
                std::fprintf(stderr, "no Monaco network: %s\n", tarnex_test::MonacoSkipReason().c_str());
                return 1;
            }
            tarnex_test::OpenMonacoCostS(nw, *m);
        } else {
            const tarnex_bench::TMilanNetwork* m = nullptr;
            try {
                m = Milan();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "Milan could not be made: %s\n", e.what());
                return 1;
            }
            if (!m) {
                std::fprintf(stderr, "no Milan roads (KELVANE_TEST_DATA not set?)\n");
                return 1;
            }
            tarnex_bench::OpenMilanCostS(nw, *m);
        }
        const TScale sc(nw);
        std::printf("%s: %d nodes, %d links, opened in %.1f s; %.1f m per 1e-4 degree east, %.1f north\n", net.c_str(),
                    nw.NodeCount(), nw.LinkCount(), Now() - t0, sc.Kx * 1e-4, sc.Ky * 1e-4);
        if (net == "monaco") MonacoReach(c, nw, reachSummary);
        TSpatialSearch ss(nw);
        const float reachMost = static_cast<float>(*std::max_element(mosts.begin(), mosts.end()));
        for (const int count : counts) {
            const TLocationList starts = Starts(nw, ss, count, 95);
            double t1 = Now();
            const TReach reach(nw, starts, reachMost);
            std::printf("\n%s, %d starts: %zu road pieces costed within %g s in %.1f s (%zu off the costs along "
                        "links)\n",
                        net.c_str(), count, reach.Pieces.Loc.size(), reachMost, Now() - t1, reach.Mismatches);
            for (const int most : mosts) Case(c, nw, net.c_str(), count, most, starts, reach, sc, summary);
        }
    }
    std::printf("\n== Summary, totals over each case's bands\n");
    std::printf("%-7s %4s %5s | %6s %6s %6s %6s %5s %3s %3s %6s | %6s %6s %6s %6s %6s %3s %3s %6s\n", "net", "sta",
                "most", "pieces", "specks", "share", "start", "pinh", "inv", "nst", "reach", "1way", "<0.95", "along",
                "<0.95", "missed", "inv", "nst", "reach");
    std::printf("%-18s | %-52s | islands off\n", "", "islands kept");
    for (const std::string& s : summary) std::printf("%s\n", s.c_str());
    if (!reachSummary.empty()) {
        std::printf("\nMonaco reached road inside, islands off / kept\n");
        for (const std::string& s : reachSummary) std::printf("%s\n", s.c_str());
    }
    return 0;
}
