// The route calculator's settings and the cases the routes must get right:
// same node, skip nodes, cul-de-sacs, hierarchy levels, turn costs of the
// last link; between locations: the same-link cases, approach sides and
// one-way codes, limits, skipped end nodes, duplicate partner links, a turn-
// mode route that crosses its own start link, a node-mode start whose first
// end leads nowhere. Networks are drawn in metres with Straight (one link per
// line, numbered in drawing order).
#include <gtest/gtest.h>

#include "search/routecalc_test_util.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

constexpr uint16_t FT = 512, TF = 1024, Closed = 1536;

// Times may differ by direction: from-to travel uses one time set, to-from
// another.
class TDirCalc : public TRouteCalc {
public:
    using TRouteCalc::TRouteCalc;
    void SetTimeDirections(int32_t ft, int32_t tf) {
        FTimeFT.fill(ft);
        FTimeTF.fill(tf);
        CheckSlots();
        SetFastest(false);
    }
};

TTestNetwork Net(std::vector<TTestLink> links) { return Drawn(std::move(links)); }

// A square A(0,0) B(1000,0) C(1000,1000) D(0,1000) with a tail from C to
// E(2000,1000) and F(3000,1000): links 1 AB, 2 BC, 3 CD, 4 DA, 5 CE, 6 EF.
TTestNetwork SquareWithTail() {
    return Net({Straight(0, 0, 1000, 0), Straight(1000, 0, 1000, 1000), Straight(1000, 1000, 0, 1000),
                Straight(0, 1000, 0, 0), Straight(1000, 1000, 2000, 1000), Straight(2000, 1000, 3000, 1000)});
}

TEST(RouteCalcSettings, NewCalculatorHasTheDefaults) {
    TOpenNetwork on(SquareWithTail());
    for (const bool turn : {false, true}) {
        TRouteCalc calc(on.nw, turn);
        EXPECT_EQ(calc.Alpha(), 1.0f);
        EXPECT_TRUE(calc.DuplicateLinks());
        EXPECT_FALSE(calc.Hierarchy());
        EXPECT_EQ(calc.RoutePairsGroupSize(), 0);
        EXPECT_FALSE(calc.SkipCulDeSacOptimization());
        EXPECT_EQ(calc.SkipNodeList(), nullptr);
        for (int32_t level = 2; level <= 5; ++level) EXPECT_EQ(calc.HierarchyLevelLimit(level), InfiniteCost);
    }
}

TEST(RouteCalcSettings, HierarchyLevelsAreTakenOnlyInFallingOrderAboveZero) {
    TOpenNetwork on(SquareWithTail());
    TRouteCalc calc(on.nw, false);
    struct {
        double h[4];
        bool taken;
    } cases[] = {{{4, 4, 4, 4}, true},   {{10, 5, 2, 0}, false}, {{2, 5, 10, 20}, false},
                 {{10, 5, 2, -1}, false}, {{9, 6, 3, 1}, true},   {{NAN, 5, 2, 1}, false}};
    double expected[4] = {InfiniteCost, InfiniteCost, InfiniteCost, InfiniteCost};
    for (const auto& c : cases) {
        calc.SetHierarchyLevel(c.h[0], c.h[1], c.h[2], c.h[3]);
        if (c.taken) std::copy(c.h, c.h + 4, expected);
        for (int32_t level = 2; level <= 5; ++level)
            EXPECT_EQ(calc.HierarchyLevelLimit(level), expected[level - 2]) << c.h[0] << " " << c.h[3];
    }
}

