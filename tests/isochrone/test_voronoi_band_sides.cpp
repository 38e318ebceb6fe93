// Bands are the union of the Voronoi cells of the sites within their costs,
// wherever the start points lie (a start's own site may cost more than a
// step, as a start offset makes it), and service areas are written for every
// start that holds sites, also when one start holds them all. Each record is
// compared with the union of GEOS's Voronoi cells of the sites it should hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "isochrone/voronoi_case_file.h"
#include "isochrone/voronoi_polygons_util.h"

namespace tarnex {
namespace {

using namespace geostest;

using Site = voronoicase::CaseSite;
using voronoicase::Case;
using voronoicase::CaseRun;
using voronoicase::RunCase;

// A set of band sites, unsmoothed, with holes and islands.
Case BandSet(std::string name, std::vector<TFloatPoint> starts, std::vector<float> steps, bool doughnut) {
    Case b;
    b.name = std::move(name);
    b.starts = std::move(starts);
    b.steps = std::move(steps);
    b.doughnut = doughnut;
    return b;
}

// The sites as the bands should see them: of sites at one point the
// cheapest (the sets here have no near twins).
TCoordCostSiteList Cheapest(const std::vector<Site>& sites) {
    std::map<std::pair<double, double>, float> cost;
    for (const Site& s : sites) {
        auto [it, added] = cost.insert({{s.x, s.y}, s.cost});
        if (!added) it->second = std::min(it->second, s.cost);
    }
    TCoordCostSiteList L;
    for (const auto& [p, c] : cost) {
        TCoordCostSite t;
        t.P = {p.first, p.second};
        t.Cost = c;
        L.Add(t);
    }
    return L;
}

// Checks every band of the run of the bands b against the union of the
// GEOS cells of the sites within it: a valid record equal to that union
// where the band has sites, no record where it has none.
void ExpectBandsAreTheirCells(const Case& b, const CaseRun& run) {
    SCOPED_TRACE(b.name + (b.doughnut ? " doughnut" : ""));
    ASSERT_FALSE(b.areas || b.smooth);
    ASSERT_TRUE(b.holes);
    Context c;
    const TFloatRect frame = run.frame;
    const double fa = (frame.xmax - frame.xmin) * (frame.ymax - frame.ymin);
    const TCoordCostSiteList L = Cheapest(b.sites);
    const std::vector<Geom> cells = GeosCells(c, L, frame);
    std::map<int32_t, const TRec*> bySeq;
    for (int32_t i = 0; i < run.table->RecCount; ++i) {
        const TRec& r = run.table->Rec[static_cast<size_t>(i)];
        const int32_t seq = std::get<int32_t>(r.Attr[0]);
        EXPECT_FALSE(bySeq.count(seq)) << "band " << seq << " written twice";
        bySeq[seq] = &r;
    }
    for (size_t k = 0; k < b.steps.size(); ++k) {
        const float hi = b.steps[k];
        const float lo = b.doughnut && k > 0 ? b.steps[k - 1] : -INFINITY;
        auto within = [&](const TCoordCostSite& s) { return s.Cost > lo && s.Cost <= hi; };
        bool any = false;
        for (const TCoordCostSite& s : L) any = any || within(s);
        const int32_t seq = static_cast<int32_t>(k) + 1;
        auto it = bySeq.find(seq);
        if (!any) {
            EXPECT_EQ(it, bySeq.end()) << "band " << seq << " has no site";
            continue;
        }
        ASSERT_NE(it, bySeq.end()) << "no band " << seq;
        Geom g = RecordGeom(c, *it->second);
        EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1) << "band " << seq;
        Geom ref = UnionOf(c, L, cells, within);
        EXPECT_LT(SymDiffArea(c, g.get(), ref.get()), 1e-9 * fa) << "band " << seq;
    }
}

void ExpectBandsAreTheirCells(const Case& b) { ExpectBandsAreTheirCells(b, RunCase(b)); }

// The hand-made band cases: the shared checks of every case, and each band
// equal to its cells. A start's own site costing more than the step (08);
// a doughnut band around a closed band 1 with no costlier site (07); every
// site in doughnut band 2 (09); three sites at the start point costing 0,
// 26 and 27 (11).
TEST(VoronoiBandSides, BandCasesAreTheCellsWithinTheirSteps) {
    const std::string folder = voronoicase::CaseFolder();
    if (folder.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: no Voronoi case files";
    for (const char* name : {"07_doughnut_closed_inner", "08_offsets_band", "09_doughnut_all_in_band2",
                             "11_dup_at_start"}) {
        SCOPED_TRACE(name);
        voronoicase::Case k = voronoicase::ReadCase(folder + "/" + name + ".txt");
        ASSERT_FALSE(k.areas || k.smooth);
        ASSERT_TRUE(k.holes);
        // Sites that share their point in every order among themselves: the
        // cheapest counts whichever comes first.
        std::vector<size_t> twins;
        for (size_t i = 0; i < k.sites.size(); ++i)
            for (size_t j = 0; j < k.sites.size(); ++j)
                if (i != j && k.sites[i].x == k.sites[j].x && k.sites[i].y == k.sites[j].y) {
                    twins.push_back(i);
                    break;
                }
        std::vector<voronoicase::CaseSite> group;
        for (size_t i : twins) group.push_back(k.sites[i]);
        auto byCost = [](const voronoicase::CaseSite& a, const voronoicase::CaseSite& b) { return a.cost < b.cost; };
        std::sort(group.begin(), group.end(), byCost);
        do {
            for (size_t m = 0; m < twins.size(); ++m) k.sites[twins[m]] = group[m];
            const CaseRun run = RunCase(k);
            for (const std::string& p : voronoicase::CheckRun(k, run)) ADD_FAILURE() << p;
            ExpectBandsAreTheirCells(k, run);
        } while (std::next_permutation(group.begin(), group.end(), byCost));
    }
}

// Random costs (no relation to the distance from a start) and starts at
// random points: bands with islands, holes and pockets, whose start points
// lie in any band or none.
TEST(VoronoiBandSides, RandomCostsAndStartsGiveTheCellsWithinTheSteps) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        Case b = BandSet("Random", {}, {10, 20, 30}, seed % 2 == 0);
        const int32_t n = 40 + static_cast<int32_t>(u(rng) * 200);
        for (int32_t i = 0; i < n; ++i)
            b.sites.push_back({u(rng) * 1000, u(rng) * 1000, static_cast<float>(std::floor(u(rng) * 45)), 0});
        for (int32_t i = 0; i < 3; ++i) b.starts.push_back({u(rng) * 1000, u(rng) * 1000});
        // Some sets put a start on a site that costs more than every step.
        if (seed % 3 == 0) b.starts[0] = {b.sites[0].x, b.sites[0].y}, b.sites[0].cost = 44;
        SCOPED_TRACE("seed " + std::to_string(seed));
        ExpectBandsAreTheirCells(b);
    }
}

