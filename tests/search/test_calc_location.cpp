// Searches from a location and the costs and routes to locations on small
// networks drawn in the test (coordinates in metres, lengths in km as
// given): the cases on the origin's own link, ties, the cost margin, the
// list searches, the entry points' checks and SelectNearestN.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "search/search_test_util.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

TTestLink Km(double x1, double y1, double x2, double y2, float km, uint16_t attribute = 0) {
    TTestLink l = Straight(x1, y1, x2, y2, attribute);
    l.Length = km;
    return l;
}

// Runs the search the way the public entry points do.
void Search(TCalc& calc, const TLocation& loc, TApproach ap, float maxcost = 0, uint8_t mode = 0,
            const TLocationList* LL = nullptr, int32_t N = 0) {
    calc.PrepareSearch(true);
    calc.Network().CheckLocation(loc);
    calc.SearchFromLocation(loc, maxcost, mode, LL, ap, N);
}

// ---- the origin's own link -----------------------------------------------------------

// A block: link 1 from A (0, 0) to B (100, 0) is 10 km long, the way round
// B - C - D - A three links of 1 km. Link 1's one-way code varies.
TTestNetwork Block(uint16_t attribute) {
    return Drawn({Km(0, 0, 100, 0, 10, attribute), Km(100, 0, 100, 100, 1), Km(100, 100, 0, 100, 1),
                  Km(0, 100, 0, 0, 1)});
}

struct TSameLinkCase {
    uint16_t attribute;  // of link 1: 0, 512 from-to only, 1024 to-from only, 1536 closed
    TApproach approach;  // of the search and of the target
    double s, q;
    float cost;
    std::vector<int32_t> links;
};

TEST(CalcLocationSameLink, DirectWayOrWayRoundAsTheOneWayAndApproachAllow) {
    const float inf = InfiniteCost;
    const std::vector<int32_t> forwardRound{1, 2, 3, 4, 1}, reverseRound{-1, -4, -3, -2, -1};
    const TSameLinkCase cases[] = {
        {0, apIgnore, 0.5, 0.5, 0, {-1}},             // the origin itself
        {0, apIgnore, 0.25, 0.75, 5, {1}},            // half a link apart: direct
        {0, apIgnore, 0.75, 0.25, 5, {-1}},
        {0, apIgnore, 0.1, 0.9, 5, reverseRound},     // round the block is cheaper than 8
        {0, apIgnore, 0.9, 0.1, 5, forwardRound},
        {512, apIgnore, 0.6, 0.4, 11, forwardRound},  // behind on a one-way: round the block
        {512, apIgnore, 0.4, 0.6, 2, {1}},
        {1024, apIgnore, 0.4, 0.6, 11, reverseRound},
        {1024, apIgnore, 0.6, 0.4, 2, {-1}},
        {1536, apIgnore, 0.3, 0.6, inf, {}},
        {512, apReverse, 0.4, 0.6, inf, {1}},         // cannot leave at all
        {0, apForward, 0.4, 0.6, 2, {1}},
        {0, apReverse, 0.6, 0.4, 2, {-1}},
        {0, apForward, 0.6, 0.4, 11, forwardRound},   // behind, but only forward travel
        {0, apReverse, 0.4, 0.6, 11, reverseRound},
        {0, apForward, 0.5, 0.5, 0, {-1}},
    };
    for (const bool turn : {false, true})
        for (const TSameLinkCase& c : cases) {
            SCOPED_TRACE(std::string(turn ? "turn" : "node") + " mode, attribute " + std::to_string(c.attribute) +
                         ", approach " + std::to_string(c.approach) + ", " + std::to_string(c.s) + " -> " +
                         std::to_string(c.q));
            TOpenNetwork on(Block(c.attribute));
            TCalc calc(on.nw, turn);
            Search(calc, {1, c.s}, c.approach);
            TRoute r;
            const float cost = c.approach == apIgnore ? calc.RouteFindDyn({1, c.q}, r)
                                                       : calc.RouteFindDynApproach({1, c.q}, c.approach, r);
            EXPECT_FLOAT_EQ(cost, c.cost);
            EXPECT_EQ(r.links, c.links);
            EXPECT_EQ(r.percent1, c.s);
            EXPECT_EQ(r.percent2, c.q);
            if (c.links.size() == 5) {
                const int32_t A = on.Node(0, 0), B = on.Node(100, 0), C = on.Node(100, 100), D = on.Node(0, 100);
                const std::vector<int32_t> nodes =
                    c.links[0] > 0 ? std::vector<int32_t>{B, C, D, A} : std::vector<int32_t>{A, D, C, B};
                EXPECT_EQ(r.nodes, nodes);
            } else {
                EXPECT_TRUE(r.nodes.empty());
            }
            // Without the route, the cost alone.
            TRoute none;
            EXPECT_EQ(calc.RouteToLocation(false, {1, c.q}, c.approach, none), cost);
        }
}

