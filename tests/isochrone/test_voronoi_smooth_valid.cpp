// Smoothed bands and service areas stay valid polygons and keep their
// meaning: rings smoothed one by one could cut into each other (a hole near
// its shell, two parts that touch at a corner, a narrow neck, a point the
// thinning drops); band boundaries are smoothed as one network instead, and
// left as they were where smoothing would make them meet. Coordinates are decimal degrees, costs in whole steps, so
// cells of equal cost touch at corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "isochrone/voronoi_polygons_util.h"
#include "isochrone/voronoi_smooth_check.h"

namespace tarnex {
namespace {

using namespace geostest;

struct Site {
    double x, y;
    float cost;
    int32_t area;  // service area, 65535 for none
};

struct SiteSet {
    std::string name;
    std::vector<Site> sites;
    std::vector<TFloatPoint> starts;
    std::vector<float> steps;
};

TPolyGeneration SitesOf(const SiteSet& s) {
    TPolyGeneration pg;
    for (const Site& p : s.sites) {
        TCoordCostSite c;
        c.P = {p.x, p.y};
        c.Cost = p.cost;
        c.Site = p.area;
        pg.CoordCostSiteList.Add(c);
    }
    pg.StartPoints = s.starts;
    return pg;
}

constexpr double X0 = 7.41, Y0 = 43.73, DX = 0.0005, DY = 0.0004;

// A lattice with random whole costs and areas, three starts at random.
SiteSet RandomLattice(uint32_t seed) {
    std::mt19937 rng(seed);
    SiteSet s{"lattice " + std::to_string(seed), {}, {}, {2, 5, 8}};
    const int nx = 16, ny = 12;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            s.sites.push_back({X0 + i * DX, Y0 + j * DY, static_cast<float>(rng() % 10), static_cast<int32_t>(rng() % 3)});
    for (int k = 0; k < 3; ++k) {
        Site& st = s.sites[rng() % s.sites.size()];
        st.cost = 0;
        st.area = k;
        s.starts.push_back({st.x, st.y});
    }
    return s;
}

// Sites on a circle around a centre site, costs and areas alternating.
SiteSet Roundabout(int n) {
    SiteSet s{"roundabout " + std::to_string(n), {}, {{7.4213, 43.7384}}, {1, 3}};
    s.sites.push_back({7.4213, 43.7384, 0, 0});
    for (int k = 0; k < n; ++k) {
        const double a = 2 * 3.14159265358979323846 * k / n;
        s.sites.push_back({7.4213 + 0.00021 * std::cos(a), 43.7384 + 0.00021 * std::sin(a),
                           k % 2 ? 2.0f : 4.0f, 1 + k % 2});
    }
    // A second ring, so the roundabout's cells are closed.
    for (int k = 0; k < 2 * n; ++k) {
        const double a = 3.14159265358979323846 * (k + 0.5) / n;
        s.sites.push_back({7.4213 + 0.0005 * std::cos(a), 43.7384 + 0.0005 * std::sin(a), k % 3 ? 2.0f : 4.0f,
                           k % 3});
    }
    return s;
}

// A block of reached cells with an unreached cell inside (the hole) whose
// corner meets an unreached notch of the outline, with small shifts that
// move the cell corners by less than the corner cuts.
SiteSet HoleTouchingShell(double shift) {
    SiteSet s{"hole at shell " + std::to_string(shift), {}, {}, {3}};
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) {
            const bool block = i >= 2 && i <= 6 && j >= 2 && j <= 6;
            const bool hole = (i == 3 && j == 3) || (i == 5 && j == 4);
            const bool notch = (i == 2 && j == 2) || (i == 6 && j == 5);
            const double dx = (i + j) % 2 ? shift * DX : 0;
            s.sites.push_back({X0 + i * DX + dx, Y0 + j * DY, block && !hole && !notch ? 1.0f : 9.0f,
                               block && !hole && !notch ? 0 : 1});
        }
    s.starts = {{X0 + 4 * DX, Y0 + 4 * DY}, {X0, Y0}};
    return s;
}

// Two reached blocks joined by a neck along a row of sites that lie close
// to the rows beside them, so the neck and two holes in that row are much
// narrower than their sides are long.
//
// With stones, that row holds only three reached sites instead: one in each
// block and a dearer one between the blocks, whose cell meets the blocks at
// its corners only, as do the holes beside it.
SiteSet NarrowNeck(double gap, bool stones = false) {
    SiteSet s{std::string(stones ? "stones " : "neck ") + std::to_string(gap), {}, {}, {3, 6}};
    const double ys[] = {0, DY, 2 * DY, 2 * DY + gap * DY, 2 * DY + 2 * gap * DY, 3 * DY + 2 * gap * DY,
                         4 * DY + 2 * gap * DY};
    for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 7; ++j) {
            const bool left = i >= 1 && i <= 4, right = i >= 6 && i <= 9;
            const bool reached = ((left || right) && j != 3) ||
                                 (j == 3 && (stones ? i == 2 || i == 8 : i >= 1 && i <= 9 && i != 3 && i != 7));
            const float cost = reached ? 1.0f : j != 3 ? 9.0f : stones && i != 5 ? 9.0f : 5.0f;
            s.sites.push_back({X0 + i * DX, Y0 + ys[j], cost, reached ? 0 : 1});
        }
    s.starts = {{X0 + 2 * DX, Y0}, {X0, Y0}};
    return s;
}

