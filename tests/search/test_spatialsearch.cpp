// TSpatialSearch on small drawn networks (metres unless said otherwise, so
// DistFactor is 0.001 km per unit): checks and their messages, the nearest
// node and location with their edge cases, the searches that find nothing,
// GPS matches, the nearest vertex and the selections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "network/network_geometry_test_util.h"
#include "network/tarnex_quadtree.h"
#include "search/spatialsearch_test_util.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Copies the list out in its own order, so an EXPECT_EQ against a vector checks contents, order
// and duplicates in one step.
std::vector<int32_t> Items(const TIntegerList& L) { return {L.begin(), L.end()}; }

// link 1: (0,0) -> (100,0); link 2: (100,0) -> (100,50) -> (200,50);
// link 3: (0,100) -> (0,200), running north.
TTestNetwork SmallNetwork() {
    // Link numbers follow the order of Links and start at 1. Links 1 and 2 share the node at
    // (100,0), while link 3 touches neither. Link 2 is 50 + 100 = 150 m long, and its bend at
    // (100,50) is a vertex but not a node. Many expected values below rest on these lengths and
    // positions, so a change here moves them.
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0), Polyline({{100, 0}, {100, 50}, {200, 50}}), Straight(0, 100, 0, 200)};
    return net;
}

// n links end to end along y = 0 from x = 0, 10 m each: every cell of the
// index has height 0.
TTestNetwork LineNetwork(int n) {
    // Link L runs from x = 10 * (L - 1) to 10 * L, so n links give n + 1 nodes. Link 151, for
    // example, starts at x = 1500.
    TTestNetwork net;
    for (int i = 0; i < n; ++i) net.Links.push_back(Straight(10.0 * i, 0, 10.0 * (i + 1), 0));
    return net;
}

// Adds nothing to the base; it only gives these tests a suite name of their own.
class SpatialSearchTest : public SpatialSearchTestBase {};

// ---- checks -----------------------------------------------------------------

TEST_F(SpatialSearchTest, EverySearchNeedsAnOpenNetworkWithItsIndex) {
    // The search is built outside the expectation, so constructing it over a closed network must
    // not throw. The check belongs to the call.
    TNetwork closed;
    TSpatialSearch s0(closed);
    int32_t node = -7;
    double distance = -7;
    ExpectThrowMessage<ENetworkIsClosed>([&] { s0.NearestNode({0, 0}, node, distance); }, "Network is not open");

    // With false the network is open but has no index, so the calls below must get past the first
    // check and fail on the second.
    auto nw = OpenIndexed(SmallNetwork(), false);
    TSpatialSearch s(*nw);
    TIntegerList list;
    TBitArray ba;
    // -7 is neither a link, a side nor a distance that a search could give, so an output still at
    // -7 was not written. node and distance keep theirs from the call on the closed network above.
    TLocation loc{-7, -7};
    int32_t side = -7, link = -7, index = -7;
    TFloatPoint Pnew{-7, -7};
    TLocationList LL;
    LL.Add5(1, 1);
    // The lambdas capture by reference, so the outputs examined after the loop are the very
    // variables these calls were given.
    const std::vector<std::function<void()>> calls = {
        [&] { s.NearestNode({0, 0}, node, distance); },
        [&] { s.NearestLocation({0, 0}, loc, side, distance, Pnew); },
        [&] { s.NearestLocationSimpleList(LL); },
        [&] { s.NearestLink({0, 0}, 0, 1); },
        [&] { s.NearestVertex({0, 0}, link, index, distance); },
        [&] { s.SelectLinks({0, 0}, 1, &list, ba); },
        [&] { s.SelectNodes({0, 0}, 1, &list, &ba); },
        [&] { s.SelectLinksRect({0, 0, 1, 1}, list); },
        [&] { s.SelectNodesRect({0, 0, 1, 1}, list); },
    };
    // The lambdas have no names, so a failure is found by its position in the list: call 4 is
    // NearestVertex.
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(MessageOf<Exception>(calls[i]), "Spatial index need to be open") << "call " << i;
    // Nothing was written before the checks passed.
    EXPECT_EQ(node, -7);
    EXPECT_EQ(distance, -7);
    EXPECT_EQ(loc.link, -7);
    EXPECT_EQ(side, -7);
    EXPECT_EQ(Pnew.x, -7);
    EXPECT_EQ(link, -7);
    EXPECT_EQ(index, -7);
}

