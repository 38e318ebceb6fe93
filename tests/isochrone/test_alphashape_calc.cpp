#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gis/tarnex_init.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/isochrone_layer_util.h"
#include "isochrone/isochrone_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_coordcostsitelist.h"
#include "search/tarnex_calc.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

namespace {

TStepList Steps(std::initializer_list<float> v) {
    TStepList s;
    for (float x : v) s.Add(x);
    return s;
}

class AlphaShapeCalc : public ::testing::Test {
protected:
    void SetUp() override {
        Initialize();
        dir = testfiles::MakeTempDir("tarnex_alphacalc");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A 21 x 21 grid of 1 km links with a lake of the given rows and columns.
    void Open(int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
        TGridOptions o;
        o.Rows = o.Cols = 21;
        o.LakeRow0 = r0;
        o.LakeRow1 = r1;
        o.LakeCol0 = c0;
        o.LakeCol1 = c1;
        g = std::make_unique<TOpenGrid>(o);
        calc = std::make_unique<TCalc>(g->nw, false);
        calc->SetTime(0);
        calc->SetFastest(false);
    }
    // The grid's nodes as sites with the cost from the nearest of the start
    // nodes (reference Dijkstra), the starts as start points.
    TPolyGeneration Sites(const std::vector<std::pair<int32_t, int32_t>>& starts, size_t startPoints) const {
        std::vector<int32_t> nodes;
        for (auto [r, c] : starts) nodes.push_back(g->Grid.NodeAt(r, c));
        const TMultiSourceResult best =
            ReferenceMultiSource(g->RefByTime(), nodes, std::vector<float>(nodes.size(), 0), 0);
        TPolyGeneration PG;
        for (int32_t n = 1; n <= g->nw.NodeCount(); ++n)
            PG.CoordCostSiteList.Add(TCoordCostSite{best.BestCost[n], best.BestFacility[n], 2, n, {}, g->nw.Node2Coordinate(n)});
        PG.CoordCostSiteList.Sort();
        for (size_t i = 0; i < startPoints; ++i) PG.StartPoints.push_back(g->Grid.Point(starts[i].first, starts[i].second));
        return PG;
    }
    std::string Out(const std::string& name) const { return dir + "/" + name; }
    // The records of the in-memory table as GEOS geometries, by step (the
    // table runs from the largest step down), each checked valid.
    std::vector<Geom> Bands(const Context& c, const TPolyGeneration& PG, const TStepList& steps, bool islands) {
        AlphaShape(*calc, "", gfArray, PG, steps, islands);
        std::vector<Geom> bands;
        if (!calc->GISarray) return bands;
        const TGISArray& a = *calc->GISarray;
        for (int32_t r = a.RecCount - 1; r >= 0; --r) {
            bands.push_back(RecordGeometry(c, a.Rec[r]));
            EXPECT_EQ(InvalidReason(c, bands.back().get()), "") << "step " << a.RecCount - r;
        }
        return bands;
    }

    std::string dir;
    std::unique_ptr<TOpenGrid> g;
    std::unique_ptr<TCalc> calc;
};

}  // namespace

// The grid with a lake of 11 x 11 nodes: steps written from the largest
// down, the 0.5 minute step (one site) ends the output; the step that reaches
// round the lake is one polygon with the lake as its interior ring (outer
// ring clockwise in the shapefile); every object equals GEOS's band on the
// grid's 1 km roads.
TEST_F(AlphaShapeCalc, LakeIsAHoleAndStepsRunFromTheLargest) {
    Open(5, 15, 5, 15);
    const TPolyGeneration PG = Sites({{2, 2}}, 1);
    const TStepList steps = Steps({0.5f, 10, 20, 45});
    AlphaShape(*calc, Out("lake"), gfSHP, PG, steps, false);
    const auto f = ReadLayer(Out("lake") + ".shp");
    ASSERT_EQ(f.size(), 3u);
    Context c;
    const std::vector<Geom> bands = RoadReferenceBands(c, *calc, PG, steps, false);
    const Geom roads = RoadsWithin(c, calc->Network(), AlphaShapeStripHalfWidth * 1.02);
    for (size_t i = 0; i < f.size(); ++i) {
        const int32_t k = 3 - static_cast<int32_t>(i);
        SCOPED_TRACE(k);
        EXPECT_EQ(f[i]->GetFieldAsInteger("sequence"), k + 1);
        EXPECT_EQ(f[i]->GetFieldAsDouble("cost"), steps[k]);
        const GEOSGeometry* ref = bands[static_cast<size_t>(k)].get();
        ASSERT_TRUE(ref);
        Geom got = FromOgr(c, f[i]->GetGeometryRef());
        EXPECT_EQ(GEOSisValid_r(c.h, got.get()), 1);
        ExpectRoadBand(c, calc->Network(), got.get(), ref, ref, roads.get());
    }
    ASSERT_EQ(wkbFlatten(f[0]->GetGeometryRef()->getGeometryType()), wkbPolygon);
    const OGRPolygon* p = f[0]->GetGeometryRef()->toPolygon();
    ASSERT_EQ(p->getNumInteriorRings(), 1);
    EXPECT_TRUE(p->getExteriorRing()->isClockwise());
    EXPECT_FALSE(p->getInteriorRing(0)->isClockwise());
    OGRPoint lakeCentre(10000, 10000);
    EXPECT_FALSE(p->Contains(&lakeCentre));
}

// Two pieces of grid (a lake across the whole width): with a start in each,
// one multi-polygon; with one start, the other piece is an island, written
// only with IncludeIslands; with no start inside, an object without parts.
TEST_F(AlphaShapeCalc, PiecesIslandsAndMultiPolygons) {
    Open(6, 14, 0, 20);  // 10 km of water between the pieces
    struct Row {
        std::string name;
        size_t startPoints;
        bool islands;
        OGRwkbGeometryType type;
        int polygons;
    };
    const std::vector<Row> rows = {
        {"a start in each piece", 2, false, wkbMultiPolygon, 2},
        {"one start, islands left out", 1, false, wkbPolygon, 1},
        {"one start, islands kept", 1, true, wkbMultiPolygon, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TPolyGeneration PG = Sites({{2, 10}, {18, 10}}, r.startPoints);
        AlphaShape(*calc, Out(r.name), gfSHP, PG, Steps({100}), r.islands);
        const auto f = ReadLayer(Out(r.name) + ".shp");
        ASSERT_EQ(f.size(), 1u);
        const OGRGeometry* geom = f[0]->GetGeometryRef();
        ASSERT_EQ(wkbFlatten(geom->getGeometryType()), r.type);
        if (r.type == wkbMultiPolygon) {
            EXPECT_EQ(geom->toMultiPolygon()->getNumGeometries(), r.polygons);
        }
        OGRPoint first(10000, 2000);
        EXPECT_TRUE(geom->Contains(&first));
    }
    // No start inside any piece: the step's object has no parts.
    TPolyGeneration far = Sites({{2, 10}, {18, 10}}, 0);
    far.StartPoints.push_back({-50000, -50000});
    AlphaShape(*calc, Out("none"), gfSHP, far, Steps({100}), false);
    const auto f = ReadLayer(Out("none") + ".shp");
    ASSERT_EQ(f.size(), 1u);
    const OGRGeometry* geom = f[0]->GetGeometryRef();
    EXPECT_TRUE(geom == nullptr || geom->IsEmpty());
}

TEST_F(AlphaShapeCalc, EmptyStepListWritesALayerWithoutObjects) {
    Open(0, -1, 0, -1);
    AlphaShape(*calc, Out("empty"), gfSHP, Sites({{10, 10}}, 1), TStepList(), false);
    ASSERT_TRUE(std::filesystem::exists(Out("empty.shp")));
    EXPECT_TRUE(ReadLayer(Out("empty") + ".shp").empty());
}

// By distance in miles the cost is written in miles; the sites are still
// chosen by the step in kilometres (4 km reaches 41 nodes, 2.5 miles would
// reach fewer).
TEST_F(AlphaShapeCalc, MilesOutputByDistance) {
    Open(0, -1, 0, -1);
    calc->SetShortest(false);
    calc->SetDistanceUnit(duMiles);
    AlphaShape(*calc, Out("miles"), gfSHP, Sites({{10, 10}}, 1), Steps({4}), false);
    const auto f = ReadLayer(Out("miles") + ".shp");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_NEAR(f[0]->GetFieldAsDouble("cost"), 4 / 1.609344, 1e-7);
    Context c;
    const TPolyGeneration PG = Sites({{10, 10}}, 1);
    const std::vector<Geom> ref = RoadReferenceBands(c, *calc, PG, Steps({4}), false);
    ASSERT_TRUE(ref[0]);
    Geom got = FromOgr(c, f[0]->GetGeometryRef());
    const Geom roads = RoadsWithin(c, calc->Network(), AlphaShapeStripHalfWidth * 1.02);
    ExpectRoadBand(c, calc->Network(), got.get(), ref[0].get(), ref[0].get(), roads.get());
    // Within the diamond of the nodes 4 km away (no more than its 32 km²).
    EXPECT_GT(Area(c, got.get()), 20e6);
    EXPECT_LE(Area(c, got.get()), 32e6 + 1e-3);
}

// The GeoJSON text reaches the calculator, and GDAL reads it.
TEST_F(AlphaShapeCalc, GeoJSONText) {
    Open(0, -1, 0, -1);
    AlphaShape(*calc, "", gfGeoJSON, Sites({{10, 10}}, 1), Steps({2, 4}), false);
    const std::string text = calc->GeoJSON;
    ASSERT_FALSE(text.empty());
    testfiles::WriteFileText(Out("a.geojson"), text);
    const auto f = ReadLayer(Out("a.geojson"));
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0]->GetFieldAsInteger("sequence"), 2);
}

