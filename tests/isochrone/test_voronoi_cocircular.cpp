// Service areas and bands where four or more sites lie on one circle: the
// corners of rectangles and symmetric trapezoids, rings of sites around a
// centre, lattices in degrees. Their Voronoi vertices meet three or more
// edges at one point, which the rings must pass once, as one point. Every
// record must be valid for GEOS; the service areas of a run must not overlap
// and must cover the frame together. Coordinates are decimal degrees on
// purpose: in whole numbers the arithmetic is exact and hides the fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "isochrone/voronoi_polygons_util.h"

namespace tarnex {
namespace {

using namespace geostest;

struct Site {
    double x, y;
    int32_t start;  // service area, 65535 for none
    float cost = 1;
};

TPolyGeneration SitesOf(const std::vector<Site>& sites, int32_t starts) {
    TPolyGeneration pg;
    for (const Site& s : sites) {
        TCoordCostSite c;
        c.P = {s.x, s.y};
        c.Cost = s.cost;
        c.Site = s.start;
        pg.CoordCostSiteList.Add(c);
    }
    // A start point per area: the first site of that area, else the first site.
    for (int32_t k = 0; k < starts; ++k) {
        TFloatPoint p{sites[0].x, sites[0].y};
        for (const Site& s : sites)
            if (s.start == k) {
                p = {s.x, s.y};
                break;
            }
        pg.StartPoints.push_back(p);
    }
    return pg;
}

struct Written {
    std::shared_ptr<TGISArray> Table;
    TFloatRect Frame;
    TPolyGeneration Sites;  // as the run left them: sorted, one site per point
};

Written ServiceAreas(TPolyGeneration pg) {
    TGISWriterArray w;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(vmServiceArea);
    v.execute();
    return {w.GISarray, v.Frame(), pg};
}

Written Bands(TPolyGeneration pg, const std::vector<float>& steps, bool doughnut) {
    TStepList list;
    for (float s : steps) list.Add(s);
    TGISWriterArray w;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(vmIsochrone);
    v.SetStepList(&list);
    v.SetDoughnut(doughnut);
    v.execute();
    return {w.GISarray, v.Frame(), pg};
}

// Every record valid; returns them as GEOS geometries.
std::vector<Geom> ValidRecords(const Context& c, const Written& out, const std::string& what) {
    std::vector<Geom> g;
    for (int32_t i = 0; i < out.Table->RecCount; ++i) {
        g.push_back(RecordGeom(c, out.Table->Rec[static_cast<size_t>(i)]));
        if (GEOSisValid_r(c.h, g.back().get()) != 1) {
            char* reason = GEOSisValidReason_r(c.h, g.back().get());
            ADD_FAILURE() << what << ": record " << i << " is not valid: " << reason;
            GEOSFree_r(c.h, reason);
        }
    }
    return g;
}

double FrameArea(const TFloatRect& f) { return (f.xmax - f.xmin) * (f.ymax - f.ymin); }

// Service areas of every site reached: valid, each the GEOS cells of its
// sites, pairwise without overlap, and together the whole frame.
void ExpectAreasTileTheFrame(const Written& out, const std::string& what) {
    Context c;
    std::vector<Geom> g = ValidRecords(c, out, what);
    const double fa = FrameArea(out.Frame);
    const TCoordCostSiteList& L = out.Sites.CoordCostSiteList;
    auto cells = GeosCells(c, L, out.Frame);
    double total = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        const int32_t area = std::get<int32_t>(out.Table->Rec[i].Attr[0]);
        Geom ref = UnionOf(c, L, cells, [area](const TCoordCostSite& s) { return s.Site == area; });
        EXPECT_LT(SymDiffArea(c, g[i].get(), ref.get()), 1e-9 * fa) << what << ": area " << area;
        total += Area(c, g[i].get());
        for (size_t j = i + 1; j < g.size(); ++j) {
            if (GEOSisValid_r(c.h, g[i].get()) != 1 || GEOSisValid_r(c.h, g[j].get()) != 1) continue;
            Geom x = Own(c, GEOSIntersection_r(c.h, g[i].get(), g[j].get()));
            ASSERT_TRUE(x) << what;
            EXPECT_EQ(Area(c, x.get()), 0.0) << what << ": areas " << i << " and " << j << " overlap";
        }
    }
    EXPECT_NEAR(total, fa, 1e-9 * fa) << what;
}

TEST(VoronoiCocircular, TrapezoidOfTwoAreasGivesValidAreas) {
    // Two sites of area 0 and two of area 1, mirror-symmetric about
    // y = 49.4159052: the four lie on one circle.
    const Written out = ServiceAreas(SitesOf({{8.27721, 49.415905, 0},
                                              {8.27721, 49.4159054, 0},
                                              {8.2772, 49.4159, 1},
                                              {8.2772, 49.4159104, 1}},
                                             2));
    ASSERT_EQ(out.Table->RecCount, 2);
    ExpectAreasTileTheFrame(out, "trapezoid");
}

// A rectangle of four sites inside a ring of twelve (all mirror-symmetric,
// so groups of four are cocircular), the ring's sites alternating between
// two areas, the rectangle's in every assignment to the two.
TEST(VoronoiCocircular, RectangleInARingInEveryAssignmentGivesValidAreas) {
    const double cx = 8.2772, cy = 49.4159;
    for (int mask = 0; mask < 16; ++mask) {
        std::vector<Site> sites;
        const double dx[4] = {-0.00003, 0.00003, 0.00003, -0.00003};
        const double dy[4] = {-0.00002, -0.00002, 0.00002, 0.00002};
        for (int k = 0; k < 4; ++k) sites.push_back({cx + dx[k], cy + dy[k], (mask >> k) & 1});
        for (int k = 0; k < 12; ++k) {
            const double a = k * 3.14159265358979323846 / 6;
            sites.push_back({cx + 0.0001 * std::cos(a), cy + 0.0001 * std::sin(a), k % 2});
        }
        const Written out = ServiceAreas(SitesOf(sites, 2));
        ExpectAreasTileTheFrame(out, "assignment " + std::to_string(mask));
    }
}

// An nx x ny lattice in degrees; a few sites appear twice.
std::vector<Site> Lattice(int nx, int ny) {
    std::vector<Site> sites;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            sites.push_back({7.41 + i * 0.0005, 43.73 + j * 0.0004, 0});
            if ((i * 7 + j) % 23 == 0) sites.push_back(sites.back());
        }
    return sites;
}

