// A run worked through its tiles a row at a time keeps the same band edges
// as one that takes them all at once: every point of a part's triangles has
// the cost the whole run gives it (shares across the rows about the part,
// the triangles that hold a start found before the part that needs them),
// and the sides on a part's edge are matched with the next part's. On a
// planar grid, a grid in degrees and the Monaco roads, with whole tables of
// starts near and on the tiles' borders.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_grid.h"
#include "isochrone/alphashape_monaco_test.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Each step's edges by their ends' coordinates, with how often each is given.
using TEdges = std::vector<std::map<std::array<double, 4>, int>>;

TEdges EdgesOf(const TAlphaShapeRoadsRun& run) {
    TEdges out;
    const TFloatPointArray& p = run.Boundary.Points();
    EXPECT_TRUE(run.Boundary.EachStep([&](int32_t, const std::vector<int32_t>& edges) {
        std::map<std::array<double, 4>, int> step;
        for (size_t e = 0; e + 1 < edges.size(); e += 2) {
            const TFloatPoint &a = p[static_cast<size_t>(edges[e])], &b = p[static_cast<size_t>(edges[e + 1])];
            ++step[{a.x, a.y, b.x, b.y}];
        }
        out.push_back(std::move(step));
        return true;
    }));
    return out;
}

// The run of starts by steps, in one part, a row of tiles per part and in
// strips of columns: the same edges, some in every step.
// stripsOut: the strips of the last.
void ExpectPartsKeepTheEdges(TNetwork& nw, const std::vector<TFloatPoint>& starts, const std::vector<double>& steps,
                             int32_t& stripsOut) {
    auto calc = CostCalc(nw, static_cast<float>(steps.back()));
    const auto PG = roads::RunFromMany(*calc, starts, steps.back());
    const auto roads = TAlphaShapeRoads::Of(nw);
    const TAlphaShapeRoadsRun whole = roads->Run(*calc, *PG, steps, {}, {.PartBytes = size_t{1} << 40});
    const TAlphaShapeRoadsRun rows = roads->Run(*calc, *PG, steps, {}, {.PartBytes = 1});
    // With a cache too small for a row and the rows about it, in strips of
    // columns too.
    const size_t budget = roads->Cache().Budget();
    roads->Cache().SetBudget(1);
    const TAlphaShapeRoadsRun strips = roads->Run(*calc, *PG, steps, {}, {.PartBytes = 1});
    roads->Cache().SetBudget(budget);
    stripsOut = strips.Strips;
    ASSERT_FALSE(whole.Stopped || rows.Stopped || strips.Stopped);
    EXPECT_EQ(whole.Parts, 1);
    EXPECT_EQ(rows.Strips, 1);
    EXPECT_GT(rows.Parts, 2) << "the run's tiles lie in too few rows to be worked through in parts";
    const TEdges want = EdgesOf(whole);
    ASSERT_EQ(want.size(), steps.size());
    for (const TAlphaShapeRoadsRun* run : {&rows, &strips}) {
        SCOPED_TRACE(run == &rows ? "rows" : "strips");
        EXPECT_EQ(run->Triangles, whole.Triangles);
        const TEdges got = EdgesOf(*run);
        ASSERT_EQ(got.size(), steps.size());
        for (size_t k = 0; k < steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(steps[k]));
            EXPECT_GT(want[k].size(), 0u);
            EXPECT_TRUE(got[k] == want[k]) << got[k].size() << " edges against " << want[k].size();
        }
    }
}

}  // namespace

TEST(AlphaShapeParts, ARunWorkedThroughRowByRowKeepsTheEdgesOfOneTakenWhole) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    struct TCase {
        const char* name;
        bool degrees;
        double lat;
    };
    for (const TCase& c : {TCase{"planar", false, 0}, TCase{"degrees at 60 N", true, 60}}) {
        SCOPED_TRACE(c.name);
        roads::TOpenRoads open(roads::Grid(90, 100, c.degrees, c.lat));
        // Starts in the middle of blocks, on a node, and either side of the
        // tiles' rows about 2 km apart.
        const auto at = [&](double x, double y) {
            if (!c.degrees) return TFloatPoint{x + 1234.5, y + 2345.5};
            const double toDeg = 1 / (roads::EarthKm * 1000 * DegToRad);
            return TFloatPoint{10 + x * toDeg / std::cos(c.lat * DegToRad), c.lat + y * toDeg};
        };
        const std::vector<TFloatPoint> starts{at(4450, 4450), at(2000, 1999), at(2000, 2001), at(6100, 3950),
                                              at(3020, 6040), at(7000, 7000)};
        int32_t strips = 0;
        ExpectPartsKeepTheEdges(open.Nw, starts, {60, 120, 240, 420}, strips);
        EXPECT_GT(strips, 1);
    }
}

