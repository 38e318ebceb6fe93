// Alpha-shape bands of the seeded site lists that strain a polygon builder
// (lattices, circles, rows, near twins, tiny and huge extents, in metres and
// in degrees): every band valid, inside the next larger one, holding every
// site of a triangle reached and under the radius, and without islands
// every piece holding a start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/generated_sites.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_coordcostsitelist.h"

namespace tarnex {
namespace {

using namespace generatedsites;
using namespace geostest;

TPolyGeneration SitesOf(const Case& c) {
    TPolyGeneration PG;
    for (const CaseSite& s : c.sites)
        PG.CoordCostSiteList.Add(TCoordCostSite{s.cost, s.start, 2, 0, {}, TFloatPoint{s.x, s.y}});
    PG.CoordCostSiteList.Sort();
    PG.StartPoints.assign(c.starts.begin(), c.starts.end());
    return PG;
}

// How far a point may lie from a band it is on: GEOS's overlay rounds at
// the coordinates' last bits.
double Slack(const Case& c) {
    double m = 0;
    for (const CaseSite& s : c.sites) m = std::max({m, std::fabs(s.x), std::fabs(s.y)});
    return m * 0x1p-40;
}

bool Near(const Context& ctx, const GEOSGeometry* g, const TFloatPoint& p, double slack) {
    Geom q = Own(ctx, GEOSGeom_createPointFromXY_r(ctx.h, p.x, p.y));
    double d = INFINITY;
    return GEOSDistance_r(ctx.h, g, q.get(), &d) == 1 && d <= slack;
}

std::string Num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// The library's own Delaunay triangles of the points, with their
// circumradii. The bands come from these: where sites lie on one circle (the
// circle and lattice families) any diagonal is Delaunay, and GEOS may pick
// another one. test_alphashape_delaunay.cpp checks these triangles.
std::vector<Tri> LibraryTriangles(const std::vector<TFloatPoint>& pts) {
    const TAlphaShapeMeshProcs procs = AlphaShapeMeshProcsOf();
    std::vector<int32_t> corners(6 * pts.size() + 6);
    const int32_t count = procs.Delaunay ? procs.Delaunay(reinterpret_cast<const double*>(pts.data()),
                                                          static_cast<int32_t>(pts.size()),
                                                          static_cast<int32_t>(corners.size() / 3), corners.data())
                                         : -1;
    EXPECT_GE(count, 0);
    std::vector<Tri> out;
    for (int32_t k = 0; k < count; ++k) {
        const auto corner = [&](int j) { return pts[static_cast<size_t>(corners[3 * static_cast<size_t>(k) + j])]; };
        out.push_back(TriOf(corner(0), corner(1), corner(2)));
    }
    return out;
}

// What is wrong with the run's bands ("" when nothing).
std::string Check(const Context& ctx, const Case& c, const TPolyGeneration& PG, const TStepList& steps,
                  double radius, bool islands) {
    // The sites are their own metres; one bound for all (none when 0).
    TAlphaShapePoints P;
    std::map<std::pair<double, double>, double> cost;
    for (const TCoordCostSite& s : PG.CoordCostSiteList) {
        P.Points.push_back(s.P);
        P.Costs.push_back(s.Cost);
        P.Radii.push_back(radius > 0 ? radius : INFINITY);
        const auto [it, added] = cost.emplace(std::make_pair(s.P.x, s.P.y), s.Cost);
        if (!added) it->second = std::min<double>(it->second, s.Cost);
    }
    P.Metres = P.Points;
    const TAlphaShapeRun run = AlphaShapeRunBands(PG, steps, P, islands, true);
    const double slack = Slack(c);
    Geom smaller;
    for (int32_t k = run.First; k < steps.Count(); ++k) {
        const std::string step = "step " + std::to_string(k + 1) + ": ";
        Geom band = ObjectGeometry(ctx, run.Bands[static_cast<size_t>(k - run.First)]);
        if (const std::string why = InvalidReason(ctx, band.get()); !why.empty()) return step + "invalid: " + why;
        // Nested but for slivers no wider than the rounding: bands of sites
        // a rounding off one line are such slivers themselves.
        if (smaller) {
            const double outside = OutsideShare(ctx, smaller.get(), band.get()) * Area(ctx, smaller.get());
            double boundary = 0;
            GEOSLength_r(ctx.h, smaller.get(), &boundary);
            if (outside > std::max(1e-9 * Area(ctx, smaller.get()), slack * boundary))
                return step + "does not hold the smaller band (" + Num(outside) + " outside, boundary " +
                       Num(boundary) + ")";
        }
        // Every site of a Delaunay triangle of all the sites, reached
        // within the step and under the radius.
        for (const Tri& t : LibraryTriangles(P.Points)) {
            if (!(t.radius < (radius > 0 ? radius : INFINITY))) continue;
            if (std::any_of(std::begin(t.v), std::end(t.v),
                            [&](const TFloatPoint& p) { return !(cost.at({p.x, p.y}) <= steps[k]); }))
                continue;
            const bool held = std::all_of(std::begin(t.v), std::end(t.v), [&](const TFloatPoint& p) {
                return Near(ctx, band.get(), p, slack);
            });
            if (!held && islands) return step + "a reached site of a kept triangle lies outside";
        }
        if (!islands)
            for (int i = 0; i < GEOSGetNumGeometries_r(ctx.h, band.get()); ++i) {
                const GEOSGeometry* piece = GEOSGetGeometryN_r(ctx.h, band.get(), i);
                Geom shell = Own(ctx, GEOSGeom_createPolygon_r(
                                          ctx.h, GEOSGeom_clone_r(ctx.h, GEOSGetExteriorRing_r(ctx.h, piece)), nullptr, 0));
                if (std::none_of(c.starts.begin(), c.starts.end(),
                                 [&](const TFloatPoint& s) { return Near(ctx, shell.get(), s, slack); }))
                    return step + "a piece without a start is kept";
            }
        smaller = std::move(band);
    }
    return "";
}

// KELVANE_ALPHA_SEED and KELVANE_ALPHA_RUNS (per family) widen the search
// outside the test suite.
TEST(AlphaShapeGenerated, BandsAreValidNestedAndHoldTheirSites) {
    Initialize();
    const char* seed = std::getenv("KELVANE_ALPHA_SEED");
    const char* runsPerFamily = std::getenv("KELVANE_ALPHA_RUNS");
    const int RunsPerFamily = runsPerFamily ? std::max(2, std::atoi(runsPerFamily)) : 40;
    const uint64_t seedValue = seed ? std::strtoull(seed, nullptr, 10) : 20261216;
    const Context ctx;
    int runs = 0, failed = 0;
    std::map<std::string, int> byFamily;
    for (int f = 0; f < Families; ++f) {
        Generator g(seedValue * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(f));
        for (int r = 0; r < RunsPerFamily; ++r) {
            const Case c = MakeCase(g, static_cast<Family>(f), r % 2 == 1, r / 2);
            const TPolyGeneration PG = SitesOf(c);
            TStepList steps;
            for (float s : c.steps) steps.Add(s);
            // The radius a network of this spacing gives; now and then none.
            std::vector<TFloatPoint> all;
            for (const CaseSite& s : c.sites) all.push_back({s.x, s.y});
            const double radius = r % 4 == 3 ? 0 : 4.5 * MedianSide(DelaunayTriangles(ctx, all));
            for (bool islands : {true, false}) {
                ++runs;
                const std::string why = Check(ctx, c, PG, steps, radius, islands);
                if (why.empty()) continue;
                ++failed;
                if (byFamily[FamilyName[f]]++ < 3)
                    ADD_FAILURE() << c.name << (islands ? " with islands" : " without islands") << ", " << why;
            }
        }
    }
    std::cout << runs << " runs checked, " << failed << " with a fault\n";
    for (const auto& [family, n] : byFamily) std::cout << "  " << family << ": " << n << "\n";
    EXPECT_EQ(failed, 0) << "of " << runs << " runs";
}

}  // namespace
}  // namespace tarnex