TEST(CalcLocationSameLink, LimitsAndSkipListCloseTheTargetLinkEvenOnTheOriginsLink) {
    TOpenNetwork on(Block(0));
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        Search(calc, {1, 0.2}, apIgnore);
        EXPECT_FLOAT_EQ(calc.CostToLocation({1, 0.4}), 2);
        TBitArray skip(int64_t(on.nw.LinkCount()) + 1);
        skip.SetBit2(1, true);
        calc.SetSkipLinkList(&skip);
        EXPECT_EQ(calc.CostToLocation({1, 0.4}), InfiniteCost);
        TRoute r;
        EXPECT_EQ(calc.RouteFindDyn({1, 0.4}, r), InfiniteCost);
        EXPECT_TRUE(r.links.empty());
        // A skipped start link reaches nothing.
        Search(calc, {1, 0.2}, apIgnore);
        for (int32_t n = 1; n <= on.nw.NodeCount(); ++n) EXPECT_EQ(calc.NodeCost(n), InfiniteCost);
        EXPECT_EQ(calc.CostToLocation({2, 0.5}), InfiniteCost);
    }
}

// ---- ties and approaches on other links ------------------------------------------------

// A ring of four 1 km links: A - B (1), B - C (2), C - D (3), D - A (4). From
// the middle of link 1, the middle of link 3 costs 2 either way round.
TEST(CalcLocationTies, EqualCostsArriveToFromUnlessTheApproachSaysOtherwise) {
    TOpenNetwork on(Drawn({Km(0, 0, 100, 0, 1), Km(100, 0, 100, 100, 1), Km(100, 100, 0, 100, 1), Km(0, 100, 0, 0, 1)}));
    const int32_t A = on.Node(0, 0), B = on.Node(100, 0), C = on.Node(100, 100), D = on.Node(0, 100);
    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "turn mode" : "node mode");
        TCalc calc(on.nw, turn);
        Search(calc, {1, 0.5}, apIgnore);
        TRoute r;
        EXPECT_EQ(calc.RouteFindDyn({3, 0.5}, r), 2.0f);
        EXPECT_EQ(r.links, (std::vector<int32_t>{-1, -4, -3}));
        EXPECT_EQ(r.nodes, (std::vector<int32_t>{A, D}));
        EXPECT_EQ(calc.RouteFindDynApproach({3, 0.5}, apForward, r), 2.0f);
        EXPECT_EQ(r.links, (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(r.nodes, (std::vector<int32_t>{B, C}));
        EXPECT_EQ(calc.RouteFindDynApproach({3, 0.5}, apReverse, r), 2.0f);
        EXPECT_EQ(r.links.back(), -3);
        // The ends of the origin's link cost their part of it.
        EXPECT_EQ(calc.NodeCost(A), 0.5f);
        EXPECT_EQ(calc.NodeCost(B), 0.5f);
        EXPECT_EQ(calc.NodeCost(C), 1.5f);
        if (turn) {
            EXPECT_EQ(calc.LinkCost(1), 0.5f);   // arriving at B from the origin
            EXPECT_EQ(calc.LinkCost(-1), 0.5f);  // arriving at A
            // A one-way target reached only against the approach asked for.
            EXPECT_EQ(calc.LinkCostDynApproach({2, 0.5}, apReverse), 3.0f);  // round by A, D, C
            EXPECT_EQ(calc.LinkCostDynApproach({2, 0.5}, apForward), 1.0f);
        }
    }
}