TEST(RouteCalcSettings, SkipNodeListIsCheckedAndKeptOnFailure) {
    TOpenNetwork on(SquareWithTail());
    TRouteCalc calc(on.nw, false);
    TBitArray good(int64_t(on.nw.NodeCount()) + 1), bad(int64_t(on.nw.NodeCount()));
    calc.SetSkipNodeList(&good);
    ExpectThrowMessage<Exception>([&] { calc.SetSkipNodeList(&bad); }, "SkipNodeList has wrong size");
    EXPECT_EQ(calc.SkipNodeList(), &good);
    calc.SetSkipNodeList(nullptr);
    EXPECT_EQ(calc.SkipNodeList(), nullptr);
    calc.SetSkipNodeList(&good);
    on.nw.Close();
    ExpectThrowMessage<ENetworkIsClosed>([&] { calc.SetSkipNodeList(nullptr); }, "Network is not open");
    EXPECT_EQ(calc.SkipNodeList(), &good);
}

TEST(RouteCalcSettings, AlphaWeighsTheNetworksFactor) {
    TOpenNetwork on(SquareWithTail());
    TRouteCalc calc(on.nw, false);
    const int32_t A = on.Node(0, 0), F = on.Node(3000, 1000);
    EXPECT_FLOAT_EQ(calc.Route(A, F), 4.0f);
    EXPECT_FLOAT_EQ(calc.CurrentAlpha(), on.nw.LengthAlpha());
    calc.SetAlpha(0);
    EXPECT_FLOAT_EQ(calc.Route(A, F), 4.0f);
    EXPECT_EQ(calc.CurrentAlpha(), 0);
}

TEST(RouteCalcSettings, ChecksRaiseBeforeAnything) {
    TOpenNetwork on(SquareWithTail());
    TRouteCalc calc(on.nw, false);
    ExpectThrowMessage<EOutOfRange>([&] { calc.Route(0, 1); }, "Node-ID must be >=1: 0");
    ExpectThrowMessage<EOutOfRange>([&] { calc.Route(1, 7); }, "Node-ID must be =<6: 7");
    ExpectThrowMessage<Exception>([&] { calc.RouteDyn({1, 1.5}, {2, 0}); }, "Percentage must be 0<=percent<=1: 1.50");
    EXPECT_EQ(MessageOf([&] { calc.RouteDyn({1, 0}, {9, 0}); }), MessageOf([&] { on.nw.CheckLocation({9, 0}); }));
    on.nw.Close();
    ExpectThrowMessage<ENetworkIsClosed>([&] { calc.Route(1, 2); }, "Network is not open");
}

// ---- between nodes -------------------------------------------------------------------

TEST(RouteNodes, SameAndSkippedNodes) {
    TOpenNetwork on(SquareWithTail());
    for (const bool turn : {false, true}) {
        TRouteCalc calc(on.nw, turn);
        const int32_t A = on.Node(0, 0), C = on.Node(1000, 1000), F = on.Node(3000, 1000);
        EXPECT_EQ(calc.Route(A, A), 0);
        TBitArray skip(int64_t(on.nw.NodeCount()) + 1);
        skip.SetBit2(A, true);
        calc.SetSkipNodeList(&skip);
        EXPECT_EQ(calc.Route(A, A), -1);
        EXPECT_EQ(calc.Route(A, F), -1);
        EXPECT_EQ(calc.Route(F, A), -1);
        // C is the cut node between the square and the tail: it is reached,
        // never passed.
        skip.SetAllFalse();
        skip.SetBit2(C, true);
        EXPECT_EQ(calc.Route(A, F), -1) << turn;
        EXPECT_FLOAT_EQ(calc.NodeCost(C), 2.0f) << turn;
        calc.SetSkipNodeList(nullptr);
        EXPECT_FLOAT_EQ(calc.Route(A, F), 4.0f) << turn;
        const TRoute r = calc.BuildRoute(F);
        EXPECT_EQ(CheckNodeRoute(calc, r, A, F, 4.0f), "") << turn;
        EXPECT_EQ(r.links.size(), 4u);
    }
}

