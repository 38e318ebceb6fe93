// The calculator's settings: defaults, criterion and slot setters with their
// checks and messages, limits, options that ignore bad values, the matrix
// buffer and the checks every search runs first.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "search/search_test_util.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// A path of three 1 km links along the x axis, metres: (0,0) .. (3000,0).
TTestNetwork Path3(uint16_t attribute = 0) {
    TTestNetwork net;
    net.WriteAttributes = true;
    // Each link starts where the one before it ended, so the ends merge: three links, with ids 1
    // to 3, and four nodes, with ids 1 to 4. The tests below rely on both counts.
    for (int i = 0; i < 3; ++i) net.Links.push_back(Straight(i * 1000.0, 0, (i + 1) * 1000.0, 0, attribute));
    return net;
}

TEST(CalcSettings, NewCalculatorHasTheDefaults) {
    TOpenNetwork on(Path3());
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        EXPECT_EQ(calc.Turnmode(), turn);
        EXPECT_EQ(calc.RouteCriteria(), rcDist);
        EXPECT_FALSE(calc.TurnCosts());
        EXPECT_EQ(calc.Threads(), 1);
        EXPECT_EQ(calc.RelativeSpeed(), 1.0);
        EXPECT_EQ(calc.DecimalsDist(), -1);
        EXPECT_EQ(calc.DecimalsTime(), -1);
        EXPECT_EQ(calc.MIPen(), (TMIPen{1, 2, 0}));
        EXPECT_FALSE(calc.AnyLimit());
        for (int i = 1; i <= 9; ++i) EXPECT_EQ(calc.Limit(i), 0);
        EXPECT_FALSE(calc.SmartInit());
        EXPECT_EQ(calc.SkipLinkList(), nullptr);
    }
}

// Both sides of each check are covered: the setter throws while the set it needs is absent and
// succeeds once the network has created it.
TEST(CalcSettings, CriterionSettersCheckTheirSetsAndChangeNothingOnFailure) {
    TOpenNetwork on(Path3());
    TCalc calc(on.nw, false);
    ExpectThrowMessage<Exception>([&] { calc.SetFastest(false); },
                                  "One or more timeslots points to a non-valid Time-Array");
    ExpectThrowMessage<Exception>([&] { calc.SetCheapest(false); },
                                  "Call SetCostFT and SetCostTF to define Cost-Array");
    // Two setters have thrown by now. The criterion must still be the default, so the checks have
    // to come before anything is stored.
    EXPECT_EQ(calc.RouteCriteria(), rcDist);
    on.nw.CreateArrayTime(1);
    calc.SetFastest(false);
    EXPECT_EQ(calc.RouteCriteria(), rcTime);
    // No SetTime came before, so the slot still points to set 0, the one set that
    // CreateArrayTime(1) made.
    EXPECT_EQ(calc.TimeSingleSlot(), 0);
    on.nw.CreateArrayCost(1);
    calc.SetCheapest(true);  // the network's own turn set 0 serves
    EXPECT_EQ(calc.RouteCriteria(), rcCost);
    EXPECT_TRUE(calc.TurnCosts());
}

TEST(CalcSettings, IndexSettersRefuseSetsTheNetworkDoesNotHave) {
    TOpenNetwork on(Path3());
    // Set indices start at 0: two time sets make 0 and 1 valid and 2 the first bad index, one cost
    // set makes 1 bad. No turn sets are created, which leaves turn set 0 alone.
    on.nw.CreateArrayTime(2);
    on.nw.CreateArrayCost(1);
    TCalc calc(on.nw, true);
    struct {
        std::function<void(int32_t)> set;
        int32_t bad;
        const char* message;
    } cases[] = {
        {[&](int32_t i) { calc.SetTime(i); }, -1, "Index (-1) must be defined in Network object (CreateArrayTime)"},
        {[&](int32_t i) { calc.SetTime(i); }, 2, "Index (2) must be defined in Network object (CreateArrayTime)"},
        {[&](int32_t i) { calc.SetCost(i); }, 1, "Index (1) must be defined in Network object (CreateArrayCost)"},
        {[&](int32_t i) { calc.SetTurn(i); }, 1, "Index (1) must be defined in Network object (CreateArrayTurn)"},
        {[&](int32_t i) { calc.SetTurn(i); }, -5, "Index (-5) must be defined in Network object (CreateArrayTurn)"},
    };
    for (const auto& c : cases) ExpectThrowMessage<EOutOfRange>([&] { c.set(c.bad); }, c.message);
    // The highest valid index, one below the refused 2, is accepted.
    calc.SetTime(1);
    EXPECT_EQ(calc.TimeSingleSlot(), 1);
}

