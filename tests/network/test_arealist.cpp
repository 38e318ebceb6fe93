/*
 * Checks how a list of links, each with an area number and two exit flags, stores its items,
 * answers lookups and masks bit arrays indexed by link. Each test builds its own list through Add,
 * may flag exits with UpdateExit, and reads the result from the list or from the bits it changed.
 * UpdateExit has to follow the Add of its link, since it creates no item.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "network/tarnex_arealist.h"
#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_integerlist.h"

using namespace tarnex;

namespace {

TEST(AreaList, NewListIsEmpty) {
    TAreaList al;
    EXPECT_EQ(0, al.Count());
    EXPECT_EQ(0, al.MaxArea());
    EXPECT_EQ(0, al.GetArea(1));
    EXPECT_EQ(0, al.GetArea(65003));
    TBitArray bits(10);
    al.Update(bits, 1, 2);
    EXPECT_EQ(10, bits.CountTrue());
}

TEST(AreaList, AddUpdatesAnExistingItemAndKeepsOneItemPerLink) {
    TAreaList al;
    al.Add(7, 3);
    al.Add(9, 5);
    al.UpdateExit(7, 1);
    al.Add(7, 2);  // update: area changes, exits stay, MaxArea stays
    EXPECT_EQ(2, al.Count());
    EXPECT_EQ(2, al.GetArea(7));
    EXPECT_EQ(5, al.GetArea(9));
    EXPECT_EQ(5, al.MaxArea());
    EXPECT_TRUE(al.Item(0).exitFT);
    al.Add(9, 8);  // an update never raises MaxArea
    EXPECT_EQ(5, al.MaxArea());
    // A link that is new to the list does raise it: 6 exceeds 5. Link 9 already has area 8 by
    // then, so MaxArea can lie below an area held in the list.
    al.Add(10, 6);
    EXPECT_EQ(6, al.MaxArea());
}

TEST(AreaList, LinksSharingABucketStayApart) {
    TAreaList al;
    // 1, 65004 and 130007 all fall into bucket 1.
    al.Add(1, 1);
    al.Add(65004, 2);
    al.Add(130007, 3);
    EXPECT_EQ(1, al.GetArea(1));
    EXPECT_EQ(2, al.GetArea(65004));
    EXPECT_EQ(3, al.GetArea(130007));
    // 195010 = 3 * 65003 + 1 falls into the same bucket but was never added, so a lookup must
    // compare the link itself.
    EXPECT_EQ(0, al.GetArea(195010));
    EXPECT_EQ(0, al.GetArea(-1));
}

TEST(AreaList, AgreesWithAMapOverManyRandomAdds) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> link(1, 400000), area(1, 50);
    TAreaList al;
    std::map<int32_t, int32_t> ref;
    int32_t maxAppended = 0;
    for (int i = 0; i < 20000; ++i) {
        const int32_t l = link(rng), a = area(rng);
        // MaxArea follows first adds only, so the reference must look for the link before ref[l]
        // creates it.
        if (!ref.count(l)) maxAppended = std::max(maxAppended, a);
        ref[l] = a;
        al.Add(l, a);
    }
    EXPECT_EQ(static_cast<int32_t>(ref.size()), al.Count());
    EXPECT_EQ(maxAppended, al.MaxArea());
    for (const auto& [l, a] : ref) ASSERT_EQ(a, al.GetArea(l)) << l;
    for (int i = 0; i < 1000; ++i) {
        const int32_t l = link(rng);
        EXPECT_EQ(ref.count(l) ? ref[l] : 0, al.GetArea(l));
    }
}

TEST(AreaList, GetLinkListIsSortedAndClearsTheList) {
    TAreaList al;
    // Even links get area 2 and 17 gets area 1, so area 2 yields 4, 8 and 30, in ascending order
    // and not in order of adding.
    for (int32_t l : {30, 4, 17, 8}) al.Add(l, l % 2 ? 1 : 2);
    TIntegerList il;
    il.Add(999);
    al.GetLinkList(2, il);
    ASSERT_EQ(3, il.Count());
    EXPECT_EQ(4, il[0]);
    EXPECT_EQ(8, il[1]);
    EXPECT_EQ(30, il[2]);
    al.GetLinkList(9, il);
    EXPECT_EQ(0, il.Count());
}

TEST(AreaList, UpdateExitTakesDirectionsOneAndTwoOnly) {
    TAreaList al;
    al.Add(5, 1);
    for (int32_t d : {0, 3, -1}) al.UpdateExit(5, d);
    EXPECT_FALSE(al.Item(0).exitFT);
    EXPECT_FALSE(al.Item(0).exitTF);
    al.UpdateExit(5, 2);
    EXPECT_FALSE(al.Item(0).exitFT);
    EXPECT_TRUE(al.Item(0).exitTF);
    al.UpdateExit(6, 1);  // no item: nothing
    EXPECT_EQ(1, al.Count());
}

TEST(AreaList, UpdateClearsTheLinksOfForeignAreas) {
    TAreaList al;
    al.Add(1, 1);
    al.Add(2, 2);
    al.Add(3, 3);
    al.Add(20, 3);  // beyond the bit array: ignored
    TBitArray bits(6);
    bits.SetBit2(4, false);  // every bit is set first
    al.Update(bits, 1, 2);
    EXPECT_TRUE(bits.GetBit(1));
    EXPECT_TRUE(bits.GetBit(2));
    EXPECT_FALSE(bits.GetBit(3));
    EXPECT_TRUE(bits.GetBit(4));
    EXPECT_EQ(6, bits.Size());
    // Bit 3, cleared by the call before, comes back: the result does not build on earlier calls.
    al.Update(bits, 3, 0);
    EXPECT_FALSE(bits.GetBit(1));
    EXPECT_FALSE(bits.GetBit(2));
    EXPECT_TRUE(bits.GetBit(3));
}

TEST(AreaList, UpdateExitBitsClearsExitsOfForeignAreas) {
    TAreaList al;
    al.Add(1, 1);
    al.Add(2, 2);
    al.Add(3, 2);
    al.UpdateExit(1, 1);
    al.UpdateExit(2, 1);
    al.UpdateExit(3, 2);
    TBitArray ft(5), tf(5);
    // A bit goes only where the link is outside area 1 and has an exit in that array's direction:
    // link 2 in ft, link 3 in tf. That leaves 4 of 5 bits in each.
    al.UpdateExitBits(ft, tf, 1);
    EXPECT_TRUE(ft.GetBit(1));   // own area
    EXPECT_FALSE(ft.GetBit(2));  // exit from-to of area 2
    EXPECT_TRUE(ft.GetBit(3));
    EXPECT_TRUE(tf.GetBit(2));
    EXPECT_FALSE(tf.GetBit(3));
    EXPECT_EQ(4, ft.CountTrue());
    EXPECT_EQ(4, tf.CountTrue());
}

TEST(AreaList, CloneAnswersLikeTheSourceAndIsIndependent) {
    TAreaList al;
    // Each link is 1 modulo 65003, so all 100 share one bucket. The first is 65004 with area 1 % 7
    // + 1 = 2, which makes it Item(0).
    for (int32_t l = 1; l <= 100; ++l) al.Add(l * 65003 + 1, l % 7 + 1);
    al.UpdateExit(65004, 2);
    TAreaList v;
    al.Clone(v);
    EXPECT_EQ(al.Count(), v.Count());
    EXPECT_EQ(al.MaxArea(), v.MaxArea());
    for (int32_t l = 1; l <= 100; ++l) EXPECT_EQ(al.GetArea(l * 65003 + 1), v.GetArea(l * 65003 + 1));
    EXPECT_TRUE(v.Item(0).exitTF);
    // One append and one update on the clone; shared storage would show up as a changed answer
    // from the source.
    v.Add(5, 9);
    v.Add(65004, 3);
    EXPECT_EQ(0, al.GetArea(5));
    EXPECT_EQ(2, al.GetArea(65004));
}

}  // namespace