// A cul-de-sac tail hangs at B; routes between square nodes never look
// into it, a route into it goes through it.
TEST(RouteNodes, CulDeSacsAreEnteredOnlyWhenAnEndLiesInOne) {
    TTestNetwork net = SquareWithTail();
    net.Links.push_back(Straight(1000, 0, 1000, -1000));   // 7: B - G
    net.Links.push_back(Straight(1000, -1000, 1000, -2000));  // 8: G - H
    TOpenNetwork on(net);
    for (const bool turn : {false, true}) {
        TRouteCalc calc(on.nw, turn);
        const int32_t A = on.Node(0, 0), C = on.Node(1000, 1000), G = on.Node(1000, -1000), H = on.Node(1000, -2000);
        ASSERT_TRUE(on.nw.CulDeSac(7) && on.nw.CulDeSac(8));
        EXPECT_FLOAT_EQ(calc.Route(A, C), 2.0f);
        if (!turn) {
            EXPECT_EQ(calc.NodeCost(G), InfiniteCost) << "the search entered the cul-de-sac";
        }
        EXPECT_FLOAT_EQ(calc.Route(A, H), 3.0f);
        EXPECT_FLOAT_EQ(calc.Route(H, C), 3.0f);  // out of the cul-de-sac, then not back in
        EXPECT_FLOAT_EQ(calc.Route(H, G), 1.0f);
    }
}

// Links carry hierarchy values (attribute bits 5-7). From A the road first
// uses a link of value 1, then only a link of value 3 leads on: far from the
// target that is refused, so Route fails although a route exists.
TEST(RouteNodes, HierarchyLevelsCanCutARouteOff) {
    const auto h = [](uint16_t v) { return static_cast<uint16_t>(v << 5); };
    TOpenNetwork on(Net({Straight(0, 0, 1000, 0, h(1)), Straight(1000, 0, 2000, 0, h(3)),
                         Straight(2000, 0, 30000, 0, h(1))}));
    const int32_t A = on.Node(0, 0), Z = on.Node(30000, 0);
    for (const bool turn : {false, true}) {
        TRouteCalc calc(on.nw, turn);
        calc.SetHierarchy(true);
        EXPECT_FLOAT_EQ(calc.Route(A, Z), 30.0f) << "levels never set: every link passes";
        calc.SetHierarchyLevel(5, 4, 3, 2);
        EXPECT_EQ(calc.Route(A, Z), -1) << turn;
        calc.SetHierarchyLevel(40, 4, 3, 2);  // within 40 km links up to 2 pass
        EXPECT_EQ(calc.Route(A, Z), -1) << turn;
        calc.SetHierarchyLevel(40, 35, 3, 2);  // within 35 km links up to 3
        EXPECT_FLOAT_EQ(calc.Route(A, Z), 30.0f) << turn;
        calc.SetHierarchy(false);
        calc.SetHierarchyLevel(5, 4, 3, 2);
        EXPECT_FLOAT_EQ(calc.Route(A, Z), 30.0f) << turn;
    }
}

TEST(RouteNodes, TurnModeCostHoldsTheLastLinkAndItsTurn) {
    TOpenNetwork on(SquareWithTail());
    on.nw.CreateArrayTurn(1);
    on.nw.FTurnList[0]->AddSimple(5, 6, 0.25f);
    on.nw.CreateArrayCost(1);
    for (int32_t k = 1; k <= 6; ++k) on.nw.SetCost_raw(0, k, float(k));
    TRouteCalc calc(on.nw, true);
    calc.SetCheapest(true);
    // A-B-C-E-F costs 1 + 2 + 5 + 6 and the turn 5 -> 6; A-D-C: 4 + 3.
    EXPECT_FLOAT_EQ(calc.Route(on.Node(0, 0), on.Node(3000, 1000)), 1 + 2 + 5 + 6 + 0.25f);
}

// ---- between locations: the same link ---------------------------------------------------