TEST_F(SpatialSearchTest, PointsAreCheckedAgainstTheUnitAndTheSearchArea) {
    TTestNetwork net;
    net.Unit = cuDeg;
    net.Links = {Straight(7.0, 43.0, 7.01, 43.0)};
    auto nw = OpenIndexed(net);
    nw->SetCoordinateWindow(20);
    TSpatialSearch s(*nw);
    int32_t node = -7;
    double distance = -7;
    // 200 is no longitude and 95 below is no latitude. Both points also lie farther from the link
    // than the (7, 50) used later for the area check, so the message shows that the unit check
    // comes first.
    ExpectThrowMessage<ECoordinateCheck>([&] { s.NearestNode({200, 10}, node, distance); },
                                         "(200 , 10) are not valid degree coordinates");
    ExpectThrowMessage<ECoordinateCheck>([&] { s.NearestLocationSimple({7.0, 95}); },
                                         "(7 , 95) are not valid degree coordinates");
    TIntegerList list;
    ExpectThrowMessage<ECoordinateCheck>([&] { s.SelectNodesList({7, 50}, 1, list); },
                                         "Coordinates (7 , 50) are beyond search area");
    EXPECT_EQ(node, -7);
    EXPECT_EQ(distance, -7);
    // The rectangle selections take any rectangle.
    s.SelectNodesRect({-500, -500, 500, 500}, list);
    // The rectangle reaches past the range of degrees and is still accepted. It holds both ends of
    // the only link, hence 2.
    EXPECT_EQ(list.Count(), 2);
}

// ---- nearest node -------------------------------------------------------------

TEST_F(SpatialSearchTest, NearestNodeGivesTheNodeAndKilometres) {
    auto nw = OpenIndexed(SmallNetwork());
    TSpatialSearch s(*nw);
    int32_t node = 0;
    double distance = 0;
    // The point is 10 m across and 1 m up from (0,0), so the distance is sqrt(100 + 1), about
    // 10.05 m, and the factor 0.001 turns it into kilometres.
    s.NearestNode({10, 1}, node, distance);
    EXPECT_EQ(node, NodeAt(*nw, 0, 0));
    EXPECT_DOUBLE_EQ(distance, std::sqrt(101.0) * 0.001);
    EXPECT_EQ(s.NearestNodeSimple({190, 60}), NodeAt(*nw, 200, 50));
}

TEST_F(SpatialSearchTest, NearestNodeOnTheSphereIsTheGreatCircleDistance) {
    TTestNetwork net;
    net.Unit = cuDeg;
    net.Links = {Straight(7.0, 43.0, 7.5, 43.5)};
    auto nw = OpenIndexed(net);
    TSpatialSearch s(*nw);
    int32_t node = 0;
    double distance = 0;
    // The expected distance is taken from TGeodesics on the same sphere, not from a constant, so
    // this checks that the search agrees with the library's own great circle.
    s.NearestNode({7.1, 43.05}, node, distance);
    EXPECT_EQ(node, NodeAt(*nw, 7.0, 43.0));
    TGeodesics geo;
    EXPECT_NEAR(distance, TGeodesics::Distance(geo.Sphere, {7.1, 43.05}, {7.0, 43.0}), 1e-9);
}

TEST_F(SpatialSearchTest, EquallyNearNodesGoToTheOneMetFirst) {
    TTestNetwork net;
    net.Links = {Straight(0, 0, 20, 0), Straight(20, 0, 40, 0)};
    auto nw = OpenIndexed(net);
    TSpatialSearch s(*nw);
    // (10,0) is exactly 10 m from both a and b. The order inside a leaf belongs to the index, so
    // the expected winner is read from the leaf's node list instead of being assumed. A search
    // that replaced its best node on an equal distance would return the later one.
    const TQuadTreeCell* leaf = nw->FindQuadTreeCell({10, 0});
    const int32_t a = NodeAt(*nw, 0, 0), b = NodeAt(*nw, 20, 0);
    int32_t first = 0;
    for (int32_t n : leaf->nodes)
        if (n == a || n == b) {
            first = n;
            break;
        }
    EXPECT_EQ(s.NearestNodeSimple({10, 0}), first);
}

TEST_F(SpatialSearchTest, SkippedNodesAreNeverReturned) {
    auto nw = OpenIndexed(SmallNetwork());
    TSpatialSearch s(*nw);
    // Node numbers start at 1 and index the bits directly, hence the extra element; bit 0 stands
    // for no node.
    TBitArray skip(nw->NodeCount() + 1);
    skip.SetBit(NodeAt(*nw, 0, 0), true);
    // The search works on this array and not on a copy: SetAllTrue below changes it after the call
    // and must take effect. The array therefore has to outlive its use by the search.
    s.SetSkipNodes(&skip);
    // Without the skip (0,0) would win at 10 m. Of the others, (0,100) is 90 m away and (100,0)
    // about 100.5 m.
    EXPECT_EQ(s.NearestNodeSimple({0, 10}), NodeAt(*nw, 0, 100));
    // Every node skipped: nothing found, and the search ends.
    skip.SetAllTrue();
    // Starting at -1 tells a written 0 from an untouched variable. Unlike a failed check, a search
    // that finds nothing does set its outputs: node 0 and the NothingFound distance.
    int32_t node = -1;
    double distance = -1;
    s.NearestNode({0, 0}, node, distance);
    EXPECT_EQ(node, 0);
    EXPECT_EQ(distance, TSpatialSearch::NothingFound);
}

