// Results of a search and routes: node and link costs, routes to nodes,
// route costs and times, closed links, on small drawn networks.
#include <gtest/gtest.h>

#include "search/search_test_util.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Checks labels, routes and route costs on networks of at most four links, with values chosen so
// that the expected floats are exact and EXPECT_EQ can compare them. Search results need a fixed
// order: set costs and filters, call IsoCost, then read NodeCost, LinkCost or RouteFind.
// RouteCost, RouteTime and SelectClosedLinks also work without a search, from a hand-built route
// or the network's limits and one-ways.
TTestLink Km(std::vector<TFloatPoint> shape, float km, uint16_t attribute = 0) {
    TTestLink l;
    l.Shape = std::move(shape);
    l.Length = km;
    l.Attribute = attribute;
    return l;
}

// A - B by two parallel links (1: straight, 2: over a bend), B - C.
class CalcParallel : public ::testing::Test {
protected:
    CalcParallel()
        : on(Drawn({Km({{0, 0}, {1000, 0}}, 1), Km({{0, 0}, {500, 400}, {1000, 0}}, 1),
                    Km({{1000, 0}, {2000, 0}}, 1)},
                   1)) {
        on.nw.CreateArrayCost(1);
        A = on.Node(0, 0);
        B = on.Node(1000, 0);
        C = on.Node(2000, 0);
    }
    // Link 3 stays at 1, so in a search by cost the label of C is that of B plus 1.
    void Costs(float link1, float link2) {
        on.nw.SetCost_raw(0, 1, link1);
        on.nw.SetCost_raw(0, 2, link2);
        on.nw.SetCost_raw(0, 3, 1);
    }
    TOpenNetwork on;
    int32_t A = 0, B = 0, C = 0;
};

TEST_F(CalcParallel, RouteTakesTheCheaperParallelLinkOrTheFirstListedOnATie) {
    struct {
        float c1, c2;
        int32_t link;
    } cases[] = {{3, 5, 1}, {5, 3, 2}, {4, 4, 1}};
    for (const auto& c : cases) {
        Costs(c.c1, c.c2);
        TCalc calc(on.nw, false);
        calc.SetCost(0);
        calc.SetCheapest(false);
        calc.IsoCost(A);
        const TRoute r = calc.RouteFind(C);
        EXPECT_EQ(r.nodes, (TIntegerArray{A, B, C}));
        EXPECT_EQ(r.links, (TIntegerArray{c.link, 3})) << c.c1 << "/" << c.c2;
        EXPECT_EQ(calc.RouteCost(r), calc.NodeCost(C));
    }
}

// The search could not use the cheaper link (skip list, limit, one-way): the
// route must not hold it either, and re-sums to the label.
TEST_F(CalcParallel, RouteNeverHoldsALinkTheSearchExcluded) {
    Costs(3, 5);
    TBitArray skip(on.nw.LinkCount() + 1);
    skip.SetBit2(1, true);
    // Each pass closes link 1 in another way: by skip list, by limit, by one-way. Only link 2 then
    // leads from A to B, so C costs 5 + 1 = 6 instead of 3 + 1 = 4.
    for (int how = 0; how < 3; ++how) {
        TCalc calc(on.nw, false);
        calc.SetCost(0);
        calc.SetCheapest(false);
        if (how == 0) calc.SetSkipLinkList(&skip);
        if (how == 1) {
            on.nw.OpenLimit(1, 1, false);
            // The link allows 5 and calc asks for 9, which closes it; links whose value is 0 stay
            // open.
            on.nw.FlimitA[1][1] = 5;
            calc.SetLimit(1, 9);
        }
        if (how == 2) on.nw.OneWaySet(1, 1024);  // only B -> A
        calc.IsoCost(A);
        EXPECT_EQ(calc.NodeCost(C), 6.0f) << how;
        const TRoute r = calc.RouteFind(C);
        EXPECT_EQ(r.links, (TIntegerArray{2, 3})) << how;
        EXPECT_EQ(calc.RouteCost(r), 6.0f) << how;
        // The passes share one network, so its changes are undone, but only after the route and
        // its cost were read.
        if (how == 1) on.nw.FlimitA[1][1] = 0;
        if (how == 2) on.nw.OneWaySet(1, 0);
    }
}