// A slot that was valid when it was set can lose its set later, so the criterion setters have to
// look at the turn slots again and cannot rely on the check in SetTurn.
TEST(CalcSettings, TurnSlotsMustNameExistingSets) {
    TOpenNetwork on(Path3());
    on.nw.CreateArrayTurn(3);
    on.nw.CreateArrayTime(1);
    TCalc calc(on.nw, true);
    // Three turn sets give the indices 0 to 2, so this is accepted now; after the reopening below
    // the slot names a set that is gone.
    calc.SetTurn(2);
    calc.SetShortest(true);
    // Reopened, the network has its one default turn set again.
    on.nw.Open(true, true, false, 0);
    // With a time set in place, the failure of SetFastest(true) below can come from the turn slot
    // alone and not from a missing time set.
    on.nw.CreateArrayTime(1);
    const char* msg = "One or more timeslots has not been defined through SetTurn(Period)";
    ExpectThrowMessage<Exception>([&] { calc.SetShortest(true); }, msg);
    ExpectThrowMessage<Exception>([&] { calc.SetFastest(true); }, msg);
    calc.SetFastest(false);  // without turn costs the turn slots do not matter
    EXPECT_FALSE(calc.TurnCosts());
}

// SetTime after a criterion setter is taken at once: the next search prices
// with the new set, never with the slot of the earlier setter.
TEST(CalcSettings, SetTimeAfterSetFastestTakesEffectAtOnce) {
    TOpenNetwork on(Path3());
    on.nw.CreateArrayTime(2);
    // Three links at 2 each make 6 from end to end with set 0, at 7 each they make 21 with set 1.
    // No mix of the two sets gives either sum.
    for (int32_t k = 1; k <= 3; ++k) {
        on.nw.SetTime_raw(0, k, 2.0f);
        on.nw.SetTime_raw(1, k, 7.0f);
    }
    const int32_t s = on.Node(0, 0), e = on.Node(3000, 0);
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        calc.SetTime(0);
        calc.SetFastest(false);
        calc.IsoCost(s);
        EXPECT_EQ(calc.NodeCost(e), 6.0f);
        // SetFastest is deliberately not called again: the new slot has to reach the search
        // without it.
        calc.SetTime(1);
        calc.IsoCost(s);
        EXPECT_EQ(calc.NodeCost(e), 21.0f);
        // The route is priced separately from the node label, and both must use set 1.
        EXPECT_EQ(calc.RouteTime(calc.RouteFind(e)), 21.0f);
    }
}

TEST(CalcSettings, LimitsAreStoredForIdsOneToNine) {
    TOpenNetwork on(Path3());
    TCalc calc(on.nw, false);
    // The ids just outside 1 to 9 are dropped without an exception and must not switch any limit
    // on.
    calc.SetLimit(10, 5);
    calc.SetLimit(0, 5);
    EXPECT_FALSE(calc.AnyLimit());
    calc.SetLimit(3, 7);
    EXPECT_TRUE(calc.AnyLimit());
    EXPECT_EQ(calc.Limit(3), 7);
    // Zero turns a limit off, and AnyLimit has to follow the present values, not remember that a
    // limit was once set.
    calc.SetLimit(3, 0);
    EXPECT_FALSE(calc.AnyLimit());
}

