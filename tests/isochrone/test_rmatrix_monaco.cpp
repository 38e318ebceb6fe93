// The route matrix on the Monaco roads against pgRouting's matrix between
// the points of points_100.shp (fixture: matrix_monaco_util.h): the same
// reachable pairs, -1 where pgRouting has no cost.
#include <gtest/gtest.h>

#include "isochrone/matrix_monaco_util.h"
#include "isochrone/tarnex_rmatrix.h"
#include "search/tarnex_routecalc.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

using RMatrixMonaco = MatrixMonaco;

TEST_F(RMatrixMonaco, RMatrix2ReproducesPgRouting) {
    TRouteCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    const TMatrix M = RMatrix2(calc, NL, NL);
    ASSERT_EQ(M.size(), 100u);
    int32_t reachable = 0;
    for (size_t i = 0; i < 100; ++i)
        for (size_t j = 0; j < 100; ++j) {
            if (Ref[i][j] < 0) {
                EXPECT_EQ(M[i][j], -1.0f) << i << " -> " << j;
                continue;
            }
            ++reachable;
            EXPECT_NEAR(M[i][j], Ref[i][j], 1e-3) << i << " -> " << j;
        }
    EXPECT_EQ(reachable, 9035);
}

}  // namespace