TEST(CalcLocationTies, ForwardOnALinkOneWayTowardsTheFromNodeReachesNothing) {
    TOpenNetwork on(Drawn({Km(0, 0, 100, 0, 1, 1024), Km(100, 0, 200, 0, 1), Km(0, 0, 0, 100, 1)}));
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        Search(calc, {1, 0.5}, apForward);
        for (int32_t n = 1; n <= on.nw.NodeCount(); ++n) EXPECT_EQ(calc.NodeCost(n), InfiniteCost) << n;
        EXPECT_EQ(calc.CostToLocation({2, 0.5}), InfiniteCost);
        EXPECT_EQ(calc.LinkDyn(), 1);
        // The reverse way is open.
        Search(calc, {1, 0.5}, apReverse);
        EXPECT_EQ(calc.CostToLocation({3, 0.5}), 1.0f);
    }
}

// ---- mended faults -------------------------------------------------------------------

// Node mode starts at the end of the origin's link nearer the origin first.
// When that side has nothing to expand (its node is outside the include
// set), the other end must still be started: the locations beyond it are
// reachable.
TEST(CalcLocationFaults, EmptyFirstSideStillStartsTheOtherEnd) {
    // A - B - C - D in a row, 1 km each; the origin on B - C at 0.3.
    TOpenNetwork on(Drawn({Km(0, 0, 100, 0, 1), Km(100, 0, 200, 0, 1), Km(200, 0, 300, 0, 1)}));
    const int32_t B = on.Node(100, 0), C = on.Node(200, 0), D = on.Node(300, 0);
    TBitArray include(int64_t(on.nw.NodeCount()) + 1);
    include.SetAllTrue();
    include.SetBit2(B, false);
    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "turn mode" : "node mode");
        TCalc calc(on.nw, turn);
        calc.SetIncludeNodes(&include);
        Search(calc, {2, 0.3}, apIgnore);
        EXPECT_FLOAT_EQ(calc.NodeCost(C), 0.7f);
        EXPECT_FLOAT_EQ(calc.NodeCost(D), 1.7f);
        TRoute r;
        EXPECT_FLOAT_EQ(calc.RouteFindDyn({3, 0.5}, r), 1.2f);
        EXPECT_EQ(r.links, (std::vector<int32_t>{2, 3}));
        EXPECT_EQ(r.nodes, (std::vector<int32_t>{C}));
    }
}

// A list search computes the largest cost of its listed links only; a later
// limited search must still go on by the largest link cost of the network,
// or a link whose far end lies beyond the limit loses the locations on it.
TEST(CalcLocationFaults, ListSearchLeavesTheMarginOfLaterSearchesAlone) {
    // A - B 1 km, B - C 10 km.
    TOpenNetwork on(Drawn({Km(0, 0, 100, 0, 1), Km(100, 0, 1100, 0, 10)}));
    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "turn mode" : "node mode");
        TCalc calc(on.nw, turn);
        TLocationList LL;
        LL.Add2(1, 0.5);
        Search(calc, {1, 0}, apIgnore, 0, 1, &LL);
        EXPECT_FLOAT_EQ(calc.CostToLocation({1, 0.5}), 0.5f);
        EXPECT_EQ(calc.MaxICostList(), 1.0f);
        EXPECT_NE(calc.MaxICost(), 1.0f);
        Search(calc, {1, 0}, apIgnore, 5);
        EXPECT_EQ(calc.MaxICost(), 10.0f);
        EXPECT_EQ(calc.DynCostMargin(), 10.0f);
        EXPECT_FLOAT_EQ(calc.CostToLocation({2, 0.3}), 4.0f);
        // The cap of the margin is the caller's choice.
        calc.SetMaxCostExt(3);
        EXPECT_EQ(calc.DynCostMargin(), 3.0f);
    }
}