TEST_F(SpatialSearchTest, APointThatIsNotANumberFindsNothing) {
    // Planar networks with the search-area check off accept any point.
    auto nw = OpenIndexed(SmallNetwork());
    // A comparison with NaN is false, so no distance from such a point can count as smaller than
    // the best so far. The searches must still end, and each coordinate is tried as the bad one
    // once.
    TSpatialSearch s(*nw);
    const double nan = std::nan("");
    int32_t node = -1;
    double distance = 0;
    s.NearestNode({nan, 5}, node, distance);
    EXPECT_EQ(node, 0);
    EXPECT_EQ(s.NearestLocationSimple({5, nan}).link, 0);
}

TEST_F(SpatialSearchTest, WideningFromCellsWithoutHeightEnds) {
    // 200 links on one line: the index splits into cells of height 0. With
    // every node of the point's cell skipped the search must still widen.
    auto nw = OpenIndexed(LineNetwork(200));
    // With a single cell there would be nothing to widen into and the test would pass without
    // testing anything, so the split is a precondition.
    ASSERT_GT(nw->QuadTree()->CellCount(), 1);
    TSpatialSearch s(*nw);
    TBitArray skip(nw->NodeCount() + 1);
    // Nodes are picked by their x and not by their number, so the test does not depend on how
    // nodes are numbered. The first one left is at x = 1500, which is 1400 m or 1.4 km from the
    // point.
    for (int32_t n = 1; n <= nw->NodeCount(); ++n)
        if (nw->FX[static_cast<size_t>(n)] < 1500) skip.SetBit(n, true);
    s.SetSkipNodes(&skip);
    int32_t node = 0;
    double distance = 0;
    s.NearestNode({100, 0}, node, distance);
    EXPECT_EQ(node, NodeAt(*nw, 1500, 0));
    EXPECT_DOUBLE_EQ(distance, 1.4);
    skip.SetAllTrue();
    s.NearestNode({100, 0}, node, distance);
    EXPECT_EQ(node, 0);

    // The same for links.
    TBitArray skipLinks(nw->LinkCount() + 1);
    for (int32_t L = 1; L <= 150; ++L) skipLinks.SetBit(L, true);  // x 0 .. 1500
    s.SetSkipLinks(&skipLinks);
    TLocation loc;
    int32_t side = 0;
    TFloatPoint Pnew;
    s.NearestLocation({100, 0}, loc, side, distance, Pnew);
    // Link 151 covers x 1500 to 1510, all of it to the right of the point, so the nearest location
    // is its from-node: fraction 0, again 1.4 km away.
    EXPECT_EQ(loc.link, 151);
    EXPECT_DOUBLE_EQ(distance, 1.4);
    EXPECT_EQ(double{loc.percent}, 0);
    skipLinks.SetAllTrue();
    // y is 3 here because the previous search left Pnew on the line at y = 0. Finding 3 afterwards
    // shows that an empty result hands back the point asked for and not an old one.
    s.NearestLocation({100, 3}, loc, side, distance, Pnew);
    EXPECT_EQ(loc.link, 0);
    EXPECT_EQ(side, 0);
    EXPECT_EQ(distance, TSpatialSearch::NothingFound);
    EXPECT_EQ(Pnew.y, 3);
    int32_t link = -1, index = -1;
    // The skipped links bind the vertex search as well: link goes from -1 to 0.
    s.NearestVertex({100, 3}, link, index, distance);
    EXPECT_EQ(link, 0);
    EXPECT_EQ(distance, TSpatialSearch::NothingFound);
}

TEST_F(SpatialSearchTest, APointInAnEmptyRegionWidensUntilItFindsTheNearest) {
    // A dense cluster near the origin and two lone links far away; the point
    // lies in an empty leaf between them.
    TTestNetwork net = RandomNetwork(cuM, {0, 0, 100, 100}, 300, 11);
    net.Links.push_back(Straight(10000, 10000, 10100, 10000));
    net.Links.push_back(Straight(10000, 0, 10000, 50));
    auto nw = OpenIndexed(net);
    TSpatialSearch s(*nw);
    for (const TFloatPoint P : {TFloatPoint{6000, 5000}, TFloatPoint{9000, 500}, TFloatPoint{4000, 9000}}) {
        int32_t node = 0;
        double distance = 0;
        s.NearestNode(P, node, distance);
        const TBruteNode b = BruteNearestNode(s, *nw, P);
        // The comparison is exact, so the search has to reach the same bits as the brute-force
        // scan. Only the distance is compared, so another node equally near would pass too.
        EXPECT_EQ(distance, b.d * 0.001);
        TLocation loc;
        int32_t side = 0;
        TFloatPoint Pnew;
        s.NearestLocation(P, loc, side, distance, Pnew);
        // The smallest distance over all links, in network units, is the reference; as with nodes,
        // the link itself is not compared.
        double best = 1e300;
        for (int32_t L = 1; L <= nw->LinkCount(); ++L) best = std::min(best, BruteLinkDistance(s, *nw, P, L));
        EXPECT_EQ(distance, best * 0.001);
    }
}

