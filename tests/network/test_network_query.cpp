/*
 * Checks the lookups and argument tests of TNetwork on small networks that are built in memory,
 * written to a test folder and opened from there. The fixture opens the network drawn below before
 * each of its tests; a test that needs another shape, unit or index writes and opens its own.
 * Failures are compared by exception class and message text, so rewording a message breaks a test
 * here. Where a result can be worked out independently, a plain scan over the links or the
 * quadtree leaves supplies the expected value. The SwapList test needs no network and runs without
 * the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "network/netquery_test_util.h"
#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_integerlist.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_network.h"
#include "network/tarnex_quadtree.h"
#include "foundation/tarnex_random.h"

using namespace tarnex;
using tarnex_test::ExpectFailure;
using tarnex_test::ExpectFailures;
using tarnex_test::Straight;
using tarnex_test::TTestLink;
using tarnex_test::TTestNetwork;
using tarnex_test::TTestNetworkFolder;

namespace {

// In metres:
//
//   D(0,100) ---3--- C(100,100)
//      |               |2
//      4               |
//   A(0,0) ----1---- B(100,0) ---5--- E(200,0) ---7--- F(300,0) 8 (loop)
//                      |
//                      9 (leaves B due south through (100,-50), ends at G(0,-100))
//
// Link 6 is a placeholder.
TTestNetwork Square() {
    TTestNetwork net;
    net.Unit = cuM;
    TTestLink loop;
    // First and last point are equal, which makes F both ends of the link. It leaves F towards
    // (350,50) and comes back from (350,-50), so the two ends have different directions: 45 and
    // 315 degrees for someone arriving from E.
    loop.Shape = {{300, 0}, {350, 50}, {350, -50}, {300, 0}};
    TTestLink bent;
    // The middle point makes the first segment run due south, although the far end lies to the
    // south-west. The Direction test depends on that difference.
    bent.Shape = {{100, 0}, {100, -50}, {0, -100}};
    // The position in this list, counted from 1, is the link id. The empty TTestLink must
    // therefore stay sixth, or the ids in the drawing and in the tests shift.
    net.Links = {Straight(0, 0, 100, 0),     Straight(100, 0, 100, 100), Straight(100, 100, 0, 100),
                 Straight(0, 100, 0, 0),     Straight(100, 0, 200, 0),   TTestLink{},
                 Straight(200, 0, 300, 0),   loop,                       bent};
    return net;
}

// Opens Square() anew for each test, so a test may close the network or change its window, turn
// sets and name files without affecting the next one.
class NetworkQueryTest : public tarnex_test::NetworkFolderTest {
protected:
    void SetUp() override {
        NetworkFolderTest::SetUp();
        folder = Write(Square(), "net");
        // The second flag leaves the spatial index unloaded, which the quadtree test needs for its
        // first failure. The final 1 asks for the external ids that ExternalIdsBothWays reads.
        OpenIn(nw, folder, false, false, 1);
        // Node ids are read from link ends instead of being written down, because the numbering is
        // decided when the network is built and need not follow the letters of the drawing.
        A = nw.Link2FromNode(1);
        B = nw.Link2ToNode(1);
        C = nw.Link2ToNode(2);
        E = nw.Link2ToNode(5);
        F = nw.Link2ToNode(7);
        G = nw.Link2ToNode(9);
    }
    TTestNetworkFolder folder;
    TNetwork nw;
    // Node ids under the letters of the drawing. D has no member since no test refers to it.
    int32_t A = 0, B = 0, C = 0, E = 0, F = 0, G = 0;
};

TEST_F(NetworkQueryTest, ValidatorsFailWithTheExactMessages) {
    ASSERT_EQ(9, nw.LinkCount());
    // Seven and not more: the loop begins and ends at F, and the placeholder adds no node.
    ASSERT_EQ(7, nw.NodeCount());
    const std::string N = std::to_string(nw.NodeCount());
    TIntegerList emptyNodes, badNodes;
    // Both 0 and 9 are invalid. The expected message names index 1, which pins down that the first
    // bad entry is reported and that indexes count from 0.
    for (int32_t n : {3, 0, 9}) badNodes.Add(n);
    TIntegerList beyond;
    // 7 is the highest valid node and 8 the first invalid one, so this list tests the upper bound
    // itself.
    for (int32_t n : {1, 7, 8}) beyond.Add(n);
    TLocationList emptyLocations, badLink, badPercent, placeholder;
    badLink.Add2(1, 0.5);
    badLink.Add2(0, 0.5);
    badPercent.Add2(2, 0.5);
    // The bad entry comes second in each location list, so that the index in the message is 1 and
    // cannot be mistaken for a default 0.
    badPercent.Add2(3, -0.25);
    placeholder.Add2(2, 0.5);
    // Link 6 is within 1 to 9, so the number test passes and the placeholder test has to catch it.
    placeholder.Add2(6, 0.5);
    TLocationList farPoint;
    farPoint.Add5(50, 50);
    // The first point lies inside the area and the second far outside, so the list check has to go
    // past its first entry to fail.
    farPoint.Add5(1000, 5);

    // Each row gives a label, the call, the exception class and the message. A placeholder raises
    // a plain Exception, a number outside the range an EOutOfRange. The x limit is 350 plus 20 %
    // of the width 350, which is 420, so 420.5 just fails. The percentage 1234.5 is printed as
    // 1,234.50 for a single location, while the list check prints -0.25 as it is. The turn
    // messages end in "0 and 0" because the opened network has one turn set.
    ExpectFailures({
        {"link 0", [&] { nw.CheckLink(0); }, "EOutOfRange", "Link-ID must be >=1: 0"},
        {"link -3", [&] { nw.CheckLink(-3); }, "EOutOfRange", "Link-ID must be >=1: -3"},
        {"link beyond", [&] { nw.CheckLink(10); }, "EOutOfRange", "Link-ID must be <=9: 10"},
        {"placeholder", [&] { nw.CheckLink(6); }, "Exception", "Link 6 is a non-valid link"},
        {"range 0", [&] { nw.CheckLinkRange(0); }, "EOutOfRange", "Link-ID must be >=1: 0"},
        {"range beyond", [&] { nw.CheckLinkRange(10); }, "EOutOfRange", "Link-ID must be <=9: 10"},
        {"node 0", [&] { nw.CheckNode(0); }, "EOutOfRange", "Node-ID must be >=1: 0"},
        {"node beyond", [&] { nw.CheckNode(8); }, "EOutOfRange", "Node-ID must be =<7: 8"},
        {"empty node list", [&] { nw.CheckNodeList(emptyNodes); }, "Exception", "Nodelist is empty"},
        {"node list 3, 0, 9", [&] { nw.CheckNodeList(badNodes); }, "EOutOfRange",
         "Node at index 1 in list, 0, must be between 1 and 7"},
        {"node list 1, 7, 8", [&] { nw.CheckNodeList(beyond); }, "EOutOfRange",
         "Node at index 2 in list, 8, must be between 1 and 7"},
        {"percent below", [] { TNetwork::CheckPercent(-0.001); }, "EWrongPercent", "Percent need to be from 0 to 1"},
        {"percent above", [] { TNetwork::CheckPercent(1.5); }, "EWrongPercent", "Percent need to be from 0 to 1"},
        {"percent NaN", [] { TNetwork::CheckPercent(std::nan("")); }, "EWrongPercent",
         "Percent need to be from 0 to 1"},
        {"beyond area", [&] { nw.CheckCoordinate({1000, 5}); }, "ECoordinateCheck",
         "Coordinates (1000 , 5) are beyond search area"},
        {"beyond area by a little", [&] { nw.CheckCoordinate({420.5, 0}); }, "ECoordinateCheck",
         "Coordinates (420.5 , 0) are beyond search area"},
        {"location link 0", [&] { nw.CheckLocation({0, 0.5}); }, "EOutOfRange", "Link-ID must be >=1: 0"},
        {"location link beyond", [&] { nw.CheckLocation({10, 0.5}); }, "EOutOfRange", "Link-ID must be <=9: 10"},
        {"location percent", [&] { nw.CheckLocation({1, 1234.5}); }, "EOutOfRange",
         "Percentage must be 0<=percent<=1: 1,234.50"},
        {"location placeholder", [&] { nw.CheckLocation({6, 0.5}); }, "Exception",
         "Location (link 6), is a non-valid link"},
        {"empty location list", [&] { nw.CheckLocationList(emptyLocations); }, "Exception", "Locationlist is empty"},
        {"location list link", [&] { nw.CheckLocationList(badLink); }, "EOutOfRange",
         "Location (link) at index 1 in list, 0, must be between 1 and 9"},
        {"location list percent", [&] { nw.CheckLocationList(badPercent); }, "EOutOfRange",
         "Location (percentage) at index 1 in list, -0.25, must be between 0 and 1"},
        {"location list placeholder", [&] { nw.CheckLocationList(placeholder); }, "Exception",
         "Location (link) at index 1 in list, 6, is a non-valid link"},
        {"empty point list", [&] { nw.CheckLocationListP(emptyLocations); }, "Exception", "Locationlist is empty"},
        {"point list", [&] { nw.CheckLocationListP(farPoint); }, "ECoordinateCheck",
         "Coordinates (1000 , 5) are beyond search area"},
        {"turn index 1", [&] { nw.CheckTurnIndex(1); }, "EOutOfRange", "Turn index must be between 0 and 0"},
        {"turn index -1", [&] { nw.CheckTurnIndex(-1); }, "EOutOfRange", "Turn index must be between 0 and 0"},
        {"road file 0", [&] { nw.CheckRoadNameFile(0); }, "EOutOfRange", "RoadFileID should be from 1 to 99, not 0"},
        {"road file 100", [&] { nw.CheckRoadNameFile(100); }, "EOutOfRange",
         "RoadFileID should be from 1 to 99, not 100"},
        {"road file not open", [&] { nw.CheckRoadNameFile(5); }, "ERoadNameFileNotOpen", "Roadnamefile 5 is not open"},
    });
}

TEST_F(NetworkQueryTest, ValidatorsAcceptValidInput) {
    EXPECT_NO_THROW(nw.CheckLink(1));
    EXPECT_NO_THROW(nw.CheckLink(9));
    EXPECT_NO_THROW(nw.CheckLinkRange(6));  // the placeholder is in range
    EXPECT_NO_THROW(nw.CheckNode(7));
    TIntegerList nodes;
    // Holds the lowest and the highest node id and is unsorted: the list check tests ranges, not
    // order.
    for (int32_t n : {7, 1, 4}) nodes.Add(n);
    EXPECT_NO_THROW(nw.CheckNodeList(nodes));
    EXPECT_NO_THROW(TNetwork::CheckPercent(0));
    EXPECT_NO_THROW(TNetwork::CheckPercent(1));
    // The far end of the last link: both the highest link id and percentage 1 are included in
    // their ranges.
    EXPECT_NO_THROW(nw.CheckLocation({9, 1}));
    // The shapes span x 0..350 and y -100..100: grown by 20 % on each side.
    EXPECT_NO_THROW(nw.CheckCoordinate({-70, -140}));
    // The extent is 350 wide and 200 high, so the margins are 70 and 40. The two corners tested,
    // (-70,-140) and (420,140), lie exactly on the grown border, which counts as inside.
    EXPECT_NO_THROW(nw.CheckCoordinate({420, 140}));
    // Index 0 is valid right after opening, without a call to CreateArrayTurn.
    EXPECT_NO_THROW(nw.CheckTurnIndex(0));
}

// The window is the margin around the shapes, as a percentage of their extent. A negative value
// disables the test, and a later value of 0 or more enables it again.
TEST_F(NetworkQueryTest, ANegativeWindowSwitchesTheAreaTestOff) {
    nw.SetCoordinateWindow(-1);
    EXPECT_NO_THROW(nw.CheckCoordinate({1e9, -1e9}));
    // With no margin the area is the extent of the shapes. Its corner (350,100) still passes, and
    // one millimetre further east fails.
    nw.SetCoordinateWindow(0);
    EXPECT_NO_THROW(nw.CheckCoordinate({350, 100}));
    EXPECT_THROW(nw.CheckCoordinate({350.001, 100}), ECoordinateCheck);
}

TEST_F(NetworkQueryTest, CheckTurnIndexNeedsAnOpenNetworkAndFollowsTheSets) {
    // Three sets give the indexes 0 to 2; the upper bound in the message follows the number of
    // sets.
    nw.CreateArrayTurn(3);
    EXPECT_NO_THROW(nw.CheckTurnIndex(2));
    ExpectFailure([&] { nw.CheckTurnIndex(3); }, "EOutOfRange", "Turn index must be between 0 and 2");
    nw.Close();
    // The closed network must be reported before the index is looked at, so the class is
    // ENetworkIsClosed and not EOutOfRange.
    ExpectFailure([&] { nw.CheckTurnIndex(0); }, "ENetworkIsClosed", "Network is not open");
}

// The range test of CheckCoordinate for the angular units, the search-area
// test switched off.
TEST_F(NetworkQueryTest, AngularCoordinatesMustLieOnTheGlobe) {
    struct Case {
        TCoordinateUnit Unit;
        TFloatPoint P;
        std::string Message;  // empty: passes
    };
    // acos(-1.0) gives pi to double precision, so the passing radian row sits on the limit itself
    // and shows that the limit is included.
    const double pi = std::acos(-1.0);
    // Each unit has one or more points on its limits, which pass, and one just outside in x and
    // one in y, which fail. For radians the failing values are 3.2 against 3.1416 and 1.6 against
    // 1.5708.
    const std::vector<Case> cases = {
        {cuDeg, {180, 90}, ""},
        {cuDeg, {-180, -90}, ""},
        {cuDeg, {180.0001, 0}, "(180.0001 , 0) are not valid degree coordinates"},
        {cuDeg, {0, -90.5}, "(0 , -90.5) are not valid degree coordinates"},
        {cuRad, {pi, pi / 2}, ""},
        {cuRad, {3.2, 0}, "(3.2 , 0) are not valid radian coordinates"},
        {cuRad, {0, 1.6}, "(0 , 1.6) are not valid radian coordinates"},
        {cuGrad, {200, -100}, ""},
        {cuGrad, {200.5, 0}, "(200.5 , 0) are not valid grad coordinates"},
        {cuGrad, {0, 101}, "(0 , 101) are not valid grad coordinates"},
    };
    for (const TCoordinateUnit unit : {cuDeg, cuRad, cuGrad}) {
        TTestNetwork net;
        net.Unit = unit;
        // These coordinates are small enough to be in range in each of the three units, so one
        // link serves all the networks.
        net.Links = {Straight(0.1, 0.2, 0.1001, 0.2)};
        const TTestNetworkFolder f = Write(net, "unit" + std::to_string(unit));
        TNetwork n;
        OpenIn(n, f);
        // Needed because the cases lie far from this tiny link: (180,90) would fail the
        // search-area test before showing anything about the range test.
        n.SetCoordinateWindow(-1);
        for (const Case& c : cases) {
            // A row is tried on the network of its own unit; (200,-100) is valid in grads but not
            // in degrees.
            if (c.Unit != unit) continue;
            SCOPED_TRACE(c.Message);
            if (c.Message.empty())
                EXPECT_NO_THROW(n.CheckCoordinate(c.P));
            else
                ExpectFailure([&] { n.CheckCoordinate(c.P); }, "ECoordinateCheck", c.Message);
        }
        // A projected check would pass a NaN; the range test does not.
        EXPECT_THROW(n.CheckCoordinate({std::nan(""), 0}), ECoordinateCheck);
    }
}

TEST_F(NetworkQueryTest, DegreeFollowsTheDegreeCounts) {
    // Degrees 3, 2, 2, 1, 1, 1: C(3) = 1, C(2) = 3, C(1) = 6.
    TTestNetwork net;
    // The links meet at (0,0), which has three of them. (10,0) and (0,10) have two each, and the
    // three outer ends have one.
    net.Links = {Straight(0, 0, 10, 0), Straight(0, 0, 0, 10), Straight(0, 0, -10, 0), Straight(10, 0, 20, 0),
                 Straight(0, 10, 0, 20)};
    const TTestNetworkFolder f = Write(net, "star");
    TNetwork n;
    OpenIn(n, f);
    ASSERT_EQ(6, n.NodeCount());
    // Entry 0 is padding so that the index equals the node id. Nodes are numbered from the highest
    // degree down, so a node's degree follows from the counts: node 3 lies above C(3) = 1 and not
    // above C(2) = 3, which gives degree 2.
    const std::vector<int32_t> expected = {0, 3, 2, 2, 1, 1, 1};
    for (int32_t node = 1; node <= 6; ++node) {
        EXPECT_EQ(expected[static_cast<size_t>(node)], n.Degree(node)) << node;
        EXPECT_EQ(expected[static_cast<size_t>(node)], n.Degree_raw(node)) << node;
    }
    // The raw variant answers 0 past the last node, where Degree throws.
    EXPECT_EQ(0, n.Degree_raw(7));
    // Dead ends come last in the numbering, so the first one follows the C(2) = 3 nodes of degree
    // two or more.
    EXPECT_EQ(4, n.FirstDeadEndNode());
    ExpectFailure([&] { n.Degree(7); }, "EOutOfRange", "Node-ID must be =<6: 7");
    n.Close();
    ExpectFailure([&] { n.Degree(1); }, "ENetworkIsClosed", "Network is not open");
}

// Compares every pair of nodes with a scan over all links. The loops run one id past each end of
// the valid range, where the answer must be false and not an exception.
TEST_F(NetworkQueryTest, NodesConnectedAgreesWithTheLinkEnds) {
    for (int32_t n1 = 0; n1 <= nw.NodeCount() + 1; ++n1)
        for (int32_t n2 = 0; n2 <= nw.NodeCount() + 1; ++n2) {
            bool expected = false;
            for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
                const auto i = static_cast<size_t>(l);
                // The placeholder has length 0 and both its ends are 0. Without this skip the scan
                // would expect node 0 to be connected to itself.
                if (nw.FLength[i] == 0) continue;
                // A link connects its nodes whichever way it was drawn, so both orders count.
                if ((nw.Fromnode[i] == n1 && nw.tonode[i] == n2) || (nw.Fromnode[i] == n2 && nw.tonode[i] == n1))
                    expected = true;
            }
            EXPECT_EQ(expected, nw.NodesConnected(n1, n2)) << n1 << " " << n2;
        }
    EXPECT_TRUE(nw.NodesConnected(F, F));  // the loop
    EXPECT_FALSE(nw.NodesConnected(-1, 3));
}

TEST_F(NetworkQueryTest, LinkEndsAndLoops) {
    EXPECT_EQ(B, nw.Link2FromNode(2));
    EXPECT_EQ(C, nw.Link2ToNode(2));
    EXPECT_EQ(F, nw.Link2FromNode(8));
    EXPECT_EQ(F, nw.Link2ToNode(8));
    ExpectFailure([&] { nw.Link2FromNode(6); }, "Exception", "Link 6 is a non-valid link");
    ExpectFailure([&] { nw.Link2ToNode(0); }, "EOutOfRange", "Link-ID must be >=1: 0");
    EXPECT_TRUE(nw.LoopLink(8));
    EXPECT_FALSE(nw.LoopLink(7));
    EXPECT_FALSE(nw.LoopLink(6));  // the placeholder's ends are 0 and 0, yet it is no loop
    ExpectFailure([&] { nw.LoopLink(10); }, "EOutOfRange", "Link-ID must be <=9: 10");
    // One loop, link 8, is enough for the answer for the whole network to be true; the single
    // straight link further down gives false.
    EXPECT_TRUE(nw.LoopLinks());

    TTestNetwork net;
    net.Links = {Straight(0, 0, 10, 0)};
    TNetwork n;
    OpenIn(n, Write(net, "noloop"));
    EXPECT_FALSE(n.LoopLinks());
    n.Close();
    ExpectFailure([&] { n.LoopLinks(); }, "ENetworkIsClosed", "Network is not open");
    ExpectFailure([&] { n.Link2FromNode(1); }, "ENetworkIsClosed", "Network is not open");
}

// Angles are whole degrees counted anticlockwise from straight on: 0 is ahead, 90 left, 180 back
// and 270 right. Link 1 arrives at B heading east, so link 2, which leaves to the north, gives 90.
TEST_F(NetworkQueryTest, DirectionIsTheTurnAngleAlongTheShapes) {
    struct Case {
        int32_t link1, node, link2, angle;
        const char* what;
    };
    // The loop touches F with both ends. Its from-node end leaves at 45 degrees and its other end
    // would give 315, so the last row shows which end is used.
    const std::vector<Case> cases = {
        {1, B, 5, 0, "straight on, head to tail"},
        {1, B, 2, 90, "left"},
        // Link 9 leaves B due south before it bends west: its first shape
        // point decides, not its far end.
        {1, B, 9, 270, "right"},
        {5, B, 1, 0, "straight on, against both links' drawing"},
        {9, G, 9, 180, "the link and itself at its dead end"},
        {7, F, 8, 45, "into the loop, whose from-node end wins"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.angle, nw.Direction(c.link1, c.node, c.link2)) << c.what;
    const std::string e = std::to_string(E), b = std::to_string(B);
    // The message names the link that does not touch the node, whether it is passed first or
    // second. A link number beyond the network gets the same message instead of a range error, and
    // the placeholder does not count as connected to node 0 although its ends are stored as 0.
    ExpectFailures({
        {"first link", [&] { nw.Direction(1, E, 5); }, "Exception", "Link 1 and node " + e + " are not connected"},
        {"second link", [&] { nw.Direction(5, E, 1); }, "Exception", "Link 1 and node " + e + " are not connected"},
        {"no such link", [&] { nw.Direction(99, B, 1); }, "Exception", "Link 99 and node " + b + " are not connected"},
        {"placeholder at node 0", [&] { nw.Direction(6, 0, 6); }, "Exception", "Link 6 and node 0 are not connected"},
    });
}

TEST_F(NetworkQueryTest, ExternalIdsBothWays) {
    // The external ids of the test network are 1000 plus the link id, so "1003" belongs to link 3.
    // An unknown id gives 0, which is never a valid link id.
    EXPECT_EQ(3, nw.ExternalID2Link("1003"));
    EXPECT_EQ(9, nw.ExternalID2Link("1009"));
    EXPECT_EQ(0, nw.ExternalID2Link("99999"));
    EXPECT_EQ("1004", nw.Link2ExternalID(4));
    ExpectFailure([&] { nw.Link2ExternalID(6); }, "Exception", "Link 6 is a non-valid link");
    ExpectFailure([&] { nw.Link2ExternalID(10); }, "EOutOfRange", "Link-ID must be <=9: 10");
    // Closes the external ids while the network stays open, which separates the two messages:
    // first the ids are reported as not open, and after Close the network itself.
    nw.CloseExternalID();
    ExpectFailure([&] { nw.CheckExternalOpen(); }, "Exception", "External ID is not open");
    ExpectFailure([&] { nw.ExternalID2Link("1003"); }, "Exception", "External ID is not open");
    nw.Close();
    ExpectFailure([&] { nw.ExternalID2Link("1003"); }, "ENetworkIsClosed", "Network is not open");
    // Closing the ids again, now on a closed network, must do nothing and not throw.
    EXPECT_NO_THROW(nw.CloseExternalID());

    TNetwork n;
    OpenIn(n, folder);  // external ids not asked for
    ExpectFailure([&] { n.Link2ExternalID(1); }, "Exception", "External ID is not open");
}

TEST_F(NetworkQueryTest, RoadNamesByLinkIdAndName) {
    // Entry i is the name of link i + 1. "Main St" and "Alley" repeat so that links can share a
    // name id, and "Nowhere" belongs to the placeholder.
    const std::vector<std::string> names = {"Main St", "Überstraße", "Main St", "Ölweg",  "Alley",
                                            "Nowhere", "Alley",      "Ring",    "Main St"};
    WriteRoadNames(folder, 2, names);
    nw.OpenRoadName(2, false);
    // Link 6 is left out because the lookups by link throw for a placeholder. For the others the
    // trip from link to id to name and back to id must close.
    for (int32_t link : {1, 2, 3, 4, 5, 7, 8, 9}) {
        EXPECT_EQ(names[static_cast<size_t>(link) - 1], nw.Link2RoadName(2, link)) << link;
        const int32_t id = nw.Link2RoadNameID(2, link);
        EXPECT_EQ(names[static_cast<size_t>(link) - 1], nw.RoadNameID2RoadName(2, id)) << link;
        EXPECT_EQ(id, nw.RoadName2RoadNameID(2, names[static_cast<size_t>(link) - 1], false));
    }
    EXPECT_EQ(nw.Link2RoadNameID(2, 1), nw.Link2RoadNameID(2, 9));
    EXPECT_NE(nw.Link2RoadNameID(2, 1), nw.Link2RoadNameID(2, 5));
    // The true flag ignores case, and this holds for the non-ASCII letter Ö as well.
    EXPECT_EQ(nw.Link2RoadNameID(2, 4), nw.RoadName2RoadNameID(2, "ölWEG", true));
    // An unknown name gives -1, unlike an unknown external id, which gives 0.
    EXPECT_EQ(-1, nw.RoadName2RoadNameID(2, "Broadway", false));
    // Longest: "Überstraße", 10 UTF-16 units and 12 bytes of UTF-8.
    EXPECT_EQ(12, nw.RoadNameMaxWidth(2, 65001));
    // Ü and ß take two bytes each in UTF-8 but one each in code page 1252, hence 12 against 10.
    EXPECT_EQ(10, nw.RoadNameMaxWidth(2, 1252));

    // Equal names share one id, so the nine links give six ids, 1 to 6, and 7 is the first one out
    // of range.
    const int32_t highest = nw.RoadNameFile(2)->MaxRoadNameID();
    EXPECT_EQ(6, highest);  // distinct names, the placeholder's too
    const std::string h = std::to_string(highest);
    ExpectFailures({
        {"placeholder", [&] { nw.Link2RoadName(2, 6); }, "Exception", "Link 6 is a non-valid link"},
        {"no file", [&] { nw.Link2RoadName(1, 1); }, "ERoadNameFileNotOpen", "Roadnamefile 1 is not open"},
        {"id slot", [&] { nw.Link2RoadNameID(0, 1); }, "EOutOfRange", "RoadFileID should be from 1 to 99, not 0"},
        {"name id 0", [&] { nw.RoadNameID2RoadName(2, 0); }, "EOutOfRange",
         "RoadNameID should be from 1 to " + h + ", not 0"},
        {"name id beyond", [&] { nw.RoadNameID2RoadName(2, highest + 1); }, "EOutOfRange",
         "RoadNameID should be from 1 to " + h + ", not " + std::to_string(highest + 1)},
        {"width", [&] { nw.RoadNameMaxWidth(3, 65001); }, "ERoadNameFileNotOpen", "Roadnamefile 3 is not open"},
    });

    // Closing a slot outside 1 to 99, or one that was never opened, is accepted silently and must
    // leave file 2 open.
    nw.CloseRoadNameFile(0);
    nw.CloseRoadNameFile(100);
    nw.CloseRoadNameFile(7);
    ASSERT_NE(nullptr, nw.RoadNameFile(2));
    nw.CloseRoadNameFile(2);
    // For a closed slot RoadNameFile returns null, while the lookups by link throw.
    EXPECT_EQ(nullptr, nw.RoadNameFile(2));
    ExpectFailure([&] { nw.Link2RoadName(2, 1); }, "ERoadNameFileNotOpen", "Roadnamefile 2 is not open");
}

// Finds a code page that can hold the names of all open files at once. The argument picks the
// table: true for the MapInfo charsets, false for the code pages of dBase files. Files are opened
// one by one, so that each adds a script to be covered.
TEST_F(NetworkQueryTest, ValidCodePageFitsEveryOpenNameFile) {
    ExpectFailure([&] { nw.ValidCodePage(true); }, "Exception", "No roadfiles are open");
    const std::vector<std::string> ascii(9, "Main Street");
    const std::vector<std::string> cyrillic = {"Main Street", "Тверская", "", "Арбат", "x", "", "", "", ""};
    const std::vector<std::string> mixed = {"שלום", "مرحبا", "", "", "", "", "", "", ""};
    WriteRoadNames(folder, 1, ascii);
    WriteRoadNames(folder, 2, cyrillic);
    WriteRoadNames(folder, 3, mixed);

    // Plain ASCII names fit nearly any code page, and the expected answer for them is the ANSI
    // one. On a system with another ANSI code page the test stops here instead of failing further
    // down.
    ASSERT_EQ(1252, AnsiCodePage());
    nw.OpenRoadName(1, true);
    EXPECT_EQ(1252, nw.ValidCodePage(true));
    EXPECT_EQ(1252, nw.ValidCodePage(false));
    // Cyrillic: the first Cyrillic code page of either table.
    nw.OpenRoadName(2, false);
    EXPECT_EQ(1251, nw.ValidCodePage(true));
    EXPECT_EQ(1251, nw.ValidCodePage(false));
    // Hebrew and Arabic together: only UTF-8 among the MapInfo charsets; no
    // code page a dBase file can declare.
    nw.OpenRoadName(3, false);
    EXPECT_EQ(65001, nw.ValidCodePage(true));
    EXPECT_EQ(0, nw.ValidCodePage(false));
    // Names of closed files no longer count.
    nw.CloseRoadNameFile(3);
    EXPECT_EQ(1251, nw.ValidCodePage(false));
    nw.Close();
    ExpectFailure([&] { nw.ValidCodePage(true); }, "ENetworkIsClosed", "Network is not open");
}

// SwapList reverses the points in place, as far as Count and the number of points both allow.
TEST(NetworkSwapListTest, ReversesTheFirstCountPoints) {
    const auto points = [](std::vector<double> xs, int32_t count) {
        TFloatPointArrayEx l;
        // y is set to -x so that the loop at the end can tell whether both coordinates of a point
        // moved together.
        for (double x : xs) l.Pnt.push_back({x, -x});
        // Count is set apart from the number of points so that the two can disagree, as in the
        // rows with 3 of 5 points, 5 of 2 and -1.
        l.Count = count;
        return l;
    };
    const auto xs = [](const TFloatPointArrayEx& l) {
        std::vector<double> r;
        for (const auto& p : l.Pnt) r.push_back(p.x);
        return r;
    };
    struct Case {
        std::vector<double> in;
        int32_t count;
        std::vector<double> out;
    };
    // With five points and Count 3, points 1 to 3 turn round and 4 and 5 stay. With two points and
    // Count 5 the reversal covers two, and a Count of -1 moves nothing.
    const std::vector<Case> cases = {
        {{1, 2, 3}, 3, {3, 2, 1}},
        {{1, 2, 3, 4}, 4, {4, 3, 2, 1}},
        {{1, 2, 3, 4, 5}, 3, {3, 2, 1, 4, 5}},  // the points beyond Count stay
        {{1}, 1, {1}},
        {{}, 0, {}},
        {{1, 2}, 5, {2, 1}},  // a Count beyond the points reaches no further than they do
        {{1, 2}, -1, {1, 2}},
    };
    for (const Case& c : cases) {
        TFloatPointArrayEx l = points(c.in, c.count);
        TNetwork::SwapList(l);
        EXPECT_EQ(c.out, xs(l));
        // Count keeps its value even where it does not match the points.
        EXPECT_EQ(c.count, l.Count);
        for (const auto& p : l.Pnt) EXPECT_EQ(-p.x, p.y);  // points move whole
    }
}

// A 10 x 10 grid of nodes 100 m apart, rows joined by links: enough nodes for
// the spatial index to divide its cells.
TTestNetwork Grid() {
    TTestNetwork net;
    net.Unit = cuM;
    // Nine links per row make ten nodes, so ten rows give 90 links and 100 nodes. The rows are not
    // joined to each other.
    for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 9; ++col) net.Links.push_back(Straight(col * 100, row * 100, col * 100 + 100, row * 100));
    return net;
}

// Collects the undivided cells below a cell, depth first. Children are numbered 1 to 4, not from
// 0. Results are appended to out, and the pointers refer to cells of the tree itself, so they must
// not outlive it.
void Leaves(TQuadTreeCell* cell, std::vector<TQuadTreeCell*>& out) {
    if (!cell->Divided) {
        out.push_back(cell);
        return;
    }
    for (int i = 1; i <= 4; ++i) Leaves(cell->Child(i), out);
}

TEST_F(NetworkQueryTest, FindQuadTreeCellFindsTheLeafThatHoldsThePoint) {
    ExpectFailure([&] { nw.FindQuadTreeCell({0, 0}); }, "Exception", "Spatial index is not loaded");
    TNetwork n;
    OpenIn(n, Write(Grid(), "grid"), false, true);
    ASSERT_NE(nullptr, n.QuadTree());
    TQuadTreeCell* main = n.QuadTree()->MainCell();
    // Without a division the root would be the one leaf and each lookup trivially right; Child(1)
    // is also used at the end.
    ASSERT_TRUE(main->Divided);
    std::vector<TQuadTreeCell*> leaves;
    Leaves(main, leaves);
    // The oracle: the leaf whose rectangle holds the point, its left and
    // lower borders excluded (a point on a border belongs to the cell on the
    // left or below).
    const auto oracle = [&](const TFloatPoint& P) {
        TQuadTreeCell* found = nullptr;
        for (TQuadTreeCell* c : leaves)
            if (P.x > c->Rect.xmin && P.x <= c->Rect.xmax && P.y > c->Rect.ymin && P.y <= c->Rect.ymax) {
                EXPECT_EQ(nullptr, found) << "two leaves hold the point";
                found = c;
            }
        return found;
    };
    const TFloatRect r = main->Rect;
    std::vector<TFloatPoint> points;
    TRandom random;
    // A fixed seed gives the same points on each run, so a failure can be repeated.
    random.SetSeed(20240611);
    // The factor runs from 0.001 to 0.999, which keeps random points off the outer border of the
    // root.
    for (int i = 0; i < 2000; ++i)
        points.push_back({r.xmin + (r.xmax - r.xmin) * (0.001 + 0.998 * random.NextDouble()),
                          r.ymin + (r.ymax - r.ymin) * (0.001 + 0.998 * random.NextDouble())});
    // Every cell's centre and the points on its centre lines.
    for (TQuadTreeCell* c : leaves) {
        const double cx = (c->Rect.xmin + c->Rect.xmax) / 2, cy = (c->Rect.ymin + c->Rect.ymax) / 2;
        // The upper right corner and the middles of the top and right borders. By the border rule
        // these belong to the cell itself and not to its neighbours, which makes them the points
        // where a wrong comparison shows.
        points.push_back({c->Rect.xmax, c->Rect.ymax});
        points.push_back({cx, c->Rect.ymax});
        points.push_back({c->Rect.xmax, cy});
    }
    for (const TFloatPoint& P : points) {
        // Points on the left or lower border of the root belong to no leaf under the oracle's
        // rule, so there would be nothing to compare with.
        if (!(P.x > r.xmin && P.y > r.ymin)) continue;
        TQuadTreeCell* expected = oracle(P);
        ASSERT_NE(nullptr, expected);
        EXPECT_EQ(expected, n.FindQuadTreeCell(P)) << P.x << " " << P.y;
    }
    // A point on the main centre lines goes to the lower-left quarter.
    const TFloatPoint centre = {main->Child(1)->Rect.xmin, main->Child(1)->Rect.ymin};
    TQuadTreeCell* cell = n.FindQuadTreeCell(centre);
    // The leaf may be several divisions deep, so its size is unknown; it is enough that it ends at
    // the centre or before it.
    EXPECT_LE(cell->Rect.xmax, centre.x);
    EXPECT_LE(cell->Rect.ymax, centre.y);
}

}  // namespace
