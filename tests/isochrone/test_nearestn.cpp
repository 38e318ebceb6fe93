// Nearest-N against a brute-force matrix on generated grids with one-way
// links and a lake (tests/support/grid_network.h): for 50 origins and 200
// locations, each origin's records are its column of the matrix measured
// FROM every location TO the origin (the virtual-node reference of
// tests/search/location_test_util.h), sorted, ties to the earlier location.
// Every drawn route is checked link by link, re-summed, and compared with
// the record's values. Node mode, and turn mode with prohibited turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "foundation/tarnex_functions_geometry.h"
#include "isochrone/matrix_test_util.h"
#include "isochrone/tarnex_nearestn.h"
#include "network/tarnex_network.h"
#include "search/location_test_util.h"
#include "search/routecalc_test_util.h"
#include "search/tarnex_routecalc.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// One record "ID_from,ID_to,N,Distance,Time" (positions, no ID lists).
struct TNearestRecord {
    int32_t from = 0, to = 0, rank = 0;
    float dist = 0, time = 0;
};

TNearestRecord ParseRecord(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream ss(text);
    for (std::string s; std::getline(ss, s, ',');)
        v.push_back(s);
    EXPECT_EQ(v.size(), 5u) << text;
    if (v.size() != 5) return {};
    // The texts hold 15 significant digits of the float: parsed back, the
    // same float.
    return {std::stoi(v[0]), std::stoi(v[1]), std::stoi(v[2]), static_cast<float>(std::strtod(v[3].c_str(), nullptr)),
            static_cast<float>(std::strtod(v[4].c_str(), nullptr))};
}

double PolylineKm(const TFloatPointArrayEx& line) {
    double m = 0;
    for (int32_t p = 1; p < line.Count; ++p)
        m += std::hypot(line.Pnt[size_t(p)].x - line.Pnt[size_t(p - 1)].x,
                        line.Pnt[size_t(p)].y - line.Pnt[size_t(p - 1)].y);
    return m / 1000;
}

struct TCase {
    bool time;  // fastest, else shortest
    int32_t N;  // 0: all
    bool turn;  // turn mode with prohibited turns
};

class NearestNReference : public ::testing::TestWithParam<TCase> {};