// ---- the cost margin -------------------------------------------------------------------

TEST(CalcLocationMargin, LargestLinkCostUnderEachCriterion) {
    TOpenNetwork on(Drawn({Km(0, 0, 100, 0, 1), Km(100, 0, 200, 0, 10), Km(200, 0, 300, 0, 2)}));
    TNetwork& nw = on.nw;
    nw.CreateArrayTime(2);
    nw.CreateArrayCost(2);
    const float times[2][3] = {{2, 5, 1}, {7, 1, 1}}, costs[2][3] = {{3, 4, 1}, {9, 2, 1}};
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t k = 1; k <= 3; ++k) {
            nw.SetTime_raw(i, k, times[i][k - 1]);
            nw.SetCost_raw(i, k, costs[i][k - 1]);
        }
    TCalc calc(nw, false);
    EXPECT_EQ(calc.MaxICost(), 0.0f);
    calc.CalcMaxLinkCost();
    EXPECT_EQ(calc.MaxICost(), 10.0f);  // lengths
    calc.SetTime(0);
    EXPECT_EQ(calc.MaxICost(), 0.0f);   // a setter clears the cache
    calc.SetFastest(false);
    calc.CalcMaxLinkCost();
    EXPECT_EQ(calc.MaxICost(), 7.0f);   // every time set, not only the chosen one
    calc.SetMaxSpeed(60);               // 10 km at 60 km/h: 10 minutes
    calc.SetRelativeSpeed(0.5);
    calc.CalcMaxLinkCost();
    EXPECT_EQ(calc.MaxICost(), 20.0f);
    calc.SetCost(0);
    calc.SetCheapest(false);
    calc.CalcMaxLinkCost();
    EXPECT_EQ(calc.MaxICost(), 9.0f);   // every cost set
    TLocationList LL;
    LL.Add2(2, 0.5);
    LL.Add2(3, 0.5);
    calc.CalcMaxLinkCostList(LL);
    EXPECT_EQ(calc.MaxICostList(), 4.0f);  // link 2 in cost set 0
    EXPECT_EQ(calc.MaxICost(), 9.0f);
    calc.SetMaxCostExt(5);
    EXPECT_EQ(calc.DynCostMargin(), 5.0f);
    calc.SetMaxCostExt(50);
    EXPECT_EQ(calc.DynCostMargin(), 9.0f);
}

TEST(CalcLocationMargin, LimitedSearchReachesLocationsWithinTheLimitOnly) {
    // A row of 1 km links; from link 1 at 0 with a limit of 2.5 the search
    // reads every location up to 2.5 and none beyond the limit plus margin.
    std::vector<TTestLink> links;
    for (int i = 0; i < 8; ++i) links.push_back(Km(i * 100.0, 0, (i + 1) * 100.0, 0, 1));
    TOpenNetwork on(Drawn(links));
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        Search(calc, {1, 0}, apIgnore, 2.5f);
        EXPECT_FLOAT_EQ(calc.CostToLocation({3, 0.5}), 2.5f);
        EXPECT_FLOAT_EQ(calc.CostToLocation({3, 0.4}), 2.4f);
        EXPECT_EQ(calc.CostToLocation({6, 0.5}), InfiniteCost);
        EXPECT_EQ(calc.NodeCost(on.Node(700, 0)), InfiniteCost);
    }
}

// ---- list modes ----------------------------------------------------------------------------