// ---- nearest location ---------------------------------------------------------

TEST_F(SpatialSearchTest, NearestLocationProjectsOntoTheLink) {
    auto nw = OpenIndexed(SmallNetwork());
    TSpatialSearch s(*nw);
    // percent is a fraction from 0 to 1 along the whole link, not along one segment: (150,50) lies
    // 50 m up to the bend plus 50 m east on link 2, so 100 / 150. side is -1 to the left of the
    // link's direction and 1 to the right, and a point on the link or on its extension counts as
    // 1.
    struct Case {
        const char* what;
        TFloatPoint P;
        int32_t link;
        double percent;
        int32_t side;
        double km;
        TFloatPoint Pnew;
    } cases[] = {
        {"on the segment", {50, 0}, 1, 0.5, 1, 0, {50, 0}},
        {"left of the direction", {30, 4}, 1, 0.3, -1, 0.004, {30, 0}},
        {"right of the direction", {30, -4}, 1, 0.3, 1, 0.004, {30, 0}},
        {"behind the from-node of a dead end", {-30, 0}, 1, 0, 1, 0.03, {0, 0}},
        {"beyond the to-node of a dead end", {0, 250}, 3, 1, 1, 0.05, {0, 200}},
        {"on the second segment", {150, 50}, 2, 100.0 / 150, 1, 0, {150, 50}},
        {"beside the second segment", {150, 58}, 2, 100.0 / 150, -1, 0.008, {150, 50}},
    };
    for (const Case& c : cases) {
        TLocation loc;
        int32_t side = 0;
        double distance = 0;
        TFloatPoint Pnew;
        s.NearestLocation(c.P, loc, side, distance, Pnew);
        EXPECT_EQ(loc.link, c.link) << c.what;
        EXPECT_NEAR(double{loc.percent}, c.percent, 1e-12) << c.what;
        EXPECT_EQ(side, c.side) << c.what;
        EXPECT_NEAR(distance, c.km, 1e-15) << c.what;
        EXPECT_NEAR(Pnew.x, c.Pnew.x, 1e-12) << c.what;
        EXPECT_NEAR(Pnew.y, c.Pnew.y, 1e-12) << c.what;
    }
}

TEST_F(SpatialSearchTest, NearestLocationOnTheSphere) {
    // A link running north from (7, 43); points a few metres east and west.
    TTestNetwork net;
    net.Unit = cuDeg;
    net.Links = {Straight(7.0, 43.0, 7.0, 43.01)};
    auto nw = OpenIndexed(net);
    TSpatialSearch s(*nw);
    TGeodesics geo;
    // At latitude 43 an offset of 3e-5 degrees of longitude is about 2.4 m. The link runs north,
    // so the eastern point is on its right, side 1, and the western one on its left, side -1.
    for (const double dx : {3e-5, -3e-5}) {
        const TFloatPoint P{7.0 + dx, 43.005};
        TLocation loc;
        int32_t side = 0;
        double distance = 0;
        TFloatPoint Pnew;
        s.NearestLocation(P, loc, side, distance, Pnew);
        EXPECT_EQ(loc.link, 1);
        EXPECT_EQ(side, dx > 0 ? 1 : -1);
        EXPECT_NEAR(Pnew.x, 7.0, 1e-12);
        EXPECT_NEAR(double{loc.percent}, 0.5, 1e-6);
        // The distance is measured to the Pnew that came back, which ties the two outputs
        // together: a good distance with a wrong foot point would fail.
        EXPECT_NEAR(distance, TGeodesics::Distance(geo.Sphere, P, Pnew), 1e-9);
    }
    // Beyond the to-node: the node itself, exactly.
    TLocation loc;
    int32_t side = 0;
    double distance = 0;
    TFloatPoint Pnew;
    // The point lies a full link length past the to-node. The exact comparisons below require the
    // node's own coordinates, not values worked back from a projection.
    s.NearestLocation({7.0, 43.02}, loc, side, distance, Pnew);
    EXPECT_EQ(double{loc.percent}, 1);
    EXPECT_EQ(Pnew.x, 7.0);
    EXPECT_EQ(Pnew.y, 43.01);
}