namespace {

TPolyGeneration HandMadeSites(const std::vector<std::pair<TFloatPoint, float>>& sites, const TFloatPointArray& starts) {
    TPolyGeneration PG;
    for (const auto& [p, cost] : sites) PG.CoordCostSiteList.Add(TCoordCostSite{cost, 0, 2, 0, {}, p});
    PG.CoordCostSiteList.Sort();
    PG.StartPoints = starts;
    return PG;
}

}  // namespace

// A site not yet reached lies inside the triangle of three that are: the
// smaller step's band leaves room round it (it claims nothing across a site
// it has not reached), the larger one, which reaches it, holds the
// triangle whole, and the bands nest.
TEST_F(AlphaShapeCalc, ABandLeavesOutASiteNotYetReached) {
    Open(0, -1, 0, -1);
    // The start a, b and c, d inside them, e below a-b (the grid's roads
    // bound every circumradius at 1 km; a-b-c's is 0.56 km, a-b-e's 0.59 km
    // and its circle leaves d out).
    const TFloatPoint d{500, 300};
    const TPolyGeneration PG = HandMadeSites(
        {{{0, 0}, 0}, {{1000, 0}, 1}, {{500, 800}, 1}, {{500, -900}, 1}, {d, 2}}, {{0, 0}});
    const TStepList steps = Steps({1, 2});
    Context c;
    for (bool islands : {true, false}) {
        SCOPED_TRACE(islands ? "with islands" : "without islands");
        const std::vector<Geom> bands = Bands(c, PG, steps, islands);
        ASSERT_EQ(bands.size(), 2u);
        EXPECT_FALSE(Covers(c, bands[0].get(), d));
        EXPECT_NEAR(Area(c, bands[0].get()), 450e3, 1e-3);
        EXPECT_NEAR(Area(c, bands[1].get()), 850e3, 1e-3);
        EXPECT_LT(OutsideShare(c, bands[0].get(), bands[1].get()), 1e-9);
    }
}