TEST(CalcLocationList, ModesStopOnceTheWantedLocationsAreReached) {
    // A row of ten 1 km links, the origin at the start of link 1.
    std::vector<TTestLink> links;
    for (int i = 0; i < 10; ++i) links.push_back(Km(i * 100.0, 0, (i + 1) * 100.0, 0, 1));
    TOpenNetwork on(Drawn(links));
    TLocationList LL;
    LL.Add2(2, 0.5);  // 1.5
    LL.Add2(4, 0.5);  // 3.5
    LL.Add2(4, 0.7);  // 3.7, same link
    const struct {
        uint8_t mode;
        int32_t N;
        int32_t lastReachedLink;  // the farthest listed link with its cost read
        int32_t firstNodeUnreachedX;  // a node the search must not have settled
    } cases[] = {{1, 0, 4, 700}, {2, 1, 2, 500}, {2, 2, 4, 700}, {2, 9, 4, 0}, {3, 0, 2, 500}};
    for (const bool turn : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(turn ? "turn" : "node") + " mode " + std::to_string(c.mode) + " N " +
                         std::to_string(c.N));
            TCalc calc(on.nw, turn);
            Search(calc, {1, 0}, apIgnore, 0, c.mode, &LL, c.N);
            EXPECT_FLOAT_EQ(calc.CostToLocation({2, 0.5}), 1.5f);
            if (c.lastReachedLink >= 4) {
                EXPECT_FLOAT_EQ(calc.CostToLocation({4, 0.7}), 3.7f);
            }
            if (c.firstNodeUnreachedX > 0)
                EXPECT_EQ(calc.NodeCost(on.Node(c.firstNodeUnreachedX, 0)), InfiniteCost);
            else
                EXPECT_FLOAT_EQ(calc.NodeCost(on.Node(1000, 0)), 10.0f);  // N beyond the list: no early end
        }
}

TEST(CalcLocationList, FirstLocationDoesNotTightenTheCallersLimit) {
    std::vector<TTestLink> links;
    for (int i = 0; i < 10; ++i) links.push_back(Km(i * 100.0, 0, (i + 1) * 100.0, 0, 1));
    TOpenNetwork on(Drawn(links));
    TLocationList LL;
    LL.Add2(2, 0.5);
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        Search(calc, {1, 0}, apIgnore, 0, 3, &LL);
        EXPECT_EQ(calc.NodeCost(on.Node(700, 0)), InfiniteCost);  // stopped at 2 + the margin
        Search(calc, {1, 0}, apIgnore, 6.5f, 3, &LL);
        EXPECT_FLOAT_EQ(calc.NodeCost(on.Node(700, 0)), 7.0f);   // 6.5 + the margin
        EXPECT_EQ(calc.NodeCost(on.Node(900, 0)), InfiniteCost);
    }
}

// A search that finds its cancel flag set ends after the item it settled,
// keeping those labels and its origin.
TEST(CalcLocationList, CancelledSearchKeepsWhatItSettled) {
    // A ring of twelve 1 km links round a 500 x 100 m rectangle (no dead
    // ends, so no U-turns in turn mode); link 5 runs from (400, 0) to (500, 0).
    std::vector<TTestLink> links;
    for (int i = 0; i < 5; ++i) links.push_back(Km(i * 100.0, 0, (i + 1) * 100.0, 0, 1));
    links.push_back(Km(500, 0, 500, 100, 1));
    for (int i = 5; i > 0; --i) links.push_back(Km(i * 100.0, 100, (i - 1) * 100.0, 100, 1));
    links.push_back(Km(0, 100, 0, 0, 1));
    TOpenNetwork on(Drawn(links));
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        // As in a product's loop: the operation has started, then a progress
        // report asks to cancel before its next search.
        calc.PrepareSearch(true);
        calc.SetOnProgress([](void*, int32_t, bool& cancel) { cancel = true; });
        calc.ProgressExecuteZero();
        ASSERT_TRUE(calc.Cancelled());
        calc.SearchFromLocation({5, 0.5}, 0, 0, nullptr, apIgnore, 0);
        EXPECT_EQ(calc.LinkDyn(), 5);
        EXPECT_EQ(calc.PercentDyn(), 0.5);
        int32_t reached = 0;
        for (int32_t n = 1; n <= on.nw.NodeCount(); ++n) reached += calc.NodeCost(n) < InfiniteCost;
        EXPECT_EQ(reached, 3);  // both ends of link 5 and the first node settled beyond
        EXPECT_FLOAT_EQ(calc.CostToLocation({5, 0.25}), 0.25f);
    }
}

