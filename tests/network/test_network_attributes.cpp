/*
 * Tests the 16-bit attribute word of each link, the signs its one-way code puts on the adjacency
 * entries, the one-byte limits and the selections built on them. Line() describes a small network;
 * the fixture writes it to a folder and opens it afresh for each test, which then changes nw in
 * memory. AttributeSave and SaveLimit carry such changes to the files, so the save tests open a
 * second TNetwork or load the saved file into another slot. Bit arrays are indexed by link ID from
 * 1, so seven links need eight bits. Link 5 is a placeholder that the checked accessors refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "network/netquery_test_util.h"
#include "foundation/tarnex_bitarray.h"
#include "network/tarnex_network.h"
#include "network/tarnex_networkfiles.h"

using namespace tarnex;
using tarnex_test::ExpectFailure;
using tarnex_test::ExpectFailures;
using tarnex_test::Straight;
using tarnex_test::TTestLink;
using tarnex_test::TTestNetwork;
using tarnex_test::TTestNetworkFolder;

namespace {

constexpr uint16_t Bit(int b) { return static_cast<uint16_t>(1u << b); }
// Packs road class into bits 0 to 4, hierarchy into 5 to 7 and the one-way code into 9 and 10; bit
// 8 lies between them and is added with Bit(). Word(2, 1, 1) is 2 + 32 + 512 = 546. Nothing is
// masked here, so a road class above 31 would spill into the hierarchy.
constexpr uint16_t Word(int roadclass, int hierarchy, int oneway) {
    return static_cast<uint16_t>(roadclass | (hierarchy << 5) | (oneway << 9));
}

// In metres, every link drawn to the east or north:
//
//                 F(100,100)
//                  |7
//   A(0,0) --1-- B(100,0) --2-- C(200,0) --3-- D(300,0) --4-- E(400,0) 6 (loop)
//
// Link 5 is a placeholder. The attribute words give links 1 to 4 the one-way
// codes 0 to 3 and each link other fields; limits 1, 2 and 4 hold values.
TTestNetwork Line() {
    TTestNetwork net;
    net.Unit = cuM;
    TTestLink loop;
    // The shape ends where it starts, at (400, 0), so E is both the from-node and the to-node of
    // link 6.
    loop.Shape = {{400, 0}, {450, 50}, {450, -50}, {400, 0}};
    net.Links = {Straight(0, 0, 100, 0),   Straight(100, 0, 200, 0), Straight(200, 0, 300, 0),
                 Straight(300, 0, 400, 0), TTestLink{},              loop,
                 Straight(100, 0, 100, 100)};
    // words[i] belongs to link i + 1. Link 6 carries bits 12 and 15 from the start because the
    // copy test and the skip-bit test need to see them cleared. Its road class is 0, the same as
    // the placeholder's, which lets the selection test tell the two apart.
    const uint16_t words[] = {Word(1, 0, 0),
                              Word(2, 1, 1),
                              static_cast<uint16_t>(Word(3, 2, 2) | Bit(8)),
                              static_cast<uint16_t>(Word(4, 3, 3) | Bit(11)),
                              0,
                              static_cast<uint16_t>(Bit(12) | Bit(15)),
                              static_cast<uint16_t>(Word(31, 5, 0) | Bit(13) | Bit(14))};
    for (size_t i = 0; i < net.Links.size(); ++i) net.Links[i].Attribute = words[i];
    // Limits[k] is the value of limit k + 1. Limit 1 thus holds 5, 9 and 200 for links 2, 4 and 7,
    // limit 2 holds 7 and 1 for links 3 and 7, and limit 4 holds 8 and 3 for links 1 and 4. The
    // expected sets of the limit selections follow from these numbers.
    net.Links[0].Limits = {0, 0, 0, 8};
    net.Links[1].Limits = {5, 0, 0, 0};
    net.Links[2].Limits = {0, 7, 0, 0};
    net.Links[3].Limits = {9, 0, 0, 3};
    net.Links[6].Limits = {200, 1, 0, 0};
    net.WriteAttributes = true;
    // The count test loads files 1 to 9 into the slots of the same number, so nine files must
    // exist even though several hold no values.
    net.LimitFiles = 9;
    return net;
}

// Index 0 is included although no link has that ID, so comparing with an expected set also proves
// that bit 0 is clear.
std::set<int32_t> Links(const TBitArray& BA) {
    std::set<int32_t> r;
    for (int64_t i = 0; i < BA.Size(); ++i)
        if (BA.GetBit(i)) r.insert(static_cast<int32_t>(i));
    return r;
}

class NetworkAttributesTest : public tarnex_test::NetworkFolderTest {
protected:
    void SetUp() override {
        NetworkFolderTest::SetUp();
        folder = Write(Line());
        OpenIn(nw, folder, true);
        // The node IDs are looked up through the links, which keeps the tests independent of how
        // nodes are numbered. E and F start no straight link, so they come from the to-nodes of
        // links 4 and 7.
        A = nw.Link2FromNode(1);
        B = nw.Link2FromNode(2);
        C = nw.Link2FromNode(3);
        D = nw.Link2FromNode(4);
        E = nw.Link2ToNode(4);
        F = nw.Link2ToNode(7);
    }
    // The signs of the link's entries at its from-node and its to-node.
    std::pair<int, int> Signs(int32_t link) const {
        // The first value is for the from-node and the second for the to-node. Code 1 gives (1,
        // -1), code 2 gives (-1, 1), code 3 gives (-1, -1) and code 0 gives (1, 1).
        return {Sign(nw, nw.Fromnode[static_cast<size_t>(link)], link), Sign(nw, nw.tonode[static_cast<size_t>(link)], link)};
    }
    TTestNetworkFolder folder;
    TNetwork nw;
    int32_t A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
};

TEST_F(NetworkAttributesTest, TheWordsOfTheFolderAreRead) {
    for (int32_t link = 1; link <= 7; ++link)
        EXPECT_EQ(folder.Attributes[static_cast<size_t>(link)], nw.Fattribute[static_cast<size_t>(link)]);
    EXPECT_EQ(Word(2, 1, 1), nw.AttributeGet(2));
}

TEST_F(NetworkAttributesTest, EachBitOfTheWordStandsAlone) {
    for (uint8_t bit = 0; bit < 16; ++bit) {
        SCOPED_TRACE(int(bit));
        // Starting from 0 shows that setting a bit adds no other; starting from 0xFFFF further
        // down shows that clearing one removes no other. Link 7 is used because it is a normal
        // link: on the loop, bits 9 and 10 would not stick.
        nw.AttributeSet(7, 0);
        nw.AttributeSetBit(7, bit, true);
        EXPECT_EQ(Bit(bit), nw.AttributeGet(7));
        for (uint8_t b = 0; b < 16; ++b) {
            EXPECT_EQ(b == bit, nw.AttributeGetBit(7, b));
            EXPECT_EQ(b == bit, nw.AttributeGetBit_raw(7, b));
        }
        nw.AttributeSet(7, 0xFFFF);
        nw.AttributeSetBit(7, bit, false);
        // The complement is computed as an int, so the cast brings it back to 16 bits. For bit 3
        // the expected word is 0xFFF7.
        EXPECT_EQ(static_cast<uint16_t>(0xFFFF & ~Bit(bit)), nw.AttributeGet(7));
    }
}

TEST_F(NetworkAttributesTest, TheFieldsOfTheWord) {
    struct Case {
        uint16_t word;
        int roadclass, hierarchy, oneway;
        std::vector<int> flags;  // bits 8, 11 .. 15 that are set
    };
    // The second word puts 21 in bits 0 to 4, 5 in bits 5 to 7 and 2 in bits 9 and 10. The largest
    // values, 31, 7 and 3, fill their fields completely, so a mask that is one bit too narrow
    // would show.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, {}},
        {static_cast<uint16_t>(Word(21, 5, 2) | Bit(8) | Bit(11) | Bit(13)), 21, 5, 2, {8, 11, 13}},
        {static_cast<uint16_t>(Word(31, 7, 3) | Bit(12) | Bit(14) | Bit(15)), 31, 7, 3, {12, 14, 15}},
        {Word(16, 1, 1), 16, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        nw.AttributeSet(7, c.word);
        EXPECT_EQ(c.word, nw.AttributeGet(7));
        EXPECT_EQ(c.roadclass, nw.GetRoadClass(7));
        EXPECT_EQ(c.roadclass, nw.RoadClass(7));
        EXPECT_EQ(c.hierarchy, nw.GetHierarchy(7));
        EXPECT_EQ(c.hierarchy, nw.Hierarchy(7));
        EXPECT_EQ(c.oneway, nw.OneWayGet_raw(7));
        // OneWayGet leaves the code in its place in the word, while OneWayGet_raw shifts it down:
        // code 2 reads as 1024 from the first and as 2 from the second.
        EXPECT_EQ(c.oneway * 512, nw.OneWayGet(7));
        for (int b : {8, 11, 12, 13, 14, 15})
            EXPECT_EQ(std::count(c.flags.begin(), c.flags.end(), b) == 1, nw.AttributeGetBit(7, static_cast<uint8_t>(b)))
                << b;
    }
}

TEST_F(NetworkAttributesTest, RoadClassAndHierarchyReplaceOnlyTheirBits) {
    // These bits lie outside both fields under test and must survive each of the four writes. The
    // one-way code among them also shows that the hierarchy mask stops before bit 9.
    const uint16_t rest = static_cast<uint16_t>(Word(0, 0, 1) | Bit(8) | Bit(15));
    nw.AttributeSet(7, static_cast<uint16_t>(rest | Word(3, 2, 0)));
    nw.SetRoadClass(7, 17);
    EXPECT_EQ(rest | Word(17, 2, 0), nw.AttributeGet(7));
    nw.SetHierarchy(7, 5);
    EXPECT_EQ(rest | Word(17, 5, 0), nw.AttributeGet(7));
    // Values beyond the fields keep to their bits.
    nw.SetRoadClass(7, 40);
    // 40 is 32 + 8. Cut to five bits it leaves 8; the 32 would otherwise land on the lowest
    // hierarchy bit, and the hierarchy has to stay 5.
    EXPECT_EQ(rest | Word(8, 5, 0), nw.AttributeGet(7));
    nw.SetHierarchy(7, 9);
    // 9 is 8 + 1 and three bits keep the 1. The 8 would otherwise fall on bit 8 of the word.
    EXPECT_EQ(rest | Word(8, 1, 0), nw.AttributeGet(7));
    ExpectFailure([&] { nw.SetRoadClass(5, 1); }, "Exception", "Link 5 is a non-valid link");
    ExpectFailure([&] { nw.SetHierarchy(8, 1); }, "EOutOfRange", "Link-ID must be <=7: 8");
}

TEST_F(NetworkAttributesTest, BitsBeyondTheWordAreNeitherReadNorWritten) {
    // With each bit set, an index that wrapped round, such as 16 taken as 0, would read as true.
    // The writes are tested on a word of 0 for the same reason.
    nw.AttributeSet(7, 0xFFFF);
    EXPECT_FALSE(nw.AttributeGetBit(7, 16));
    EXPECT_FALSE(nw.AttributeGetBit(7, 200));
    nw.AttributeSet(7, 0);
    for (uint8_t bit : {16, 31, 32, 40, 255}) {
        nw.AttributeSetBit(7, bit, true);
        EXPECT_EQ(0, nw.AttributeGet(7)) << int(bit);
    }
    TBitArray all(8);
    all.SetAllTrue();
    // 41 would become 9 if it were reduced to 8, 16 or 32 bits, and would then change the one-way
    // code of the links. The array has the required eight bits, so the call is not refused for its
    // size.
    nw.AttributeSetBits(41, all);
    EXPECT_EQ(0, nw.AttributeGet(7));
}

TEST_F(NetworkAttributesTest, OneWayCodesSignTheAdjacency) {
    struct Case {
        uint16_t value;
        uint8_t code;
        int fromSign, toSign;
    };
    // The value 0 comes last so that it has to undo the signs of code 3 rather than start from a
    // two-way link.
    const std::vector<Case> cases = {{512, 1, 1, -1}, {1024, 2, -1, 1}, {1536, 3, -1, -1}, {0, 0, 1, 1}};
    nw.AttributeSet(7, Word(9, 2, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        nw.OneWaySet(7, c.value);
        EXPECT_EQ(c.value, nw.OneWayGet(7));
        EXPECT_EQ(c.code, nw.OneWayGet_raw(7));
        // OneWaySet replaces bits 9 and 10 and leaves road class 9 and hierarchy 2 alone.
        EXPECT_EQ(Word(9, 2, c.code), nw.AttributeGet(7));
        EXPECT_EQ(std::make_pair(c.fromSign, c.toSign), Signs(7));
        // The other links at B keep their signs.
        EXPECT_EQ(1, Sign(nw, B, 1));
        // Link 2 is itself one-way with code 1, whose sign at the from-node is positive, so 1 is
        // its own sign and not that of a two-way link.
        EXPECT_EQ(1, Sign(nw, B, 2));
    }
    // Only bits 9 and 10 of the value count.
    nw.OneWaySet(7, static_cast<uint16_t>(0xFFFF & ~Bit(10)));
    // The value passed is 0xFBFF. Bit 9 is set and bit 10 is not, which makes code 1, and the
    // remaining set bits must not reach the word.
    EXPECT_EQ(Word(9, 2, 1), nw.AttributeGet(7));
    // The setters that change bit 9 or 10 sign as well.
    nw.AttributeSetBit(7, 10, true);
    // Bit 9 was already set, so adding bit 10 turns code 1 into code 3.
    EXPECT_EQ(std::make_pair(-1, -1), Signs(7));
    nw.AttributeSet(7, 0);
    EXPECT_EQ(std::make_pair(1, 1), Signs(7));
    TBitArray only7(8);
    only7.SetBit(7, true);
    // AttributeSetBits writes the chosen bit for the whole network, clearing it where the array
    // holds false. The signs therefore have to be renewed for links that lose the bit as well as
    // for link 7, which gains it.
    nw.AttributeSetBits(9, only7);
    EXPECT_EQ(std::make_pair(1, -1), Signs(7));
    // Every other link loses bit 9: code 3 becomes 2, code 1 becomes 0.
    EXPECT_EQ(std::make_pair(-1, 1), Signs(4));
    EXPECT_EQ(std::make_pair(1, 1), Signs(2));
    EXPECT_EQ(2, nw.OneWayGet_raw(4));
}

TEST_F(NetworkAttributesTest, TheSignsOfTheFolderFollowItsWords) {
    EXPECT_EQ(std::make_pair(1, 1), Signs(1));
    EXPECT_EQ(std::make_pair(1, -1), Signs(2));
    EXPECT_EQ(std::make_pair(-1, 1), Signs(3));
    EXPECT_EQ(std::make_pair(-1, -1), Signs(4));
}

TEST_F(NetworkAttributesTest, ALoopLinkCarriesNoOneWayCode) {
    ASSERT_TRUE(nw.LoopLink(6));
    const auto loopSigns = [&] { return Entries(nw, E); };
    nw.AttributeSet(6, static_cast<uint16_t>(1536 | 3));
    // 1536 is both one-way bits. They are dropped on the way in, while the road class 3 of the
    // same call is kept.
    EXPECT_EQ(3, nw.AttributeGet(6));
    nw.OneWaySet(6, 512);
    EXPECT_EQ(3, nw.AttributeGet(6));
    nw.AttributeSetBit(6, 9, true);
    EXPECT_EQ(3, nw.AttributeGet(6));
    int entries = 0;
    // The adjacency of E also holds link 4, so other entries are skipped. Both signs of 6 are let
    // through to make a negative entry fail the test rather than go uncounted.
    for (int32_t e : loopSigns())
        if (e == 6 || e == -6) {
            EXPECT_EQ(6, e);
            ++entries;
        }
    EXPECT_EQ(2, entries);  // a loop stands twice at its node
    EXPECT_EQ(0, nw.OneWayGet(6));
}

TEST_F(NetworkAttributesTest, SwapOneWayExchangesTheTwoDirections) {
    const auto codes = [&] {
        std::vector<int> r;
        for (int32_t l : {1, 2, 3, 4}) r.push_back(nw.OneWayGet_raw(l));
        return r;
    };
    ASSERT_EQ((std::vector<int>{0, 1, 2, 3}), codes());
    nw.SwapOneWay();
    // Codes 1 and 2 change places. Codes 0 and 3 treat both directions alike and stay as they are.
    EXPECT_EQ((std::vector<int>{0, 2, 1, 3}), codes());
    EXPECT_EQ(std::make_pair(1, 1), Signs(1));
    EXPECT_EQ(std::make_pair(-1, 1), Signs(2));
    EXPECT_EQ(std::make_pair(1, -1), Signs(3));
    EXPECT_EQ(std::make_pair(-1, -1), Signs(4));
    EXPECT_EQ(Word(2, 1, 2), nw.AttributeGet(2));  // the other fields stay
    nw.SwapOneWay();
    // A second swap restores the words exactly, including the placeholder's, so the raw array is
    // compared for links 1 to 7.
    for (int32_t link = 1; link <= 7; ++link)
        EXPECT_EQ(folder.Attributes[static_cast<size_t>(link)], nw.Fattribute[static_cast<size_t>(link)]);
    EXPECT_EQ(std::make_pair(1, -1), Signs(2));
    EXPECT_EQ(std::make_pair(-1, 1), Signs(3));
}

TEST_F(NetworkAttributesTest, TheSkipBitMarksTheClosedLinks) {
    // Sets bit 15 on links with code 3 and clears it elsewhere. It has to run before
    // SkipLinks2BitArray, which reports that bit and not the one-way code.
    nw.AttributeSetSkipInSearchBit();
    // The wrong size and the set bits show that SkipLinks2BitArray resizes its argument to links +
    // 1 and discards the old content, unlike Select, which adds to it.
    TBitArray BA(100);
    BA.SetAllTrue();
    nw.SkipLinks2BitArray(BA);
    EXPECT_EQ(8, BA.Size());
    EXPECT_EQ(std::set<int32_t>{4}, Links(BA));
    // Link 6 had bit 15 from the folder: it is cleared, being two-way.
    EXPECT_FALSE(nw.AttributeGetBit(6, 15));
    EXPECT_EQ(static_cast<uint16_t>(Word(4, 3, 3) | Bit(11) | Bit(15)), nw.AttributeGet(4));
}

TEST_F(NetworkAttributesTest, AttributeSetBitsCopiesABitArrayIntoOneBit) {
    TBitArray BA(8);
    for (int32_t l : {1, 3, 5, 7}) BA.SetBit(l, true);
    nw.AttributeSetBits(12, BA);
    // The raw getter is needed because the loop passes over link 5, which AttributeGetBit refuses.
    // Link 6 had bit 12 from the folder and loses it here, so the call copies false as well as
    // true.
    for (int32_t link = 1; link <= 7; ++link) EXPECT_EQ(link % 2 == 1, nw.AttributeGetBit_raw(link, 12)) << link;
    TBitArray small(7);
    ExpectFailure([&] { nw.AttributeSetBits(12, small); }, "EInvalidParameter",
                  "The bit array holds 7 bits, 8 are needed");
}

TEST_F(NetworkAttributesTest, ClosedNetworksAndBadLinksAreRefused) {
    ExpectFailures({
        {"get 0", [&] { nw.AttributeGet(0); }, "EOutOfRange", "Link-ID must be >=1: 0"},
        {"get bit", [&] { nw.AttributeGetBit(5, 1); }, "Exception", "Link 5 is a non-valid link"},
        {"set", [&] { nw.AttributeSet(8, 0); }, "EOutOfRange", "Link-ID must be <=7: 8"},
        {"set bit", [&] { nw.AttributeSetBit(-1, 0, true); }, "EOutOfRange", "Link-ID must be >=1: -1"},
        {"one-way", [&] { nw.OneWayGet(5); }, "Exception", "Link 5 is a non-valid link"},
        {"one-way set", [&] { nw.OneWaySet(8, 512); }, "EOutOfRange", "Link-ID must be <=7: 8"},
    });
    // Made while the network is open and with the size its links need, so that the closed state is
    // the sole reason for the refusals below.
    TBitArray BA(8);
    nw.Close();
    const std::string closed = "Network is not open";
    // No limit slot was ever filled, yet the limit calls report the closed network and not an
    // invalid limitID: the open state is checked first.
    ExpectFailures({
        {"AttributeGet", [&] { nw.AttributeGet(1); }, "ENetworkIsClosed", closed},
        {"AttributeGetBit", [&] { nw.AttributeGetBit(1, 0); }, "ENetworkIsClosed", closed},
        {"AttributeSet", [&] { nw.AttributeSet(1, 0); }, "ENetworkIsClosed", closed},
        {"AttributeSetBit", [&] { nw.AttributeSetBit(1, 0, true); }, "ENetworkIsClosed", closed},
        {"AttributeSetBits", [&] { nw.AttributeSetBits(0, BA); }, "ENetworkIsClosed", closed},
        {"AttributeSetSkipInSearchBit", [&] { nw.AttributeSetSkipInSearchBit(); }, "ENetworkIsClosed", closed},
        {"SetRoadClass", [&] { nw.SetRoadClass(1, 1); }, "ENetworkIsClosed", closed},
        {"SetHierarchy", [&] { nw.SetHierarchy(1, 1); }, "ENetworkIsClosed", closed},
        {"AttributeSave", [&] { nw.AttributeSave(); }, "ENetworkIsClosed", closed},
        {"OneWayGet", [&] { nw.OneWayGet(1); }, "ENetworkIsClosed", closed},
        {"OneWaySet", [&] { nw.OneWaySet(1, 0); }, "ENetworkIsClosed", closed},
        {"SwapOneWay", [&] { nw.SwapOneWay(); }, "ENetworkIsClosed", closed},
        {"GetLimit", [&] { nw.GetLimit(1, 1); }, "ENetworkIsClosed", closed},
        {"GetLimitBit", [&] { nw.GetLimitBit(1, 1, 0); }, "ENetworkIsClosed", closed},
        {"SetLimit", [&] { nw.SetLimit(1, 1, 0); }, "ENetworkIsClosed", closed},
        {"SetLimitBit", [&] { nw.SetLimitBit(1, 1, 0, true); }, "ENetworkIsClosed", closed},
        {"OpenLimit", [&] { nw.OpenLimit(1, 1, false); }, "ENetworkIsClosed", closed},
        {"SaveLimit", [&] { nw.SaveLimit(1, 1); }, "ENetworkIsClosed", closed},
        {"Select", [&] { nw.Select(BA, 0, 31, 0, 7, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2); }, "ENetworkIsClosed", closed},
        {"SelectLimit", [&] { nw.SelectLimit(BA, 1, 0, 0); }, "ENetworkIsClosed", closed},
        {"SelectLinksWithLimits", [&] { nw.SelectLinksWithLimits(BA, true); }, "ENetworkIsClosed", closed},
    });
    nw.SkipLinks2BitArray(BA);  // needs no open network
    // A closed network has no links, which leaves the unused bit 0.
    EXPECT_EQ(1, BA.Size());
}

TEST_F(NetworkAttributesTest, AttributeSaveWritesTheWordsBack) {
    // Code 2 is stored and then swapped, so the file must hold code 1. That proves the save takes
    // the current words.
    nw.AttributeSet(7, Word(12, 4, 2));
    nw.SwapOneWay();
    nw.AttributeSave();
    TNetwork again;
    OpenIn(again, folder, true);
    for (int32_t link = 1; link <= 7; ++link)
        EXPECT_EQ(nw.Fattribute[static_cast<size_t>(link)], again.Fattribute[static_cast<size_t>(link)]) << link;
    EXPECT_EQ(Word(12, 4, 1), again.AttributeGet(7));

    // The same in a scrambled folder: the file differs, the words do not.
    TTestNetwork net = Line();
    net.Key = 0x1234567890LL;
    const TTestNetworkFolder f = Write(net, "scrambled");
    TNetwork s;
    // The key is set before the folder is opened; s2 needs the same key to read the words back.
    s.SetEncryptionKey(net.Key);
    OpenIn(s, f, true);
    s.AttributeSet(1, Word(7, 1, 1));
    s.AttributeSave();
    TNetwork s2;
    s2.SetEncryptionKey(net.Key);
    OpenIn(s2, f, true);
    EXPECT_EQ(Word(7, 1, 1), s2.AttributeGet(1));
    // Signs() looks at nw, so the pair is built by hand for s2. It shows that opening derives the
    // signs from the saved word.
    EXPECT_EQ(std::make_pair(1, -1), std::make_pair(Sign(s2, s2.Fromnode[1], 1), Sign(s2, s2.tonode[1], 1)));
}

// ---- limits --------------------------------------------------------------------------------

TEST_F(NetworkAttributesTest, TheLimitCountIsTheRunOfLoadedLimitsFromOne) {
    // OpenLimit takes the file number first and the slot second. Filling the slots in order makes
    // the count grow by one each time.
    for (int32_t id = 1; id <= 9; ++id) {
        nw.OpenLimit(id, id, false);
        EXPECT_EQ(id, nw.LimitCount());
        EXPECT_EQ(id, nw.LimitFileNumber(id));
    }
    TNetwork n;
    OpenIn(n, folder);
    EXPECT_EQ(0, n.LimitCount());
    n.OpenLimit(1, 1, false);
    n.OpenLimit(2, 2, false);
    n.OpenLimit(4, 4, true);
    // Slot 4 is loaded and remembers its file number, but slot 3 is empty, so the run from 1 ends
    // at 2. The accessors accept IDs up to this count, which is why limit 4 is refused below.
    EXPECT_EQ(2, n.LimitCount());
    EXPECT_EQ(4, n.LimitFileNumber(4));
    EXPECT_EQ(0, n.LimitFileNumber(3));
    EXPECT_EQ(5, n.GetLimit(1, 2));
    EXPECT_EQ(7, n.GetLimit(2, 3));
    ExpectFailures({
        {"limit 3", [&] { n.GetLimit(3, 1); }, "Exception", "Invalid limitID"},
        {"limit 4 beyond the gap", [&] { n.GetLimit(4, 1); }, "Exception", "Invalid limitID"},
        {"limit 0", [&] { n.SetLimit(0, 1, 1); }, "Exception", "Invalid limitID"},
        {"limit -1", [&] { n.GetLimitBit(-1, 1, 0); }, "Exception", "Invalid limitID"},
        {"bit of limit 3", [&] { n.SetLimitBit(3, 1, 0, true); }, "Exception", "Invalid limitID"},
        {"link", [&] { n.GetLimit(1, 5); }, "Exception", "Link 5 is a non-valid link"},
        {"slot 10", [&] { n.OpenLimit(1, 10, false); }, "EOutOfRange", "LimitID should be from 1 to 9, not 10"},
        {"slot 0", [&] { n.SaveLimit(1, 0); }, "EOutOfRange", "LimitID should be from 1 to 9, not 0"},
    });
    // Limit 3 loaded closes the gap.
    n.OpenLimit(3, 3, false);
    EXPECT_EQ(4, n.LimitCount());
    EXPECT_EQ(3, n.GetLimit(4, 4));
    // FlimitBP keeps the third argument of OpenLimit for each slot: slot 4 was opened with true
    // and slot 3 with false.
    EXPECT_TRUE(n.FlimitBP[4]);
    EXPECT_FALSE(n.FlimitBP[3]);
}

TEST_F(NetworkAttributesTest, ALimitFileOfTheWrongSizeIsRefused) {
    // A limit file holds one byte per link, placeholder included, so seven links need seven bytes.
    // File 12 lies outside the numbers Line() writes, and the refused load must leave the slot
    // unused.
    WriteFileBytes(folder.Directory + LimitFileName(12), std::vector<uint8_t>(6, 1));
    ExpectFailure([&] { nw.OpenLimit(12, 1, false); }, "EWrongFileSize", "Wrong size of limitfile 6, expected 7");
    EXPECT_EQ(0, nw.LimitCount());
    EXPECT_THROW(nw.OpenLimit(13, 1, false), Exception);  // no such file
}

TEST_F(NetworkAttributesTest, LimitValuesAndBits) {
    nw.OpenLimit(1, 1, true);
    EXPECT_EQ(0, nw.GetLimit(1, 1));
    nw.SetLimit(1, 1, 1);
    nw.SetLimitBit(1, 1, 2, true);
    // Value 1 plus bit 2 is 1 + 4 = 5; clearing bit 0 then leaves 4.
    EXPECT_EQ(5, nw.GetLimit(1, 1));
    nw.SetLimitBit(1, 1, 0, false);
    EXPECT_EQ(4, nw.GetLimit(1, 1));
    for (uint8_t bit = 0; bit < 8; ++bit) EXPECT_EQ(bit == 2, nw.GetLimitBit(1, 1, bit)) << int(bit);
    nw.SetLimit(1, 7, 0xFF);
    EXPECT_FALSE(nw.GetLimitBit(1, 7, 8));
    nw.SetLimitBit(1, 1, 9, true);  // beyond the byte: nothing
    // Bit 9 taken modulo 8 would be bit 1 and would turn 4 into 6.
    EXPECT_EQ(4, nw.GetLimit(1, 1));
}

TEST_F(NetworkAttributesTest, SaveLimitAndOpenLimitRoundTrip) {
    for (const int64_t key : {int64_t(0), int64_t(987654321)}) {
        SCOPED_TRACE(key);
        TTestNetwork net = Line();
        net.Key = key;
        const TTestNetworkFolder f = Write(net, "key" + std::to_string(key));
        TNetwork n;
        n.SetEncryptionKey(key);
        OpenIn(n, f);
        n.OpenLimit(2, 1, false);
        n.SetLimit(1, 4, 77);
        n.SaveLimit(20, 1);
        // File 20 goes into slot 2 while slot 1 keeps the values that were saved, so the two can
        // be compared link by link. Link 5 is left out because GetLimit refuses it.
        n.OpenLimit(20, 2, false);
        for (int32_t link : {1, 2, 3, 4, 6, 7})
            EXPECT_EQ(n.GetLimit(1, link), n.GetLimit(2, link)) << link;
        EXPECT_EQ(77, n.GetLimit(2, 4));
        EXPECT_EQ(1, n.GetLimit(2, 7));
        EXPECT_EQ(20, n.LimitFileNumber(2));
    }
    // A slot without values is not saved.
    EXPECT_THROW(nw.SaveLimit(21, 5), EInvalidParameter);
}

// ---- selections ------------------------------------------------------------------------------

TEST_F(NetworkAttributesTest, SelectTestsEveryCondition) {
    WriteRoadNames(folder, 1, {"Main", "High", "Main", "High", "x", "Ring", "Main"});
    nw.OpenRoadName(1, false);
    // The ID is looked up because Select compares name IDs, not texts. "Main" belongs to links 1,
    // 3 and 7.
    const int32_t main = nw.RoadName2RoadNameID(1, "Main", false);
    struct Case {
        const char* what;
        int rcmin, rcmax, hmin, hmax, file, name;
        std::array<uint8_t, 8> bits;  // bits 8 .. 15
        std::set<int32_t> expected;
    };
    const std::array<uint8_t, 8> free = {2, 2, 2, 2, 2, 2, 2, 2};
    // In the bits column 1 asks for a set bit, 0 for a clear one, and 2 or 255 for neither. {2, 1,
    // 0, ...} therefore means bit 9 set and bit 10 clear, which is one-way code 1. Link 5 appears
    // in no expected set: "road class 0" finds link 6 but not the placeholder, whose word is 0
    // too. A name ID of 0 switches the name condition off.
    const std::vector<Case> cases = {
        {"everything", 0, 31, 0, 7, 0, 0, free, {1, 2, 3, 4, 6, 7}},
        {"one-way code 1", 0, 31, 0, 7, 0, 0, {2, 1, 0, 2, 2, 2, 2, 2}, {2}},
        {"bit 9", 0, 31, 0, 7, 0, 0, {2, 1, 2, 2, 2, 2, 2, 2}, {2, 4}},
        {"two-way", 0, 31, 0, 7, 0, 0, {2, 0, 0, 2, 2, 2, 2, 2}, {1, 6, 7}},
        {"no bit 8", 0, 31, 0, 7, 0, 0, {0, 2, 2, 2, 2, 2, 2, 2}, {1, 2, 4, 6, 7}},
        {"bits 11 and 12 clear", 0, 31, 0, 7, 0, 0, {2, 2, 2, 0, 0, 2, 2, 2}, {1, 2, 3, 7}},
        {"bits 13 and 14", 0, 31, 0, 7, 0, 0, {2, 2, 2, 2, 2, 1, 1, 2}, {7}},
        {"bit 15", 0, 31, 0, 7, 0, 0, {2, 2, 2, 2, 2, 2, 2, 1}, {6}},
        {"filter 255 leaves the bit free", 0, 31, 0, 7, 0, 0, {255, 255, 255, 255, 255, 255, 255, 255},
         {1, 2, 3, 4, 6, 7}},
        {"road classes 2..4", 2, 4, 0, 7, 0, 0, free, {2, 3, 4}},
        {"road class 0", 0, 0, 0, 7, 0, 0, free, {6}},
        {"hierarchy 5", 0, 31, 5, 5, 0, 0, free, {7}},
        {"hierarchy 1..3", 0, 31, 1, 3, 0, 0, free, {2, 3, 4}},
        {"road class min above max", 5, 4, 0, 7, 0, 0, free, {}},
        {"hierarchy min above max", 0, 31, 3, 2, 0, 0, free, {}},
        {"road name", 0, 31, 0, 7, 1, main, free, {1, 3, 7}},
        {"road name and class", 2, 31, 0, 7, 1, main, free, {3, 7}},
        {"file without name id", 0, 31, 0, 7, 1, 0, free, {1, 2, 3, 4, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new array for each case is essential, since Select adds to the bits it finds.
        TBitArray BA;
        const auto& b = c.bits;
        nw.Select(BA, c.rcmin, c.rcmax, c.hmin, c.hmax, c.file, c.name, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
        EXPECT_EQ(8, BA.Size());
        EXPECT_EQ(c.expected, Links(BA));
    }
    // Bits already set stay set.
    TBitArray BA(8);
    BA.SetBit(5, true);
    nw.Select(BA, 31, 31, 0, 7, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2);
    EXPECT_EQ((std::set<int32_t>{5, 7}), Links(BA));
    // The name ID is 0, so no name would be compared, yet a file number other than 0 must still
    // belong to an open file.
    ExpectFailure([&] { nw.Select(BA, 0, 31, 0, 7, 3, 0, 2, 2, 2, 2, 2, 2, 2, 2); }, "ERoadNameFileNotOpen",
                  "Roadnamefile 3 is not open");
    ExpectFailure([&] { nw.Select(BA, 0, 31, 0, 7, 100, 1, 2, 2, 2, 2, 2, 2, 2, 2); }, "EOutOfRange",
                  "RoadFileID should be from 1 to 99, not 100");
}

TEST_F(NetworkAttributesTest, SelectLimitTakesAClosedRange) {
    nw.OpenLimit(1, 1, false);
    struct Case {
        uint8_t min, max;
        std::set<int32_t> expected;
    };
    // Both ends belong to the range: 5..9 takes link 2 with 5 and link 4 with 9. Equal ends are
    // allowed, and 0..0 finds the valid links without a value but not the placeholder.
    const std::vector<Case> cases = {
        {0, 0, {1, 3, 6}}, {5, 9, {2, 4}}, {6, 255, {4, 7}}, {1, 255, {2, 4, 7}}, {10, 10, {}}, {200, 200, {7}}};
    for (const Case& c : cases) {
        TBitArray BA;
        nw.SelectLimit(BA, 1, c.min, c.max);
        EXPECT_EQ(c.expected, Links(BA)) << int(c.min) << ".." << int(c.max);
    }
    TBitArray BA;
    ExpectFailures({
        {"min above max", [&] { nw.SelectLimit(BA, 1, 10, 5); }, "Exception", "Min need to be smaller than Max"},
        {"limit 2", [&] { nw.SelectLimit(BA, 2, 0, 5); }, "Exception", "Invalid limitID"},
    });
}

TEST_F(NetworkAttributesTest, SelectLinksWithLimitsLooksAtTheUsableLimits) {
    nw.OpenLimit(1, 1, false);
    nw.OpenLimit(2, 2, false);
    nw.OpenLimit(4, 4, false);  // beyond the gap: link 1's value there does not count
    TBitArray BA;
    nw.SelectLinksWithLimits(BA, false);
    // Limit 1 contributes links 2, 4 and 7 and limit 2 contributes 3 and 7. Link 1 has a value in
    // limit 4 alone, and slot 3 is empty.
    EXPECT_EQ((std::set<int32_t>{2, 3, 4, 7}), Links(BA));
    TBitArray withOneWay;
    nw.SelectLinksWithLimits(withOneWay, true);
    // The one-way links 2, 3 and 4 already have limits, so this result cannot show their effect;
    // the network without limits below does.
    EXPECT_EQ((std::set<int32_t>{2, 3, 4, 7}), Links(withOneWay));
    TNetwork n;
    OpenIn(n, folder, true);
    TBitArray oneway;
    n.SelectLinksWithLimits(oneway, true);  // no limits: the one-way links
    EXPECT_EQ((std::set<int32_t>{2, 3, 4}), Links(oneway));
    TBitArray none;
    n.SelectLinksWithLimits(none, false);
    EXPECT_EQ(std::set<int32_t>{}, Links(none));
}

}  // namespace