// Start A's sites (a grid 1 km apart with a 4 km gap) and, 100 km away,
// start B's far denser ones: the bound comes from the network, not from the
// sites, and a triangle sees no site that far; so A's bands in the run of
// both are A's bands alone, and B's are B's.
TEST_F(AlphaShapeCalc, AStartFarAwayLeavesAnotherStartsBandsAsTheyWere) {
    Open(0, -1, 0, -1);
    std::vector<std::pair<TFloatPoint, float>> a, b;
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x <= 8; ++x)
            if (x < 3 || x > 5 || y < 3 || y > 5) a.push_back({{1000.0 * x, 1000.0 * y}, float(x + y)});
    for (int y = 0; y <= 40; ++y)
        for (int x = 0; x <= 40; ++x) b.push_back({{100000 + 250.0 * x, 250.0 * y}, float(x + y) / 4});
    std::vector<std::pair<TFloatPoint, float>> both = a;
    both.insert(both.end(), b.begin(), b.end());
    const TStepList steps = Steps({4, 8, 16});
    Context c;
    for (bool islands : {true, false}) {
        SCOPED_TRACE(islands ? "with islands" : "without islands");
        const std::vector<Geom> alone = Bands(c, HandMadeSites(a, {{0, 0}}), steps, islands);
        const std::vector<Geom> onlyB = Bands(c, HandMadeSites(b, {{100000, 0}}), steps, islands);
        const std::vector<Geom> together = Bands(c, HandMadeSites(both, {{0, 0}, {100000, 0}}), steps, islands);
        ASSERT_EQ(alone.size(), 3u);
        ASSERT_EQ(onlyB.size(), 3u);
        ASSERT_EQ(together.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            Geom expected = Own(c, GEOSUnion_r(c.h, alone[k].get(), onlyB[k].get()));
            EXPECT_LT(SymDiffArea(c, together[k].get(), expected.get()), 1e-9 * Area(c, expected.get()));
        }
        // The 4 km gap is wider than the grid's 1 km roads allow: a hole,
        // less the half blocks across its four corners.
        EXPECT_NEAR(Area(c, alone[2].get()), 50e6, 1e-3);
    }
}

