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
        if (n * sizeof(int32_t) >= THugePageAllocator<int32_t>::HugePage) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % THugePageAllocator<int32_t>::HugePage, 0u);
        }
    }
}

TEST(HugePageAllocator, AFreedLargeArrayServesTheNextOfItsSize) {
    ReleaseKeptHugePages();
    const size_t big = 3 * HugePageSize + 100;
    void* p = AllocateHugePageAware(big);
    static_cast<char*>(p)[big - 1] = 1;
    ReleaseHugePageAware(p, big);
    const size_t kept = KeptHugePageBytes();
    EXPECT_GE(kept, 4 * HugePageSize);
    EXPECT_EQ(kept % HugePageSize, 0u);
    // Under half its size a request does not take the kept block.
    void* small = AllocateHugePageAware(kept / 2 - HugePageSize);
    EXPECT_NE(small, p);
    EXPECT_EQ(KeptHugePageBytes(), kept);
    // One that fits does, and may use all of it; freed as that request, it
    // is kept at its own size again.
    void* again = AllocateHugePageAware(kept / 2 + 1);
    EXPECT_EQ(again, p);
    EXPECT_EQ(KeptHugePageBytes(), 0u);
    static_cast<char*>(again)[kept - 1] = 2;
    ReleaseHugePageAware(again, kept / 2 + 1);
    EXPECT_EQ(KeptHugePageBytes(), kept);
    ReleaseHugePageAware(small, kept / 2 - HugePageSize);
    EXPECT_GT(KeptHugePageBytes(), kept);
    ReleaseKeptHugePages();
    EXPECT_EQ(KeptHugePageBytes(), 0u);
}

TEST(HugePageAllocator, KeepsAFewHundredMegabytesAtMost) {
    ReleaseKeptHugePages();
    // Blocks of 40 MiB: the oldest go back to the system past 256 MiB.
    const size_t block = 20 * HugePageSize, most = size_t{256} << 20;
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i) blocks.push_back(AllocateHugePageAware(block));
    for (void* p : blocks) ReleaseHugePageAware(p, block);
    const size_t kept = KeptHugePageBytes();
    EXPECT_LE(kept, most);
    EXPECT_GT(kept, most - 2 * block);
    // The newest are kept, the first ones are gone.
    for (int i = 0; i < 3; ++i) {
        void* p = AllocateHugePageAware(block);
        EXPECT_TRUE(std::find(blocks.begin() + 4, blocks.end(), p) != blocks.end());
        ReleaseHugePageAware(p, block);
    }
    // A block larger than all that may be kept is freed at once.
    void* huge = AllocateHugePageAware(size_t{300} << 20);
    ReleaseHugePageAware(huge, size_t{300} << 20);
    EXPECT_EQ(KeptHugePageBytes(), kept);
    ReleaseKeptHugePages();
}

TEST(HugePageAllocator, AnImpossibleSizeIsRefused) {
    THugePageAllocator<int64_t> a;
    EXPECT_THROW(static_cast<void>(a.allocate(SIZE_MAX / 4)), std::bad_array_new_length);
}

}  // namespace
}  // namespace tarnex
