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

// Service areas of every site reached: valid, each holding its own sites
// and (with againstGeos) equal to the GEOS cells of them, pairwise without
// overlap, and together the whole frame.
void ExpectAreasTileTheFrame(const Written& out, const std::string& what, bool againstGeos = true) {
    Context c;
    std::vector<Geom> g = ValidRecords(c, out, what);
    const double fa = FrameArea(out.Frame);
    const TCoordCostSiteList& L = out.Sites.CoordCostSiteList;
    std::vector<Geom> cells;
    if (againstGeos) cells = GeosCells(c, L, out.Frame);
    double total = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        const int32_t area = std::get<int32_t>(out.Table->Rec[i].Attr[0]);
        const GEOSPreparedGeometry* prepared = GEOSPrepare_r(c.h, g[i].get());
        for (const TCoordCostSite& s : L) {
            Geom pt = Own(c, GEOSGeom_createPointFromXY_r(c.h, s.P.x, s.P.y));
            EXPECT_EQ(GEOSPreparedContains_r(c.h, prepared, pt.get()) == 1, s.Site == area)
                << what << ": area " << area << ", site of area " << s.Site;
        }
        GEOSPreparedGeom_destroy_r(c.h, prepared);
        if (againstGeos) {
            Geom ref = UnionOf(c, L, cells, [area](const TCoordCostSite& s) { return s.Site == area; });
            EXPECT_LT(SymDiffArea(c, g[i].get(), ref.get()), 1e-9 * fa) << what << ": area " << area;
        }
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

// Roundabouts: n sites on a circle, with and without a site at the centre,
// their areas alternating, in thirds and at random. Where n is a multiple of
// four, edges run through the corners of the (square) frame. GEOS's own
// diagram of an odd number of sites on one circle differs from the nearest
// site rule (its cells are off by some per cent), so the areas are checked
// by the sites they hold.
TEST(VoronoiCocircular, RoundaboutsGiveValidAreas) {
    std::mt19937 rng(20);
    const double cx = 7.4213, cy = 43.7384, r = 0.00021;
    for (int n = 4; n <= 24; ++n)
        for (const bool centre : {false, true})
            for (int pattern = 0; pattern < 3; ++pattern) {
                std::vector<Site> sites;
                for (int k = 0; k < n; ++k) {
                    const double a = 2 * 3.14159265358979323846 * k / n;
                    const int32_t area = pattern == 0 ? k % 2 : pattern == 1 ? k % 3 : static_cast<int32_t>(rng() % 3);
                    sites.push_back({cx + r * std::cos(a), cy + r * std::sin(a), area});
                }
                if (centre) sites.push_back({cx, cy, 2});
                ExpectAreasTileTheFrame(ServiceAreas(SitesOf(sites, 3)),
                                        std::to_string(n) + (centre ? " and centre" : "") + " pattern " +
                                            std::to_string(pattern),
                                        false);
            }
}

// Link points computed along two links drawn over each other can come a
// unit in the last place apart: such sites are one site, as equal ones are,
// with the cost and area of the cheaper one (a start's own site stays the
// start's).
TEST(VoronoiCocircular, SitesARoundingApartAreOneSite) {
    std::vector<Site> sites = Lattice(9, 7);
    const size_t n = sites.size();
    for (size_t k = 0; k < n; ++k) sites[k].start = static_cast<int32_t>(k % 2);
    std::vector<Site> cheaper;
    for (size_t k = 0; k < n; k += 3) {
        Site twin = sites[k];
        twin.x = std::nextafter(twin.x, 10.0);
        if (k % 2) twin.y = std::nextafter(twin.y, 0.0);
        twin.start = 1 - twin.start;
        if (k % 6 == 0) {
            twin.cost = 0;
            cheaper.push_back(twin);
        }
        sites.push_back(twin);
    }
    const Written out = ServiceAreas(SitesOf(sites, 2));
    // One site per pair; the lattice's own duplicates are gone too.
    const TCoordCostSiteList& L = out.Sites.CoordCostSiteList;
    EXPECT_EQ(L.Count(), 9 * 7);
    for (const Site& t : cheaper)
        for (const TCoordCostSite& s : L)
            if (std::fabs(s.P.x - t.x) < 1e-9 && std::fabs(s.P.y - t.y) < 1e-9) {
                EXPECT_EQ(s.Cost, 0.0f);
                EXPECT_EQ(s.Site, t.start);
            }
    ExpectAreasTileTheFrame(out, "twins");
}

// A service area around an area enclosed by it touches the frame nowhere:
// the frame is its outer ring, the enclosed area its hole.
TEST(VoronoiCocircular, AreaAroundAnEnclosedAreaFillsTheFrame) {
    std::vector<Site> sites = Lattice(5, 5);
    for (Site& s : sites) s.start = s.x == sites[12].x && s.y == sites[12].y ? 1 : 0;
    ExpectAreasTileTheFrame(ServiceAreas(SitesOf(sites, 2)), "enclosed");
}

// A band that fills the frame but for a pocket, which holds an island of
// the band with a start point in it: the frame is the band's outer ring, the
// pocket its hole and the island a polygon of its own.
TEST(VoronoiCocircular, BandAroundAPocketWithAStartInItsIslandFillsTheFrame) {
    std::vector<Site> sites;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) {
            const int ring = std::max(std::abs(i - 4), std::abs(j - 4));
            sites.push_back({7.41 + i * 0.0005, 43.73 + j * 0.0004, 0, ring == 2 ? 9.0f : 0.0f});
        }
    TPolyGeneration pg = SitesOf(sites, 0);
    pg.StartPoints = {{7.41 + 4 * 0.0005, 43.73 + 4 * 0.0004}, {7.41, 43.73}};
    for (const bool doughnut : {false, true}) {
        const Written out = Bands(pg, {5}, doughnut);
        ASSERT_EQ(out.Table->RecCount, 1);
        Context c;
        std::vector<Geom> g = ValidRecords(c, out, "pocket");
        const TCoordCostSiteList& L = out.Sites.CoordCostSiteList;
        auto cells = GeosCells(c, L, out.Frame);
        Geom ref = UnionOf(c, L, cells, [](const TCoordCostSite& s) { return s.Cost <= 5; });
        EXPECT_LT(SymDiffArea(c, g[0].get(), ref.get()), 1e-9 * FrameArea(out.Frame)) << doughnut;
    }
}

}  // namespace
}  // namespace tarnex