// Random sites and costs (several seeds, three starts): every record valid,
// every band inside the next, each equal to GEOS's band.
TEST_F(AlphaShapeCalc, RandomSitesGiveValidNestedBands) {
    Open(0, -1, 0, -1);
    const TStepList steps = Steps({2.5f, 5, 7.5f, 10});
    Context c;
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> at(0, 4000);
        std::uniform_real_distribution<float> cost(0, 11);
        std::vector<std::pair<TFloatPoint, float>> sites;
        TFloatPointArray starts;
        for (int i = 0; i < 300; ++i) {
            sites.push_back({{at(rng), at(rng)}, i < 3 ? 0.0f : cost(rng)});
            if (i < 3) starts.push_back(sites.back().first);
        }
        const TPolyGeneration PG = HandMadeSites(sites, starts);
        for (bool islands : {true, false}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (islands ? " with islands" : " without islands"));
            const std::vector<Geom> bands = Bands(c, PG, steps, islands);
            const std::vector<Geom> ref = RoadReferenceBands(c, *calc, PG, steps, islands);
            ASSERT_EQ(bands.size(), 4u);
            if (islands) {
                EXPECT_GT(Area(c, bands.back().get()), 1e6);
            }
            for (size_t k = 0; k < bands.size(); ++k) {
                SCOPED_TRACE(k);
                ASSERT_TRUE(bands[k] && ref[k]);
                EXPECT_LE(SymDiffArea(c, bands[k].get(), ref[k].get()), 1e-9 * Area(c, ref[k].get()));
                if (k + 1 < bands.size()) {
                    EXPECT_LT(OutsideShare(c, bands[k].get(), bands[k + 1].get()), 1e-9);
                }
            }
        }
    }
}

// Calculators of one network, each on its own thread (as per-record runs
// and worker clones use them), read the network's roads at the same time and
// make their alpha shapes at the same time: each gets the bands one
// calculator alone makes of its starts.
TEST_F(AlphaShapeCalc, CalculatorsOnTheirOwnThreadsMakeTheBandsOfOneAlone) {
    Open(8, 12, 8, 12);
    const std::vector<std::vector<std::pair<int32_t, int32_t>>> starts = {{{3, 3}}, {{17, 4}, {4, 17}}, {{10, 2}}, {{18, 18}}};
    const TStepList steps = Steps({2, 4, 6});
    std::vector<TPolyGeneration> sites;
    for (const auto& s : starts) sites.push_back(Sites(s, s.size()));
    const auto newCalc = [&] {
        auto c = std::make_unique<TCalc>(g->nw, false);
        c->SetTime(0);
        c->SetFastest(false);
        return c;
    };
    std::vector<std::unique_ptr<TCalc>> calcs;
    for (size_t i = 0; i < starts.size(); ++i) calcs.push_back(newCalc());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < calcs.size(); ++i)
        threads.emplace_back([&, i] { AlphaShape(*calcs[i], "", gfArray, sites[i], steps, false); });
    for (std::thread& t : threads) t.join();

    const Context c;
    for (size_t i = 0; i < calcs.size(); ++i) {
        SCOPED_TRACE("calculator " + std::to_string(i));
        const std::unique_ptr<TCalc> alone = newCalc();
        AlphaShape(*alone, "", gfArray, sites[i], steps, false);
        ASSERT_TRUE(calcs[i]->GISarray && alone->GISarray);
        const TGISArray& got = *calcs[i]->GISarray;
        const TGISArray& want = *alone->GISarray;
        ASSERT_EQ(got.RecCount, want.RecCount);
        ASSERT_GT(got.RecCount, 0);
        for (int32_t r = 0; r < got.RecCount; ++r) {
            const Geom a = RecordGeometry(c, got.Rec[r]);
            const Geom b = RecordGeometry(c, want.Rec[r]);
            EXPECT_EQ(InvalidReason(c, a.get()), "") << "record " << r;
            EXPECT_GT(Area(c, a.get()), 0) << "record " << r;
            EXPECT_EQ(OutsideShare(c, a.get(), b.get()), 0) << "record " << r;
            EXPECT_EQ(OutsideShare(c, b.get(), a.get()), 0) << "record " << r;
        }
    }
}
