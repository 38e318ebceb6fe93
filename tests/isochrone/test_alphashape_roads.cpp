// The pieces behind alpha shapes that follow the roads: the length of the
// road between junctions, the library's shapes of several steps over one
// triangulation, and a road that runs alone between two villages.
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_roads.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

namespace {

// A link in metres with its length in km.
TTestLink Road(std::vector<TFloatPoint> shape, float km) {
    TTestLink l;
    l.Shape = std::move(shape);
    l.Length = km;
    return l;
}

}  // namespace

// A road cut into three links through nodes where two meet is one road; a
// junction of three ends the roads that meet there; a ring of links through
// two-link nodes is one road; a placeholder has none.
TEST(RoadChainLengths, LinksThroughTwoLinkNodesAreOneRoad) {
    roads::TRoads r;
    r.Net.Unit = cuM;
    r.Net.Links = {Road({{0, 0}, {1000, 0}}, 1),        Road({{1000, 0}, {3000, 0}}, 2),
                   Road({{3000, 0}, {6000, 0}}, 3),     Road({{6000, 0}, {7000, 0}}, 1),
                   Road({{6000, 0}, {6000, 2000}}, 2),  Road({{0, 9000}, {1000, 9000}}, 1),
                   Road({{1000, 9000}, {500, 9800}}, 1), Road({{500, 9800}, {0, 9000}}, 1)};
    r.Cost.assign(r.Net.Links.size(), 1.0f);
    roads::TOpenRoads open(r);
    const std::vector<float> want = {6, 6, 6, 1, 2, 3, 3, 3};
    const std::vector<float> got = open.Nw.RoadChainLengths();
    ASSERT_EQ(got.size(), want.size() + 1);
    for (size_t l = 0; l < want.size(); ++l) EXPECT_FLOAT_EQ(got[l + 1], want[l]) << "link " << l + 1;
}

namespace {

using Edge = std::pair<int32_t, int32_t>;

// The library's edges for each step.
std::vector<std::set<Edge>> StepEdges(const std::vector<TFloatPoint>& pts, const std::vector<double>& radii,
                                      const std::vector<double>& costs, const std::vector<double>& steps,
                                      int32_t* result = nullptr, int32_t stopAfter = -1) {
    Initialize();
    struct TOut {
        std::vector<std::set<Edge>> edges;
        int32_t stopAfter;
    } out{{}, stopAfter};
    const auto onStep = [](void* c, int32_t step, const int32_t* e, int32_t n) -> int32_t {
        TOut& o = *static_cast<TOut*>(c);
        o.edges.emplace_back();
        for (int32_t i = 0; i < n; ++i) o.edges.back().insert({e[2 * i], e[2 * i + 1]});
        return step == o.stopAfter ? 0 : 1;
    };
    const int32_t r = AlphaShapeCreateStepsProc()(reinterpret_cast<const double*>(pts.data()), radii.data(),
                                                  costs.data(), static_cast<int32_t>(pts.size()), steps.data(),
                                                  static_cast<int32_t>(steps.size()), onStep, &out);
    if (result) *result = r;
    return out.edges;
}

}  // namespace

// A square and its centre: a triangle joins the shapes from the step that
// reaches its last corner; a corner's small bound keeps its triangles out;
// equal points are reached with the first of them; a caller may stop.
TEST(AlphaShapeSteps, TrianglesJoinFromTheStepThatReachesTheirCorners) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    const std::vector<TFloatPoint> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 50}};
    const std::vector<double> wide(5, 1000);
    // The corners at once, the centre later: nothing, then the square.
    std::vector<std::set<Edge>> e = StepEdges(square, wide, {0, 0, 0, 0, 5}, {1, 5});
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(e[0].empty());
    EXPECT_EQ(e[1], (std::set<Edge>{{0, 1}, {1, 2}, {2, 3}, {3, 0}}));
    // A bound of 10 m at corner 2 leaves out the triangles at it (circumradius
    // 50 m): the outline runs through the centre.
    e = StepEdges(square, {1000, 1000, 10, 1000, 1000}, {0, 0, 0, 0, 0}, {1});
    EXPECT_EQ(e[0], (std::set<Edge>{{0, 1}, {1, 4}, {4, 3}, {3, 0}}));
    // The centre twice, reached at once by its second copy.
    std::vector<TFloatPoint> twins = square;
    twins.push_back({50, 50});
    e = StepEdges(twins, std::vector<double>(6, 1000), {0, 0, 0, 0, 5, 0}, {1});
    EXPECT_EQ(e[0].size(), 4u);
    // Stopped after the first step.
    int32_t result = 1;
    e = StepEdges(square, wide, {0, 0, 0, 0, 0}, {1, 2, 3}, &result, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(e.size(), 1u);
}