TEST(VoronoiCocircular, LatticeWithRandomStartsGivesValidAreas) {
    std::mt19937 rng(58);
    for (int32_t starts : {2, 5}) {
        std::vector<Site> sites = Lattice(24, 17);
        // Each site to a random start (duplicates to the same one, as the
        // first of equal sites is the one kept).
        for (size_t k = 0; k < sites.size(); ++k)
            sites[k].start = k > 0 && sites[k].x == sites[k - 1].x && sites[k].y == sites[k - 1].y
                                 ? sites[k - 1].start
                                 : static_cast<int32_t>(rng() % static_cast<uint32_t>(starts));
        ExpectAreasTileTheFrame(ServiceAreas(SitesOf(sites, starts)), std::to_string(starts) + " starts");
    }
}

// Bands on the lattice: costs in whole lattice steps from the nearest of a
// few random starts (so many sites cost exactly a step), and random whole
// costs away from the starts (a patchwork of cells that touch at corners),
// with and without doughnut.
TEST(VoronoiCocircular, LatticeBandsAreValid) {
    std::mt19937 rng(7);
    const int nx = 24, ny = 17;
    std::vector<Site> base = Lattice(nx, ny);
    std::vector<std::pair<int, int>> starts;
    for (int k = 0; k < 3; ++k) starts.push_back({static_cast<int>(rng() % nx), static_cast<int>(rng() % ny)});
    for (const bool patchwork : {false, true})
        for (const bool doughnut : {false, true}) {
            std::vector<Site> sites = base;
            for (Site& s : sites) {
                const int i = static_cast<int>(std::lround((s.x - 7.41) / 0.0005));
                const int j = static_cast<int>(std::lround((s.y - 43.73) / 0.0004));
                int d = 1 << 30;
                for (const auto& [si, sj] : starts) d = std::min(d, std::abs(i - si) + std::abs(j - sj));
                // The starts cost 0, as where a search starts.
                s.cost = patchwork && d > 0 ? static_cast<float>(rng() % 10) : static_cast<float>(d);
            }
            TPolyGeneration pg = SitesOf(sites, 0);
            for (const auto& [si, sj] : starts) pg.StartPoints.push_back({7.41 + si * 0.0005, 43.73 + sj * 0.0004});
            const std::string what = std::string(patchwork ? "patchwork" : "distance") +
                                     (doughnut ? " doughnut" : " areas");
            const std::vector<float> steps = {2, 5, 9};
            const Written out = Bands(pg, steps, doughnut);
            EXPECT_GT(out.Table->RecCount, 0) << what;
            Context c;
            std::vector<Geom> g = ValidRecords(c, out, what);
            // Each band covers the GEOS cells of its sites.
            const TCoordCostSiteList& L = out.Sites.CoordCostSiteList;
            auto cells = GeosCells(c, L, out.Frame);
            for (size_t i = 0; i < g.size(); ++i) {
                const int32_t seq = std::get<int32_t>(out.Table->Rec[i].Attr[0]);
                const double lo = doughnut && seq > 1 ? steps[static_cast<size_t>(seq - 2)] : -1;
                const double hi = steps[static_cast<size_t>(seq - 1)];
                Geom ref = UnionOf(c, L, cells,
                                   [&](const TCoordCostSite& s) { return s.Cost > lo && s.Cost <= hi; });
                EXPECT_LT(SymDiffArea(c, g[i].get(), ref.get()), 1e-9 * FrameArea(out.Frame)) << what << " " << seq;
            }
        }
}

}  // namespace
}  // namespace tarnex
