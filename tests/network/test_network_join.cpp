// Link chaining: the four topologies on small drawn networks, the layer read
// back with GDAL/OGR, and the renumbered turn files.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "network/network_export_test_util.h"
#include "network/network_geometry_test_util.h"
#include "network/tarnex_turn.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Tests build a tiny network in memory, open it through the base fixture and call Join, which
// fills IA with one chain number per link. Those numbers are checked first, then usually the
// written layer, so a failure shows whether the numbering or the output went wrong.
class LinkChaining : public NetworkExportTest {
protected:
    // IA is indexed by link number, so element 0 belongs to no link and is dropped: in the result,
    // c[0] is link 1. IA must hold at least element 0, or the start would lie past the end.
    static std::vector<int32_t> Chains(const TIntegerArray& IA) { return {IA.begin() + 1, IA.end()}; }
};

// Three links in a row between two dead ends: (0,0)-(100,0)-(200,0)-(300,0).
TTestNetwork Path3(uint16_t last = 0) {
    TTestNetwork net;
    // Only the third link takes the given attribute; the first two keep the default, so a nonzero
    // value creates one change, at x = 200.
    net.Links = {Straight(0, 0, 100, 0), Straight(100, 0, 200, 0), Straight(200, 0, 300, 0, last)};
    return net;
}

TEST_F(LinkChaining, BadParametersAreRefusedBeforeAnythingIsWritten) {
    auto nw = Open(Path3());
    // Filled beforehand so that the emptiness check below proves a refused Join clears the array
    // rather than merely leaving it alone.
    TIntegerArray IA{1, 2, 3};
    // Topology 0 is within range, and the third case fails only because no road name file or
    // attribute is given either. The fourth uses a valid topology, so the unopened file is what
    // stops it.
    ExpectFailures({
        {"4", [&] { nw->Join(Path("j"), gfSHP, 4, 0, true, IA); }, "EOutOfRange", "Topology must be 0 to 3: 4"},
        {"-1", [&] { nw->Join(Path("j"), gfSHP, -1, 0, true, IA); }, "EOutOfRange", "Topology must be 0 to 3: -1"},
        {"none", [&] { nw->Join(Path("j"), gfSHP, 0, 0, false, IA); }, "EOutOfRange",
         "One of parameters Topology, RoadFileID and Attributes should be set. (0,0,false) is not allowed."},
        {"names", [&] { nw->Join(Path("j"), gfSHP, 2, 4, false, IA); }, "ERoadNameFileNotOpen",
         "Roadnamefile 4 is not open"},
    });
    EXPECT_TRUE(IA.empty());
    EXPECT_FALSE(Exists(Path("j.shp")));
}

TEST_F(LinkChaining, ChainsBetweenJunctionsSplitOnAttributeChange) {
    auto nw = Open(Path3());
    TIntegerArray IA;
    nw->Join(Path("one"), gfSHP, 2, 0, true, IA);
    EXPECT_EQ(Chains(IA), (std::vector<int32_t>{1, 1, 1}));
    OgrLayer l = ReadWithOgr(Path("one.shp"));
    ASSERT_TRUE(l.Opened) << l.Error;
    EXPECT_EQ(FieldNames(l), (std::vector<std::string>{"ID", "Attribute"}));
    ASSERT_EQ(l.Features.size(), 1u);
    ASSERT_EQ(l.Features[0].Parts.size(), 1u);  // connected parts merge into one line
    const auto& p = l.Features[0].Parts[0];
    // A set compares the two end points without fixing the direction in which the line is drawn.
    EXPECT_EQ(std::set<double>({p.front().x, p.back().x}), (std::set<double>{0, 300}));

    auto nw2 = Open(Path3(7), false, "net2");
    nw2->Join(Path("two"), gfSHP, 2, 0, true, IA);
    const std::vector<int32_t> c = Chains(IA);
    // Only equality is checked, so the test does not depend on which number a chain gets.
    EXPECT_EQ(c[0], c[1]);
    EXPECT_NE(c[1], c[2]);
    l = ReadWithOgr(Path("two.shp"));
    ASSERT_EQ(l.Features.size(), 2u);
    std::set<std::string> attrs{l.Features[0].Values[1], l.Features[1].Values[1]};
    EXPECT_EQ(attrs, (std::set<std::string>{"0", "7"}));
}

TEST_F(LinkChaining, IsolatedRingIsClosedInTwoHalves) {
    TTestNetwork net;
    net.Links = {Straight(0, 0, 1000, 0), Straight(1000, 0, 1000, 1000), Straight(1000, 1000, 0, 1000),
                 Straight(0, 1000, 0, 0)};
    auto nw = Open(net);
    TIntegerArray IA;
    nw->Join(Path("ring"), gfSHP, 2, 0, false, IA);
    // No node here is a junction or dead end where a chain could naturally stop. Links 1 and 2
    // form the half from (0,0) to (1000,1000), links 3 and 4 the way back.
    EXPECT_EQ(Chains(IA), (std::vector<int32_t>{1, 1, 2, 2}));
    const OgrLayer l = ReadWithOgr(Path("ring.shp"));
    ASSERT_EQ(l.Features.size(), 2u);
    EXPECT_EQ(l.Features[0].Values[0], "1");
    EXPECT_EQ(l.Features[1].Values[0], "2");
}

