// Link costs, turn costs and the searches from a node on small networks
// drawn in the test (coordinates in metres, lengths in km as given).
#include <gtest/gtest.h>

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

// ---- link costs ----------------------------------------------------------------------

TEST(CalcCosts, DistanceIsTheLengthInBothDirectionsWhateverTheSetsHold) {
    TOpenNetwork on(Drawn({Km(0, 0, 1000, 0, 10)}));
    on.nw.CreateArrayTime(1);
    on.nw.CreateArrayCost(1);
    on.nw.SetTime_raw(0, 1, 3);
    on.nw.SetCost_raw(0, 1, 4);
    TCalc calc(on.nw, false);
    calc.SetShortest(false);
    EXPECT_EQ(calc.LinkCostFT(1, 0), 10.0f);
    EXPECT_EQ(calc.LinkCostTF(1, 55), 10.0f);
    calc.SetFastest(false);
    EXPECT_EQ(calc.LinkCostTF(1, 0), 3.0f);
    calc.SetCheapest(false);
    EXPECT_EQ(calc.LinkCostFT(1, 0), 4.0f);
}

TEST(CalcCosts, TravelTimesObeyTheSpeedCapAndRelativeSpeed) {
    TOpenNetwork on(Drawn({Km(0, 0, 1000, 0, 10), Km(1000, 0, 2000, 0, 10)}));
    on.nw.CreateArrayTime(1);
    on.nw.SetTime_raw(0, 1, 5);   // 120 km/h
    on.nw.SetTime_raw(0, 2, 15);  // 40 km/h, slower than the cap
    TCalc calc(on.nw, false);
    struct {
        float maxSpeed;
        double relative;
        float link1, link2;
    } cases[] = {{0, 1, 5, 15}, {60, 1, 10, 15}, {60, 0.5, 20, 30}, {0, 0.5, 10, 30}};
    for (const auto& c : cases) {
        calc.SetMaxSpeed(c.maxSpeed);
        calc.SetRelativeSpeed(c.relative);
        EXPECT_EQ(calc.GetTime(0, 1), c.link1) << c.maxSpeed << " km/h, " << c.relative;
        EXPECT_EQ(calc.GetTime(0, 2), c.link2) << c.maxSpeed << " km/h, " << c.relative;
    }
    // The searches price with the same rule, priced again after a change.
    calc.SetTime(0);
    calc.SetFastest(false);
    calc.IsoCost(on.Node(0, 0));
    EXPECT_EQ(calc.NodeCost(on.Node(2000, 0)), 40.0f);  // the last case: 10 + 30
    calc.SetRelativeSpeed(1);
    calc.SetMaxSpeed(0);
    calc.IsoCost(on.Node(0, 0));
    EXPECT_EQ(calc.NodeCost(on.Node(2000, 0)), 20.0f);
}

// Turn restrictions on a line p -> a -> L: (0,0) - (1000,0) - (2000,0) - (3000,0).
class CalcTurns : public ::testing::Test {
protected:
    CalcTurns() : on(Drawn({Km(0, 0, 1000, 0, 1), Km(1000, 0, 2000, 0, 1), Km(2000, 0, 3000, 0, 1)})) {
        on.nw.CreateArrayTime(1);
        on.nw.CreateArrayCost(1);
        on.nw.CreateArrayTurn(2);
        for (int32_t k = 1; k <= 3; ++k) {
            on.nw.SetTime_raw(0, k, 2);
            on.nw.SetCost_raw(0, k, 3);
        }
    }
    float CostAtEnd(TRouteCriteria crit) {
        TCalc calc(on.nw, true);
        calc.SetTurn(1);
        calc.SetTime(0);
        calc.SetCost(0);
        if (crit == rcDist) calc.SetShortest(true);
        if (crit == rcTime) calc.SetFastest(true);
        if (crit == rcCost) calc.SetCheapest(true);
        calc.IsoCost(on.Node(0, 0));
        return calc.NodeCost(on.Node(3000, 0));
    }
    TOpenNetwork on;
};

TEST_F(CalcTurns, ProhibitedTurnBlocksUnderEveryCriterion) {
    on.nw.FTurnList[1]->AddSimple(2, 3, -1);
    for (const TRouteCriteria c : {rcDist, rcTime, rcCost}) EXPECT_EQ(CostAtEnd(c), InfiniteCost) << int(c);
}

