// The memory of a network's alpha-shape roads: a run whose tiles fit the
// budget leaves them kept, so the same run again makes none, however little
// room the budget leaves beside them for the run's own work and whatever
// tiles of other runs it held before; a run that
// needs three times the budget ends with the cache and what is kept per
// link within it, makes each tile once, gives the bands a network without a
// limit gives, and the same run again finds some of the tiles kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_grid.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"
#include "isochrone/tarnex_steplist.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

namespace {

const TFloatPoint At{1234.5 + 2950, 2345.5 + 3020};

// The bands of one run from At (and a second start for a whole table).
std::vector<Geom> Bands(const Context& c, TNetwork& nw, const TStepList& steps, bool table) {
    TCalc calc(nw, false);
    std::vector<TFloatPoint> starts{At};
    if (table) starts.push_back({At.x - 1510, At.y + 990});
    const auto PG = roads::RunFromMany(calc, starts, steps.Max());
    AlphaShape(calc, "", gfArray, *PG, steps, false);
    std::vector<Geom> out;
    if (!calc.GISarray) return out;
    for (int32_t r = 0; r < calc.GISarray->RecCount; ++r) out.push_back(RecordGeometry(c, calc.GISarray->Rec[r]));
    return out;
}

// One run from p; the tiles it made.
int64_t RunFrom(TNetwork& nw, const TFloatPoint& p, const TStepList& steps) {
    const auto roads = TAlphaShapeRoads::Of(nw);
    const int64_t before = roads->Counts().TilesMade;
    TCalc calc(nw, false);
    const auto PG = roads::RunFromMany(calc, {p}, steps.Max());
    AlphaShape(calc, "", gfArray, *PG, steps, false);
    return roads->Counts().TilesMade - before;
}

void ExpectSameBands(const Context& c, const std::vector<Geom>& got, const std::vector<Geom>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t r = 0; r < want.size(); ++r) {
        ASSERT_TRUE(got[r] && want[r]);
        EXPECT_GT(Area(c, want[r].get()), 0);
        // The same triangles and strips, joined by GEOS from rings that may
        // start elsewhere: equal but for its rounding.
        EXPECT_LE(SymDiffArea(c, got[r].get(), want[r].get()), 1e-12 * Area(c, want[r].get())) << "record " << r;
    }
}

}  // namespace

TEST(AlphaShapeMemory, ARunWhoseTilesFitIsRepeatedWithoutMakingATile) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    roads::TOpenRoads open(roads::Grid(60, 100));
    TStepList steps;
    steps.Add(60);
    steps.Add(240);
    Context c;
    const auto roads = TAlphaShapeRoads::Of(open.Nw);
    for (const bool table : {false, true}) {
        SCOPED_TRACE(table ? "a whole table" : "one start");
        const std::vector<Geom> first = Bands(c, open.Nw, steps, table);
        const int64_t made = roads->Counts().TilesMade;
        EXPECT_GT(made, 0);
        EXPECT_LE(roads->Cache().Bytes(), roads->Cache().Budget());
        ExpectSameBands(c, Bands(c, open.Nw, steps, table), first);
        EXPECT_EQ(roads->Counts().TilesMade, made) << "the same run made tiles again";
    }
}

// What a whole table over the 60 x 100 grid (steps of 60 and 240 s) gives
// and needs on a network without a limit: its bands, the cache's bytes and
// the tiles made (all kept).
struct TUnlimitedRun {
    roads::TRoads grid = roads::Grid(60, 100);
    TStepList steps;
    std::vector<Geom> want;
    size_t needs = 0;
    int64_t tiles = 0;
};
TUnlimitedRun UnlimitedRun(const Context& c) {
    TUnlimitedRun r;
    r.steps.Add(60);
    r.steps.Add(240);
    roads::TOpenRoads whole(r.grid);
    r.want = Bands(c, whole.Nw, r.steps, true);
    const auto all = TAlphaShapeRoads::Of(whole.Nw);
    r.needs = all->Cache().Bytes();
    r.tiles = all->Counts().TilesMade;
    EXPECT_EQ(all->Cache().Count(), static_cast<size_t>(r.tiles)) << "the run's tiles do not all fit the budget";
    return r;
}