TEST_F(SpatialSearchTest, NearestLocationListReplacesOnlyTheLocations) {
    auto nw = OpenIndexed(SmallNetwork());
    TSpatialSearch s(*nw);
    TLocationList LL;
    // This item starts with a location far from its point, link 3 at 0.9, which has to give way to
    // link 1 at 0.5. The points themselves must stay as they were put in.
    LL.Add4({3, 0.9}, {50, 1});
    LL.Add5(150, 52);
    s.NearestLocationSimpleList(LL);
    ASSERT_EQ(LL.Count(), 2);
    EXPECT_EQ(LL[0].loc.link, 1);
    EXPECT_DOUBLE_EQ(double{LL[0].loc.percent}, 0.5);
    EXPECT_EQ(LL[0].P.x, 50);
    EXPECT_EQ(LL[0].P.y, 1);
    EXPECT_EQ(LL[1].loc.link, 2);
    EXPECT_EQ(LL[1].P.y, 52);
    TLocationList empty;
    s.NearestLocationSimpleList(empty);
    EXPECT_EQ(empty.Count(), 0);
}

// The list reports the items done while it runs and stops at a cancel read
// at a report, before the item in hand. 2000 points over 40 links of a line
// (one every 0.2 m) give dozens of reports; without a cancel every item is
// the single search's answer, as without a handler.
TEST_F(SpatialSearchTest, NearestLocationListReportsAndStopsAtACancel) {
    auto nw = OpenIndexed(LineNetwork(40));
    TSpatialSearch s(*nw);
    TLocationList points;
    // The points run from x = 0 to 399.8, within the 400 m of the line, and alternate between 3 m
    // above and 3 m below it. The expected answers are taken before a handler is set.
    for (int32_t i = 0; i < 2000; ++i) points.Add5(0.2 * i, i % 2 == 0 ? 3.0 : -3.0);
    std::vector<TLocation> expected;
    for (int32_t i = 0; i < points.Count(); ++i) expected.push_back(s.NearestLocationSimple(points[i].P));

    TLocationList plain = points;
    s.NearestLocationSimpleList(plain);

    std::vector<int32_t> seen;
    // The handler captures this by reference, so one handler serves all three runs and the test
    // only changes the number between them.
    int32_t cancelAt = 0;  // the report that cancels; 0: none
    s.SetOnProgress([&](void*, int32_t AProgress, bool& Cancel) {
        seen.push_back(AProgress);
        if (cancelAt > 0 && static_cast<int32_t>(seen.size()) >= cancelAt) Cancel = true;
    });
    // Link and fraction must equal the single search's answer exactly, and the item must still
    // hold its own point.
    const auto matches = [&](const TLocationList& L, int32_t i) {
        return L[i].loc.link == expected[static_cast<size_t>(i)].link &&
               L[i].loc.percent == expected[static_cast<size_t>(i)].percent && L[i].P == points[i].P;
    };

    TLocationList whole = points;
    s.NearestLocationSimpleList(whole);
    EXPECT_FALSE(s.Cancelled());
    // More than 20 reports are needed for the cancel at the fifth to fall well before the end. The
    // values are percentages that may repeat but not go back.
    EXPECT_GT(seen.size(), 20u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.front(), 0);
    EXPECT_LE(seen.back(), 100);
    for (int32_t i = 0; i < points.Count(); ++i) {
        ASSERT_TRUE(matches(whole, i)) << "item " << i;
        ASSERT_TRUE(matches(plain, i)) << "item " << i << " without a handler";
    }

    seen.clear();
    cancelAt = 5;
    TLocationList cut = points;
    s.NearestLocationSimpleList(cut);
    EXPECT_TRUE(s.Cancelled());
    EXPECT_EQ(seen.size(), 5u);
    // Found links are numbered from 1, and an item that was not reached still has link 0. The
    // first 0 therefore marks where the list stopped, and the loop below checks that nothing after
    // it was filled in.
    int32_t done = 0;
    while (done < cut.Count() && cut[done].loc.link != 0) ++done;
    EXPECT_GT(done, 0);
    EXPECT_LT(done, cut.Count() / 2);
    for (int32_t i = 0; i < cut.Count(); ++i) {
        if (i < done) EXPECT_TRUE(matches(cut, i)) << "item " << i;
        else EXPECT_EQ(cut[i].loc.link, 0) << "item " << i << " after the cancel";
    }

    // The next list is a new operation: the earlier cancel does not stop it.
    seen.clear();
    cancelAt = 0;
    TLocationList again = points;
    s.NearestLocationSimpleList(again);
    EXPECT_FALSE(s.Cancelled());
    // The last item being right shows that the run went through to the end.
    EXPECT_TRUE(matches(again, again.Count() - 1));
}