namespace {

// Two villages (grids of 100 m blocks, 0 to 400 m and 3400 to 3800 m east)
// joined by one straight 3 km road; 50 km/h everywhere.
roads::TRoads TwoVillages() {
    roads::TRoads r;
    r.Net.Unit = cuM;
    const auto village = [&](double x0) {
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j) {
                const TFloatPoint p{x0 + 100.0 * i, 100.0 * j};
                if (i < 4) r.Net.Links.push_back({{p, {p.x + 100, p.y}}});
                if (j < 4) r.Net.Links.push_back({{p, {p.x, p.y + 100}}});
            }
    };
    village(0);
    village(3400);
    r.Net.Links.push_back({{{400, 200}, {3400, 200}}});
    for (const TTestLink& l : r.Net.Links)
        r.Cost.push_back(static_cast<float>(roads::ShapeKm(l.Shape, cuM) * 3600 / 50));  // 50 km/h
    return r;
}

}  // namespace

// Two villages joined by one straight 3 km road through empty land: the far
// village, reached in time, is in the start's band without islands, and so
// is the road between; before it is reached, the start's band is its own
// village.
TEST(AlphaShapeVillages, TheFarVillageReachedAlongALoneRoadIsInTheBand) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    roads::TOpenRoads open(TwoVillages());
    TCalc calc(open.Nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    TStepList steps;
    steps.Add(60);   // the start's village only
    steps.Add(360);  // the far village too (about 4 minutes away)
    calc.SetMaxCost(steps.Max());
    TSpatialSearch ss(open.Nw);
    TLocationList start;
    start.Add4(ss.NearestLocationSimple({0, 0}), {0, 0});
    Context c;
    for (float addnodes : {0.f, 0.05f}) {
        SCOPED_TRACE(addnodes > 0 ? "link points" : "node sites");
        const auto PG = IsoPolyFast(calc, nullptr, &start, {}, addnodes, 0, 5, nullptr, nullptr);
        AlphaShape(calc, "", gfArray, *PG, steps, false);
        ASSERT_EQ(calc.GISarray->RecCount, 2);
        const Geom small = RecordGeometry(c, calc.GISarray->Rec[1]);
        const Geom large = RecordGeometry(c, calc.GISarray->Rec[0]);
        EXPECT_EQ(InvalidReason(c, large.get()), "");
        EXPECT_TRUE(Covers(c, small.get(), {0, 0}));
        EXPECT_FALSE(Covers(c, small.get(), {3600, 200}));
        for (const TFloatPoint p : {TFloatPoint{0, 0}, TFloatPoint{1900, 200}, TFloatPoint{3600, 200},
                                    TFloatPoint{3750, 350}})
            EXPECT_TRUE(Covers(c, large.get(), p)) << p.x << " " << p.y;
        EXPECT_FALSE(Covers(c, large.get(), {1900, 300})) << "the empty land beside the road is claimed";
    }
}

// Two threads, each with its own calculator on one network, run their
// alpha shapes at once: the network makes the roads' triangulation once for
// both, and each gets the bands a run alone gets.
TEST(AlphaShapeVillages, ThreadsOnOneNetworkShareTheRoadsTriangulation) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    roads::TOpenRoads open(TwoVillages());
    TStepList steps;
    steps.Add(60);
    steps.Add(360);
    const std::vector<TFloatPoint> at = {{0, 0}, {3800, 400}};
    struct TRun {
        std::unique_ptr<TCalc> calc;
        std::unique_ptr<TPolyGeneration> PG;
        std::shared_ptr<const TAlphaShapeRoads> roads;
    };
    const auto prepare = [&](const TFloatPoint& p) {
        TRun run;
        run.calc = std::make_unique<TCalc>(open.Nw, false);
        run.calc->SetCost(0);
        run.calc->SetCheapest(false);
        run.calc->SetMaxCost(steps.Max());
        TSpatialSearch ss(open.Nw);
        TLocationList start;
        start.Add4(ss.NearestLocationSimple(p), p);
        run.PG = IsoPolyFast(*run.calc, nullptr, &start, {}, 0.05f, 0, 5, nullptr, nullptr);
        return run;
    };
    std::vector<TRun> runs;
    for (const TFloatPoint& p : at) runs.push_back(prepare(p));
    std::latch go(2);
    std::vector<std::thread> threads;
    for (TRun& run : runs)
        threads.emplace_back([&] {
            go.arrive_and_wait();
            AlphaShape(*run.calc, "", gfArray, *run.PG, steps, false);
            run.roads = TAlphaShapeRoads::Of(open.Nw);
        });
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(runs[0].roads);
    EXPECT_EQ(runs[0].roads, runs[1].roads);
    Context c;
    for (size_t i = 0; i < runs.size(); ++i) {
        TRun alone = prepare(at[i]);
        AlphaShape(*alone.calc, "", gfArray, *alone.PG, steps, false);
        ASSERT_TRUE(runs[i].calc->GISarray && alone.calc->GISarray);
        ASSERT_EQ(runs[i].calc->GISarray->RecCount, alone.calc->GISarray->RecCount);
        for (int32_t r = 0; r < alone.calc->GISarray->RecCount; ++r) {
            const Geom got = RecordGeometry(c, runs[i].calc->GISarray->Rec[r]);
            const Geom want = RecordGeometry(c, alone.calc->GISarray->Rec[r]);
            ASSERT_TRUE(got && want);
            EXPECT_EQ(SymDiffArea(c, got.get(), want.get()), 0) << "start " << i << ", record " << r;
        }
    }
}