std::vector<SiteSet> SiteSets() {
    std::vector<SiteSet> sets;
    for (uint32_t seed : {3u, 11u, 58u}) sets.push_back(RandomLattice(seed));
    for (int n : {6, 8, 12}) sets.push_back(Roundabout(n));
    for (double shift : {0.0, 0.01, 0.2}) sets.push_back(HoleTouchingShell(shift));
    for (double gap : {0.02, 0.1})
        for (const bool stones : {false, true}) sets.push_back(NarrowNeck(gap, stones));
    return sets;
}

struct Smoothing {
    int passes, rounded, deviation;
};

const Smoothing Settings[] = {{1, 3, 0}, {1, 4, 15}, {2, 4, 0}, {2, 6, 5}, {3, 3, 15}, {3, 5, 0}, {0, 0, 0}};

std::shared_ptr<TGISArray> RunSet(const SiteSet& set, TVoronoiMode mode, bool doughnut, const Smoothing& sm) {
    TPolyGeneration pg = SitesOf(set);
    TStepList steps;
    for (float f : set.steps) steps.Add(f);
    BandOptions o;
    o.mode = mode;
    o.doughnut = doughnut;
    o.passes = sm.passes;
    o.rounded = sm.rounded;
    o.deviation = sm.deviation;
    o.unit = cuDeg;
    TGISWriterArray w;
    WriteBands(pg, steps, o, w);
    return w.GISarray;
}

bool Valid(const Context& c, const std::vector<TFloatPointArray>& parts, std::string* reason = nullptr) {
    Geom g = PartsGeom(c, parts);
    if (GEOSisValid_r(c.h, g.get()) == 1) return true;
    if (reason) {
        char* why = GEOSisValidReason_r(c.h, g.get());
        *reason = why;
        GEOSFree_r(c.h, why);
    }
    return false;
}

TEST(VoronoiSmoothValid, EveryRecordIsValid) {
    Context c;
    int64_t records = 0;
    for (const SiteSet& set : SiteSets())
        for (const Smoothing& sm : Settings)
            for (int run = 0; run < 3; ++run) {
                const TVoronoiMode mode = run == 2 ? vmServiceArea : vmIsochrone;
                const auto out = RunSet(set, mode, run == 1, sm);
                for (int32_t i = 0; i < out->RecCount; ++i, ++records) {
                    std::string reason;
                    EXPECT_TRUE(Valid(c, out->Rec[static_cast<size_t>(i)].ToOwned().Coord, &reason))
                        << set.name << (mode == vmServiceArea ? " areas" : run == 1 ? " doughnut" : " bands")
                        << " smoothing " << sm.passes << "/" << sm.rounded << "/" << sm.deviation << " record " << i
                        << ": " << reason;
                }
            }
    EXPECT_GT(records, 300);
}

// The same sets as bands keep their meaning when smoothed: nested, disjoint
// as doughnuts, the starts in band 1, the frame where it was.
TEST(VoronoiSmoothValid, SmoothedBandsKeepTheirMeaning) {
    for (const SiteSet& set : SiteSets()) {
        voronoicase::Case k;
        k.name = set.name;
        k.degrees = true;
        k.steps = set.steps;
        k.starts = set.starts;
        for (const Site& p : set.sites) k.sites.push_back({p.x, p.y, p.cost, 0});
        for (const Smoothing& sm : Settings) {
            if (sm.passes == 0 && sm.deviation == 0) continue;
            for (const std::string& p : voronoicase::CheckSmoothedBands(k, {sm.passes, sm.rounded, sm.deviation}))
                ADD_FAILURE() << set.name << " smoothing " << sm.passes << "/" << sm.rounded << "/" << sm.deviation
                              << ": " << p;
        }
    }
}

}  // namespace
}  // namespace tarnex
