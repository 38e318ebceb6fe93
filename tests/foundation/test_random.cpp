/*
 * Checks a linear congruential generator: each draw sets the state to state * 134775813 + 1 modulo
 * 2^32, and NextDouble returns that new state divided by 2^32. The sequence is thus fixed by the
 * seed alone, which SetSeed gives and Randomize picks.
 */
#include <gtest/gtest.h>

#include <set>

#include "foundation/tarnex_random.h"

using namespace tarnex;

TEST(Random, SeedZeroGivesTheKnownFirstStates) {
    TRandom r;
    r.SetSeed(0);
    EXPECT_DOUBLE_EQ(r.NextDouble(), 1.0 / 4294967296.0);
    EXPECT_EQ(r.State(), 1);
    r.NextDouble();
    EXPECT_EQ(r.State(), 134775814);

    TRandom fresh;  // a new generator starts in state 0
    EXPECT_EQ(fresh.State(), 0);
    EXPECT_EQ(fresh.NextInt(10), 0);
    EXPECT_EQ(fresh.State(), 1);
}

TEST(Random, StateWrapsModulo2To32) {
    TRandom r;
    r.SetSeed(0xFFFFFFFF);
    r.NextDouble();
    // (2^32 - 1) * 134775813 + 1 = -134775813 + 1 (mod 2^32)
    EXPECT_EQ(r.State(), 4294967296 - 134775813 + 1);

    // A seed beyond 32 bits or below 0 is reduced, never overflows.
    TRandom big, neg;
    // 2^40 + 5 leaves 5 modulo 2^32, and -1 leaves 2^32 - 1, the seed tested above.
    big.SetSeed(int64_t(1) << 40 | 5);
    neg.SetSeed(-1);
    big.NextDouble();
    neg.NextDouble();
    EXPECT_EQ(big.State(), (5 * 134775813 + 1) & 0xFFFFFFFF);
    EXPECT_EQ(neg.State(), 4294967296 - 134775813 + 1);
}

TEST(Random, SequenceDoesNotCollapse) {
    TRandom r;
    for (int64_t seed : {int64_t(0), int64_t(1), int64_t(42), int64_t(4294967295)}) {
        r.SetSeed(seed);
        std::set<int64_t> states;
        for (int i = 0; i < 1000; ++i) {
            r.NextDouble();
            states.insert(r.State());
        }
        // The next state depends only on the current one, so one repeat would mean a cycle shorter
        // than 1000.
        EXPECT_EQ(states.size(), 1000u) << "seed " << seed;
    }
}

TEST(Random, SameSeedSameSequenceAndValuesInRange) {
    TRandom a, b;
    a.SetSeed(987654321);
    b.SetSeed(987654321);
    int hits[10] = {};
    for (int i = 0; i < 5000; ++i) {
        const int32_t x = a.NextInt(10);
        ASSERT_EQ(x, b.NextInt(10));
        ASSERT_GE(x, 0);
        ASSERT_LT(x, 10);
        ++hits[x];
        const double d = a.NextDouble();
        ASSERT_EQ(d, b.NextDouble());
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
    }
    // 5000 draws over 10 values average 500 each, so 300 leaves wide room.
    for (int h : hits) EXPECT_GT(h, 300);  // every value turns up, roughly evenly
    EXPECT_EQ(a.NextInt(0), 0);
    EXPECT_EQ(a.NextInt(1), 0);
}

TEST(Random, RandomizeDrawsFromTheDocumentedRange) {
    TRandom r;
    std::set<int64_t> seeds;
    for (int i = 0; i < 20; ++i) {
        // No draw follows, so State still shows the picked seed itself.
        r.Randomize();
        EXPECT_GE(r.State(), 0);
        EXPECT_LE(r.State(), 2147483646);
        seeds.insert(r.State());
    }
    // Some of the 20 may coincide by chance; only all being equal fails.
    EXPECT_GT(seeds.size(), 1u);
}
