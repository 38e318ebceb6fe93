// Bands are the union of the Voronoi cells of the sites within their costs,
// wherever the start points lie (a start's own site may cost more than a
// step, as a start offset makes it), and service areas are written for every
// start that holds sites, also when one start holds them all. Each record is
// compared with the union of GEOS's Voronoi cells of the sites it should hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "isochrone/voronoi_polygons_util.h"

namespace tarnex {
namespace {

using namespace geostest;

struct Site {
    double x, y;
    float cost;
    int32_t start;
};

struct BandSet {
    const char* name;
    std::vector<Site> sites;
    std::vector<TFloatPoint> starts;
    std::vector<float> steps;
    bool doughnut;
};

TPolyGeneration Generation(const std::vector<Site>& sites, const std::vector<TFloatPoint>& starts) {
    TPolyGeneration pg;
    for (const Site& s : sites) {
        TCoordCostSite t;
        t.P = {s.x, s.y};
        t.Cost = s.cost;
        t.Site = s.start;
        pg.CoordCostSiteList.Add(t);
    }
    pg.StartPoints = starts;
    return pg;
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

// Runs the bands and checks every band against the union of the GEOS cells
// of the sites within it: a valid record equal to that union where the band
// has sites, no record where it has none.
void ExpectBandsAreTheirCells(const BandSet& b) {
    SCOPED_TRACE(std::string(b.name) + (b.doughnut ? " doughnut" : ""));
    Context c;
    TPolyGeneration pg = Generation(b.sites, b.starts);
    TStepList steps;
    for (float s : b.steps) steps.Add(s);
    TGISWriterArray w;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(vmIsochrone);
    v.SetStepList(&steps);
    v.SetDoughnut(b.doughnut);
    v.execute();
    const TFloatRect frame = v.Frame();
    const double fa = (frame.xmax - frame.xmin) * (frame.ymax - frame.ymin);
    const TCoordCostSiteList L = Cheapest(b.sites);
    const std::vector<Geom> cells = GeosCells(c, L, frame);
    std::map<int32_t, const TRec*> bySeq;
    for (int32_t i = 0; i < w.GISarray->RecCount; ++i) {
        const TRec& r = w.GISarray->Rec[static_cast<size_t>(i)];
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

std::vector<BandSet> HandMadeSets() {
    std::vector<BandSet> sets;
    // Start 0's own site costs 60 (an offset): band 1 is start 1's half.
    sets.push_back({"OffsetStart",
                    {{500000, 5000000, 60, 0}, {500010, 5000010, 0, 1}},
                    {{500000, 5000000}, {500010, 5000010}},
                    {15},
                    false});
    // A cheap centre in a ring of costlier sites: band 1 is the centre's
    // cell, band 2 (doughnut) the frame around it.
    BandSet closed{"ClosedInner", {}, {{500010, 5000010}}, {15, 35}, true};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            closed.sites.push_back({500000.0 + 10 * i, 5000000.0 + 10 * j, i == 1 && j == 1 ? 0.f : 30.f, 0});
    sets.push_back(closed);
    closed.doughnut = false;
    sets.push_back(closed);
    // Every site between the first two steps: band 2 is the whole frame.
    sets.push_back(
        {"AllInBand2", {{500000, 5000000, 35, 0}, {500030, 4999990, 35, 0}}, {{500000, 5000000}}, {15, 35, 55}, true});
    // The start's own point three times, at 0, 27 and 26: it costs 0.
    BandSet dup{"DuplicatesAtStart",
                {{8.5688896000000003, 49.401223899999998, 0, 0},
                 {8.5691395999999997, 49.402973899999999, 0, 1},
                 {8.5688896000000003, 49.4017239, 27, 2},
                 {8.5688896000000003, 49.4017239, 0, 2},
                 {8.5673896000000003, 49.401473899999999, 27, 0},
                 {8.5688896000000003, 49.4017239, 26, 2}},
                {{8.5688896000000003, 49.4017239}},
                {8, 18, 26},
                false};
    sets.push_back(dup);
    // The same with the cheap duplicate listed last and first.
    std::swap(dup.sites[3], dup.sites[5]);
    sets.push_back(dup);
    std::swap(dup.sites[2], dup.sites[5]);
    dup.doughnut = true;
    sets.push_back(dup);
    return sets;
}

TEST(VoronoiBandSides, HandMadeBandsAreTheCellsWithinTheirSteps) {
    for (const BandSet& b : HandMadeSets()) ExpectBandsAreTheirCells(b);
}

// Random costs (no relation to the distance from a start) and starts at
// random points: bands with islands, holes and pockets, whose start points
// lie in any band or none.
TEST(VoronoiBandSides, RandomCostsAndStartsGiveTheCellsWithinTheSteps) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        BandSet b{"Random", {}, {}, {10, 20, 30}, seed % 2 == 0};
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
    BandSet b{"Lattice", {}, {}, {15, 35, 55}, false};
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

struct AreaRun {
    std::shared_ptr<TGISArray> table;
    TFloatRect frame;
};

AreaRun ServiceAreas(const std::vector<Site>& sites, const std::vector<TFloatPoint>& starts) {
    TPolyGeneration pg = Generation(sites, starts);
    TGISWriterArray w;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(vmServiceArea);
    v.execute();
    return {w.GISarray, v.Frame()};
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
        const AreaRun run = ServiceAreas(sets[k].first, sets[k].second);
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
        const AreaRun run = ServiceAreas(sites, starts);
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
