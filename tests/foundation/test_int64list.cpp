/*
 * Checks that the list compares entries by their 64-bit value alone, and that its sort agrees with
 * std::sort on random values mixed with both extremes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/tarnex_int64list.h"

using namespace tarnex;

namespace {

constexpr uint32_t kSeed = 20240612;

}  // namespace

TEST(Int64List, PayloadTakesNoPartInComparisons) {
    TInt64List L;
    L.Add({5, 0});
    L.Add({5, 1});
    EXPECT_FALSE(L.Unique());
    EXPECT_TRUE(L.RemoveDuplicates());
    EXPECT_EQ(1, L.Count());
    EXPECT_EQ(0, L.IndexOf({5, 99}));
}

TEST(Int64List, SortsSigned64BitValues) {
    std::mt19937_64 rng(kSeed);
    std::vector<int64_t> oracle;
    TInt64List L;
    for (int32_t i = 0; i < 20000; ++i) {
        int64_t v = static_cast<int64_t>(rng());
        // Repeats values at both ends of the range. An index divisible by 35 ends near INT64_MAX,
        // because the second line overrides the first.
        if (i % 5 == 0) v = INT64_MIN + (i % 3);
        if (i % 7 == 0) v = INT64_MAX - (i % 3);
        L.Add({v, i});
        oracle.push_back(v);
    }
    L.Sort();
    std::sort(oracle.begin(), oracle.end());
    for (int32_t i = 0; i < L.Count(); ++i) ASSERT_EQ(oracle[static_cast<size_t>(i)], L[i].value) << i;
    EXPECT_GE(L.IndexOf({INT64_MAX, 0}), 0);
    EXPECT_EQ(-1, L.IndexOf({INT64_MAX - 5, 0}));
}