// 400 sites on a 30 x 30 lattice of 1e-6 degrees whose first 60 are the
// starts' own sites, costing more than the first step.
TEST(VoronoiBandSides, LatticeWithStartOffsetsGivesTheCellsWithinTheSteps) {
    const char* root = std::getenv("KELVANE_TEST_DATA");
    if (!root) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: no lattice site file";
    const std::string path = std::string(root) + "/voronoi/lattice-bands-offsets.txt";
    std::ifstream f(path);
    ASSERT_TRUE(f) << path;
    Case b = BandSet("Lattice", {}, {15, 35, 55}, false);
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        Site s{};
        ASSERT_TRUE(in >> s.x >> s.y >> s.cost >> s.start) << line;
        b.sites.push_back(s);
    }
    ASSERT_EQ(b.sites.size(), 400u);
    for (size_t i = 0; i < 60; ++i) b.starts.push_back({b.sites[i].x, b.sites[i].y});
    for (bool doughnut : {false, true}) {
        b.doughnut = doughnut;
        ExpectBandsAreTheirCells(b);
    }
}

CaseRun ServiceAreas(const std::vector<Site>& sites, const std::vector<TFloatPoint>& starts) {
    Case a;
    a.areas = true;
    a.sites = sites;
    a.starts = starts;
    return RunCase(a);
}