// The nearest nodes of a list are those of the single search, in order; a
// cancel read at a report stops the list there, leaving the nodes found.
TEST_F(SpatialSearchTest, NearestNodeListGivesEachPointsNodeAndStopsAtACancel) {
    auto nw = OpenIndexed(LineNetwork(40));
    TSpatialSearch s(*nw);
    TFloatPointArray points;
    // The last points, from x = 400.5 up to 449.1, lie beyond the end of the line, so the end node
    // is asked for repeatedly.
    for (int32_t i = 0; i < 500; ++i) points.push_back({0.9 * i, i % 2 == 0 ? 3.0 : -3.0});
    std::vector<int32_t> expected;
    for (const TFloatPoint& p : points) {
        int32_t node = 0;
        double distance = 0;
        s.NearestNode(p, node, distance);
        expected.push_back(node);
    }
    int32_t reports = 0, cancelAt = 0;
    // The count is on the left of the ||, so it goes up at each report, and a Cancel already set
    // is kept. With cancelAt 0 the comparison cannot hold, since reports is at least 1 by then.
    s.SetOnProgress([&](void*, int32_t, bool& Cancel) { Cancel = ++reports == cancelAt || Cancel; });
    for (const int32_t at : {0, 5}) {
        SCOPED_TRACE(at);
        reports = 0;
        cancelAt = at;
        TIntegerList nodes;
        nodes.Add(-1);  // replaced, not appended to
        s.NearestNodeList(points, nodes);
        EXPECT_EQ(s.Cancelled(), at > 0);
        if (at == 0) {
            EXPECT_EQ(nodes.Count(), static_cast<int32_t>(points.size()));
            EXPECT_GT(reports, 20);
        } else {
            // No report follows the one that cancels. The list then ends up shorter, holding just
            // the nodes found, where the location list keeps its length and leaves link 0 in the
            // rest.
            EXPECT_EQ(reports, at);
            EXPECT_GT(nodes.Count(), 0);
            EXPECT_LT(nodes.Count(), static_cast<int32_t>(points.size()) / 2);
        }
        for (int32_t i = 0; i < nodes.Count(); ++i) ASSERT_EQ(nodes[i], expected[static_cast<size_t>(i)]) << i;
    }
}

// ---- GPS matches --------------------------------------------------------------

TEST_F(SpatialSearchTest, NearestLinkMatchesBothDirectionsByHeading) {
    // Link 1 runs north; heading north matches it forwards with 0 degrees.
    TTestNetwork net;
    net.Links = {Straight(0, 0, 0, 100), Straight(500, 0, 600, 0)};
    auto nw = OpenIndexed(net);
    TSpatialSearch s(*nw);
    // The radius is in kilometres, so 0.05 reaches 50 m: link 1 at 5 m is inside and link 2,
    // almost 500 m off, is not. The one link gives two matches, one for each direction of travel,
    // with the better heading first.
    const TGPSMatchList m = s.NearestLink({5, 50}, 0, 0.05);
    ASSERT_EQ(m.Count(), 2);
    EXPECT_EQ(m[0].Loc.link, 1);
    EXPECT_FALSE(m[0].Reverse);
    EXPECT_DOUBLE_EQ(m[0].DifBearing, 0);
    EXPECT_DOUBLE_EQ(m[0].Distance, 0.005);
    EXPECT_DOUBLE_EQ(double{m[0].Loc.percent}, 0.5);
    EXPECT_TRUE(m[1].Reverse);
    EXPECT_DOUBLE_EQ(m[1].DifBearing, 180);
    // Heading east (90 clockwise): 90 degrees off either way.
    const TGPSMatchList e = s.NearestLink({5, 50}, 90, 0.05);
    ASSERT_EQ(e.Count(), 2);
    EXPECT_DOUBLE_EQ(e[0].DifBearing, 90);
    EXPECT_DOUBLE_EQ(e[1].DifBearing, 90);
    // Nothing within the radius.
    EXPECT_EQ(s.NearestLink({250, 50}, 0, 0.05).Count(), 0);
}

TEST_F(SpatialSearchTest, NearestLinkOnTheSphere) {
    TTestNetwork net;
    net.Unit = cuDeg;
    net.Links = {Straight(7.0, 43.0, 7.0, 43.01)};
    auto nw = OpenIndexed(net);
    TSpatialSearch s(*nw);
    // 0.0001 degrees of longitude is about 8 m here, well inside the radius of 100 m.
    const TGPSMatchList m = s.NearestLink({7.0001, 43.005}, 0, 0.1);
    ASSERT_EQ(m.Count(), 2);
    EXPECT_FALSE(m[0].Reverse);
    EXPECT_NEAR(m[0].DifBearing, 0, 1e-9);
    EXPECT_NEAR(m[1].DifBearing, 180, 1e-9);
    EXPECT_NEAR(double{m[0].Loc.percent}, 0.5, 1e-4);
}