TEST(RouteLocations, SameTwoWayLinkDirectRunWinsUnlessGoingRoundIsCheaper) {
    TOpenNetwork on(SquareWithTail());
    on.nw.CreateArrayTime(2);
    for (int32_t k = 1; k <= 6; ++k) {
        on.nw.SetTime_raw(0, k, k == 1 ? 100 : 1);  // from-to
        on.nw.SetTime_raw(1, k, 1);                 // to-from
    }
    for (const bool turn : {false, true}) {
        TDirCalc calc(on.nw, turn);
        calc.SetUTurnAllowed(true);
        TRoute r;
        EXPECT_NEAR(calc.RouteDynApproachEx({1, 0.2}, {1, 0.7}, apIgnore, apIgnore, r), 0.5f, 1e-6);
        EXPECT_EQ(r.links, (TIntegerArray{1}));
        EXPECT_TRUE(r.nodes.empty());
        // From-to takes 100 minutes on link 1, to-from 1: leaving backward,
        // round the square (3) and back in through B is cheaper.
        calc.SetTimeDirections(0, 1);
        EXPECT_NEAR(calc.RouteDynApproachEx({1, 0.2}, {1, 0.7}, apIgnore, apIgnore, r), 0.2f + 3 + 0.3f, 1e-5);
        EXPECT_EQ(r.links, (TIntegerArray{-1, -4, -3, -2, -1})) << turn;
        EXPECT_EQ(CheckLocationRoute(calc, r, {1, 0.2}, {1, 0.7}, 3.5f), "");
    }
}

TEST(RouteLocations, SamePointIsTheLinkWithANegativeSign) {
    TOpenNetwork on(SquareWithTail());
    for (const bool turn : {false, true}) {
        TRouteCalc calc(on.nw, turn);
        TRoute r;
        EXPECT_EQ(calc.RouteDynEx({2, 0.4}, {2, 0.4}, r), 0);
        EXPECT_EQ(r.links, (TIntegerArray{-2}));
        EXPECT_EQ(r.percent1, 0.4);
        EXPECT_EQ(r.percent2, 0.4);
    }
}

TEST(RouteLocations, SameOneWayLinkBackwardsGoesRound) {
    TTestNetwork net = SquareWithTail();
    net.Links[0].Attribute = FT;  // A -> B only
    TOpenNetwork on(net);
    for (const bool turn : {false, true}) {
        TRouteCalc calc(on.nw, turn);
        TRoute r;
        EXPECT_NEAR(calc.RouteDynEx({1, 0.7}, {1, 0.2}, r), 0.3f + 3 + 0.2f, 1e-5) << turn;
        EXPECT_EQ(r.links, (TIntegerArray{1, 2, 3, 4, 1})) << turn;
        EXPECT_EQ(r.nodes, (TIntegerArray{on.Node(1000, 0), on.Node(1000, 1000), on.Node(0, 1000), on.Node(0, 0)}));
    }
}

TEST(RouteLocations, ApproachesAndOneWayCodesThatLeaveNoWay) {
    TTestNetwork net = SquareWithTail();
    net.Links[0].Attribute = TF;      // link 1 only B -> A
    net.Links[5].Attribute = Closed;  // link 6 closed
    TOpenNetwork on(net);
    for (const bool turn : {false, true}) {
        TRouteCalc calc(on.nw, turn);
        EXPECT_EQ(calc.RouteDynApproach({1, 0.5}, {3, 0.5}, apForward, apIgnore), -1);
        EXPECT_GT(calc.RouteDynApproach({1, 0.5}, {3, 0.5}, apReverse, apIgnore), 0);
        EXPECT_EQ(calc.RouteDynApproach({2, 0.5}, {6, 0.5}, apIgnore, apIgnore), -1);
        EXPECT_EQ(calc.RouteDynApproach({2, 0.5}, {1, 0.5}, apIgnore, apForward), -1);
        TRoute r;
        EXPECT_NEAR(calc.RouteDynApproachEx({2, 0.5}, {1, 0.5}, apIgnore, apReverse, r), 0.5f + 0.5f, 1e-6);
        EXPECT_EQ(r.links, (TIntegerArray{-2, -1}));
    }
}

