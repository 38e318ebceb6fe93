/*
 * Exercises the integer lists: filling one from a bit array, dropping zeros, looking for positive
 * entries, plain editing, and ownership in a list of lists. Contents are copied out through Items
 * and compared whole, so order and length are checked together. The sorted flag is checked apart
 * from the contents, since an operation may leave it as it was.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_integerlist.h"

using namespace tarnex;

namespace {

std::vector<int32_t> Items(const TBaseList<int32_t>& L) { return {L.begin(), L.end()}; }

}  // namespace

// Bit 0 is set yet must not be listed, the earlier 77 must be replaced, and a null array must
// leave the list unchanged rather than empty it.
TEST(IntegerList, SetFromBitArrayListsSetBitsAboveZero) {
    TBitArray BA(10);
    BA.SetBit(0, true);
    BA.SetBit(3, true);
    BA.SetBit(9, true);
    TIntegerList L;
    L.Add(77);
    L.SetFromBitArray(&BA);
    EXPECT_EQ((std::vector<int32_t>{3, 9}), Items(L));
    EXPECT_TRUE(L.Sorted());
    L.SetFromBitArray(nullptr);
    EXPECT_EQ((std::vector<int32_t>{3, 9}), Items(L));
}

TEST(IntegerList, SetFromBitArrayAcrossWords) {
    TBitArray BA(200);
    // Has bits on both sides of 32 and 64 and the last valid index, 199, where a scan by words
    // could lose one.
    const std::vector<int32_t> bits{1, 31, 32, 33, 63, 64, 128, 199};
    for (int32_t b : bits) BA.SetBit(b, true);
    TIntegerList L;
    L.SetFromBitArray(&BA);
    EXPECT_EQ(bits, Items(L));
    TBitArray Empty(0);
    L.SetFromBitArray(&Empty);
    EXPECT_EQ(0, L.Count());
}

TEST(IntegerList, SetFromBitArrayKeepsUnsortedFlagOfClearedList) {
    TIntegerList L;
    L.Add(5);
    L.Add(1);
    TBitArray BA(4);
    BA.SetBit(2, true);
    L.SetFromBitArray(&BA);
    EXPECT_EQ((std::vector<int32_t>{2}), Items(L));
    EXPECT_FALSE(L.Sorted());  // Clear keeps the flags
}

TEST(IntegerList, RemoveBlanks) {
    TIntegerList L;
    for (int32_t x : {0, 5, 0, 0, 7}) L.Add(x);
    ASSERT_FALSE(L.Sorted());
    L.RemoveBlanks();
    EXPECT_EQ((std::vector<int32_t>{5, 7}), Items(L));
    EXPECT_FALSE(L.Sorted());  // not touched
    TIntegerList Z;
    for (int32_t x : {0, 0}) Z.Add(x);
    Z.RemoveBlanks();
    EXPECT_TRUE(Z.IsEmpty());
}

TEST(IntegerList, AllNegative) {
    struct Case {
        std::vector<int32_t> items;
        bool expected;
    };
    // Zero is allowed and an empty list passes; one positive entry is enough to fail, wherever it
    // stands.
    for (const Case& c : {Case{{}, true}, Case{{-4, 0}, true}, Case{{-4, 2}, false}, Case{{0}, true},
                          Case{{1, -1}, false}}) {
        TIntegerList L;
        for (int32_t x : c.items) L.Add(x);
        EXPECT_EQ(c.expected, L.AllNegative()) << ::testing::PrintToString(c.items);
    }
}

TEST(IntegerListUnsorted, PlainListOperations) {
    TIntegerListUnsorted L;
    for (int32_t x : {4, 4, 1}) L.Add(x);
    L.Insert(1, 9);
    L.Delete(0);
    EXPECT_EQ((std::vector<int32_t>{9, 4, 1}), Items(L));
}

TEST(IntegerLists, DestroyReleasesHeldListsAndExtractHandsOneOver) {
    std::weak_ptr<TIntegerList> w1, w2;
    std::shared_ptr<TIntegerList> kept;
    {
        TIntegerLists LL;
        auto a = std::make_shared<TIntegerList>();
        a->Add(1);
        auto b = std::make_shared<TIntegerList>();
        b->Add(2);
        w1 = a;
        w2 = b;
        // Moving leaves LL as the sole owner, so once Extract gives the first list to kept, only
        // the second dies with the block.
        LL.Add(std::move(a));
        LL.Add(std::move(b));
        LL.Add(nullptr);  // an empty entry
        kept = LL.Extract(0);
        EXPECT_EQ(2, LL.Count());
    }
    EXPECT_FALSE(w1.expired());  // the caller owns what it removed
    EXPECT_TRUE(w2.expired());
    EXPECT_EQ(1, kept->First());
}