// The triangles of the mesh at a point: inside, on a side (both), at a
// corner, outside the hull (none), and none under a corner's small bound.
TEST(AlphaShapeMesh, TriangleAtAPoint) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    const TAlphaShapeMeshProcs procs = AlphaShapeMeshProcsOf();
    // A square of 100 m with its centre (four triangles of circumradius
    // 50 m), and a point 80 m beyond its right side (a triangle of 55.6 m).
    const std::vector<TFloatPoint> pts = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 50}, {180, 50}};
    for (const bool tight : {false, true}) {
        SCOPED_TRACE(tight ? "the centre's bound 10 m" : "bounds of 1 km");
        std::vector<double> radii(pts.size(), 1000);
        if (tight) radii[4] = 10;
        const std::unique_ptr<TAlphaShapeMeshOpaque, void (*)(TAlphaShapeMeshOpaque*)> mesh(
            procs.Create(reinterpret_cast<const double*>(pts.data()), radii.data(), static_cast<int32_t>(pts.size())),
            procs.Free);
        ASSERT_TRUE(mesh);
        // The triangles given, each as its corners.
        const auto at = [&](double x, double y) {
            int32_t v[6] = {-1, -1, -1, -1, -1, -1};
            const int32_t n = procs.TriangleAt(mesh.get(), x, y, v);
            std::set<std::set<int32_t>> got;
            for (int32_t k = 0; k < n; ++k) got.insert({v[3 * k], v[3 * k + 1], v[3 * k + 2]});
            return got;
        };
        using Tris = std::set<std::set<int32_t>>;
        EXPECT_EQ(at(130, 50), (Tris{{1, 2, 5}}));
        EXPECT_EQ(at(180, 50), (Tris{{1, 2, 5}}));
        EXPECT_TRUE(at(-10, 50).empty());
        EXPECT_TRUE(at(200, 200).empty());
        if (tight) {
            EXPECT_TRUE(at(50, 20).empty());
            EXPECT_EQ(at(100, 50), (Tris{{1, 2, 5}}));
        } else {
            EXPECT_EQ(at(50, 20), (Tris{{0, 1, 4}}));
            // On side 1-2 (and a rounding off it): the smaller triangle and
            // the one across, so the point lies inside the two.
            EXPECT_EQ(at(100, 50), (Tris{{1, 2, 4}, {1, 2, 5}}));
            EXPECT_EQ(at(100 + 1e-12, 50), (Tris{{1, 2, 4}, {1, 2, 5}}));
        }
    }
}

// A start on a one-way road just past a road point: the road behind it is
// not reached, yet the start lies in its smallest band, also with the sites
// moved a little apart.
TEST(AlphaShapeVillages, AStartOnAOneWayRoadLiesInItsBand) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    roads::TRoads r;
    r.Net.Unit = cuM;
    TTestLink road;
    road.Shape = {{0, 0}, {1000, 0}};
    road.Attribute = 512;  // driven from west to east only
    r.Net.Links.push_back(road);
    r.Cost.push_back(1000 * 3.6f / 50);  // 50 km/h
    roads::TOpenRoads open(r);
    TStepList steps;
    steps.Add(10);
    steps.Add(60);
    const TFloatPoint p{503, 0};
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "sites moved apart" : "sites in place");
        TCalc calc(open.Nw, false);
        calc.SetCost(0);
        calc.SetCheapest(false);
        calc.SetMaxCost(steps.Max());
        calc.SetIsopolyRandomnization(moved);
        TSpatialSearch ss(open.Nw);
        TLocationList start;
        start.Add4(ss.NearestLocationSimple(p), p);
        const auto PG = IsoPolyFast(calc, nullptr, &start, {}, 0.05f, 0, 5, nullptr, nullptr);
        AlphaShape(calc, "", gfArray, *PG, steps, false);
        ASSERT_EQ(calc.GISarray->RecCount, 2);
        Context c;
        const Geom small = RecordGeometry(c, calc.GISarray->Rec[1]);
        EXPECT_TRUE(Covers(c, small.get(), PG->StartPoints[0]));
        EXPECT_FALSE(Covers(c, small.get(), {450, 0})) << "the road behind the start is claimed";
    }
}
