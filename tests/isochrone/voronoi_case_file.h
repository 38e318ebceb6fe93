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
// one's start), as the builder merges them; the checks follow that.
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

// Reads a case; a malformed file raises std::runtime_error naming it.
inline Case ReadCase(const std::string& path) {
    std::ifstream f(path);
    if (!f) throw std::runtime_error("cannot open " + path);
    std::stringstream text;
    for (std::string line; std::getline(f, line);)
        if (line.empty() || line[0] != '#') text << line << '\n';
    Case c;
    c.name = path.substr(path.find_last_of('/') + 1);
    auto fail = [&](const std::string& what) { throw std::runtime_error(path + ": " + what); };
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

// The smoothing a case with "smooth 1" runs with.
constexpr int32_t SmoothPasses = 2, SmoothRounded = 4, SmoothDeviation = 5;

struct CaseRun {
    std::shared_ptr<TGISArray> table;
    TFloatRect frame;
};

inline CaseRun RunCase(const Case& c) {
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
    TGISWriterArray w;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(c.areas ? vmServiceArea : vmIsochrone);
    v.SetStepList(&steps);
    v.SetDoughnut(c.doughnut);
    v.SetIncludeHoles(c.holes);
    v.SetIncludeIslands(true);
    if (c.smooth) v.SetSmoothing(SmoothPasses, SmoothRounded, SmoothDeviation, c.degrees ? cuDeg : cuM);
    v.execute();
    return {w.GISarray, v.Frame()};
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

// Rounding allowance of a point test: some units in the last place of the
// largest coordinate, well below the distance at which sites merge.
inline double PointTol(const Case& k) {
    double m = 0;
    for (const CaseSite& s : k.sites) m = std::max({m, std::fabs(s.x), std::fabs(s.y)});
    return m * 0x1p-48;
}

// Sites as the builder keeps them: within the merge distance of each other
// (some hundred units in the last place of the largest coordinate or extent)
// one site at the cheaper cost. Gives each site the cost and the starts
// allowed for it.
struct Merged {
    float cost;
    std::vector<int32_t> starts;
};

inline std::vector<Merged> MergeSites(const std::vector<CaseSite>& sites) {
    std::vector<Merged> out(sites.size());
    if (sites.empty()) return out;
    double xmin = sites[0].x, xmax = xmin, ymin = sites[0].y, ymax = ymin;
    for (const CaseSite& s : sites) {
        xmin = std::min(xmin, s.x), xmax = std::max(xmax, s.x);
        ymin = std::min(ymin, s.y), ymax = std::max(ymax, s.y);
    }
    const double tol = std::max({std::fabs(xmin), std::fabs(xmax), std::fabs(ymin), std::fabs(ymax), xmax - xmin,
                                 ymax - ymin}) *
                       0x1p-44;
    std::vector<size_t> byX(sites.size());
    for (size_t i = 0; i < byX.size(); ++i) byX[i] = i;
    std::sort(byX.begin(), byX.end(), [&](size_t a, size_t b) { return sites[a].x < sites[b].x; });
    for (size_t a = 0; a < byX.size(); ++a) {
        const CaseSite& s = sites[byX[a]];
        Merged m{s.cost, {s.start}};
        auto take = [&](const CaseSite& o) {
            if (std::fabs(o.y - s.y) > tol) return;
            if (o.cost < m.cost) m = {o.cost, {o.start}};
            else if (o.cost == m.cost) m.starts.push_back(o.start);
        };
        for (size_t b = a; b-- > 0 && s.x - sites[byX[b]].x <= tol;) take(sites[byX[b]]);
        for (size_t b = a + 1; b < byX.size() && sites[byX[b]].x - s.x <= tol; ++b) take(sites[byX[b]]);
        out[byX[a]] = std::move(m);
    }
    return out;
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
        Geom g = StrictGeom(c, r, why);
        if (!g) {
            problems.push_back(name + ": " + why);
            continue;
        }
        if (GEOSisValid_r(c.h, g.get()) != 1) {
            char* reason = GEOSisValidReason_r(c.h, g.get());
            problems.push_back(name + ": invalid: " + reason);
            GEOSFree_r(c.h, reason);
            continue;
        }
        if (byKey.count(id)) problems.push_back(name + ": a second record of " + std::to_string(*key));
        byKey[id] = std::move(g);
    }
    // A record for every start or band with sites; each site inside its
    // record(s), and (with holes) strictly inside no other.
    const std::vector<Merged> merged = MergeSites(k.sites);
    const double tol = PointTol(k);
    const size_t keys = k.areas ? k.starts.size() : k.steps.size();
    std::vector<bool> needed(keys, false);
    for (size_t i = 0; i < k.sites.size(); ++i) {
        const CaseSite& s = k.sites[i];
        const Merged& m = merged[i];
        Geom p = Own(c, GEOSGeom_createPointFromXY_r(c.h, s.x, s.y));
        for (size_t key = 0; key < keys; ++key) {
            const bool own = k.areas ? std::find(m.starts.begin(), m.starts.end(), static_cast<int32_t>(key)) !=
                                           m.starts.end()
                                     : InBand(k, key, m.cost);
            if (own) needed[key] = true;
            auto it = byKey.find(static_cast<int32_t>(key));
            if (it == byKey.end() || k.smooth) continue;
            double d = 0;
            GEOSDistance_r(c.h, it->second.get(), p.get(), &d);
            const std::string where = "site " + std::to_string(i) + " (" + std::to_string(s.x) + " " +
                                      std::to_string(s.y) + " cost " + std::to_string(m.cost) + ")";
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
    // Sites on one level or upright line span a frame without area: no record.
    const bool flat = std::all_of(k.sites.begin(), k.sites.end(),
                                  [&](const CaseSite& s) { return s.x == k.sites[0].x; }) ||
                      std::all_of(k.sites.begin(), k.sites.end(),
                                  [&](const CaseSite& s) { return s.y == k.sites[0].y; });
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
