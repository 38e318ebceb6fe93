/*
 * Checks an array that grows in chunks of a power of two, the constructor's argument being the
 * exponent. SetCapacity decides how many zeroed elements exist, and GetItem, SetItem and Item
 * reach them by index, so a capacity must be set before elements are touched.
 */
#include <gtest/gtest.h>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_memorypool.h"

using namespace tarnex;

TEST(BigArray, CapacityGrowsByWholeChunksAndNeverShrinks) {
    TBigArray<int32_t> a(2);  // chunks of 4
    EXPECT_EQ(0, a.Capacity());
    struct Step {
        int32_t ask;
        int32_t capacity;
    } steps[] = {
        {-5, 0}, {0, 4}, {3, 4}, {4, 8} /* exactly the capacity adds a chunk */, {17, 20}, {2, 20},
    };
    // The steps share one array, so their order matters: a request gives ask / 4 + 1 chunks, 17
    // making 5 chunks or 20, and the later 2 changes nothing.
    for (const auto& s : steps) {
        a.SetCapacity(s.ask);
        EXPECT_EQ(s.capacity, a.Capacity()) << "after asking for " << s.ask;
    }
}

TEST(BigArray, ItemsAreZeroUntilSetAndStayInPlaceWhenGrowing) {
    TBigArray<int64_t> a(3);
    a.SetCapacity(20);
    EXPECT_EQ(24, a.Capacity());
    for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(0, a.GetItem(i)) << i;
    for (int32_t i = 0; i < 24; ++i) a.SetItem(i, i * 1000 + 7);
    const int64_t* where = &a.Item(9);
    a.SetCapacity(5000);
    EXPECT_EQ(where, &a.Item(9)) << "growing does not move elements";
    for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(i * 1000 + 7, a.GetItem(i)) << i;
    EXPECT_EQ(0, a.GetItem(4999));
}

TEST(BigArray, IndexOutsideTheCapacityRaises) {
    TBigArray<int32_t> a(2);
    // 5 rounds up to 8, so 8 is the first index out of range.
    a.SetCapacity(5);
    struct Case {
        int32_t index;
        bool read;
        const char* message;
    } cases[] = {
        {8, true, "Invalid TBigArray.GetItem index: 8"},
        {-1, true, "Invalid TBigArray.GetItem index: -1"},
        {8, false, "Invalid TBigArray.SetItem index: 8"},
        {-3, false, "Invalid TBigArray.SetItem index: -3"},
    };
    for (const auto& c : cases) {
        try {
            if (c.read)
                a.GetItem(c.index);
            else
                a.SetItem(c.index, 1);
            ADD_FAILURE() << "no exception for " << c.index;
        } catch (const EOutOfRange& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
    EXPECT_THROW(TBigArray<int32_t>(31), EOutOfRange);
    TBigArray<int32_t> big(30);
    // With chunks of 2^30 this request would take two, and 2^31 elements exceed an int32_t
    // capacity.
    EXPECT_THROW(big.SetCapacity(INT32_MAX), EOutOfRange);
}
