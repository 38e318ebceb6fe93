// A cancel reaches an alpha-shape run at any moment of it: the first run
// (tiles made), a later run (every tile kept), a whole table, and a run
// worked through in parts and strips (a cache too small for its tiles). With a
// clock that has always moved on, every question the run asks reaches the
// job's handler, so the moments are counted, not timed: a cancel at any of
// them stops the run, writes no band, and the next run gives the bands an
// uncancelled one gives.
#include <gtest/gtest.h>

#include <string>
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

struct TOutcome {
    int32_t Events = 0;  // handler calls during the alpha shape
    bool Cancelled = false;
    std::vector<Geom> Bands;
};

// One run from At (with a second start for a whole table), cancelled at the
// handler's call cancelAt (1-based; 0 for never).
TOutcome RunOnce(const Context& c, TNetwork& nw, bool table, int32_t cancelAt) {
    TStepList steps;
    steps.Add(60);
    steps.Add(240);
    TCalc calc(nw, false);
    std::vector<TFloatPoint> starts{At};
    if (table) starts.push_back({At.x - 1510, At.y + 990});
    const auto PG = roads::RunFromMany(calc, starts, steps.Max());
    TOutcome out;
    uint32_t now = 0;
    calc.SetTickSource([&] { return now += 1000; });
    calc.SetOnProgress([&](void*, int32_t, bool& cancel) {
        ++out.Events;
        if (out.Events == cancelAt) cancel = true;
    });
    AlphaShape(calc, "", gfArray, *PG, steps, false);
    out.Cancelled = calc.Cancelled();
    if (calc.GISarray)
        for (int32_t r = 0; r < calc.GISarray->RecCount; ++r) out.Bands.push_back(RecordGeometry(c, calc.GISarray->Rec[r]));
    return out;
}

void ExpectSameBands(const Context& c, const std::vector<Geom>& got, const std::vector<Geom>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t r = 0; r < want.size(); ++r) {
        ASSERT_TRUE(got[r] && want[r]);
        // The same triangles and strips, joined by GEOS from rings that may
        // start elsewhere: equal but for its rounding.
        EXPECT_LE(SymDiffArea(c, got[r].get(), want[r].get()), 1e-12 * Area(c, want[r].get())) << "record " << r;
    }
}

}  // namespace

TEST(AlphaShapeCancel, ACancelAtAnyMomentOfARunStopsItAndTheNextRunIsWhole) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    const roads::TRoads grid = roads::Grid(60, 100);
    Context c;
    struct TKind {
        const char* Name;
        bool Later;  // the network's tiles made by an earlier run
        bool Table;
        std::vector<double> Moments;  // shares of the run's handler calls
        size_t Budget = 0;            // the cache's, 0 for the default
    };
    const TKind kinds[] = {{"a first run", false, false, {0.0, 0.25, 0.5, 0.75, 1.0}},
                           {"a later run", true, false, {0.0, 0.5, 1.0}},
                           {"a whole table", true, true, {0.33, 0.67}},
                           {"a run in parts", false, true, {0.2, 0.5, 0.8}, size_t{4} << 20}};
    for (const TKind& k : kinds) {
        SCOPED_TRACE(k.Name);
        roads::TOpenRoads reference(grid);
        if (k.Budget > 0) TAlphaShapeRoads::Of(reference.Nw)->Cache().SetBudget(k.Budget);
        if (k.Later) RunOnce(c, reference.Nw, k.Table, 0);
        const TOutcome whole = RunOnce(c, reference.Nw, k.Table, 0);
        ASSERT_FALSE(whole.Cancelled);
        ASSERT_EQ(whole.Bands.size(), 2u);
        ASSERT_GT(whole.Events, 4) << "the run hardly asks";
        for (const double m : k.Moments) {
            const int32_t at = 1 + static_cast<int32_t>(m * (whole.Events - 1));
            SCOPED_TRACE("cancelled at call " + std::to_string(at) + " of " + std::to_string(whole.Events));
            roads::TOpenRoads open(grid);
            if (k.Budget > 0) TAlphaShapeRoads::Of(open.Nw)->Cache().SetBudget(k.Budget);
            if (k.Later) RunOnce(c, open.Nw, k.Table, 0);
            const TOutcome cancelled = RunOnce(c, open.Nw, k.Table, at);
            EXPECT_TRUE(cancelled.Cancelled);
            EXPECT_EQ(cancelled.Events, at) << "the run went on after the cancel";
            EXPECT_TRUE(cancelled.Bands.empty()) << "a cancelled run wrote bands";
            ExpectSameBands(c, RunOnce(c, open.Nw, k.Table, 0).Bands, whole.Bands);
        }
    }
}