// ---- errors --------------------------------------------------------------------------------

TEST(CalcLocationErrors, EntryPointsRefuseWhatTheyCannotDo) {
    TOpenNetwork on(Block(0));
    TCalc node(on.nw, false), turn(on.nw, true);
    TLocationList LL;
    LL.Add2(2, 0.5);
    ExpectThrowMessage<Exception>([&] { node.IsoCostDynApproach({1, 0.5}, apForward); },
                                  "IsoCostDynApproach is only possible in turnmode");
    ExpectThrowMessage<Exception>([&] { node.IsoCostListDynApproach({1, 0.5}, LL, apForward); },
                                  "Only possible in turnmode");
    ExpectThrowMessage<EOutOfRange>([&] { turn.IsoCostDynApproach({1, 1.5}, apForward); },
                                    "Percentage must be 0<=percent<=1: 1.50");
    ExpectThrowMessage<EOutOfRange>([&] { turn.IsoCostListDynApproach({9, 0.5}, LL, apForward); },
                                    "Link-ID must be <=4: 9");
    TLocationList empty;
    ExpectThrowMessage<Exception>([&] { turn.IsoCostListDynApproach({1, 0.5}, empty, apForward); },
                                  "Locationlist is empty");

    turn.SetMaxCost(0);
    turn.IsoCostDynApproach({1, 0.5}, apForward);
    EXPECT_EQ(turn.ApproachDyn(), apForward);
    TRoute r;
    ExpectThrowMessage<Exception>([&] { turn.RouteFindDyn({1, 0.7}, r); },
                                  "RouteFindDyn do not support different approach on the same link");
    ExpectThrowMessage<Exception>([&] { turn.CostToLocation({1, 0.7}); },
                                  "RouteFindDyn do not support different approach on the same link");
    EXPECT_FLOAT_EQ(turn.RouteFindDynApproach({1, 0.7}, apForward, r), 2);
    ExpectThrowMessage<Exception>([&] { turn.LinkCostDynApproach({1, 0.7}, apForward); }, "Not implemented");
    EXPECT_FLOAT_EQ(turn.LinkCostDynApproach({3, 0.5}, apIgnore), 5 + 1 + 0.5f);
    ExpectThrowMessage<Exception>([&] { node.LinkCostDynApproach({3, 0.5}, apIgnore); }, "Only possible in turnmode");
    ExpectThrowMessage<EOutOfRange>([&] { turn.RouteFindDynApproach({0, 0.5}, apIgnore, r); },
                                    "Link-ID must be >=1: 0");
    ExpectThrowMessage<EOutOfRange>([&] { turn.LinkCostDyn({1, -0.5}); }, "Percentage must be 0<=percent<=1: -0.50");

    turn.IsoCostListDynApproach({1, 0.5}, LL, apReverse);
    EXPECT_FLOAT_EQ(turn.CostToLocation({2, 0.5}), 5 + 1 + 1 + 0.5f);  // leaving towards A only
}

TEST(CalcLocationErrors, LoopLinkWithAnApproachCannotBeAStart) {
    // Link 2 leaves B and comes back to it.
    TOpenNetwork on(Drawn({Km(0, 0, 100, 0, 1), {{{100, 0}, {200, 0}, {200, 100}, {100, 0}}, 3}}));
    ASSERT_TRUE(on.nw.LoopLinks());
    TCalc calc(on.nw, true);
    ExpectThrowMessage<Exception>([&] { calc.IsoCostDynApproach({2, 0.5}, apForward); },
                                  "Loop links are not allowed in the network");
    ExpectThrowMessage<Exception>([&] { calc.SearchFromLocation({2, 0.5}, 0, 0, nullptr, apForward, 0); },
                                  "Loop links can not be starting point");
    EXPECT_EQ(calc.LinkDyn(), 0);  // nothing changed
}