TEST_F(CalcParallel, StartAndUnreachedNodes) {
    Costs(3, 5);
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        // The search goes by length here: B at 1 km lies within the limit, C at 2 km does not.
        calc.SetMaxCost(1.5f);
        calc.IsoCost(A);
        EXPECT_EQ(calc.NodeCost(A), 0.0f);
        const TRoute start = calc.RouteFind(A);
        EXPECT_EQ(start.nodes, (TIntegerArray{A}));
        EXPECT_TRUE(start.links.empty());
        EXPECT_EQ(calc.NodeCost(C), InfiniteCost);
        EXPECT_EQ(calc.RouteFind(C), TRoute{});
        ExpectThrowMessage<EOutOfRange>([&] { calc.RouteFind(4); }, "Node-ID must be =<3: 4");
    }
}

TEST_F(CalcParallel, LinkCostReadsLabelsOfBothEnds) {
    Costs(3, 5);
    TCalc calc(on.nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    // B has label 3 and C would get 4, so the limit falls inside link 3.
    calc.SetMaxCost(3.5f);
    calc.IsoCost(A);
    EXPECT_EQ(calc.LinkCost(3), 3.0f);  // B reached at 3, C not: the reached end
    calc.SetMaxCost(0);
    calc.IsoCost(A);
    EXPECT_EQ(calc.LinkCost(3), 4.0f);   // both reached: the farther end
    EXPECT_EQ(calc.LinkCost(-3), 4.0f);  // node mode: the sign does not matter
    TBitArray skip(on.nw.LinkCount() + 1);
    skip.SetBit2(3, true);
    // No new search follows: LinkCost consults the skip list when it is called, although the
    // labels are still there.
    calc.SetSkipLinkList(&skip);
    EXPECT_EQ(calc.LinkCost(3), InfiniteCost);
    ExpectThrowMessage<EOutOfRange>([&] { calc.LinkCost(0); }, "Link-ID must be >=1: 0");
    ExpectThrowMessage<EOutOfRange>([&] { calc.LinkCost(-4); }, "Link-ID must be <=3: 4");

    // Turn mode keeps a label for each direction, so 3 and -3 give different costs here.
    TCalc turn(on.nw, true);
    turn.SetCost(0);
    turn.SetCheapest(false);
    turn.IsoCost(A);
    EXPECT_EQ(turn.LinkCost(3), 4.0f);          // arriving at C
    EXPECT_EQ(turn.LinkCost(-3), 5.0f);          // back from the dead end C: a cul-de-sac U-turn
    EXPECT_EQ(turn.LinkCost(-2), 8.0f);          // A -> B over 1, back over 2
}

TEST(CalcRouteCost, RoutesAreCostedFromTheCostSetsWhateverTheCriterion) {
    TOpenNetwork on(Drawn({Km({{0, 0}, {1000, 0}}, 1), Km({{1000, 0}, {2000, 0}}, 1)}));
    on.nw.CreateArrayCost(1);
    on.nw.SetCost_raw(0, 1, 8);
    on.nw.SetCost_raw(0, 2, 2);
    TCalc calc(on.nw, false);
    calc.SetCost(0);  // the criterion stays distance
    // Starting from the far end, both links are driven backwards and appear negative. The label is
    // 1 + 1 = 2 km, while RouteCost adds 2 + 8 = 10 from the cost set.
    calc.IsoCost(on.Node(2000, 0));
    const TRoute back = calc.RouteFind(on.Node(0, 0));
    EXPECT_EQ(back.links, (TIntegerArray{-2, -1}));
    EXPECT_EQ(calc.RouteCost(back), 10.0f);
    EXPECT_EQ(calc.NodeCost(on.Node(0, 0)), 2.0f);
    struct {
        TIntegerArray links;
        int nodes;
        // Positions on the first and last link, as fractions from the link's own from-end whatever
        // the direction of travel. In the last case link 2 is driven from 0.5 back to its from-end
        // for 0.5 * 2 = 1, and link 1 from its to-end back to 0.25 for 0.75 * 8 = 6.
        double p1, p2;
        float cost;
    } cases[] = {
        {{}, 0, 0, 0, 0},
        {{1}, 0, 0.25, 0.75, 4},    // inside one link, forwards
        {{-1}, 0, 0.75, 0.25, 4},   // backwards
        {{1, 2}, 0, 0.5, 0.5, 5},   // between locations: half of each
        {{-2, -1}, 0, 0.5, 0.25, 1 + 6},
    };
    for (const auto& c : cases) {
        TRoute r;
        r.links = c.links;
        r.percent1 = c.p1;
        r.percent2 = c.p2;
        EXPECT_EQ(calc.RouteCost(r), c.cost) << c.links.size() << " " << c.p1 << " " << c.p2;
    }
}

TEST(CalcRouteCost, MissingSetsAreReportedInsteadOfRead) {
    TOpenNetwork on(Drawn({Km({{0, 0}, {1000, 0}}, 10)}));
    TCalc calc(on.nw, false);
    TRoute r;
    r.nodes = {1, 2};
    r.links = {1};
    ExpectThrowMessage<Exception>([&] { calc.RouteTime(r); },
                                  "One or more timeslots points to a non-valid Time-Array");
    ExpectThrowMessage<Exception>([&] { calc.RouteCost(r); }, "Call SetCostFT and SetCostTF to define Cost-Array");
    on.nw.CreateArrayTime(1);
    on.nw.SetTime_raw(0, 1, 5);
    // 10 km at 60 km/h take 10 minutes, longer than the stored 5.
    calc.SetMaxSpeed(60);
    EXPECT_EQ(calc.RouteTime(r), 10.0f);  // the capped time
    // The cost array is still missing, so the exception below also shows that the open state is
    // checked first.
    on.nw.Close();
    ExpectThrowMessage<ENetworkIsClosed>([&] { calc.RouteCost(r); }, "Network is not open");
}

TEST(CalcClosedLinks, SelectClosedLinksMarksLimitsAndClosedOneWays) {
    TTestNetwork net = Drawn({Km({{0, 0}, {1000, 0}}, 1), Km({{1000, 0}, {2000, 0}}, 1, 1536),
                              Km({{2000, 0}, {3000, 0}}, 1), {}},
                             1);
    // Both indexes count from 0: this is limit 1 of link 3.
    net.Links[2].Limits[0] = 3;
    TOpenNetwork on(net);
    on.nw.OpenLimit(1, 1, false);
    TCalc calc(on.nw, false);
    TBitArray BA;
    calc.SelectClosedLinks(BA, false);
    EXPECT_EQ(BA.Size(), 5);
    EXPECT_EQ(BA.CountTrue(), 0);
    calc.SelectClosedLinks(BA, true);
    EXPECT_TRUE(BA.GetBit(2));
    EXPECT_EQ(BA.CountTrue(), 1);
    // 4 exceeds the 3 of link 3 and closes it. The call only adds bits, so link 2 stays marked
    // from the call before, although one-ways are not asked for now.
    calc.SetLimit(1, 4);
    BA.SetBit2(4, true);  // set before: kept
    calc.SelectClosedLinks(BA, false);
    EXPECT_TRUE(BA.GetBit(3));
    EXPECT_TRUE(BA.GetBit(2));
    EXPECT_TRUE(BA.GetBit(4));
    EXPECT_FALSE(BA.GetBit(1));
}

}  // namespace
