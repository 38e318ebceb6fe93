// Route matrices against the one-search-per-origin matrices on generated
// grids with one-way links and a lake (tests/support/grid_network.h): the
// same reachable pairs, costs within float rounding, -1 exactly where the
// per-origin matrix holds 1e38; with Hierarchy set every pair is still found
// and the setting is back afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "isochrone/matrix_test_util.h"
#include "isochrone/tarnex_rmatrix.h"
#include "search/tarnex_routecalc.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// want: the per-origin matrix (1e38 unreached); got: the route matrix.
// Returns the number of unreached pairs.
int32_t ExpectSamePairs(const TMatrix& want, const TMatrix& got) {
    EXPECT_EQ(got.size(), want.size());
    int32_t unreached = 0;
    for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
        EXPECT_EQ(got[i].size(), want[i].size());
        for (size_t j = 0; j < want[i].size() && j < got[i].size(); ++j) {
            if (want[i][j] >= InfiniteCost) {
                ++unreached;
                EXPECT_EQ(got[i][j], -1.0f) << i << " -> " << j;
            } else {
                EXPECT_NEAR(got[i][j], want[i][j], 1e-5 * std::fabs(want[i][j]) + 1e-6) << i << " -> " << j;
            }
        }
    }
    return unreached;
}

void SetCriterion(TCalc& c, bool time) {
    if (time)
        c.SetFastest(false);
    else
        c.SetShortest(false);
}

TEST(RMatrix, NodePairsEqualTheOneSearchPerOriginMatrix) {
    TOpenGrid g(OneWayGrid(3));
    std::mt19937 rng(5);
    const TIntegerList NL1 = LinkedNodes(g, 30, rng), NL2 = LinkedNodes(g, 40, rng);
    for (const bool time : {false, true}) {
        for (const bool hierarchy : {false, true}) {
            SCOPED_TRACE(std::string(time ? "fastest" : "shortest") + (hierarchy ? ", hierarchy" : ""));
            TCalc ref(g.nw, false);
            SetCriterion(ref, time);
            TRouteCalc calc(g.nw, false);
            SetCriterion(calc, time);
            calc.SetHierarchy(hierarchy);
            EXPECT_GT(ExpectSamePairs(Matrix2(ref, NL1, NL2), RMatrix2(calc, NL1, NL2)), 0);
            EXPECT_EQ(calc.Hierarchy(), hierarchy);
            // One list: the diagonal and the extra row and column stay 0;
            // symmetric mirrors the search from the earlier node.
            for (const bool symmetric : {false, true}) {
                const TMatrix want = Matrix(ref, NL1, true, symmetric);
                const TMatrix got = RMatrix(calc, NL1, true, symmetric);
                ExpectSamePairs(want, got);
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i][i], 0);
                    EXPECT_EQ(got[i][30], 0);
                    EXPECT_EQ(got[30][i], 0);
                }
                if (symmetric) {
                    for (size_t i = 0; i < 30; ++i)
                        for (size_t j = i + 1; j < 30; ++j) EXPECT_EQ(got[i][j], got[j][i]);
                }
            }
            EXPECT_EQ(calc.Hierarchy(), hierarchy);
        }
    }
}

TEST(RMatrix, LocationPairsEqualTheOneSearchPerOriginMatrix) {
    TOpenGrid g(OneWayGrid(7));
    std::mt19937 rng(9);
    const TLocationList LL1 = RandomLocations(g, 30, rng), LL2 = RandomLocations(g, 40, rng);
    for (const bool time : {false, true}) {
        for (const bool hierarchy : {false, true}) {
            SCOPED_TRACE(std::string(time ? "fastest" : "shortest") + (hierarchy ? ", hierarchy" : ""));
            TCalc ref(g.nw, false);
            SetCriterion(ref, time);
            TRouteCalc calc(g.nw, false);
            SetCriterion(calc, time);
            calc.SetHierarchy(hierarchy);
            // (The unreached pairs are covered by the node matrices: every
            // location of this grid can be reached.)
            ExpectSamePairs(MatrixDyn2(ref, LL1, LL2), RMatrixDyn2(calc, LL1, LL2));
            ExpectSamePairs(MatrixDyn(ref, LL1, false, true), RMatrixDyn(calc, LL1, false, true));
            EXPECT_EQ(calc.Hierarchy(), hierarchy);
        }
    }
}

TEST(RMatrix, HierarchyRetryFindsEveryReachablePair) {
    // Random road classes and level distances below one link: far from the
    // target a search keeps to the class it started on, so many pairs find
    // no route with hierarchy levels alone.
    TOpenGrid g(OneWayGrid(3));
    std::mt19937 rng(11);
    for (int32_t k = 1; k <= g.nw.LinkCount(); ++k) g.nw.SetHierarchy(k, static_cast<THierarchy>(1 + rng() % 5));
    const TIntegerList NL1 = LinkedNodes(g, 20, rng), NL2 = LinkedNodes(g, 20, rng);
    TCalc ref(g.nw, false);
    ref.SetShortest(false);
    const TMatrix want = Matrix2(ref, NL1, NL2);
    TRouteCalc calc(g.nw, false);
    calc.SetShortest(false);
    calc.SetHierarchy(true);
    calc.SetHierarchyLevel(0.5, 0.4, 0.3, 0.2);
    int32_t retried = 0;
    for (int32_t i = 0; i < NL1.Count(); ++i)
        for (int32_t j = 0; j < NL2.Count(); ++j)
            retried += want[size_t(i)][size_t(j)] < InfiniteCost && calc.Route(NL1[i], NL2[j]) < 0;
    ASSERT_GT(retried, 0);
    const TMatrix got = RMatrix2(calc, NL1, NL2);
    EXPECT_TRUE(calc.Hierarchy());
    for (size_t i = 0; i < want.size(); ++i)
        for (size_t j = 0; j < want[i].size(); ++j) {
            if (want[i][j] >= InfiniteCost) {
                EXPECT_EQ(got[i][j], -1.0f) << i << " -> " << j;
            } else {
                // A route with hierarchy levels may be longer than the best.
                EXPECT_GE(got[i][j], want[i][j] * (1 - 1e-5f)) << i << " -> " << j;
            }
        }
}

TEST(RMatrix, ANodeInBothListsHoldsZeroAndBadListsRaise) {
    TOpenGrid g(OneWayGrid(3));
    TRouteCalc calc(g.nw, false);
    std::mt19937 rng(1);
    const TIntegerList NL = LinkedNodes(g, 3, rng);
    TIntegerList NL2;
    NL2.Add(NL[1]);
    const TMatrix M = RMatrix2(calc, NL, NL2);
    EXPECT_EQ(M[1][0], 0);
    TIntegerList bad;
    bad.Add(g.nw.NodeCount() + 1);
    const std::string msg = "Node at index 0 in list, " + std::to_string(g.nw.NodeCount() + 1) +
                            ", must be between 1 and " + std::to_string(g.nw.NodeCount());
    ExpectThrowMessage<EOutOfRange>([&] { RMatrix2(calc, NL, bad); }, msg);
    ExpectThrowMessage<EOutOfRange>([&] { RMatrix(calc, bad, false, false); }, msg);
}

}  // namespace
