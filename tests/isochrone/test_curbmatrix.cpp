// Curb matrices against the brute force of curbmatrix_test_util.h on
// generated networks (one-way links, U-turn flags, prohibited turns, several
// locations on one link), the one-search form on 1, 2 and 8 threads and the
// one-route-per-entry form; a hand-made square whose four matrices are
// worked out by hand; node mode, MaxCost, one location, the extra row and
// column, and the list checks.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "isochrone/curbmatrix_test_util.h"
#include "isochrone/tarnex_curbmatrix.h"
#include "search/tarnex_routecalc.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

struct TCurbCase {
    const char* name;
    bool uturns;
    bool ignoreOneway;
    bool turns;    // prohibited turns (and turn costs) of set 0
    bool fastest;  // time set 0 instead of distance
};

void PrintTo(const TCurbCase& c, std::ostream* os) { *os << c.name; }

class CurbMatrixReference : public ::testing::TestWithParam<TCurbCase> {};

TEST_P(CurbMatrixReference, BothFormsEqualTheBruteForceOnOneTwoAndEightThreads) {
    const TCurbCase& tc = GetParam();
    TOpenNetwork on(CurbNetwork(5));
    TNetwork& nw = on.nw;
    AddRandomTurns(nw, 1, 9);
    // Time set 0: each link at its own speed, 20 to 80 km/h.
    std::mt19937 rng(21);
    nw.CreateArrayTime(1);
    for (int32_t k = 1; k <= nw.LinkCount(); ++k)
        nw.SetTime_raw(0, k, nw.FLength[static_cast<size_t>(k)] / static_cast<float>(20 + rng() % 61) * 60.0f);

    TRouteCalc calc(nw, true);
    calc.SetTurn(0);
    if (tc.fastest)
        calc.SetFastest(tc.turns);
    else
        calc.SetShortest(tc.turns);
    calc.SetUTurnAllowed(tc.uturns);
    calc.SetIgnoreOneway(tc.ignoreOneway);
    TRefOptions o;
    o.UTurnAllowed = tc.uturns;
    o.IgnoreOneway = tc.ignoreOneway;
    o.TurnCosts = tc.turns;
    o.Criterion = tc.fastest ? rcTime : rcDist;
    const auto cost = [&](int32_t k, bool) {
        return tc.fastest ? nw.FTime[0][static_cast<size_t>(k)] : nw.FLength[static_cast<size_t>(k)];
    };

    const TLocationList LL = CurbLocations(nw, 20, rng);
    const TCurbMatrix want = ReferenceCurbMatrix(nw, true, o, cost, LL);
    const auto [reached, unreached] = CountReached(want);
    EXPECT_GT(reached, 4 * 20 * 19 / 2);
    if (!tc.ignoreOneway) {
        EXPECT_GT(unreached, 0);
    }
    // The approach sides matter: the four costs of a pair are not all one.
    int32_t sided = 0;
    for (size_t i = 0; i < 20; ++i)
        for (size_t j = 0; j < 20; ++j)
            sided += !(want[0][i][j] == want[1][i][j] && want[1][i][j] == want[2][i][j] && want[2][i][j] == want[3][i][j]);
    EXPECT_GT(sided, 20);

    SCOPED_TRACE("route form");
    ExpectCurbEqual(want, MatrixDynCurbRoute(calc, LL, false), false);
    TCurbMatrix oneThread;
    for (const int32_t threads : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        calc.SetThreads(threads);
        const TCurbMatrix got = MatrixDynCurbIsochrone(calc, LL, false);
        ExpectCurbEqual(want, got, false);
        if (threads == 1)
            oneThread = got;
        else
            ExpectCurbEqual(oneThread, got, true);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, CurbMatrixReference,
                         ::testing::Values(TCurbCase{"plain", false, false, false, false},
                                           TCurbCase{"uturns", true, false, false, false},
                                           TCurbCase{"turns", false, false, true, false},
                                           TCurbCase{"turns_uturns", true, false, true, false},
                                           TCurbCase{"ignore_oneway_turns", false, true, true, false},
                                           TCurbCase{"fastest_turns_uturns", true, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A square of four two-way 1 km links, A(0,0) B(1000,0) C(1000,1000)
// D(0,1000), link 1 from A to B; locations at 0.25 and 0.75 of link 1.
// Without U-turns a traveller on the square can only go on round it.
class CurbSquare : public ::testing::Test {
protected:
    CurbSquare()
        : on_(Drawn({Line({{0, 0}, {1000, 0}}, 1), Line({{1000, 0}, {1000, 1000}}, 1),
                     Line({{1000, 1000}, {0, 1000}}, 1), Line({{0, 1000}, {0, 0}}, 1)})) {
        LL.Add2(1, 0.25);
        LL.Add2(1, 0.75);
    }
    static TTestLink Line(std::vector<TFloatPoint> shape, float km) {
        TTestLink l;
        l.Shape = std::move(shape);
        l.Length = km;
        return l;
    }
    TOpenNetwork on_;
    TLocationList LL;
};

// Entry [0][1] and [1][0] of each matrix, in matrix order.
std::vector<float> Pairs(const TCurbMatrix& M) {
    std::vector<float> r;
    for (const TMatrix& m : M) {
        EXPECT_EQ(m[0][0], 0);
        EXPECT_EQ(m[1][1], 0);
        r.push_back(m[0][1]);
        r.push_back(m[1][0]);
    }
    return r;
}

TEST_F(CurbSquare, TwoLocationsOnOneLinkDifferBySide) {
    ASSERT_EQ(on_.nw.Fromnode[1], on_.Node(0, 0));
    const float X = InfiniteCost;
    struct TRow {
        bool uturns;
        std::vector<float> want;  // F->F, F->R, R->F, R->R; each [0][1], [1][0]
    };
    // Without U-turns: forward to forward is the direct 0.5 one way and the
    // round trip 0.25 + 3 + 0.25 the other; a change of side is impossible.
    // With U-turns at B or A: 0.75 + 0.25 for a change of side, and
    // 0.25 + 1 + 0.25 (two turns) beats the round trip.
    const TRow rows[] = {{false, {0.5f, 3.5f, X, X, X, X, 3.5f, 0.5f}},
                         {true, {0.5f, 1.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.5f, 0.5f}}};
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.uturns ? "U-turns" : "no U-turns");
        TRouteCalc calc(on_.nw, true);
        calc.SetUTurnAllowed(r.uturns);
        EXPECT_EQ(Pairs(MatrixDynCurbRoute(calc, LL, false)), r.want);
        for (const int32_t threads : {1, 2}) {
            calc.SetThreads(threads);
            EXPECT_EQ(Pairs(MatrixDynCurbIsochrone(calc, LL, false)), r.want);
        }
    }
}

TEST_F(CurbSquare, NodeModeRefusesTheSearchFormAndRoutesEveryEntry) {
    TRouteCalc calc(on_.nw, false);
    for (const int32_t threads : {1, 4}) {
        calc.SetThreads(threads);
        ExpectThrowMessage<Exception>([&] { MatrixDynCurbIsochrone(calc, LL, false); }, "Only possible in turnmode");
    }
    // Node mode knows no U-turn rule: a change of side turns back at B or A.
    const std::vector<float> want{0.5f, 1.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.5f, 0.5f};
    EXPECT_EQ(Pairs(MatrixDynCurbRoute(calc, LL, false)), want);
}

TEST(CurbMatrix, NodeModeRouteFormEqualsTheBruteForce) {
    TOpenNetwork on(CurbNetwork(8));
    TNetwork& nw = on.nw;
    TRouteCalc calc(nw, false);
    std::mt19937 rng(4);
    const TLocationList LL = CurbLocations(nw, 16, rng);
    const auto cost = [&](int32_t k, bool) { return nw.FLength[static_cast<size_t>(k)]; };
    const TCurbMatrix want = ReferenceCurbMatrix(nw, false, TRefOptions{}, cost, LL);
    EXPECT_GT(CountReached(want).second, 0);
    ExpectCurbEqual(want, MatrixDynCurbRoute(calc, LL, false), false);
    ExpectThrowMessage<Exception>([&] { MatrixDynCurbIsochrone(calc, LL, false); }, "Only possible in turnmode");
}

TEST(CurbMatrix, MaxCostDoesNotBoundTheSearches) {
    TOpenNetwork on(CurbNetwork(5));
    TRouteCalc calc(on.nw, true);
    calc.SetUTurnAllowed(true);
    std::mt19937 rng(2);
    const TLocationList LL = CurbLocations(on.nw, 14, rng);
    const TCurbMatrix unbounded = MatrixDynCurbIsochrone(calc, LL, false);
    // Most pairs lie beyond a cost of 0.3 km.
    int32_t beyond = 0;
    for (const TMatrix& m : unbounded)
        for (const TCostArray& row : m)
            for (const float c : row) beyond += c > 0.3f && c < InfiniteCost;
    ASSERT_GT(beyond, 4 * 14 * 13 / 2);
    calc.SetMaxCost(0.3f);
    for (const int32_t threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        calc.SetThreads(threads);
        ExpectCurbEqual(unbounded, MatrixDynCurbIsochrone(calc, LL, false), true);
        EXPECT_EQ(calc.MaxCost(), 0.3f);
    }
}

TEST(CurbMatrix, ACancelRequestDoesNotStopTheRun) {
    TOpenNetwork on(CurbNetwork(5));
    std::mt19937 rng(3);
    const TLocationList LL = CurbLocations(on.nw, 12, rng);
    TRouteCalc calc(on.nw, true);
    const TCurbMatrix isochrone = MatrixDynCurbIsochrone(calc, LL, false);
    const TCurbMatrix route = MatrixDynCurbRoute(calc, LL, false);
    int32_t calls = 0;
    calc.SetOnProgress([&](void*, int32_t, bool& cancel) {
        ++calls;
        cancel = true;
    });
    ExpectCurbEqual(isochrone, MatrixDynCurbIsochrone(calc, LL, false), true);
    ExpectCurbEqual(route, MatrixDynCurbRoute(calc, LL, false), true);
    EXPECT_GT(calls, 2);
    EXPECT_FALSE(calc.Cancelled());
    // The caller's handler is back.
    const int32_t before = calls;
    calc.ProgressExecuteZero();
    EXPECT_EQ(calls, before + 1);
}

TEST(CurbMatrix, OneLocationAndTheExtraRowAndColumnStayZero) {
    TOpenNetwork on(CurbNetwork(5));
    TNetwork& nw = on.nw;
    std::mt19937 rng(6);
    const TLocationList LL = CurbLocations(nw, 9, rng);
    TLocationList one;
    one.Add1(LL[0].loc);
    for (const bool turn : {false, true})
        for (const int32_t threads : {1, 3}) {
            SCOPED_TRACE(std::string(turn ? "turn" : "node") + " mode, " + std::to_string(threads) + " threads");
            TRouteCalc calc(nw, turn);
            calc.SetThreads(threads);
            const auto forms = turn ? std::vector<TCurbMatrix (*)(TRouteCalc&, const TLocationList&, bool)>{
                                          MatrixDynCurbRoute, MatrixDynCurbIsochrone}
                                    : std::vector<TCurbMatrix (*)(TRouteCalc&, const TLocationList&, bool)>{
                                          MatrixDynCurbRoute};
            for (const auto form : forms) {
                EXPECT_EQ(form(calc, one, false), TCurbMatrix(4, TMatrix(1, TCostArray(1, 0.0f))));
                EXPECT_EQ(form(calc, one, true), TCurbMatrix(4, TMatrix(2, TCostArray(2, 0.0f))));
                const TCurbMatrix plain = form(calc, LL, false), extra = form(calc, LL, true);
                ASSERT_EQ(extra.size(), 4u);
                for (size_t m = 0; m < 4; ++m) {
                    ASSERT_EQ(extra[m].size(), 10u);
                    for (size_t i = 0; i < 10; ++i) {
                        ASSERT_EQ(extra[m][i].size(), 10u);
                        EXPECT_EQ(extra[m][i][9], 0);
                        EXPECT_EQ(extra[m][9][i], 0);
                        if (i < 9) {
                            EXPECT_EQ(TCostArray(extra[m][i].begin(), extra[m][i].end() - 1), plain[m][i]);
                        }
                    }
                }
            }
        }
}

TEST(CurbMatrix, BadListsRaiseTheNetworksMessages) {
    TOpenNetwork on(CurbNetwork(5));
    TNetwork& nw = on.nw;
    const int32_t n = nw.LinkCount();
    struct TBad {
        TLocationList LL;
        std::string message;
    };
    std::vector<TBad> bad(3);
    bad[0].message = "Locationlist is empty";
    bad[1].LL.Add2(1, 0.5);
    bad[1].LL.Add2(n + 1, 0.5);
    bad[1].message = "Location (link) at index 1 in list, " + std::to_string(n + 1) + ", must be between 1 and " +
                     std::to_string(n);
    bad[2].LL.Add2(1, 1.5);
    bad[2].message = "Location (percentage) at index 0 in list, 1.50, must be between 0 and 1";
    for (const TBad& b : bad)
        for (const int32_t threads : {1, 2}) {
            SCOPED_TRACE(b.message);
            TRouteCalc calc(nw, true);
            calc.SetThreads(threads);
            ExpectThrowMessage<Exception>([&] { MatrixDynCurbIsochrone(calc, b.LL, false); }, b.message);
            ExpectThrowMessage<Exception>([&] { MatrixDynCurbRoute(calc, b.LL, false); }, b.message);
        }
    // A row outside the list or a result of another size.
    TLocationList LL;
    LL.Add2(1, 0.5);
    LL.Add2(2, 0.5);
    TRouteCalc calc(nw, true);
    TCurbMatrix M(4, TMatrix(2, TCostArray(2, 0.0f)));
    ExpectThrowMessage<EOutOfRange>([&] { CurbIsochroneRow(M, LL, 4, calc); }, "Item must be 0 to 3 (is 4)");
    ExpectThrowMessage<EOutOfRange>([&] { CurbIsochroneRow(M, LL, -1, calc); }, "Item must be 0 to 3 (is -1)");
    M[3][1].pop_back();
    ExpectThrowMessage<Exception>([&] { CurbIsochroneRow(M, LL, 0, calc); }, "Curb matrix does not fit the location list");
    // The turn-mode check comes first.
    TRouteCalc node(nw, false);
    ExpectThrowMessage<Exception>([&] { MatrixDynCurbIsochrone(node, bad[0].LL, false); }, "Only possible in turnmode");
}

}  // namespace
