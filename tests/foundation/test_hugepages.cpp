#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/tarnex_hugepages.h"

namespace tarnex {
namespace {

TEST(HugePageAllocator, SmallAndLargeArraysHoldWhatIsWritten) {
    // Below, at and above one huge page, grown through reallocation so that
    // both kinds are freed with their own release.
    for (const size_t n : {size_t{10}, THugePageAllocator<int32_t>::HugePage / 4, size_t{3} << 20}) {
        std::vector<int32_t, THugePageAllocator<int32_t>> v;
        for (size_t i = 0; i < n; ++i) v.push_back(static_cast<int32_t>(i * 7));
        ASSERT_EQ(v.size(), n);
        for (size_t i = 0; i < n; i += 4099) EXPECT_EQ(v[i], static_cast<int32_t>(i * 7));
        EXPECT_EQ(v.back(), static_cast<int32_t>((n - 1) * 7));
        if (n * sizeof(int32_t) >= THugePageAllocator<int32_t>::HugePage)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % THugePageAllocator<int32_t>::HugePage, 0u);
    }
}

TEST(HugePageAllocator, AFreedLargeArrayServesTheNextOfItsSize) {
    ReleaseKeptHugePages();
    const size_t big = 3 * HugePageSize + 100;
    void* p = AllocateHugePageAware(big);
    static_cast<char*>(p)[big - 1] = 1;
    ReleaseHugePageAware(p, big);
    EXPECT_EQ(KeptHugePageBytes(), 4 * HugePageSize);
    // Under half its size a request does not take the kept block.
    void* small = AllocateHugePageAware(HugePageSize);
    EXPECT_NE(small, p);
    EXPECT_EQ(KeptHugePageBytes(), 4 * HugePageSize);
    // One that fits does, and gets the whole of it to use.
    void* again = AllocateHugePageAware(big);
    EXPECT_EQ(again, p);
    EXPECT_EQ(KeptHugePageBytes(), 0u);
    static_cast<char*>(again)[big - 1] = 2;
    ReleaseHugePageAware(again, big);
    ReleaseHugePageAware(small, HugePageSize);
    EXPECT_EQ(KeptHugePageBytes(), 5 * HugePageSize);
    ReleaseKeptHugePages();
    EXPECT_EQ(KeptHugePageBytes(), 0u);
}

TEST(HugePageAllocator, KeepsAFewHundredMegabytesAtMost) {
    ReleaseKeptHugePages();
    // Blocks of 40 MiB: the oldest go back to the system past 256 MiB.
    const size_t block = 20 * HugePageSize;
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i) blocks.push_back(AllocateHugePageAware(block));
    for (void* p : blocks) ReleaseHugePageAware(p, block);
    EXPECT_EQ(KeptHugePageBytes(), 6 * block);
    // The newest are kept.
    void* p = AllocateHugePageAware(block);
    EXPECT_TRUE(std::find(blocks.begin() + 4, blocks.end(), p) != blocks.end());
    ReleaseHugePageAware(p, block);
    // A block larger than all that may be kept is freed at once.
    void* huge = AllocateHugePageAware(size_t{300} << 20);
    ReleaseHugePageAware(huge, size_t{300} << 20);
    EXPECT_EQ(KeptHugePageBytes(), 6 * block);
    ReleaseKeptHugePages();
}

TEST(HugePageAllocator, AnImpossibleSizeIsRefused) {
    THugePageAllocator<int64_t> a;
    EXPECT_THROW(static_cast<void>(a.allocate(SIZE_MAX / 4)), std::bad_array_new_length);
}

}  // namespace
}  // namespace tarnex