TEST(RouteLocations, LimitsOnTheEndAndStartLinks) {
    TTestNetwork net = Drawn(SquareWithTail().Links, 1);
    net.Links[0].Limits[0] = 3;  // link 1 carries limit 1 = 3
    TOpenNetwork on(net);
    on.nw.OpenLimit(1, 1, false);
    for (const bool turn : {false, true}) {
        TRouteCalc calc(on.nw, turn);
        calc.SetLimit(1, 5);  // a vehicle of 5 does not pass a limit of 3
        EXPECT_EQ(calc.RouteDyn({2, 0.5}, {1, 0.5}), -1);
        EXPECT_EQ(calc.RouteDyn({1, 0.2}, {1, 0.6}), -1) << "an end link that fails the limits";
        EXPECT_EQ(calc.RouteDyn({1, 0.5}, {2, 0.5}), -1) << "only the direct run is left";
        calc.SetLimit(1, 0);
        EXPECT_NEAR(calc.RouteDyn({1, 0.5}, {2, 0.5}), 1.0f, 1e-6);
    }
}

TEST(RouteLocations, SkippedFromNodeOfTheEndLinkLeavesOnlyBackwardArrival) {
    TOpenNetwork on(SquareWithTail());
    for (const bool turn : {false, true}) {
        TRouteCalc calc(on.nw, turn);
        TBitArray skip(int64_t(on.nw.NodeCount()) + 1);
        skip.SetBit2(on.Node(1000, 0), true);  // B, the from-node of link 2
        calc.SetSkipNodeList(&skip);
        TRoute r;
        // From link 1 at A's end: through B would be 1.1; through C it is
        // the way round: A-D-C, then down link 2.
        EXPECT_NEAR(calc.RouteDynEx({1, 0.1}, {2, 0.5}, r), 0.1f + 2 + 0.5f, 1e-5) << turn;
        EXPECT_EQ(r.links, (TIntegerArray{-1, -4, -3, -2}));
    }
}

// Two one-way links of opposite codes on the same line are partners. From
// link 1 (A -> B only) west to link 3 (W -> A only): with the partners 2
// (B -> A) and 4 (A -> W) as ends the route is 1 km; without them it must
// run to B, back over 2 and 4 to W and along 3.
TEST(RouteLocations, DuplicatePartnersAreTriedByRouteDynOnly) {
    TOpenNetwork on(Net({Straight(0, 0, 1000, 0, FT), Straight(0, 0, 1000, 0, TF), Straight(-1000, 0, 0, 0, FT),
                         Straight(-1000, 0, 0, 0, TF)}));
    ASSERT_EQ(on.nw.GetDuplicateLink(1), 2);
    ASSERT_EQ(on.nw.GetDuplicateLink(3), 4);
    for (const bool turn : {false, true}) {
        TRouteCalc calc(on.nw, turn);
        TRoute r;
        EXPECT_NEAR(calc.RouteDynEx({1, 0.5}, {3, 0.5}, r), 1.0f, 1e-6);
        EXPECT_EQ(r.links, (TIntegerArray{-2, -4})) << turn;
        EXPECT_NEAR(calc.RouteDynApproachEx({1, 0.5}, {3, 0.5}, apIgnore, apIgnore, r), 3.0f, 1e-6);
        EXPECT_EQ(r.links, (TIntegerArray{1, -2, -4, 3})) << turn;
        calc.SetDuplicateLinks(false);
        EXPECT_NEAR(calc.RouteDyn({1, 0.5}, {3, 0.5}), 3.0f, 1e-6);
    }
}

