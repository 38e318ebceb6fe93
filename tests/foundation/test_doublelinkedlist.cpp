/*
 * Checks TDoubleLinkedList, a double-ended list of integers in which Push and Pop work at the top
 * end (Last) and Insert and Remove at the bottom end (First). Short fixed sequences cover both
 * ends, the empty state and the reuse of storage slots, then a long random run compares the list
 * with std::deque after each step. The list answers -1 for a missing value, so the tests store
 * only non-negative numbers.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "foundation/tarnex_doublelinkedlist.h"

using namespace tarnex;

namespace {

constexpr uint32_t kSeed = 20240613;

}  // namespace

TEST(DoubleLinkedList, BothEnds) {
    TDoubleLinkedList D;
    EXPECT_TRUE(D.Empty());
    // After these three calls the order from bottom to top is 3, 1, 2, so the middle value 1 is
    // second from both ends.
    D.Push(1);
    D.Push(2);
    D.Insert(3);
    EXPECT_EQ(2, D.Last());
    EXPECT_EQ(3, D.First());
    EXPECT_EQ(1, D.SecondLast());
    EXPECT_EQ(1, D.SecondFirst());
    EXPECT_EQ(2, D.Pop());
    D.Remove();
    EXPECT_EQ(1, D.Last());
    EXPECT_EQ(1, D.First());
    EXPECT_EQ(-1, D.SecondLast());
    EXPECT_EQ(-1, D.SecondFirst());
    EXPECT_EQ(1, D.Pop());
    EXPECT_TRUE(D.Empty());
}

TEST(DoubleLinkedList, EmptyDeque) {
    TDoubleLinkedList D;
    EXPECT_EQ(-1, D.Pop());
    D.Remove();
    EXPECT_EQ(-1, D.Last());
    EXPECT_EQ(-1, D.First());
    EXPECT_TRUE(D.Empty());
    D.Insert(5);  // into an emptied deque from the other end
    EXPECT_EQ(5, D.Last());
    D.Remove();
    EXPECT_TRUE(D.Empty());
}

TEST(DoubleLinkedList, GrowsBy100AndReusesLowestFreeSlot) {
    TDoubleLinkedList D;
    EXPECT_EQ(100, D.Capacity());
    // The 101st push finds all 100 slots taken, so the capacity goes to 200 and the new node lands
    // in slot 100.
    for (int32_t i = 0; i < 101; ++i) D.Push(i);
    EXPECT_EQ(200, D.Capacity());
    EXPECT_EQ(100, D.TopSlot());
    D.Remove();  // frees slot 0 (the bottom node)
    D.Pop();     // frees slot 100
    // Slots 0 and 100 are free now. The lower one is taken first, so a slot number says nothing
    // about a node's place in the list.
    D.Push(500);
    EXPECT_EQ(0, D.TopSlot());
    D.Insert(600);
    EXPECT_EQ(100, D.BottomSlot());
    EXPECT_EQ(200, D.Capacity());
    EXPECT_EQ(500, D.Last());
    EXPECT_EQ(600, D.First());
}

TEST(DoubleLinkedList, MatchesStdDeque) {
    std::mt19937 rng(kSeed);
    std::uniform_int_distribution<int> op(0, 3);
    TDoubleLinkedList D;
    std::deque<int32_t> oracle;  // front = top end
    for (int32_t i = 0; i < 50000; ++i) {
        switch (op(rng)) {
            case 0: D.Push(i); oracle.push_front(i); break;
            case 1: D.Insert(i); oracle.push_back(i); break;
            case 2:
                ASSERT_EQ(oracle.empty() ? -1 : oracle.front(), D.Pop());
                if (!oracle.empty()) oracle.pop_front();
                break;
            default:
                D.Remove();
                if (!oracle.empty()) oracle.pop_back();
        }
        ASSERT_EQ(oracle.empty(), D.Empty());
        if (!oracle.empty()) {
            ASSERT_EQ(oracle.front(), D.Last());
            ASSERT_EQ(oracle.back(), D.First());
        }
        // With one element, size() - 2 would wrap around, as size() is unsigned.
        if (oracle.size() >= 2) {
            ASSERT_EQ(oracle[1], D.SecondLast());
            ASSERT_EQ(oracle[oracle.size() - 2], D.SecondFirst());
        }
    }
}
