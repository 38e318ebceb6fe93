#include <gtest/gtest.h>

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

TEST(HugePageAllocator, AnImpossibleSizeIsRefused) {
    THugePageAllocator<int64_t> a;
    EXPECT_THROW(static_cast<void>(a.allocate(SIZE_MAX / 4)), std::bad_array_new_length);
}

}  // namespace
}  // namespace tarnex
