/*
 * Checks a binary min-heap ordered by sortvar, with Enq to insert and Deq to take the least item.
 * Beyond key order the tests pin the order of equal keys, which depends on the exact sift
 * comparisons, so a change to those can fail here though the heap stays valid. TPQturn is checked
 * for the same key order on its own item type.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/tarnex_pq.h"

using namespace tarnex;

namespace {

// Fixed so that a failing sequence repeats from run to run.
constexpr uint32_t kSeed = 20240613;

TPQitem Item(float key, int32_t id) {
    TPQitem it;
    it.FromNode = id;
    it.sortvar = key;
    it.cost = key * 2;
    return it;
}

std::vector<int32_t> DrainIds(TPQ& Q) {
    std::vector<int32_t> ids;
    while (!Q.Empty()) ids.push_back(Q.Deq().FromNode);
    return ids;
}

}  // namespace

TEST(PQ, NewHeapHasRoomFor12000AndGrowsBy20Percent) {
    TPQ Q;
    EXPECT_EQ(12000, Q.MaxItems());
    for (int32_t i = 0; i < 12000; ++i) Q.Enq(Item(static_cast<float>(i % 100), i));
    EXPECT_EQ(12000, Q.MaxItems());
    Q.Enq(Item(1, 12000));
    EXPECT_EQ(14400, Q.MaxItems());
    // 12001 items are in, so 2400 more make 14401, one over the capacity, and it grows to 14400 *
    // 1.2.
    for (int32_t i = 0; i < 2400; ++i) Q.Enq(Item(2, i));
    EXPECT_EQ(17280, Q.MaxItems());
    Q.Clear();
    EXPECT_TRUE(Q.Empty());
    EXPECT_EQ(17280, Q.MaxItems());  // memory is kept
}

TEST(PQ, DequeuesInKeyOrder) {
    TPQ Q;
    for (float k : {5.f, 3.f, 3.f, 8.f}) Q.Enq(Item(k, 0));
    std::vector<float> keys;
    while (!Q.Empty()) keys.push_back(Q.Deq().sortvar);
    EXPECT_EQ((std::vector<float>{3, 3, 5, 8}), keys);
}

TEST(PQ, EqualKeysStopTheSiftInBothDirections) {
    // A, B, C with one key: C moves to the root after A leaves (not strictly
    // greater than B), so the order is A, C, B.
    TPQ Q;
    for (int32_t id : {1, 2, 3}) Q.Enq(Item(1, id));
    EXPECT_EQ((std::vector<int32_t>{1, 3, 2}), DrainIds(Q));
}

TEST(PQ, TieBetweenChildrenGoesRight) {
    // Slots after the four Enq: 1 = A(0), 2 = B(2), 3 = C(2), 4 = D(5).
    // Deq of A moves D down toward the right child C, which rises.
    TPQ Q;
    Q.Enq(Item(0, 1));
    Q.Enq(Item(2, 2));
    Q.Enq(Item(2, 3));
    Q.Enq(Item(5, 4));
    // Once C leaves, D goes back to the root and B, its only child, rises, leaving D for last.
    EXPECT_EQ((std::vector<int32_t>{1, 3, 2, 4}), DrainIds(Q));
}

TEST(PQ, DeqOnEmptyGivesEmptyItem) {
    TPQ Q;
    const TPQitem e = Q.Deq();
    EXPECT_EQ(0, e.FromNode);
    EXPECT_EQ(0.f, e.cost);
    EXPECT_TRUE(Q.Empty());
    // An Enq after the empty Deq shows that the count did not drop below zero.
    Q.Enq(Item(4, 9));
    EXPECT_EQ(9, Q.Deq().FromNode);
    EXPECT_EQ(0, Q.Deq().FromNode);
    EXPECT_EQ(0, Q.Count());
}

TEST(PQ, ItemsTravelWhole) {
    TPQ Q;
    Q.Enq(TPQitem{7, 8, -9, 1.5f, 0.25f});
    const TPQitem it = Q.Deq();
    EXPECT_EQ(7, it.FromNode);
    EXPECT_EQ(8, it.ToNode);
    EXPECT_EQ(-9, it.link);
    EXPECT_EQ(1.5f, it.cost);
    EXPECT_EQ(0.25f, it.sortvar);
}

TEST(PQ, InterleavedMatchesSortedOracle) {
    std::mt19937 rng(kSeed);
    std::uniform_int_distribution<int> key(0, 500);  // many equal keys
    std::uniform_int_distribution<int> op(0, 2);
    TPQ Q;
    std::vector<float> oracle;  // kept as a min-heap by the standard library
    auto greater = [](float a, float b) { return a > b; };
    for (int i = 0; i < 60000; ++i) {
        // Two of three steps insert on average, so the heap reaches about 20000 items and also
        // outgrows its first 12000.
        if (op(rng) != 0 || oracle.empty()) {
            const float k = static_cast<float>(key(rng)) * 0.1f;
            Q.Enq(Item(k, i));
            oracle.push_back(k);
            std::push_heap(oracle.begin(), oracle.end(), greater);
        } else {
            // pop_heap moves the least key to the back, where it is read before pop_back drops it.
            std::pop_heap(oracle.begin(), oracle.end(), greater);
            // Only keys are compared, as the two heaps may order equal keys differently.
            ASSERT_EQ(oracle.back(), Q.Deq().sortvar) << i;
            oracle.pop_back();
        }
        ASSERT_EQ(static_cast<int32_t>(oracle.size()), Q.Count());
    }
    while (!oracle.empty()) {
        std::pop_heap(oracle.begin(), oracle.end(), greater);
        ASSERT_EQ(oracle.back(), Q.Deq().sortvar);
        oracle.pop_back();
    }
    EXPECT_TRUE(Q.Empty());
}

TEST(PQturn, OrdersByKeyAndEmptyItemHasNoToLink) {
    TPQturn Q;
    EXPECT_EQ(0, Q.Deq().ToLink);
    Q.Enq(TPQturnitem{1, 2, 3, 4, 10.f, 2.f});
    // The fifth value would put this item second and the last puts it first, so the last is the
    // key.
    Q.Enq(TPQturnitem{5, 6, 7, 8, 20.f, 1.f});
    const TPQturnitem first = Q.Deq();
    EXPECT_EQ(7, first.ToLink);
    EXPECT_EQ(8, first.NextNode);
    EXPECT_EQ(3, Q.Deq().ToLink);
    EXPECT_TRUE(Q.Empty());
}