// One start holds every site (the only start, or the others reach nothing):
// its area is the whole frame, and the starts without sites write nothing.
TEST(VoronoiBandSides, AStartHoldingEverySiteGetsTheFrame) {
    const std::vector<Site> own = {{0, 0, 0, 0}, {40, 10, 3, 0}, {25, 60, 5, 0}, {70, 45, 2, 0}};
    std::vector<Site> withUnreached = own;
    withUnreached.push_back({70, 45, 1e38f, 65535});  // a duplicate no start reaches
    const std::vector<std::pair<std::vector<Site>, std::vector<TFloatPoint>>> sets = {
        {own, {{0, 0}}},
        {own, {{0, 0}, {40, 10}, {90, 90}}},
        {withUnreached, {{25, 60}, {0, 0}}},
    };
    Context c;
    for (size_t k = 0; k < sets.size(); ++k) {
        SCOPED_TRACE("set " + std::to_string(k));
        const CaseRun run = ServiceAreas(sets[k].first, sets[k].second);
        ASSERT_EQ(run.table->RecCount, 1);
        const TRec& r = run.table->Rec[0];
        EXPECT_EQ(std::get<int32_t>(r.Attr[0]), 0);
        Geom g = RecordGeom(c, r);
        EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1);
        Geom frame = Rect(c, run.frame);
        EXPECT_EQ(SymDiffArea(c, g.get(), frame.get()), 0);
    }
}

// Service areas whose start points lie away from their own sites (in
// another area, or nowhere near): each area is still its sites' cells.
TEST(VoronoiBandSides, ServiceAreasDoNotDependOnWhereTheStartsLie) {
    Context c;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<Site> sites;
        std::vector<TFloatPoint> starts;
        for (int32_t i = 0; i < 4; ++i) starts.push_back({u(rng) * 1000, u(rng) * 1000});
        for (int32_t i = 0; i < 150; ++i) {
            const TFloatPoint p{u(rng) * 1000, u(rng) * 1000};
            // Bands of x: each area a strip, a ring or a patchwork, none
            // holding its start point by design.
            const int32_t a = static_cast<int32_t>(std::hypot(p.x - 500, p.y - 500) / 180) % 4;
            sites.push_back({p.x, p.y, 1, a});
        }
        SCOPED_TRACE("seed " + std::to_string(seed));
        const CaseRun run = ServiceAreas(sites, starts);
        TCoordCostSiteList L;
        for (const Site& s : sites) {
            TCoordCostSite t;
            t.P = {s.x, s.y};
            t.Site = s.start;
            L.Add(t);
        }
        const std::vector<Geom> cells = GeosCells(c, L, run.frame);
        const double fa = (run.frame.xmax - run.frame.xmin) * (run.frame.ymax - run.frame.ymin);
        ASSERT_EQ(run.table->RecCount, 4);
        for (int32_t i = 0; i < 4; ++i) {
            const TRec& r = run.table->Rec[static_cast<size_t>(i)];
            EXPECT_EQ(std::get<int32_t>(r.Attr[0]), i);
            Geom g = RecordGeom(c, r);
            EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1) << "area " << i;
            Geom ref = UnionOf(c, L, cells, [&](const TCoordCostSite& s) { return s.Site == i; });
            EXPECT_LT(SymDiffArea(c, g.get(), ref.get()), 1e-9 * fa) << "area " << i;
        }
    }
}

}  // namespace
}  // namespace tarnex
