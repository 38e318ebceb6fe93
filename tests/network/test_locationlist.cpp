/*
 * Checks the two list types on small hand-filled lists: locations (a link and a percent) with an
 * optional point, and nodes with their points. Both report whether they are sorted, and the tests
 * look entries up by key while the stored point plays no part in the match. Each test builds its
 * own list, so no state passes between them.
 */
#include <gtest/gtest.h>

#include "network/tarnex_locationlist.h"

using namespace tarnex;

namespace {

TEST(LocationList, AddFormsFillLocationOrPoint) {
    TLocationList ll;
    EXPECT_EQ(0, ll.Add1(TLocation{3, 0.25}));
    EXPECT_EQ(1, ll.Add2(4, 0.5));
    EXPECT_EQ(2, ll.Add3(TFloatPoint{7, 8}));
    EXPECT_EQ(3, ll.Add4(TLocation{5, 0.75}, TFloatPoint{1, 2}));
    EXPECT_EQ(4, ll.Add5(9, 10));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((TLocation{3, 0.25}), ll[0].loc);
    EXPECT_EQ((TFloatPoint{0, 0}), ll[0].P);
    EXPECT_EQ((TLocation{4, 0.5}), ll[1].loc);
    EXPECT_EQ((TFloatPoint{0, 0}), ll[1].P);
    EXPECT_EQ((TLocation{0, 0}), ll[2].loc);
    EXPECT_EQ((TFloatPoint{7, 8}), ll[2].P);
    EXPECT_EQ((TLocation{5, 0.75}), ll[3].loc);
    EXPECT_EQ((TFloatPoint{1, 2}), ll[3].P);
    EXPECT_EQ((TLocation{0, 0}), ll[4].loc);
    EXPECT_EQ((TFloatPoint{9, 10}), ll[4].P);
}

TEST(LocationList, OrderIsLinkThenPercentAndIgnoresThePoint) {
    const TLocationListItem a{{2, 0.5}, {1, 1}}, b{{2, 0.5}, {5, 5}}, c{{2, 0.75}, {}}, d{{3, 0.1}, {}};
    EXPECT_TRUE(TLocationList::Equal(a, b));
    EXPECT_FALSE(TLocationList::Less(a, b));
    EXPECT_FALSE(TLocationList::Greater(a, b));
    EXPECT_TRUE(TLocationList::Less(a, c));
    // The link decides first: 2 comes before 3 although percent 0.75 is above 0.1.
    EXPECT_TRUE(TLocationList::Less(c, d));
    EXPECT_TRUE(TLocationList::Greater(d, a));
    EXPECT_FALSE(TLocationList::Less(a, a));
}

TEST(LocationList, SortedWhileFilledInOrderAndRemoveDuplicatesKeepsOnePerLocation) {
    TLocationList ll;
    ll.Add4({1, 0.2}, {1, 1});
    ll.Add4({1, 0.5}, {2, 2});
    ll.Add4({4, 0.0}, {3, 3});
    EXPECT_TRUE(ll.Sorted());
    // The probe carries a zero point and the stored entry has {2, 2}, yet it matches on link and
    // percent alone.
    EXPECT_EQ(1, ll.IndexOf({{1, 0.5}, {}}));
    ll.Add4({1, 0.5}, {9, 9});  // out of order: the flag drops
    EXPECT_FALSE(ll.Sorted());
    ll.Add4({0, 0.3}, {});
    // Five entries go in and {1, 0.5} occurs twice, so four remain, in ascending order. Which of
    // its two points survives is not checked.
    EXPECT_TRUE(ll.RemoveDuplicates());
    ASSERT_EQ(4, ll.Count());
    EXPECT_EQ(0, ll[0].loc.link);
    EXPECT_EQ((TLocation{1, 0.2}), ll[1].loc);
    EXPECT_EQ((TLocation{1, 0.5}), ll[2].loc);
    EXPECT_EQ((TLocation{4, 0.0}), ll[3].loc);
    EXPECT_TRUE(ll.Sorted());
}

TEST(LocationList, RemoveStartEndPosDropsLocationsOnNodes) {
    TLocationList ll;
    // The percents give links 1, 6, 11, 11, 1 and 3. Both 0.0 entries and the 1.0 go; 1.0000001
    // stays, so nearly 1 does not count as a node.
    for (double p : {0.0, 0.5, 1.0, 1.0000001, 0.0, 0.25}) ll.Add2(static_cast<int32_t>(p * 10) + 1, p);
    ll.Add4({8, 0.3}, {4, 4});
    ll.RemoveStartEndPos();
    ASSERT_EQ(4, ll.Count());
    // TLocation is packed: its percent is read by value, never by reference.
    const double p0 = ll[0].loc.percent, p1 = ll[1].loc.percent, p2 = ll[2].loc.percent;
    EXPECT_EQ(0.5, p0);
    EXPECT_EQ(1.0000001, p1);
    EXPECT_EQ(0.25, p2);
    EXPECT_EQ((TFloatPoint{4, 4}), ll[3].P);
    TLocationList empty;
    empty.RemoveStartEndPos();
    EXPECT_EQ(0, empty.Count());
}

TEST(JoinNodeList, IndexOfNodeFindsThePointOrLeavesItAlone) {
    TJoinNodeList jl;
    jl.Add1(9, {9, 90});
    jl.Add1(3, {3, 30});
    jl.Add1(5, {5, 50});
    TFloatPoint p{-1, -1};
    // Unsorted: a linear scan finds it.
    EXPECT_TRUE(jl.IndexOfNode(3, p));
    EXPECT_EQ((TFloatPoint{3, 30}), p);
    jl.Sort();
    EXPECT_TRUE(jl.Sorted());
    EXPECT_EQ(3, jl[0].node);
    EXPECT_TRUE(jl.IndexOfNode(9, p));
    EXPECT_EQ((TFloatPoint{9, 90}), p);
    // Reset first, because the hit above overwrote p and a miss must be seen to leave it
    // unchanged.
    p = {-1, -1};
    EXPECT_FALSE(jl.IndexOfNode(4, p));
    EXPECT_EQ((TFloatPoint{-1, -1}), p);
    EXPECT_FALSE(TJoinNodeList().IndexOfNode(1, p));
}

TEST(JoinNodeList, ANodeListedTwiceGivesOneOfItsPoints) {
    TJoinNodeList jl;
    jl.Add1(2, {1, 1});
    jl.Add1(2, {2, 2});
    jl.Add1(1, {0, 0});
    jl.Sort();
    TFloatPoint p;
    ASSERT_TRUE(jl.IndexOfNode(2, p));
    // Either point passes, so callers must not rely on which duplicate is found.
    EXPECT_TRUE(p == (TFloatPoint{1, 1}) || p == (TFloatPoint{2, 2}));
}

}  // namespace