TEST(CalcSettings, LinkWithinLimitsComparesThresholdsAndBitPatterns) {
    // Limit 1 (threshold) per link: 0, 40, 40; limit 2 (bits): 6, 0, 1.
    TTestNetwork net = Path3();
    net.LimitFiles = 2;
    net.Links[0].Limits = {0, 6};
    net.Links[1].Limits = {40, 0};
    net.Links[2].Limits = {40, 1};
    TOpenNetwork on(net);
    // The last argument picks the comparison: false for a threshold, true for a bit pattern.
    on.nw.OpenLimit(1, 1, false);
    on.nw.OpenLimit(2, 2, true);
    TCalc calc(on.nw, false);
    struct {
        uint8_t limit1, limit2;
        bool link1, link2, link3;
    } cases[] = {
        {0, 0, true, true, true},    // all off
        {41, 0, true, false, false},  // threshold 0 never blocks; 40 < 41 blocks
        {40, 0, true, true, true},    // 40 passes 40
        {0, 2, false, true, true},    // 6 & 2 blocks
        {0, 1, true, true, false},    // 6 & 1 passes; 1 & 1 blocks
    };
    for (const auto& c : cases) {
        // Both limits are set in every case, zeros included, so nothing carries over from the case
        // before.
        calc.SetLimit(1, c.limit1);
        calc.SetLimit(2, c.limit2);
        // The casts make a failure print numbers; a uint8_t would be streamed as a character.
        EXPECT_EQ(calc.LinkWithinLimits(1), c.link1) << int(c.limit1) << "/" << int(c.limit2);
        EXPECT_EQ(calc.LinkWithinLimits(2), c.link2) << int(c.limit1) << "/" << int(c.limit2);
        EXPECT_EQ(calc.LinkWithinLimits(3), c.link3) << int(c.limit1) << "/" << int(c.limit2);
    }
}