TEST(AlphaShapeMemory, ARunNeedingThreeTimesTheBudgetEndsWithinIt) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    Context c;
    // What the run needs, on a network without a limit.
    const TUnlimitedRun run = UnlimitedRun(c);
    ASSERT_FALSE(HasFailure());
    const auto& [grid, steps, want, needs, tiles] = run;
    ASSERT_GT(tiles, 6);

    roads::TOpenRoads open(grid);
    const auto roads = TAlphaShapeRoads::Of(open.Nw);
    const size_t budget = needs / 3;
    roads->Cache().SetBudget(budget);
    ExpectSameBands(c, Bands(c, open.Nw, steps, true), want);
    EXPECT_EQ(roads->Counts().TilesMade, tiles);
    EXPECT_LE(roads->Cache().Bytes(), budget);
    EXPECT_GT(roads->Cache().Count(), 0u) << "nothing kept of the run";
    EXPECT_LE(roads->Tiling().KeptBytes(), AlphaShapeLinkKeptBudget(budget));

    // Again: worked from the end the cache holds, some tiles are found, the
    // others made once each. (Those kept of the other end may have to go
    // for the rows the run holds at a time.)
    const int64_t kept = static_cast<int64_t>(roads->Cache().Count());
    ASSERT_GT(kept, 0);
    ExpectSameBands(c, Bands(c, open.Nw, steps, true), want);
    const int64_t again = roads->Counts().TilesMade - tiles;
    EXPECT_GT(again, 0);
    EXPECT_LT(again, tiles) << "no tile kept was found";
    EXPECT_GE(again, tiles - kept);
    EXPECT_LE(roads->Cache().Bytes(), budget);
}

// The run's own room (its reach, its bands, the part it works in) and what
// is kept per link are apart from the tiles' budget: with a budget the run's
// tiles just fit, it keeps every one of them, and the same run again makes
// none.
TEST(AlphaShapeMemory, TheRunsOwnRoomEvictsNoTileThatFits) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    Context c;
    const TUnlimitedRun run = UnlimitedRun(c);
    ASSERT_FALSE(HasFailure());
    const auto& [grid, steps, want, needs, tiles] = run;
    ASSERT_GT(tiles, 4);

    roads::TOpenRoads open(grid);
    const auto roads = TAlphaShapeRoads::Of(open.Nw);
    roads->Cache().SetBudget(needs + needs / 50);
    ExpectSameBands(c, Bands(c, open.Nw, steps, true), want);
    EXPECT_EQ(roads->Counts().TilesMade, tiles);
    EXPECT_EQ(roads->Cache().Count(), static_cast<size_t>(tiles)) << "tiles of the run went for its room";
    ExpectSameBands(c, Bands(c, open.Nw, steps, true), want);
    EXPECT_EQ(roads->Counts().TilesMade, tiles) << "the same run made tiles again";
}

// Two runs far apart whose tiles do not fit the budget together, the second
// alone does (worked in parts, each letting go of the tiles no later part
// reads, while later parts make more): after the second, the cache holds all
// of its tiles (the first's went first), and the second again makes none.
TEST(AlphaShapeMemory, ALaterRunWhoseTilesFitMakesNoTile) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    const roads::TRoads grid = roads::Grid(80, 150);  // 11.85 km a side
    const TFloatPoint first{1234.5 + 1000, 2345.5 + 1000}, second{1234.5 + 8000, 2345.5 + 8000};
    TStepList near, far;
    near.Add(30);
    near.Add(60);
    far.Add(60);
    far.Add(240);
    // What each needs alone.
    size_t needs[2];
    int64_t tiles[2];
    for (const int k : {0, 1}) {
        roads::TOpenRoads alone(grid);
        tiles[k] = k == 0 ? RunFrom(alone.Nw, first, near) : RunFrom(alone.Nw, second, far);
        needs[k] = TAlphaShapeRoads::Of(alone.Nw)->Cache().Bytes();
        ASSERT_EQ(TAlphaShapeRoads::Of(alone.Nw)->Cache().Count(), static_cast<size_t>(tiles[k]));
    }
    ASSERT_GT(tiles[1], 8);
    const size_t budget = needs[1] + needs[1] / 20;
    ASSERT_GT(needs[0] + needs[1], budget) << "both fit together";

    roads::TOpenRoads open(grid);
    const auto roads = TAlphaShapeRoads::Of(open.Nw);
    roads->Cache().SetBudget(budget);
    EXPECT_EQ(RunFrom(open.Nw, first, near), tiles[0]);
    EXPECT_EQ(RunFrom(open.Nw, second, far), tiles[1]);
    EXPECT_GE(roads->Cache().Count(), static_cast<size_t>(tiles[1]));
    EXPECT_EQ(RunFrom(open.Nw, second, far), 0) << "the later run made tiles again";
    EXPECT_LE(roads->Cache().Bytes(), budget);
}