TEST_F(CalcTurns, TurnCostAddsToTimeAndCostButNotToDistance) {
    on.nw.FTurnList[1]->AddSimple(2, 3, 0.5f);
    EXPECT_EQ(CostAtEnd(rcDist), 3.0f);
    EXPECT_EQ(CostAtEnd(rcTime), 6.5f);
    EXPECT_EQ(CostAtEnd(rcCost), 9.5f);
}

TEST_F(CalcTurns, NoRestrictionAppliesAtTheStartOfASearch) {
    // A chain ending with the first link out of the start never matches.
    on.nw.FTurnList[1]->AddSimple(2, 1, -1);
    TCalc calc(on.nw, true);
    calc.SetTurn(1);
    calc.SetShortest(true);
    calc.IsoCost(on.Node(1000, 0));
    EXPECT_EQ(calc.NodeCost(on.Node(0, 0)), 1.0f);
    EXPECT_EQ(calc.NodeCost(on.Node(3000, 0)), 2.0f);
}

// A three-link chain (p, a, L) applies only when the search reached a from p.
// S = (0,0); p: S - X (1 km); q1, q2: S - Y - X (1 km each); a: X - Z; L: Z - E.
TEST(CalcTurnChains, ThreeLinkRestrictionAppliesOnlyAfterItsFirstLink) {
    TOpenNetwork on(Drawn({Km(0, 0, 1000, 0, 1), Km(0, 0, 0, 1000, 1), Km(0, 1000, 1000, 0, 1),
                           Km(1000, 0, 2000, 0, 1), Km(2000, 0, 3000, 0, 1)}));
    on.nw.CreateArrayTurn(2);
    TTurnRestriction r;
    r.links.Add(1);
    r.links.Add(4);
    r.links.Add(5);
    r.value = -1;
    on.nw.FTurnList[1]->Add(r);
    TCalc calc(on.nw, true);
    calc.SetTurn(1);
    calc.SetShortest(true);
    const int32_t S = on.Node(0, 0), E = on.Node(3000, 0), Z = on.Node(2000, 0);
    calc.IsoCost(S);
    EXPECT_EQ(calc.NodeCost(Z), 2.0f);
    EXPECT_EQ(calc.NodeCost(E), InfiniteCost);  // a was settled from p
    TBitArray skip(on.nw.LinkCount() + 1);
    skip.SetBit2(1, true);
    calc.SetSkipLinkList(&skip);
    calc.IsoCost(S);
    EXPECT_EQ(calc.NodeCost(Z), 3.0f);
    EXPECT_EQ(calc.NodeCost(E), 4.0f);  // a reached from q2: the chain does not match
}

// ---- searches from a node ------------------------------------------------------------

TEST(CalcSearch, CostLimitSettlesExactlyTheNodesWithinIt) {
    TOpenNetwork on(Drawn({Km(0, 0, 1000, 0, 1), Km(1000, 0, 2000, 0, 1), Km(2000, 0, 3000, 0, 1),
                           Km(3000, 0, 4000, 0, 1)}));
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        calc.IsoCost(on.Node(0, 0));
        for (int x = 0; x <= 4; ++x) EXPECT_EQ(calc.NodeCost(on.Node(x * 1000.0, 0)), float(x));
        calc.SetMaxCost(2);
        calc.IsoCost(on.Node(0, 0));
        EXPECT_EQ(calc.NodeCost(on.Node(2000, 0)), 2.0f);  // at the limit: settled
        EXPECT_EQ(calc.NodeCost(on.Node(3000, 0)), InfiniteCost);
        EXPECT_EQ(calc.RouteFind(on.Node(3000, 0)), TRoute{});
    }
}