TEST(CalcSettings, OutOfRangeOptionValuesAreIgnored) {
    TOpenNetwork on(Path3());
    TCalc calc(on.nw, false);
    calc.SetThreads(8);
    calc.SetThreads(0);
    calc.SetThreads(256);
    EXPECT_EQ(calc.Threads(), 8);
    calc.SetRelativeSpeed(0.5);
    calc.SetRelativeSpeed(1.5);
    calc.SetRelativeSpeed(0.005);
    EXPECT_EQ(calc.RelativeSpeed(), 0.5);
    calc.SetMaxSpeed(80);
    calc.SetMaxSpeed(-1);
    // Every ordered comparison with NaN is false, so a check that only rejects values below 0
    // would let it through.
    calc.SetMaxSpeed(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(calc.MaxSpeed(), 80);
    // Zero is a valid value, unlike -1, and replaces the 80.
    calc.SetMaxSpeed(0);
    EXPECT_EQ(calc.MaxSpeed(), 0);
}

TEST(CalcSettings, SmoothingTakesOnlyValidTriplesOrAllZero) {
    TOpenNetwork on(Path3());
    TCalc calc(on.nw, false);
    struct {
        int32_t p, r, d;
        bool taken;
    } cases[] = {{2, 3, 15, true}, {6, 3, 0, false}, {1, 0, 0, false}, {5, 6, 0, true}, {0, 0, 0, true}};
    for (const auto& c : cases) {
        // Each case starts from the same accepted triple. A refused one must leave all three
        // values at 1, 4, 1, so a partly stored triple shows up as well.
        calc.SetSmoothing(1, 4, 1);
        calc.SetSmoothing(c.p, c.r, c.d);
        EXPECT_EQ(calc.Smoothing_passes(), c.taken ? c.p : 1) << c.p << "," << c.r << "," << c.d;
        EXPECT_EQ(calc.Smoothing_rounded(), c.taken ? c.r : 4);
        EXPECT_EQ(calc.Smoothing_deviation(), c.taken ? c.d : 1);
    }
}

TEST(CalcSettings, MatrixBufferSelectsNodesUpToTheGrownBorder) {
    TOpenNetwork on(Path3());
    TCalc calc(on.nw, false);
    TIntegerList NL;
    NL.Add(on.Node(0, 0));
    // Without a buffer distance there is no selection at all, which is reported as a null result
    // and not as an array with every bit set.
    EXPECT_EQ(calc.MatrixBufferNodes(NL, nullptr), nullptr);
    calc.SetMatrixBuffer(2.0);  // km: the rectangle reaches x = 2000 m exactly
    const auto BA = calc.MatrixBufferNodes(NL, nullptr);
    ASSERT_NE(BA, nullptr);
    // Bits are indexed by node id, and ids start at 1, hence one more bit than there are nodes.
    EXPECT_EQ(BA->Size(), on.nw.NodeCount() + 1);
    EXPECT_TRUE(BA->GetBit(on.Node(0, 0)));
    // The node lies exactly on the border, which counts as inside.
    EXPECT_TRUE(BA->GetBit(on.Node(2000, 0)));
    EXPECT_FALSE(BA->GetBit(on.Node(3000, 0)));
    TIntegerList NL2;
    NL2.Add(on.Node(3000, 0));
    // With the second list the selection also covers x = 3000, so all four nodes are in. The count
    // of 4 also shows that the unused bit 0 stays clear.
    EXPECT_EQ(calc.MatrixBufferNodes(NL, &NL2)->CountTrue(), 4);
}

TEST(CalcSettings, SkipListOfTheWrongSizeIsRefusedAndTheOldOneKept) {
    TOpenNetwork on(Path3());
    TCalc calc(on.nw, false);
    // The list is indexed by link id from 1, so it needs LinkCount() + 1 bits; the bad one is a
    // single bit short.
    TBitArray good(on.nw.LinkCount() + 1), bad(on.nw.LinkCount());
    calc.SetSkipLinkList(&good);
    ExpectThrowMessage<Exception>([&] { calc.SetSkipLinkList(&bad); }, "SkipLinkList has wrong size");
    // The getter hands back the caller's own pointer, so the calculator refers to that array and
    // the caller must keep it alive while it is set.
    EXPECT_EQ(calc.SkipLinkList(), &good);
    calc.SetSkipLinkList(nullptr);
    EXPECT_EQ(calc.SkipLinkList(), nullptr);
}

TEST(CalcSettings, SearchesNeedAnOpenNetworkWithoutLoopLinks) {
    TTestNetwork net = Path3();
    TOpenNetwork on(net);
    TCalc calc(on.nw, false);
    // Closed only after the calculator was built, so the check has to happen on each call and not
    // just in the constructor.
    on.nw.Close();
    ExpectThrowMessage<ENetworkIsClosed>([&] { calc.IsoCost(1); }, "Network is not open");
    ExpectThrowMessage<ENetworkIsClosed>([&] { calc.SetShortest(false); }, "Network is not open");

    // A link that leaves a node and comes back to it.
    net.Links.push_back({{{3000, 0}, {3500, 500}, {3000, 0}}});
    TOpenNetwork loop(net);
    // Neither opening the network nor building the calculator throws on the loop link; the refusal
    // comes with the first search.
    TCalc calc2(loop.nw, true);
    ExpectThrowMessage<Exception>([&] { calc2.IsoCost(1); }, "Loop links are not allowed in the network");
}

TEST(CalcSettings, SearchEntriesCheckNodesAndLists) {
    TOpenNetwork on(Path3());
    TCalc calc(on.nw, false);
    // The four nodes have ids 1 to 4, so 0 and 5 are the nearest bad ids on either side.
    ExpectThrowMessage<EOutOfRange>([&] { calc.IsoCost(0); }, "Node-ID must be >=1: 0");
    ExpectThrowMessage<EOutOfRange>([&] { calc.IsoCost(5); }, "Node-ID must be =<4: 5");
    TIntegerList empty, bad;
    // The valid 2 sits at index 0 and the bad 9 at index 1, which pins the zero-based position
    // given in the message.
    bad.Add(2);
    bad.Add(9);
    ExpectThrowMessage<Exception>([&] { calc.IsoCostList(1, empty); }, "Nodelist is empty");
    ExpectThrowMessage<EOutOfRange>([&] { calc.Nearest(1, bad); },
                                    "Node at index 1 in list, 9, must be between 1 and 4");
}

TEST(CalcSettings, SmartInitNeedsASpatialIndex) {
    TOpenNetwork plain(Path3());
    TCalc calc(plain.nw, false);
    calc.SetSmartInit(true);
    // The request is dropped without an exception, so a caller has to read SmartInit() back to
    // know whether it took effect.
    EXPECT_FALSE(calc.SmartInit());
    // The second argument asks for the spatial index that the plain network above lacks.
    TOpenNetwork indexed(Path3(), true);
    TCalc calc2(indexed.nw, true);
    calc2.SetSmartInit(true);
    EXPECT_TRUE(calc2.SmartInit());
    calc2.SetSmartInit(false);
    EXPECT_FALSE(calc2.SmartInit());
}

}  // namespace
