/*
 * Pairs appended as two numbers or as one TPair keep their insertion order.
 */
#include <gtest/gtest.h>

#include "foundation/tarnex_pairlist.h"

using namespace tarnex;

TEST(PairList, AddPairs) {
    TPairList L;
    L.Add(1, 2);
    L.Add(TPair{3, 4});
    ASSERT_EQ(2, L.Count());
    EXPECT_EQ((TPair{1, 2}), L[0]);
    EXPECT_EQ((TPair{3, 4}), L.Last());
}