TEST_F(SpatialSearchTest, OneWayMismatchesSortLastAndClosedLinksNever) {
    // Link 1 (one-way from->to, northwards) lies 1 m away; link 2 (open)
    // 20 m away; link 3 (closed both ways) on top of the point.
    TTestNetwork net;
    net.WriteAttributes = true;
    net.Links = {Straight(1, 0, 1, 100, 512), Straight(20, 0, 20, 100), Straight(0, 0, 0, 100, 1536)};
    auto nw = OpenIndexed(net);
    TSpatialSearch s(*nw);
    const TGPSMatchList m = s.NearestLink({0, 50}, 180, 0.1);  // heading south
    // Two directions each for links 1 and 2. Link 3 is at distance 0 and inside the radius, so its
    // absence comes from being closed and not from being too far.
    ASSERT_EQ(m.Count(), 4);
    for (int32_t i = 0; i < m.Count(); ++i) EXPECT_NE(m[i].Loc.link, 3);
    // Link 1 southwards breaks its one-way rule: last, though nearest.
    EXPECT_EQ(m[3].Loc.link, 1);
    // By the score alone this match would lead with 1 m + 0 degrees = 1, so the one-way mismatch
    // has to be compared before the score.
    EXPECT_TRUE(m[3].Reverse);
    EXPECT_TRUE(m[3].OneWayMisMatch);
    for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(m[i].OneWayMisMatch) << i;
    // Among the rest the score orders: link 1 north-going (1 m, 180 deg:
    // 181), link 2 south-going (20 m, 0 deg: 20), link 2 north-going (200).
    EXPECT_EQ(m[0].Loc.link, 2);
    // Both links are drawn northwards, so going south means travelling them in reverse.
    EXPECT_TRUE(m[0].Reverse);
    EXPECT_EQ(m[1].Loc.link, 1);
    EXPECT_FALSE(m[1].Reverse);
    EXPECT_EQ(m[2].Loc.link, 2);
}

// ---- nearest vertex -----------------------------------------------------------

TEST_F(SpatialSearchTest, NearestVertexIndexesTheFullPolyline) {
    TTestNetwork net;
    net.Links = {Polyline({{0, 0}, {50, 10}, {100, 0}}), Straight(0, 40, 100, 40)};
    auto nw = OpenIndexed(net);
    TSpatialSearch s(*nw);
    // Indexes count the from-node as 0, so on link 1 the bend is 1 and the to-node 2. For (50,25)
    // the ends of link 2 are about 52 m away, while the bend of link 1 is 15 m away. A search that
    // took the nearest link first and then its vertices could answer link 2.
    struct Case {
        TFloatPoint P;
        int32_t link, index;
        double km;
    } cases[] = {{{-5, 0}, 1, 0, 0.005}, {{105, 0}, 1, 2, 0.005}, {{50, 15}, 1, 1, 0.005},
                 // The nearest location is on link 2, the nearest vertex link 1's.
                 {{50, 25}, 1, 1, 0.015}};
    for (const Case& c : cases) {
        int32_t link = 0, index = -1;
        double distance = 0;
        s.NearestVertex(c.P, link, index, distance);
        EXPECT_EQ(link, c.link) << c.P.x << "," << c.P.y;
        EXPECT_EQ(index, c.index) << c.P.x << "," << c.P.y;
        EXPECT_NEAR(distance, c.km, 1e-15);
    }
}

// ---- selections ---------------------------------------------------------------

TEST_F(SpatialSearchTest, RadiusZeroSelectsOnlyWithTheRectangleTest) {
    auto nw = OpenIndexed(SmallNetwork());
    TSpatialSearch s(*nw);
    TIntegerList nodes, links;
    // The point is exactly on a node and on two links, yet nothing is selected: the distance has
    // to be smaller than the radius, and 0 is not smaller than 0.
    s.SelectNodesList({100, 0}, 0, nodes);
    s.SelectLinksList({100, 0}, 0, links);
    EXPECT_EQ(nodes.Count(), 0);
    EXPECT_EQ(links.Count(), 0);
    // The rectangle shrinks to the point itself, but its border counts as inside, so the node is
    // selected, along with link 1, which ends there, and link 2, which starts there.
    s.SetMBRselect(true);
    s.SelectNodesList({100, 0}, 0, nodes);
    s.SelectLinksList({100, 0}, 0, links);
    EXPECT_EQ(Items(nodes), std::vector<int32_t>{NodeAt(*nw, 100, 0)});
    EXPECT_EQ(Items(links), (std::vector<int32_t>{1, 2}));
}