TEST(CalcSearch, ListModesStopAsTheirListsSay) {
    // Two parts: a path (0,0)..(3000,0) and a separate link far away.
    TOpenNetwork on(Drawn({Km(0, 0, 1000, 0, 1), Km(1000, 0, 2000, 0, 1), Km(2000, 0, 3000, 0, 1),
                           Km(9000, 9000, 9500, 9000, 1)}));
    const int32_t s = on.Node(0, 0), n1 = on.Node(1000, 0), n2 = on.Node(2000, 0), n3 = on.Node(3000, 0);
    const int32_t far = on.Node(9000, 9000);
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        calc.PrepareSearch(true);
        TIntegerList unreachable;
        unreachable.Add(far);
        EXPECT_EQ(calc.SearchFromNode(s, 0, smFirstListed, &unreachable, 0), 0);
        EXPECT_EQ(calc.Nearest(s, unreachable), -1);
        TIntegerList list;
        list.Add(n3);
        list.Add(n2);
        EXPECT_EQ(calc.SearchFromNode(s, 0, smFirstListed, &list, 0), n2);
        EXPECT_EQ(calc.Nearest(s, list), 1);
        EXPECT_EQ(calc.NodeCost(n3), InfiniteCost);
        // Mode 2 with N = 1: one listed node is enough.
        calc.SearchFromNode(s, 0, smNListed, &list, 1);
        EXPECT_EQ(calc.NodeCost(n2), 2.0f);
        EXPECT_EQ(calc.NodeCost(n3), InfiniteCost);
        // Mode 1 runs until every listed node is reached.
        calc.IsoCostList(s, list);
        EXPECT_EQ(calc.NodeCost(n3), 3.0f);
    }
    // Node mode: the start in the list counts as reached, and the search
    // stops after settling one more node.
    TCalc calc(on.nw, false);
    calc.PrepareSearch(true);
    TIntegerList withStart;
    withStart.Add(s);
    withStart.Add(n3);
    calc.SearchFromNode(s, 0, smNListed, &withStart, 1);
    EXPECT_EQ(calc.NodeCost(n1), 1.0f);
    EXPECT_EQ(calc.NodeCost(n2), InfiniteCost);
    EXPECT_EQ(calc.Nearest(s, withStart), 1);  // not the start itself
}

TEST(CalcSearch, OneWayLinksAreEnteredOnlyWhereTheyAllowIt) {
    // Link 1 from (0,0) to (1000,0) only; link 2 from (2000,0) to (1000,0) only.
    TOpenNetwork on(Drawn({Km(0, 0, 1000, 0, 1, 512), Km(1000, 0, 2000, 0, 1, 1024)}));
    const int32_t a = on.Node(0, 0), b = on.Node(1000, 0), c = on.Node(2000, 0);
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        calc.IsoCost(a);
        EXPECT_EQ(calc.NodeCost(b), 1.0f);
        EXPECT_EQ(calc.NodeCost(c), InfiniteCost);
        calc.IsoCost(c);
        EXPECT_EQ(calc.NodeCost(b), 1.0f);
        EXPECT_EQ(calc.NodeCost(a), InfiniteCost);
        calc.SetIgnoreOneway(true);
        calc.IsoCost(c);
        EXPECT_EQ(calc.NodeCost(a), 2.0f);
        // One-way changes made on the network are seen by the next search.
        calc.SetIgnoreOneway(false);
        on.nw.OneWaySet(1, 0);
        calc.IsoCost(c);
        EXPECT_EQ(calc.NodeCost(a), 2.0f);
        on.nw.OneWaySet(1, 512);
    }
}

// S - X (1) outside; X - Y, Y - Z inside area (flag bit 8); Z - E outside (1);
// a detour S - W - E of 5 + 5. From S, outside every area.
TEST(CalcSearch, NoDriveThroughAreasCanBeEnteredButNotCrossed) {
    const uint16_t area = 256;
    TOpenNetwork on(Drawn({Km(0, 0, 1000, 0, 1), Km(1000, 0, 2000, 0, 1, area), Km(2000, 0, 3000, 0, 1, area),
                           Km(3000, 0, 4000, 0, 1), Km(0, 0, 2000, -3000, 5), Km(2000, -3000, 4000, 0, 5)}));
    const int32_t S = on.Node(0, 0), Y = on.Node(2000, 0), Z = on.Node(3000, 0), E = on.Node(4000, 0);
    struct {
        bool turn, noDriveThrough;
        float y, z, e;
    } cases[] = {
        {false, false, 2, 3, 4},
        {true, false, 2, 3, 4},
        // Node mode closes the exit direction of the area's links: Z only from E.
        {false, true, 2, 11, 10},
        // Turn mode: everything inside is reached, nothing beyond through it.
        {true, true, 2, 3, 10},
    };
    for (const auto& c : cases) {
        TCalc calc(on.nw, c.turn);
        calc.SetNoDriveThrough(c.noDriveThrough);
        calc.IsoCost(S);
        EXPECT_EQ(calc.NodeCost(Y), c.y) << c.turn << c.noDriveThrough;
        EXPECT_EQ(calc.NodeCost(Z), c.z) << c.turn << c.noDriveThrough;
        EXPECT_EQ(calc.NodeCost(E), c.e) << c.turn << c.noDriveThrough;
    }
    // A search that starts inside the area moves freely in it and leaves it.
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        calc.SetNoDriveThrough(true);
        calc.IsoCost(Y);
        EXPECT_EQ(calc.NodeCost(E), 2.0f) << turn;
        EXPECT_EQ(calc.NodeCost(S), 2.0f) << turn;
    }
}

