// Voronoi case files: a site list with the settings of one band or
// service-area run, read from text, run through TVoronoi into memory and
// checked for what every such run must give:
//   - every record a valid polygon by GEOS, its first ring an outer one,
//     outer rings clockwise and each hole after its own outer ring;
//   - a record for every start (service areas) or band that has sites,
//     unless the sites lie on one level or upright line (no frame area);
//   - each site inside the record of its start or of every band its cost
//     falls in, and (with holes) strictly inside no other record;
//   - service areas of one run disjoint and, when every site has a start,
//     covering the frame.
// Sites a rounding apart are one site taking the cheaper cost (and that
// one's start), as the builder merges them: the checks take the sites it
// kept, once these are checked to be such a merge.
//
// The format, one case a file ('#' lines are comments):
//   mode SA|BANDS doughnut 0|1 smooth 0|1 holes 0|1 coord 0|1   (coord 1: degrees)
//   steps N s1 ... sN
//   starts N      then N lines "x y"
//   sites N       then N lines "x y cost start"
#pragma once

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter_array.h"
#include "isochrone/geos_test_util.h"
#include "isochrone/tarnex_steplist.h"
#include "isochrone/tarnex_voronoi.h"
#include "isochrone/voronoi_polygons_util.h"

namespace tarnex::voronoicase {

struct CaseSite {
    double x = 0, y = 0;
    float cost = 0;
    int32_t start = 0;  // 65535: no start
};

struct Case {
    std::string name;
    bool areas = false;  // service areas, else bands
    bool doughnut = false, smooth = false, holes = true, degrees = false;
    std::vector<float> steps;
    std::vector<TFloatPoint> starts;
    std::vector<CaseSite> sites;
};

// The folder of the case files, empty when KELVANE_TEST_DATA is not set.
inline std::string CaseFolder() {
    const char* root = std::getenv("KELVANE_TEST_DATA");
    return root ? std::string(root) + "/voronoi/cases" : std::string();
}

// Reads a case from its text; a malformed one raises std::runtime_error
// naming it.
inline Case ParseCase(std::istream& in, const std::string& name) {
    std::stringstream text;
    for (std::string line; std::getline(in, line);)
        if (line.empty() || line[0] != '#') text << line << '\n';
    Case c;
    c.name = name;
    auto fail = [&](const std::string& what) { throw std::runtime_error(name + ": " + what); };
    auto expect = [&](const char* word) {
        std::string w;
        if (!(text >> w) || w != word) fail(std::string("expected ") + word);
    };
    auto flag = [&](const char* word) {
        expect(word);
        int v = -1;
        if (!(text >> v) || (v != 0 && v != 1)) fail(std::string("bad ") + word);
        return v == 1;
    };
    auto count = [&](const char* word) {
        expect(word);
        long n = -1;
        if (!(text >> n) || n < 0 || n > 10000000) fail(std::string("bad count of ") + word);
        return static_cast<size_t>(n);
    };
    expect("mode");
    std::string mode;
    text >> mode;
    if (mode != "SA" && mode != "BANDS") fail("bad mode " + mode);
    c.areas = mode == "SA";
    c.doughnut = flag("doughnut");
    c.smooth = flag("smooth");
    c.holes = flag("holes");
    c.degrees = flag("coord");
    c.steps.resize(count("steps"));
    for (float& s : c.steps)
        if (!(text >> s)) fail("bad step");
    c.starts.resize(count("starts"));
    for (TFloatPoint& p : c.starts)
        if (!(text >> p.x >> p.y)) fail("bad start");
    c.sites.resize(count("sites"));
    for (CaseSite& s : c.sites)
        if (!(text >> s.x >> s.y >> s.cost >> s.start)) fail("bad site");
    return c;
}

inline Case ReadCase(const std::string& path) {
    std::ifstream f(path);
    if (!f) throw std::runtime_error("cannot open " + path);
    return ParseCase(f, path.substr(path.find_last_of('/') + 1));
}

// The smoothing a case with "smooth 1" runs with.
constexpr int32_t SmoothPasses = 2, SmoothRounded = 4, SmoothDeviation = 5;

struct CaseRun {
    std::shared_ptr<TGISArray> table;
    TFloatRect frame;
    // The sites as the builder kept them (start: the area's number; 0 in bands).
    std::vector<CaseSite> kept;
};

struct Smoothing {
    int32_t passes = 0, rounded = 0, deviation = 0;
};

// The case run with the smoothing given (whatever its smooth flag says),
// into the writer given (else an in-memory table of its own).
inline CaseRun RunCase(const Case& c, const Smoothing& smoothing, TGISWriterArray* into = nullptr) {
    TPolyGeneration pg;
    for (const CaseSite& s : c.sites) {
        TCoordCostSite t;
        t.P = {s.x, s.y};
        t.Cost = s.cost;
        t.Site = s.start;
        pg.CoordCostSiteList.Add(t);
    }
    pg.StartPoints = c.starts;
    TStepList steps;
    for (float s : c.steps) steps.Add(s);
    TGISWriterArray own;
    TGISWriterArray& w = into ? *into : own;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(c.areas ? vmServiceArea : vmIsochrone);
    v.SetStepList(&steps);
    v.SetDoughnut(c.doughnut);
    v.SetIncludeHoles(c.holes);
    v.SetIncludeIslands(true);
    v.SetSmoothing(smoothing.passes, smoothing.rounded, smoothing.deviation, c.degrees ? cuDeg : cuM);
    v.execute();
    CaseRun run{w.GISarray, v.Frame(), {}};
    for (const TCoordCostSite& t : pg.CoordCostSiteList)
        run.kept.push_back({t.P.x, t.P.y, t.Cost, c.areas ? t.Site : 0});
    return run;
}

inline CaseRun RunCase(const Case& c) {
    return RunCase(c, c.smooth ? Smoothing{SmoothPasses, SmoothRounded, SmoothDeviation} : Smoothing{});
}

namespace detail {

using geostest::Context;
using geostest::Geom;
using geostest::Own;

inline double SignedArea2(const TFloatPointArray& r) { return geostest::SignedArea2(r); }

// The record as GEOS polygons, strictly: the first ring clockwise, every
// counter-clockwise ring a hole of the clockwise ring before it. Empty with
// why set when the rings do not make such a sequence.
inline Geom StrictGeom(const Context& c, const TGISRecord& r, std::string& why) {
    if (r.Coord.empty()) {
        why = "no ring";
        return Own(c, nullptr);
    }
    for (size_t i = 0; i < r.Coord.size(); ++i) {
        const TFloatPointArray& ring = r.Coord[i];
        if (ring.size() < 4 || !(ring.front() == ring.back())) {
            why = "ring " + std::to_string(i) + " is not closed or has under four points";
            return Own(c, nullptr);
        }
        for (const TFloatPoint& p : ring)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                why = "ring " + std::to_string(i) + " has a point that is not finite";
                return Own(c, nullptr);
            }
        const double a = SignedArea2(ring);
        if (a == 0) {
            why = "ring " + std::to_string(i) + " spans no area";
            return Own(c, nullptr);
        }
        if (i == 0 && a > 0) {
            why = "a hole before any outer ring";
            return Own(c, nullptr);
        }
    }
    return geostest::PartsGeom(c, r.Coord);
}

// The record as GEOS polygons (StrictGeom) when they are valid; empty with
// why set otherwise.
inline Geom ValidGeom(const Context& c, const TGISRecord& r, std::string& why) {
    Geom g = StrictGeom(c, r, why);
    if (!g || GEOSisValid_r(c.h, g.get()) == 1) return g;
    char* reason = GEOSisValidReason_r(c.h, g.get());
    why = std::string("invalid: ") + reason;
    GEOSFree_r(c.h, reason);
    return Own(c, nullptr);
}

// Rounding allowance of a point test: some units in the last place of the
// largest coordinate, well below the distance at which sites merge.
inline double PointTol(const Case& k) {
    double m = 0;
    for (const CaseSite& s : k.sites) m = std::max({m, std::fabs(s.x), std::fabs(s.y)});
    return m * 0x1p-48;
}

// The distance within which the builder keeps one site of near twins:
// some hundred units in the last place of the largest coordinate or extent.
inline double MergeTol(const std::vector<CaseSite>& sites) {
    if (sites.empty()) return 0;
    double xmin = sites[0].x, xmax = xmin, ymin = sites[0].y, ymax = ymin;
    for (const CaseSite& s : sites) {
        xmin = std::min(xmin, s.x), xmax = std::max(xmax, s.x);
        ymin = std::min(ymin, s.y), ymax = std::max(ymax, s.y);
    }
    return std::max({std::fabs(xmin), std::fabs(xmax), std::fabs(ymin), std::fabs(ymax), xmax - xmin, ymax - ymin}) *
           0x1p-44;
}

// Calls f with the index of every site within tol of p in x and in y.
template <class F>
void ForTwins(const std::vector<CaseSite>& sites, const std::vector<size_t>& byX, const CaseSite& p, double tol,
              F f) {
    // Differences decide, as in the builder: p.x ± tol would round.
    auto it = std::lower_bound(byX.begin(), byX.end(), p.x - 2 * tol,
                               [&](size_t i, double x) { return sites[i].x < x; });
    for (; it != byX.end() && sites[*it].x <= p.x + 2 * tol; ++it)
        if (std::fabs(sites[*it].x - p.x) <= tol && std::fabs(sites[*it].y - p.y) <= tol) f(*it);
}

inline std::vector<size_t> OrderByX(const std::vector<CaseSite>& sites) {
    std::vector<size_t> byX(sites.size());
    for (size_t i = 0; i < byX.size(); ++i) byX[i] = i;
    std::sort(byX.begin(), byX.end(), [&](size_t a, size_t b) { return sites[a].x < sites[b].x; });
    return byX;
}

// Near twins are kept as one of them, at its own point, with the cheapest
// cost among the twins it stands for and that one's start. Where twins chain
// (a near b near c, a and c apart) which twin stands for which is the
// builder's choice, and a dropped twin's point can lie in a neighbour's
// cell; so the records are judged by the kept sites, once these are checked
// to be such a choice: every site has a kept twin at its cost or cheaper,
// every kept site is one of the sites and takes the cost (and start) of a
// twin of it, and no two kept sites are twins.
inline std::vector<std::string> CheckKept(const Case& k, const std::vector<CaseSite>& kept) {
    std::vector<std::string> problems;
    const double tol = MergeTol(k.sites);
    const std::vector<size_t> sitesByX = OrderByX(k.sites), keptByX = OrderByX(kept);
    auto name = [](const char* what, size_t i, const CaseSite& s) {
        return std::string(what) + " " + std::to_string(i) + " (" + std::to_string(s.x) + " " + std::to_string(s.y) +
               " cost " + std::to_string(s.cost) + ")";
    };
    for (size_t i = 0; i < k.sites.size(); ++i) {
        bool stood = false;
        ForTwins(kept, keptByX, k.sites[i], tol, [&](size_t j) { stood |= kept[j].cost <= k.sites[i].cost; });
        if (!stood) problems.push_back(name("site", i, k.sites[i]) + " has no kept twin at its cost or cheaper");
    }
    for (size_t j = 0; j < kept.size(); ++j) {
        bool one = false, takes = false;
        ForTwins(k.sites, sitesByX, kept[j], tol, [&](size_t i) {
            const CaseSite& s = k.sites[i];
            one |= s.x == kept[j].x && s.y == kept[j].y;
            takes |= s.cost == kept[j].cost && (!k.areas || s.start == kept[j].start);
        });
        if (!one) problems.push_back(name("kept site", j, kept[j]) + " is none of the sites");
        if (!takes) problems.push_back(name("kept site", j, kept[j]) + " takes the cost or start of no twin");
        ForTwins(kept, keptByX, kept[j], tol, [&](size_t o) {
            if (o > j) problems.push_back(name("kept site", j, kept[j]) + " is a twin of kept site " + std::to_string(o));
        });
    }
    return problems;
}

// Whether the kept sites lie on one level or upright line: their frame has
// no area, and the builder writes no record.
inline bool Flat(const std::vector<CaseSite>& kept) {
    return std::all_of(kept.begin(), kept.end(), [&](const CaseSite& s) { return s.x == kept[0].x; }) ||
           std::all_of(kept.begin(), kept.end(), [&](const CaseSite& s) { return s.y == kept[0].y; });
}

// Whether band k (0-based) holds the cost.
inline bool InBand(const Case& k, size_t band, float cost) {
    if (!(cost <= k.steps[band])) return false;
    return !k.doughnut || band == 0 || cost > k.steps[band - 1];
}

}  // namespace detail