TEST_F(SpatialSearchTest, ALinkCrossingTheCircleIsSelectedByDistanceOnly) {
    TTestNetwork net;
    net.Links = {Straight(-100, 5, 100, 5), Straight(-100, 10, 100, 10), Straight(-100, 300, 100, 300)};
    auto nw = OpenIndexed(net);
    TSpatialSearch s(*nw);
    TIntegerList links;
    s.SelectLinksList({0, 0}, 0.01, links);  // 10 m: link 2 lies exactly at the radius
    EXPECT_EQ(Items(links), std::vector<int32_t>{1});
    // 10.0001 m is just enough to bring in link 2 at 10 m, which the strict comparison left out
    // above.
    s.SelectLinksList({0, 0}, 0.0100001, links);
    EXPECT_EQ(Items(links), (std::vector<int32_t>{1, 2}));
    s.SetMBRselect(true);
    // The rectangle reaches 10 m to each side, while the links have their vertices 100 m to the
    // left and right. Passing through the rectangle is not enough for this test, so even link 1
    // drops out.
    s.SelectLinksList({0, 0}, 0.01, links);
    EXPECT_EQ(links.Count(), 0);
}

TEST_F(SpatialSearchTest, ALinkInManyCellsIsSelectedOnce) {
    // A long link over the line network passes through every cell.
    TTestNetwork net = LineNetwork(200);
    net.Links.push_back(Polyline({{0, 1}, {2000, 1}}));
    auto nw = OpenIndexed(net);
    TSpatialSearch s(*nw);
    TIntegerList links;
    // 15.5 m around x = 1000 spans 984.5 to 1015.5, which meets links 99 (980 to 990) through 102
    // (1010 to 1020). Link 98 ends 20 m away. The long link, number 201, runs 1 m off and must
    // appear once, however many cells list it.
    s.SelectLinksList({1000, 0}, 0.0155, links);
    EXPECT_EQ(Items(links), (std::vector<int32_t>{99, 100, 101, 102, 201}));
    // The rectangle begins at y = 0.5, above the line links at y = 0, which leaves only the long
    // one.
    s.SelectLinksRect({0, 0.5, 2000, 2}, links);
    EXPECT_EQ(Items(links), std::vector<int32_t>{201});
}

TEST_F(SpatialSearchTest, SelectionFormsFillWhatTheyAreGiven) {
    auto nw = OpenIndexed(SmallNetwork());
    TSpatialSearch s(*nw);
    // The array starts with the wrong size and all bits set, so the checks below pass only if the
    // search resizes it to the link count plus one and clears the old bits.
    TBitArray ba(3);
    ba.SetAllTrue();
    s.SelectLinksArray({100, 10}, 0.02, ba);
    EXPECT_EQ(ba.Size(), nw->LinkCount() + 1);
    EXPECT_EQ(ba.CountTrue(), 2);
    EXPECT_TRUE(ba.GetBit(1));
    EXPECT_TRUE(ba.GetBit(2));
    TBitArray nodes(1);
    nodes.SetAllTrue();
    // Within 20 m of (100,10) there is one node, (100,0) at 10 m.
    s.SelectNodesArray({100, 10}, 0.02, nodes);
    EXPECT_EQ(nodes.Size(), nw->NodeCount() + 1);
    EXPECT_EQ(nodes.CountTrue(), 1);
    EXPECT_TRUE(nodes.GetBit(NodeAt(*nw, 100, 0)));
    TIntegerList list;
    // 99 is no node of this network; it has to be gone afterwards, as the list is replaced and not
    // added to.
    list.Add(99);
    s.SelectNodes({100, 10}, 0.02, &list, nullptr);
    EXPECT_EQ(Items(list), std::vector<int32_t>{NodeAt(*nw, 100, 0)});
    s.SelectNodes({100, 10}, 0.02, nullptr, nullptr);  // selects into nothing
}

TEST_F(SpatialSearchTest, RectangleSelectionsLeaveSkippedItemsOut) {
    auto nw = OpenIndexed(SmallNetwork());
    TSpatialSearch s(*nw);
    TBitArray skipNodes(nw->NodeCount() + 1), skipLinks(nw->LinkCount() + 1);
    skipNodes.SetBit(NodeAt(*nw, 0, 0), true);
    skipLinks.SetBit(2, true);
    s.SetSkipNodes(&skipNodes);
    s.SetSkipLinks(&skipLinks);
    TIntegerList list;
    // The rectangle holds the nodes (0,0) and (100,0), so only the skip can account for the
    // missing one.
    s.SelectNodesRect({-1, -1, 101, 1}, list);
    EXPECT_EQ(Items(list), std::vector<int32_t>{NodeAt(*nw, 100, 0)});
    s.SelectLinksRect({-1, -1, 300, 300}, list);
    EXPECT_EQ(Items(list), (std::vector<int32_t>{1, 3}));
    // The radius selections skip them too.
    s.SelectNodesList({0, 0}, 0.2, list);
    EXPECT_EQ(std::count(list.begin(), list.end(), NodeAt(*nw, 0, 0)), 0);
    // (100,25) lies on link 2 itself, at distance 0, so the link would be selected if it were not
    // skipped.
    s.SelectLinksList({100, 25}, 0.2, list);
    EXPECT_EQ(std::count(list.begin(), list.end(), 2), 0);
}

}  // namespace
