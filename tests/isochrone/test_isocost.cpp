// Isochrone cost searches from nodes: IsoCostMulti against the multi-source
// reference of tests/support/grid_network.h on generated grids (one-ways,
// lakes, many starts, offsets, limits), thread counts that must not change
// a bit, L1 distances on a plain grid, and the checks and edge cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "isochrone/isochrone_test_util.h"
#include "isochrone/tarnex_isocost.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Order is kept, which matters because the searches report a start by its zero-based position in
// the list and not by its node ID.
TIntegerList ListOf(const std::vector<int32_t>& v) {
    TIntegerList l;
    for (const int32_t x : v) l.Add(x);
    return l;
}

// Every entry bit-equal; at most a few mismatches are printed.
void ExpectSameResult(const TCostArray& cost, const TWordArray& facility, const TMultiSourceResult& ref,
                      const std::string& what) {
    ASSERT_EQ(cost.size(), ref.BestCost.size()) << what;
    ASSERT_EQ(facility.size(), ref.BestFacility.size()) << what;
    // The count goes on past five, because the increment comes before the comparison with 5 in the
    // condition below; only the printing stops, and the final check reports the full number.
    int32_t bad = 0;
    for (size_t n = 0; n < cost.size(); ++n)
        if ((FloatBits(cost[n]) != FloatBits(ref.BestCost[n]) || facility[n] != ref.BestFacility[n]) && ++bad <= 5)
            ADD_FAILURE() << what << ": node " << n << " cost " << cost[n] << " start " << facility[n]
                          << ", reference " << ref.BestCost[n] << " start " << ref.BestFacility[n];
    EXPECT_EQ(bad, 0) << what;
}

struct TMultiCase {
    const char* name;
    uint32_t seed;
    int32_t starts;
    bool offsets;
    float maxcost;  // minutes; 0: no limit
    bool integerLengths;  // many equal sums: ties between starts
};

class IsoCostMultiReference : public ::testing::TestWithParam<TMultiCase> {};

// The reference is worked out once per case. One calculator then runs the same starts with 1, 2
// and 8 threads, so a result that depended on the thread count or on the run before would differ
// from it.
TEST_P(IsoCostMultiReference, BestCostsAndStartsEqualTheReferenceForEveryThreadCount) {
    const TMultiCase& tc = GetParam();
    std::mt19937 rng(tc.seed);
    TGridOptions o;
    o.Rows = o.Cols = 100;  // 10^4 nodes less the lake
    o.OneWayShare = 0.25;
    o.Seed = tc.seed;
    // At 60 km/h a kilometre takes one minute, so path costs are whole minutes and many nodes lie
    // equally far from two starts; the lower position must then win.
    if (tc.integerLengths) {
        o.RowLengthKm = {1, 2, 1, 3};
        o.ColLengthKm = {2, 1};
        o.RowSpeedKmh = o.ColSpeedKmh = {60};
    } else {
        o.RowLengthKm = {0.31, 0.77, 0.5, 1.13};
        o.ColLengthKm = {0.42, 0.9, 0.61};
        o.RowSpeedKmh = {50, 30, 90};
        o.ColSpeedKmh = {40, 70};
        o.StripeWidth = 3;
    }
    // Both bounds are inclusive: 16 rows by 51 columns, 816 nodes, drop out and 9184 stay.
    o.LakeRow0 = 40;
    o.LakeRow1 = 55;
    o.LakeCol0 = 20;
    o.LakeCol1 = 70;
    TOpenGrid g(o);
    const int32_t nodes = g.nw.NodeCount();

    std::vector<int32_t> starts;
    for (int32_t i = 0; i < tc.starts; ++i) starts.push_back(1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nodes)));
    if (tc.starts > 2) starts[2] = starts[0];  // a node listed twice keeps the first position
    std::vector<float> offsets;
    // Offsets run from 0 to 1999 / 97, about 20.6 minutes, which can exceed the limit of a case.
    // The limit applies to the path cost alone, so such a start still counts.
    if (tc.offsets)
        for (int32_t i = 0; i < tc.starts; ++i) offsets.push_back(static_cast<float>(rng() % 2000) / 97.0f);
    const TMultiSourceResult ref = ReferenceMultiSource(g.RefByTime(), starts, offsets, tc.maxcost);

    TCalc calc(g.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    calc.SetMaxCost(tc.maxcost);
    const TIntegerList NL = ListOf(starts);
    for (const int32_t threads : {1, 2, 8}) {
        calc.SetThreads(threads);
        TCostArray cost;
        TWordArray facility;
        IsoCostMulti(calc, NL, offsets, cost, facility);
        ExpectSameResult(cost, facility, ref, std::string(tc.name) + ", threads " + std::to_string(threads));
    }
}