TEST(CalcLocationErrors, TooManyLocationsOnOneLinkChangeNothing) {
    TOpenNetwork on(Block(0));
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        Search(calc, {1, 0.25}, apIgnore);
        TLocationList LL;
        for (int32_t i = 0; i < 65535; ++i) LL.Add2(3, 0.5);
        Search(calc, {2, 0.5}, apIgnore, 0, 1, &LL);  // 65,535 fit
        EXPECT_FLOAT_EQ(calc.CostToLocation({3, 0.5}), 1);
        Search(calc, {1, 0.25}, apIgnore);
        LL.Add2(3, 0.25);
        ExpectThrowMessage<Exception>([&] { Search(calc, {2, 0.5}, apIgnore, 0, 1, &LL); },
                                      "Too many locations for link 3 in LL");
        // The last search and its origin stay together.
        EXPECT_EQ(calc.LinkDyn(), 1);
        EXPECT_EQ(calc.PercentDyn(), 0.25);
        EXPECT_FLOAT_EQ(calc.CostToLocation({1, 0.5}), 2.5f);
    }
}

// ---- after a search from a node ------------------------------------------------------------

TEST(CalcLocationAfterNodeSearch, CostOnlyWithTheOneWayAndApproachOfTheTarget) {
    // A - B two-way 1 km, B - C one-way from-to 2 km, C - A 4 km.
    TOpenNetwork on(Drawn({Km(0, 0, 100, 0, 1), Km(100, 0, 200, 0, 2, 512), Km(200, 0, 0, 0, 4)}));
    const int32_t A = on.Node(0, 0);
    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "turn mode" : "node mode");
        TCalc calc(on.nw, turn);
        calc.IsoCost(A);
        EXPECT_EQ(calc.LinkDyn(), 0);
        TRoute r;
        EXPECT_FLOAT_EQ(calc.RouteFindDyn({2, 0.25}, r), 1.5f);
        EXPECT_TRUE(r.links.empty());
        EXPECT_TRUE(r.nodes.empty());
        EXPECT_EQ(r.percent1, 0);
        EXPECT_EQ(r.percent2, 0.25);
        EXPECT_FLOAT_EQ(calc.RouteFindDynApproach({2, 0.25}, apReverse, r), InfiniteCost);  // one-way
        EXPECT_FLOAT_EQ(calc.CostToLocation({3, 0.25}), 3.0f);        // from A to-from: 0.75 x 4
        EXPECT_FLOAT_EQ(calc.RouteFindDynApproach({3, 0.25}, apForward, r), 4.0f);  // via B, C
    }
}

// ---- SelectNearestN ----------------------------------------------------------------------------

TEST(CalcSelectNearestN, ReachedEntriesCheapestFirst) {
    TOpenNetwork on(Block(0));
    TCalc calc(on.nw, false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TCostArray cost{5, 1e36f, 2, 1e37f, 2, 7, nan, InfiniteCost};
    const struct {
        float maxcost;
        int32_t N;
        std::vector<int32_t> want;
    } cases[] = {
        {0, 10, {2, 4, 0, 5, 1}},  // 1e36 counts as reached; equal costs keep index order
        {0, 3, {2, 4, 0}},
        {0, 0, {}},
        {0, -1, {}},
        {5, 10, {2, 4, 0}},         // equal to MaxCost stays
        {1, 10, {}},
    };
    for (const auto& c : cases) {
        calc.SetMaxCost(c.maxcost);
        TIntegerList IL;
        IL.Add(99);
        calc.SelectNearestN(cost, IL, c.N);
        std::vector<int32_t> got(IL.begin(), IL.end());
        EXPECT_EQ(got, c.want) << "MaxCost " << c.maxcost << ", N " << c.N;
    }
    TIntegerList IL;
    calc.SelectNearestN({}, IL, 5);
    EXPECT_EQ(IL.Count(), 0);
}

}  // namespace