TEST_F(LinkChaining, EqualValuesJoinAcrossTheNetworkAndEndOnRings) {
    // Words 3 and 9 alternate on a ring without junctions (links 1-4) and a
    // separate ring of word 3 only (links 5-7): topology 0 would go round it
    // for ever without a stop at its starting link.
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0, 3), Straight(100, 0, 100, 100, 9), Straight(100, 100, 0, 100, 3),
                 Straight(0, 100, 0, 0, 9), Straight(500, 0, 600, 0, 3), Straight(600, 0, 550, 100, 3),
                 Straight(550, 100, 500, 0, 3)};
    auto nw = Open(net);
    TIntegerArray IA;
    nw->Join(Path("eq"), gfGeoJSON, 0, 0, true, IA);
    // Links 1, 3, 5, 6 and 7 carry word 3 and share chain 1, although links 1 and 3 do not touch
    // and the second ring lies apart. Links 2 and 4 carry 9 and form chain 2.
    EXPECT_EQ(Chains(IA), (std::vector<int32_t>{1, 2, 1, 2, 1, 1, 1}));
    const OgrLayer l = ReadWithOgr(Path("eq.geojson"));
    ASSERT_EQ(l.Features.size(), 2u);
    EXPECT_EQ(l.Features[0].Values, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(l.Features[1].Values, (std::vector<std::string>{"2", "9"}));
}

TEST_F(LinkChaining, AChainDrawnAgainstItsLinksRunsFromLastToFirst) {
    // Links digitised westwards; the chain is walked eastwards from node 0.
    TTestNetwork net;
    net.Links = {Straight(100, 0, 0, 0), Straight(200, 0, 100, 0)};
    auto nw = Open(net);
    TIntegerArray IA;
    // With gfArray the result is taken from IA alone, so the file name can stay empty.
    nw->Join("", gfArray, 2, 0, false, IA);
    EXPECT_EQ(Chains(IA), (std::vector<int32_t>{1, 1}));
    nw->Join(Path("back"), gfSHP, 2, 0, false, IA);
    const OgrLayer l = ReadWithOgr(Path("back.shp"));
    ASSERT_EQ(l.Features.size(), 1u);
    // The line keeps the digitised direction: link 2 gives 200 to 100, then link 1 gives 100 to 0,
    // although the walk meets link 1 first.
    EXPECT_TRUE(PointsNear({{200, 0}, {100, 0}, {0, 0}}, l.Features[0].Parts[0], 0));
}

TEST_F(LinkChaining, GroupsAndCulDeSacBranchings) {
    // A T of equal links (1-3) and a different link (4) at the far end of 1.
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0), Straight(100, 0, 200, 0), Straight(100, 0, 100, 100),
                 Straight(-100, 0, 0, 0, 5)};
    auto nw = Open(net);
    TIntegerArray IA;
    nw->Join("", gfArray, 1, 0, true, IA);
    std::vector<int32_t> c = Chains(IA);
    // Three links meet at (100,0), yet topology 1 keeps them in one group. Link 4 touches link 1
    // at (0,0) and is separated only by its attribute 5.
    EXPECT_EQ(c[0], c[1]);
    EXPECT_EQ(c[0], c[2]);
    EXPECT_NE(c[0], c[3]);
    // Attributes are off now, so the 5 on link 4 no longer splits anything.
    nw->Join("", gfArray, 3, 0, false, IA);
    c = Chains(IA);
    EXPECT_EQ(std::set<int32_t>(c.begin(), c.end()).size(), 1u) << "every branch here is a cul-de-sac";
}

TEST_F(LinkChaining, TurnSetsAreWrittenWithChainNumbers) {
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0), Straight(100, 0, 200, 0), Straight(200, 0, 300, 0),
                 Straight(200, 0, 200, 100)};
    auto nw = Open(net);
    nw->CreateArrayTurn(2);
    // Both turns pass through (200,0), where links 2, 3 and 4 meet and chains therefore end. Links
    // 1 and 2 merge at (100,0), so link and chain numbers differ and an unconverted turn would
    // show.
    nw->TurnRestriction(0, 2, 4, -1);
    nw->TurnRestriction(1, 4, 3, 5);
    TIntegerArray IA;
    nw->Join(Path("roads"), gfSHP, 2, 0, false, IA);
    ASSERT_TRUE(Exists(Path("roads_0.turn")));
    ASSERT_TRUE(Exists(Path("roads_1.turn")));
    const std::string t0 = testfiles::ReadFileText(Path("roads_0.turn"));
    const std::string t1 = testfiles::ReadFileText(Path("roads_1.turn"));
    // IA is indexed directly by link number here, without the shift that Chains makes.
    EXPECT_NE(t0.find("1 " + std::to_string(IA[2]) + " " + std::to_string(IA[4]) + " -1"), std::string::npos) << t0;
    // The match stops at the space after the second chain number, so the written form of the cost
    // 5 is left open.
    EXPECT_NE(t1.find("1 " + std::to_string(IA[4]) + " " + std::to_string(IA[3]) + " "), std::string::npos) << t1;
}

}  // namespace