TEST(RouteLocations, NodeModeArrivalAddsTheDirectionsPartOfTheEndLink) {
    TOpenNetwork on(Net({Straight(0, 0, 1000, 0), Straight(1000, 0, 2000, 0), Straight(2000, 0, 3000, 0)}));
    on.nw.CreateArrayTime(2);
    for (int32_t k = 1; k <= 3; ++k) {
        on.nw.SetTime_raw(0, k, 10);
        on.nw.SetTime_raw(1, k, 2);
    }
    TDirCalc calc(on.nw, false);
    calc.SetTimeDirections(0, 1);
    // Eastwards through F2 of link 3: 0.5 x 10 + 10 + 0.25 x 10.
    EXPECT_NEAR(calc.RouteDyn({1, 0.5}, {3, 0.25}), 5 + 10 + 2.5f, 1e-5);
    // Westwards through T2 of link 1: 0.5 x 2 + 2 + 0.75 x 2.
    EXPECT_NEAR(calc.RouteDyn({3, 0.5}, {1, 0.25}), 1 + 2 + 1.5f, 1e-5);
}

// Mended: from link BX at 0.6 back to 0.3, leaving and arriving forward,
// with U-turns not allowed: out to X, round X's one-way triangle, back over
// the whole link to B, round B's one-way triangle, in again at B. The walk
// back from the arrival must not stop where the route crossed its own start
// link.
TEST(RouteLocations, TurnModeRouteThatCrossesItsStartLinkIsWhole) {
    // 1: B(0,0) - X(1000,0); B's triangle 2, 3, 4; X's triangle 5, 6, 7.
    TOpenNetwork on(Net({Straight(0, 0, 1000, 0), Straight(0, 0, 0, 1000, FT), Straight(0, 1000, -1000, 0, FT),
                         Straight(-1000, 0, 0, 0, FT), Straight(1000, 0, 2000, 1000, FT),
                         Straight(2000, 1000, 2000, -1000, FT), Straight(2000, -1000, 1000, 0, FT)}));
    TRouteCalc calc(on.nw, true);
    TRoute r;
    const float c = calc.RouteDynApproachEx({1, 0.6}, {1, 0.3}, apForward, apForward, r);
    const double s2 = std::sqrt(2.0);
    EXPECT_NEAR(c, 0.4 + (s2 + 2 + s2) + 1 + (1 + s2 + 1) + 0.3, 1e-5);
    EXPECT_EQ(r.links, (TIntegerArray{1, 5, 6, 7, -1, 2, 3, 4, 1}));
    const int32_t B = on.Node(0, 0), X = on.Node(1000, 0);
    EXPECT_EQ(r.nodes, (TIntegerArray{X, on.Node(2000, 1000), on.Node(2000, -1000), X, B, on.Node(0, 1000),
                                      on.Node(-1000, 0), B}));
    EXPECT_EQ(CheckLocationRoute(calc, r, {1, 0.6}, {1, 0.3}, c), "");
}

// Mended: the start lies near the from-node end, which is in the skip-node
// list, so the first side has nothing to search; the other end still starts.
TEST(RouteLocations, NodeModeStartsTheOtherEndWhenTheFirstLeadsNowhere) {
    TOpenNetwork on(Net({Straight(0, 0, 1000, 0), Straight(1000, 0, 2000, 0), Straight(-1000, 0, 0, 0)}));
    TRouteCalc calc(on.nw, false);
    TBitArray skip(int64_t(on.nw.NodeCount()) + 1);
    skip.SetBit2(on.Node(0, 0), true);
    calc.SetSkipNodeList(&skip);
    TRoute r;
    EXPECT_NEAR(calc.RouteDynEx({1, 0.3}, {2, 0.5}, r), 0.7f + 0.5f, 1e-6);
    EXPECT_EQ(r.links, (TIntegerArray{1, 2}));
    EXPECT_EQ(calc.RouteDyn({1, 0.3}, {3, 0.5}), -1);
}

}  // namespace
