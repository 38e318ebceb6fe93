// Route searches clear only the reset marks the previous route search set.
// Interleaved with lazy searches of the same calculator (which write the
// marks too) and with each other, every route must equal the one a fresh
// calculator finds, in node and in turn mode.
#include <gtest/gtest.h>

#include <random>

#include "search/search_test_util.h"
#include "search/tarnex_routecalc.h"
#include "support/grid_network.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

TEST(RouteCalcMarks, InterleavedSearchesEqualFreshCalculators) {
    // A 30 x 30 grid with a lake and a fifth of the links one-way, with a
    // spatial index so that the lazy searches run.
    TGridOptions o;
    o.Rows = o.Cols = 30;
    o.OneWayShare = 0.2;
    o.LakeRow0 = 10, o.LakeRow1 = 18, o.LakeCol0 = 8, o.LakeCol1 = 20;
    TOpenNetwork on(MakeGridNetwork(o).Net, true);
    TNetwork& nw = on.nw;
    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "turn mode" : "node mode");
        TRouteCalc calc(nw, turn);
        calc.SetSmartInit(true);
        ASSERT_TRUE(calc.SmartInit());
        std::mt19937 rng(3);
        std::uniform_int_distribution<int32_t> node(1, nw.NodeCount());
        int32_t found = 0;
        for (int i = 0; i < 200; ++i) {
            const int32_t a = node(rng), b = node(rng);
            if (i % 3 == 0) {
                // A lazy search from elsewhere writes the marks in between.
                calc.PrepareSearch(true);
                calc.IsoCost(node(rng));
            }
            const float got = calc.Route(a, b);
            TRouteCalc fresh(nw, turn);
            const float want = fresh.Route(a, b);
            ASSERT_EQ(got, want) << "route " << i << " from " << a << " to " << b;
            if (want > 0 && !turn) {
                EXPECT_EQ(calc.BuildRoute(b).links, fresh.BuildRoute(b).links) << "route " << i;
                EXPECT_EQ(calc.NodeCost(b), fresh.NodeCost(b)) << "route " << i;
            }
            found += want > 0;
        }
        EXPECT_GT(found, 100);
    }
}

}  // namespace