// GoogleTest names may hold only letters, digits and underscores, so the generator uses the index
// (Case0 to Case5) and the readable name goes into the failure messages.
INSTANTIATE_TEST_SUITE_P(
    Grids, IsoCostMultiReference,
    ::testing::Values(TMultiCase{"one start", 1, 1, false, 0, false},
                      TMultiCase{"ten starts, offsets, limit", 2, 10, true, 25, false},
                      TMultiCase{"200 starts, offsets", 3, 200, true, 0, false},
                      TMultiCase{"200 starts, limit", 4, 200, false, 6, false},
                      TMultiCase{"ties: 57 starts, integer lengths", 5, 57, false, 0, true},
                      TMultiCase{"ties with offsets and limit", 6, 150, true, 9, true}),
    [](const ::testing::TestParamInfo<TMultiCase>& i) { return "Case" + std::to_string(i.index); });

TEST(IsoCostMulti, PlainGridGivesL1MinutesToTheNearestStart) {
    TGridOptions o;
    o.Rows = o.Cols = 20;  // 1 km links at 60 km/h: a minute per link
    TOpenGrid g(o);
    TCalc calc(g.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    const std::vector<std::pair<int32_t, int32_t>> at = {{2, 3}, {15, 15}, {9, 0}};
    TIntegerList NL;
    for (const auto& [r, c] : at) NL.Add(g.Grid.NodeAt(r, c));
    TCostArray cost;
    TWordArray facility;
    IsoCostMulti(calc, NL, {}, cost, facility);
    for (int32_t r = 0; r < 20; ++r)
        for (int32_t c = 0; c < 20; ++c) {
            int32_t best = 1 << 30;
            uint16_t first = 65535;
            for (size_t i = 0; i < at.size(); ++i) {
                const int32_t d = std::abs(r - at[i].first) + std::abs(c - at[i].second);
                // The strict comparison leaves a tie with the lower position: node (5, 1) is 3 + 2
                // = 5 from start 0 and 4 + 1 = 5 from start 2, so start 0 is expected.
                if (d < best) {
                    best = d;
                    first = static_cast<uint16_t>(i);
                }
            }
            const size_t n = static_cast<size_t>(g.Grid.NodeAt(r, c));
            EXPECT_EQ(cost[n], static_cast<float>(best)) << r << "," << c;
            EXPECT_EQ(facility[n], first) << r << "," << c;
        }
    // Entry 0 belongs to no node, as IDs begin at 1. It holds 0 in both arrays, not the
    // InfiniteCost and 65535 of an unreached node.
    EXPECT_EQ(cost[0], 0);
    EXPECT_EQ(facility[0], 0);
}

// One path of five nodes, N(0) to N(4), joined by four links of cost 1, so the cost from N(a) to
// N(b) is |a - b|.
class IsoCostMultiSmall : public ::testing::Test {
protected:
    // A 1 x 4 path of 1 km links (distance criterion) and, apart, a 1 x 2 path.
    IsoCostMultiSmall() : g(Options()) {}
    static TGridOptions Options() {
        TGridOptions o;
        o.Rows = 2;
        o.Cols = 5;
        o.LakeRow0 = o.LakeRow1 = 1;
        o.LakeCol0 = 0;
        o.LakeCol1 = 4;  // the whole second row: one path of 5 nodes
        return o;
    }
    int32_t N(int32_t c) const { return g.Grid.NodeAt(0, c); }
    TOpenGrid g;
};

TEST_F(IsoCostMultiSmall, LimitOffsetsAndUnreachedNodes) {
    TCalc calc(g.nw, false);
    calc.SetMaxCost(2);
    TCostArray cost;
    TWordArray facility;
    IsoCostMulti(calc, ListOf({N(0)}), {0.5f}, cost, facility);
    ASSERT_EQ(cost.size(), 6u);
    // Exactly at the limit is reached; the offset may carry a cost past it.
    EXPECT_EQ(cost[static_cast<size_t>(N(2))], 2.5f);
    EXPECT_EQ(facility[static_cast<size_t>(N(2))], 0);
    EXPECT_EQ(cost[static_cast<size_t>(N(3))], InfiniteCost);
    EXPECT_EQ(facility[static_cast<size_t>(N(3))], 65535);
    EXPECT_EQ(cost[0], 0);
    EXPECT_EQ(facility[0], 0);

    // Ties go to the lower position, also when the later start is merged first.
    calc.SetMaxCost(0);
    // N(2) is 2 from both ends and goes to position 0, which is N(4); N(1) is 3 from N(4) but 1
    // from N(0), so position 1 takes it.
    IsoCostMulti(calc, ListOf({N(4), N(0)}), {}, cost, facility);
    EXPECT_EQ(cost[static_cast<size_t>(N(2))], 2);
    EXPECT_EQ(facility[static_cast<size_t>(N(2))], 0);
    EXPECT_EQ(facility[static_cast<size_t>(N(1))], 1);
    // The same node twice: the first position keeps it.
    IsoCostMulti(calc, ListOf({N(3), N(3)}), {}, cost, facility);
    EXPECT_EQ(facility[static_cast<size_t>(N(3))], 0);
    EXPECT_EQ(facility[static_cast<size_t>(N(0))], 0);
}

// Positions are stored in 16 bits and 65535 marks an unreached node, so 65535 starts use positions
// 0 to 65534 and one more would collide with the mark.
TEST_F(IsoCostMultiSmall, SixtyFiveThousandFiveHundredThirtyFiveStartsRunOneMoreFails) {
    TCalc calc(g.nw, false);
    calc.SetMaxCost(1);
    TIntegerList NL;
    for (int32_t i = 0; i < 65535; ++i) NL.Add(N(i % 5));
    TCostArray cost;
    TWordArray facility;
    IsoCostMulti(calc, NL, {}, cost, facility);
    // Each of the five nodes is listed 13107 times. N(4) first comes at i = 4, and its repeats at
    // 9, 14 and so on must not replace that.
    EXPECT_EQ(facility[static_cast<size_t>(N(4))], 4);
    NL.Add(N(0));
    ExpectThrowMessage<Exception>([&] { IsoCostMulti(calc, NL, {}, cost, facility); },
                                  "No more than 65535 elements are allowed");
    // The call before filled both arrays, so finding them empty shows that a refused call clears
    // its output.
    EXPECT_TRUE(cost.empty());
    EXPECT_TRUE(facility.empty());
}

TEST_F(IsoCostMultiSmall, BadInputIsRefusedBeforeAnySearch) {
    TCalc calc(g.nw, false);
    TCostArray cost{1, 2};
    TWordArray facility{1, 2};
    // nl and off are captured by value because they are parameters of run and end when it returns;
    // calc and the two arrays outlive the call.
    const auto run = [&](std::vector<int32_t> nl, TCostArray off) {
        return [&calc, &cost, &facility, nl, off] { IsoCostMulti(calc, ListOf(nl), off, cost, facility); };
    };
    ExpectThrowMessage<Exception>(run({}, {}), "Nodelist is empty");
    EXPECT_TRUE(cost.empty() && facility.empty());
    ExpectThrowMessage<EOutOfRange>(run({1, 6}, {}), "Node at index 1 in list, 6, must be between 1 and 5");
    // An empty offset list is accepted and means no offsets, but a list that is given must match
    // the starts in length; here it is one against two.
    ExpectThrowMessage<Exception>(run({1, 2}, {0}), "NL and Offset need to have same amount of elements");
    ExpectThrowMessage<EOutOfRange>(run({1, 2}, {0, -1}), "Offset values need to >= 0");
    // Comparisons with NaN are false, so a check written as offset < 0 would let it through.
    ExpectThrowMessage<EOutOfRange>(run({1}, {std::nanf("")}), "Offset values need to >= 0");
    g.nw.Close();
    ExpectThrowMessage<ENetworkIsClosed>(run({1}, {}), "Network is not open");
}

// The results are positions in NL, nearest first: from N(0) the entries cost 4, 1, 3 and 0, which
// gives 3, 1 for N = 2 and 3, 1, 2, 0 for N = 4.
TEST_F(IsoCostMultiSmall, ListNGivesTheNearestListedNodes) {
    TCalc calc(g.nw, false);
    const TIntegerList NL = ListOf({N(4), N(1), N(3), N(0)});
    TIntegerList IL;
    IsoCostListN(calc, N(0), NL, IL, 2);
    EXPECT_EQ(std::vector<int32_t>(IL.begin(), IL.end()), (std::vector<int32_t>{3, 1}));
    IsoCostListN(calc, N(0), NL, IL, 4);  // N equal to the count is accepted
    EXPECT_EQ(std::vector<int32_t>(IL.begin(), IL.end()), (std::vector<int32_t>{3, 1, 2, 0}));
    // Fewer than N within MaxCost: only those.
    calc.SetMaxCost(1.5f);
    // Only the costs 0 and 1 lie within 1.5, so two positions come back, and IL keeps nothing of
    // the four from the call before.
    IsoCostListN(calc, N(0), NL, IL, 4);
    EXPECT_EQ(std::vector<int32_t>(IL.begin(), IL.end()), (std::vector<int32_t>{3, 1}));
    for (const int32_t bad : {0, -1, 5})
        ExpectThrowMessage<EOutOfRange>([&] { IsoCostListN(calc, N(0), NL, IL, bad); },
                                        "N (" + std::to_string(bad) + ") should be between 1 and 4");
    ExpectThrowMessage<EOutOfRange>([&] { IsoCostListN(calc, 9, NL, IL, 1); }, "Node-ID must be =<5: 9");
}

}  // namespace