TEST_P(NearestNReference, RanksAreTheSortedColumnsOfTheBruteForceMatrix) {
    const TCase tc = GetParam();
    TOpenGrid g(OneWayGrid(tc.time ? 17 : 13));
    const TNetwork& nw = g.nw;
    std::mt19937 rng(tc.time ? 23 : 29);
    const TLocationList LL1 = RandomLocations(g, 50, rng);
    TLocationList LL2 = RandomLocations(g, 190, rng);
    // Copies of earlier locations: costs exactly equal to theirs.
    for (int32_t k = 0; k < 10; ++k)
        LL2.Add(LL2[k * 17]);

    // Turn mode: prohibited turns at random nodes (never a U-turn).
    std::set<std::pair<int32_t, int32_t>> prohibited;
    TRefOptions o;
    o.Criterion = tc.time ? rcTime : rcDist;
    if (tc.turn) {
        g.nw.CreateArrayTurn(1);
        auto& tr = *g.nw.FTurnList[0];
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
            const int32_t d = nw.Degree_raw(n);
            for (int32_t a = 1; a <= d; ++a)
                for (int32_t b = 1; b <= d; ++b) {
                    if (a == b || rng() % 6 != 0) continue;
                    const int32_t ka = std::abs(nw.FNodearray[size_t(a)][size_t(n)]);
                    const int32_t kb = std::abs(nw.FNodearray[size_t(b)][size_t(n)]);
                    tr.AddSimple(ka, kb, -1.0f);
                    prohibited.insert({ka, kb});
                }
        }
        o.TurnCosts = true;
        o.TurnSet = 0;
    }
    const auto setUp = [&](TRouteCalc& c) {
        if (tc.turn) c.SetTurn(0);
        tc.time ? c.SetFastest(tc.turn) : c.SetShortest(tc.turn);
    };
    TRouteCalc calc(g.nw, tc.turn);
    setUp(calc);
    // Settings the output must not use (an A* that overestimates, nodes no
    // route may pass); the caller gets them back.
    calc.SetAlpha(3.0f);
    TBitArray skip;
    skip.SetSize(nw.NodeCount() + 1);
    for (int32_t n = 1; n <= nw.NodeCount(); n += 3)
        skip.SetBit(n, true);
    calc.SetSkipNodeList(&skip);

    auto log = std::make_shared<TWriterLog>();
    {
        TMatrixWriterOverride w(RecordingFactory(log, 0, 0));
        NearestNDyn(calc, "x", gfMIF, LL1, LL2, tc.N, nullptr, nullptr, true, true, false, false, true);
    }
    EXPECT_TRUE(log->Closed);
    EXPECT_EQ(calc.Alpha(), 3.0f);
    EXPECT_EQ(calc.SkipNodeList(), &skip);

    // The brute-force matrix: M[i][j] from LL2[j] to LL1[i].
    const auto cost = [&](int32_t k, bool) {
        return tc.time ? g.Grid.Time[static_cast<size_t>(k)] : nw.FLength[static_cast<size_t>(k)];
    };
    std::vector<std::vector<float>> M(size_t(LL1.Count()), std::vector<float>(size_t(LL2.Count())));
    for (int32_t j = 0; j < LL2.Count(); ++j) {
        const TLocationReference ref(nw, tc.turn, o, cost, LL2[j].loc, apIgnore);
        for (int32_t i = 0; i < LL1.Count(); ++i)
            M[size_t(i)][size_t(j)] = ref.Cost(LL1[i].loc, apIgnore);
    }

    // A second calculator, with the output's settings, rebuilds each route.
    TRouteCalc check(g.nw, tc.turn);
    setUp(check);
    size_t r = 0;
    int32_t exactTies = 0;
    for (int32_t i = 0; i < LL1.Count(); ++i) {
        SCOPED_TRACE("origin " + std::to_string(i));
        std::vector<std::pair<float, int32_t>> want;
        for (int32_t j = 0; j < LL2.Count(); ++j)
            if (M[size_t(i)][size_t(j)] < InfiniteCost) want.push_back({M[size_t(i)][size_t(j)], j});
        std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const size_t n = std::min(want.size(), tc.N == 0 ? want.size() : size_t(tc.N));
        for (size_t k = 0; k < n; ++k, ++r) {
            ASSERT_LT(r, log->Records.size());
            const TNearestRecord rec = ParseRecord(log->Records[r]);
            ASSERT_EQ(rec.from, i);
            EXPECT_EQ(rec.rank, int32_t(k) + 1);
            const float c = tc.time ? rec.time : rec.dist;
            EXPECT_TRUE(CostsAgree(c, want[k].first))
                << "rank " << k + 1 << ": " << c << ", reference " << want[k].first;
            EXPECT_TRUE(CostsAgree(M[size_t(i)][size_t(rec.to)], c)) << "location " << rec.to;
            // The reference's order decides unless another cost lies within
            // rounding of this one.
            const auto nearTie = [&](size_t other) {
                return other < want.size() && other != k && CostsAgree(want[other].first, want[k].first);
            };
            if (!nearTie(k - 1) && !nearTie(k + 1)) { EXPECT_EQ(rec.to, want[k].second) << "rank " << k + 1; }
            if (k > 0) {
                const TNearestRecord prev = ParseRecord(log->Records[r - 1]);
                const float pc = tc.time ? prev.time : prev.dist;
                EXPECT_LE(pc, c);
                if (pc == c && LL2[prev.to].loc.link == LL2[rec.to].loc.link &&
                    LL2[prev.to].loc.percent == LL2[rec.to].loc.percent) {
                    ++exactTies;
                    EXPECT_LT(prev.to, rec.to) << "equal costs: the earlier location first";
                }
            }

            // The drawn route: valid link by link, its re-summed cost the
            // record's, its other quantity the record's, its geometry the
            // route's.
            TRoute route;
            const TLocation& from = LL2[rec.to].loc;
            const TLocation& to = LL1[i].loc;
            const float rc = check.RouteDynEx(from, to, route);
            ASSERT_GE(rc, 0);
            if (IsPointRoute(route)) {
                EXPECT_EQ(log->Parts[r], 0);
                continue;
            }
            EXPECT_EQ(CheckLocationRoute(check, route, from, to, c), "");
            // A part of no length at an end on a node makes no turn there.
            const auto endOf = [&](int32_t l) { return l > 0 ? nw.tonode[size_t(l)] : nw.Fromnode[size_t(-l)]; };
            const auto startOf = [&](int32_t l) { return l > 0 ? nw.Fromnode[size_t(l)] : nw.tonode[size_t(-l)]; };
            const int32_t node1 = LocationNode(nw, from, apIgnore), node2 = LocationNode(nw, to, apIgnore);
            for (size_t l = 0; l + 1 < route.links.size(); ++l)
                if (!(l == 0 && node1 != 0 && endOf(route.links[0]) == node1) &&
                    !(l + 2 == route.links.size() && node2 != 0 && startOf(route.links.back()) == node2)) {
                    EXPECT_FALSE(prohibited.count({std::abs(route.links[l]), std::abs(route.links[l + 1])}))
                        << "prohibited turn " << route.links[l] << ", " << route.links[l + 1];
                }
            if (tc.time)
                EXPECT_NEAR(rec.dist, nw.RouteLength(route), 1e-5 * std::max(1.0f, rec.dist));
            else
                EXPECT_NEAR(rec.time, check.RouteTime(route), 1e-5 * std::max(1.0f, rec.time));
            ASSERT_EQ(log->Parts[r], 1);
            ASSERT_EQ(log->Sections[r].size(), 1u);
            const TFloatPointArrayEx drawn = log->Sections[r][0];
            const TFloatPointArrayEx line = nw.GetGISSectionRoute(route);
            ASSERT_EQ(drawn.Count, line.Count);
            for (int32_t p = 0; p < line.Count; ++p) {
                EXPECT_EQ(drawn.Pnt[size_t(p)].x, line.Pnt[size_t(p)].x);
                EXPECT_EQ(drawn.Pnt[size_t(p)].y, line.Pnt[size_t(p)].y);
            }
            EXPECT_NEAR(PolylineKm(drawn), nw.RouteLength(route), 1e-4);
        }
    }
    EXPECT_EQ(r, log->Records.size());
    EXPECT_GT(exactTies, 0);
}

INSTANTIATE_TEST_SUITE_P(Grids, NearestNReference,
                         ::testing::Values(TCase{false, 5, false}, TCase{true, 5, false}, TCase{false, 0, false},
                                           TCase{false, 5, true}, TCase{true, 7, true}),
                         [](const ::testing::TestParamInfo<TCase>& p) {
                             return std::string(p.param.time ? "Fastest" : "Shortest") + "N" +
                                    std::to_string(p.param.N) + (p.param.turn ? "TurnMode" : "");
                         });

}  // namespace
