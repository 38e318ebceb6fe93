// Curb matrices on the Monaco roads (cost_s, the data's one-ways; fixture:
// tests/support/monaco_network.h): the search form on 1 and 4 threads, the
// route form and the brute force of curbmatrix_test_util.h agree for 30
// random locations (some sharing a link), with and without U-turns.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "isochrone/curbmatrix_test_util.h"
#include "isochrone/tarnex_curbmatrix.h"
#include "search/tarnex_routecalc.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

class CurbMatrixMonaco : public MonacoNetworkTest {};

TEST_F(CurbMatrixMonaco, BothFormsEqualTheBruteForceOnTheRealRoads) {
    TNetwork nw;
    OpenMonacoCostS(nw, Monaco());
    std::mt19937 rng(23);
    const TLocationList LL = CurbLocations(nw, 30, rng);
    const auto cost = [&](int32_t k, bool) { return nw.FCost[0][static_cast<size_t>(k)]; };
    for (const bool uturns : {false, true}) {
        SCOPED_TRACE(uturns ? "U-turns" : "no U-turns");
        TRouteCalc calc(nw, true);
        calc.SetCost(0);
        calc.SetCheapest(false);
        calc.SetUTurnAllowed(uturns);
        TRefOptions o;
        o.UTurnAllowed = uturns;
        o.Criterion = rcCost;
        const TCurbMatrix want = ReferenceCurbMatrix(nw, true, o, cost, LL);
        EXPECT_GT(CountReached(want).first, 4 * 30 * 29 / 2);
        ExpectCurbEqual(want, MatrixDynCurbRoute(calc, LL, false), false);
        for (const int32_t threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            calc.SetThreads(threads);
            ExpectCurbEqual(want, MatrixDynCurbIsochrone(calc, LL, false), false);
        }
    }
    nw.Close();
}

}  // namespace