// S - X closed for the vehicle by limit 1; X - Y open. The nearest open link
// is X - Y, found at X.
TEST(CalcSearch, NearestOpenFindsTheFirstOpenLinkOrReportsNone) {
    TTestNetwork net = Drawn({Km(0, 0, 1000, 0, 1), Km(1000, 0, 2000, 0, 2)}, 1);
    net.Links[0].Limits[0] = 5;
    TOpenNetwork on(net);
    on.nw.OpenLimit(1, 1, false);
    const int32_t S = on.Node(0, 0), X = on.Node(1000, 0), Y = on.Node(2000, 0);
    for (const bool turn : {false, true}) {
        TCalc calc(on.nw, turn);
        int32_t node = -1, link = -1;
        float cost = -1;
        calc.NearestOpen(S, node, link, cost);
        EXPECT_EQ(link, 1);  // no limit set: the first link is open at S
        EXPECT_EQ(node, S);
        EXPECT_EQ(cost, 0.0f);
        calc.SetLimit(1, 10);
        calc.NearestOpen(S, node, link, cost);
        EXPECT_EQ(link, 2) << turn;
        EXPECT_EQ(node, X) << turn;
        EXPECT_EQ(cost, 1.0f) << turn;
        // Every link closed: the queue runs empty and nothing is reported.
        on.nw.FlimitA[1][2] = 5;
        calc.NearestOpen(Y, node, link, cost);
        EXPECT_EQ(link, 0) << turn;
        EXPECT_EQ(node, 0) << turn;
        EXPECT_EQ(cost, InfiniteCost) << turn;
        on.nw.FlimitA[1][2] = 0;
    }
}

// A square S - A - B - C - S (links 1 to 4) with a spur A - D (link 5, a
// dead end and so a cul-de-sac link). All links 1 km.
TEST(CalcSearch, TurnModeUTurnsOnlyOnCulDeSacsUnlessAllowed) {
    TOpenNetwork on(Drawn({Km(0, 0, 1000, 0, 1), Km(1000, 0, 1000, 1000, 1), Km(1000, 1000, 0, 1000, 1),
                           Km(0, 1000, 0, 0, 1), Km(1000, 0, 2000, 0, 1)}));
    const int32_t S = on.Node(0, 0), A = on.Node(1000, 0);
    TCalc calc(on.nw, true);
    calc.IsoCost(S);
    // Back from the dead end: a U-turn on a cul-de-sac link is always allowed.
    EXPECT_EQ(calc.LinkCost(-5), 3.0f);
    // Link 1 driven back to S: no U-turn at A, so around the square.
    EXPECT_EQ(calc.LinkCost(-1), 4.0f);
    calc.SetUTurnAllowed(true);
    calc.IsoCost(S);
    EXPECT_EQ(calc.LinkCost(-1), 2.0f);
    // The U-turn happens at link 1's to-end: its flag (bit 14) forbids it.
    on.nw.Fattribute[1] = 16384;
    calc.IsoCost(S);
    EXPECT_EQ(calc.LinkCost(-1), 4.0f);
    // From A, back over link 1 after arriving at S: a U-turn at the from-end,
    // judged by bit 13 and not by bit 14.
    calc.IsoCost(A);
    EXPECT_EQ(calc.LinkCost(1), 2.0f);
    on.nw.Fattribute[1] = 8192;
    calc.IsoCost(A);
    EXPECT_EQ(calc.LinkCost(1), 4.0f);
}

}  // namespace