class AlphaShapePartsMonaco : public AlphaShapeMonacoTest {};

TEST_F(AlphaShapePartsMonaco, ARunWorkedThroughRowByRowKeepsTheEdgesOfOneTakenWhole) {
    const std::vector<TFloatPoint> starts{{7.4469883, 43.7615745}, {7.4265, 43.7395}, {7.4195, 43.7465},
                                          {7.4230, 43.7350},      {7.4170, 43.7295}, {7.388099, 43.747993}};
    int32_t strips = 0;
    ExpectPartsKeepTheEdges(nw, starts, {60, 300, 900}, strips);
}

// Runs work in the room the roads keep between them: a run again after one
// over other roads and other steps keeps its first edges.
TEST_F(AlphaShapePartsMonaco, ARunAgainAfterAnotherKeepsItsEdges) {
    const auto roads = TAlphaShapeRoads::Of(nw);
    const auto runOf = [&](const TFloatPoint& start, const std::vector<double>& steps) {
        auto calc = CostCalc(nw, static_cast<float>(steps.back()));
        const auto PG = roads::RunFromMany(*calc, {start}, steps.back());
        return roads->Run(*calc, *PG, steps);
    };
    const TEdges first = EdgesOf(runOf({7.4265, 43.7395}, {60, 300}));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_GT(first[1].size(), 0u);
    const TEdges other = EdgesOf(runOf({7.388099, 43.747993}, {120, 600, 900}));
    ASSERT_EQ(other.size(), 3u);
    EXPECT_GT(other[2].size(), first[1].size());
    EXPECT_EQ(EdgesOf(runOf({7.4265, 43.7395}, {60, 300})), first);
}

// A run that needs more than the budget is worked in strips of columns,
// from the end whose tiles the cache kept: the other way round after a run
// that ended there. Either way it keeps the edges of a run taken whole, and
// the run again finds some of the tiles kept.
TEST(AlphaShapeParts, ARunInStripsAgainKeepsItsEdgesAndFindsTilesKept) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    const roads::TRoads grid = roads::Grid(90, 100);
    const std::vector<TFloatPoint> starts{{1234.5 + 4450, 2345.5 + 4450}, {1234.5 + 2000, 2345.5 + 6000}};
    const std::vector<double> steps{60, 240, 420};
    const auto runOf = [&](TNetwork& nw) {
        auto calc = CostCalc(nw, static_cast<float>(steps.back()));
        const auto PG = roads::RunFromMany(*calc, starts, steps.back());
        return TAlphaShapeRoads::Of(nw)->Run(*calc, *PG, steps);
    };
    roads::TOpenRoads whole(grid);
    const TEdges want = EdgesOf(runOf(whole.Nw));
    const size_t needs = TAlphaShapeRoads::Of(whole.Nw)->Cache().Bytes();

    roads::TOpenRoads open(grid);
    const auto roads = TAlphaShapeRoads::Of(open.Nw);
    roads->Cache().SetBudget(needs / 2);
    const TAlphaShapeRoadsRun first = runOf(open.Nw);
    const int64_t made = roads->Counts().TilesMade;
    ASSERT_GT(first.Strips, 1);
    EXPECT_EQ(EdgesOf(first), want);
    for (const char* pass : {"again", "and again"}) {
        SCOPED_TRACE(pass);
        const int64_t before = roads->Counts().TilesMade;
        EXPECT_EQ(EdgesOf(runOf(open.Nw)), want);
        EXPECT_LT(roads->Counts().TilesMade - before, made) << "no tile kept was found";
    }
}