// What the run got wrong, one line each; empty when nothing.
inline std::vector<std::string> CheckRun(const Case& k, const CaseRun& run) {
    using namespace detail;
    std::vector<std::string> problems;
    Context c;
    const TGISArray& t = *run.table;
    // Records by their key: the start (areas) or the band, 0-based.
    std::map<int32_t, Geom> byKey;
    for (int32_t i = 0; i < t.RecCount; ++i) {
        const TGISRecord r = t.Rec[static_cast<size_t>(i)].ToOwned();
        const std::string name = "record " + std::to_string(i);
        const int32_t* key = r.Attr.empty() ? nullptr : std::get_if<int32_t>(&r.Attr[0]);
        if (!key) {
            problems.push_back(name + ": no integer key");
            continue;
        }
        const int32_t id = k.areas ? *key : *key - 1;
        std::string why;
        Geom g = ValidGeom(c, r, why);
        if (!g) {
            problems.push_back(name + ": " + why);
            continue;
        }
        if (byKey.count(id)) problems.push_back(name + ": a second record of " + std::to_string(*key));
        byKey[id] = std::move(g);
    }
    // A record for every start or band with sites; each kept site inside its
    // record(s), and (with holes) strictly inside no other.
    for (std::string& p : CheckKept(k, run.kept)) problems.push_back(std::move(p));
    const double tol = PointTol(k);
    const size_t keys = k.areas ? k.starts.size() : k.steps.size();
    std::vector<bool> needed(keys, false);
    for (size_t i = 0; i < run.kept.size(); ++i) {
        const CaseSite& s = run.kept[i];
        Geom p = Own(c, GEOSGeom_createPointFromXY_r(c.h, s.x, s.y));
        for (size_t key = 0; key < keys; ++key) {
            const bool own = k.areas ? s.start == static_cast<int32_t>(key) : InBand(k, key, s.cost);
            if (own) needed[key] = true;
            auto it = byKey.find(static_cast<int32_t>(key));
            if (it == byKey.end() || k.smooth) continue;
            double d = 0;
            GEOSDistance_r(c.h, it->second.get(), p.get(), &d);
            const std::string where = "site " + std::to_string(s.x) + " " + std::to_string(s.y) + " (cost " +
                                      std::to_string(s.cost) + ")";
            const std::string what = (k.areas ? " area " : " band ") + std::to_string(k.areas ? key : key + 1);
            if (own && d > tol) problems.push_back(where + " outside its" + what);
            if (!own && k.holes && d == 0) {
                Geom b = Own(c, GEOSBoundary_r(c.h, it->second.get()));
                double db = 0;
                GEOSDistance_r(c.h, b.get(), p.get(), &db);
                if (db > tol) problems.push_back(where + " inside" + what);
            }
        }
    }
    // Sites on one level or upright line span a frame without area: no
    // record. So do near twins kept as sites on one line, or as one site.
    const bool flat = Flat(run.kept);
    for (size_t key = 0; key < keys && !flat; ++key)
        if (needed[key] && !byKey.count(static_cast<int32_t>(key)))
            problems.push_back(std::string(k.areas ? "no area of start " : "no band ") +
                               std::to_string(k.areas ? key : key + 1));
    // Service areas: disjoint, and covering the frame when every site has a start.
    if (k.areas && !k.smooth && !byKey.empty()) {
        const TFloatRect& f = run.frame;
        const double fa = (f.xmax - f.xmin) * (f.ymax - f.ymin);
        std::vector<GEOSGeometry*> all;
        double sum = 0;
        for (auto& [key, g] : byKey) {
            sum += geostest::Area(c, g.get());
            all.push_back(GEOSGeom_clone_r(c.h, g.get()));
        }
        Geom coll = Own(c, GEOSGeom_createCollection_r(c.h, GEOS_GEOMETRYCOLLECTION, all.data(),
                                                       static_cast<unsigned>(all.size())));
        Geom u = Own(c, GEOSUnaryUnion_r(c.h, coll.get()));
        if (!u) {
            problems.push_back("the areas have no union");
        } else {
            const double overlap = sum - geostest::Area(c, u.get());
            if (overlap > 1e-9 * fa) problems.push_back("areas overlap by " + std::to_string(overlap / fa) + " of the frame");
            const bool allStarted = std::all_of(k.sites.begin(), k.sites.end(), [&](const CaseSite& s) {
                return s.start >= 0 && static_cast<size_t>(s.start) < k.starts.size();
            });
            if (allStarted) {
                Geom fr = geostest::Rect(c, f);
                const double gap = geostest::SymDiffArea(c, u.get(), fr.get());
                if (gap > 1e-9 * fa) problems.push_back("areas miss the frame by " + std::to_string(gap / fa));
            }
        }
    }
    return problems;
}

}  // namespace tarnex::voronoicase
