/*
 * Checks running numbered pieces of work on several threads while a stop question is answered on
 * the calling thread. ParallelEach hands each piece an ask callback; a true answer from stop, or
 * an exception from a piece or from stop, halts the run, and pieces are expected to poll ask and
 * return. The result is true only when nothing halted the run. ParallelRuns and ParallelGather add
 * index ranges and ordered appending to that scheme.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/tarnex_parallel.h"

using namespace tarnex;

TEST(ParallelEach, DoesEveryPieceOnceAndAnswersEachQuestionOnTheCallersThread) {
    constexpr size_t Count = 2000;
    std::vector<std::atomic<int>> done(Count);
    // Atomic because another thread would write it in the failing case; asked can stay a plain
    // counter as long as stop runs on the caller alone.
    std::atomic<bool> otherThread{false};
    size_t asked = 0, questions = Count;  // one after each piece besides its own
    // Pieces ask 0, 1 or 2 times: indexes 0 to 1997 give 1998 questions and index 1999 one more,
    // so 3999 in all with the 2000 after the pieces.
    for (size_t i = 0; i < Count; ++i) questions += i % 3;
    const std::thread::id caller = std::this_thread::get_id();
    const bool whole = ParallelEach(
        Count,
        [&](size_t i, const TParallelAsk& ask) {
            for (size_t k = 0; k < i % 3; ++k) EXPECT_FALSE(ask());
            done[i].fetch_add(1);
        },
        [&] {
            if (std::this_thread::get_id() != caller) otherThread = true;
            ++asked;
            return false;
        });
    EXPECT_TRUE(whole);
    for (size_t i = 0; i < Count; ++i) ASSERT_EQ(done[i].load(), 1) << i;
    EXPECT_FALSE(otherThread.load());
    // As often as one thread doing the pieces in turn would ask.
    EXPECT_EQ(asked, questions);
}

TEST(ParallelEach, StopsAtTheQuestionItIsToldToAndAsksNoMore) {
    constexpr size_t Count = 500;
    // Unstopped, 500 pieces would raise 1000 questions, so even 450 comes before the end.
    for (const size_t at : {size_t{1}, size_t{7}, size_t{450}}) {
        size_t asked = 0;
        const bool whole = ParallelEach(
            Count, [&](size_t, const TParallelAsk& ask) { ask(); }, [&] { return ++asked == at; });
        EXPECT_FALSE(whole) << at;
        EXPECT_EQ(asked, at);
    }
}

TEST(ParallelEach, StopHaltsThePiecesAndStartsNoMore) {
    constexpr size_t Count = 1000;
    std::atomic<size_t> started{0};
    // Each piece waits for the halt: only the stop the caller is asked ends it.
    const bool whole = ParallelEach(
        Count,
        [&](size_t, const TParallelAsk& ask) {
            started.fetch_add(1);
            while (!ask()) std::this_thread::yield();
        },
        [] { return true; });
    EXPECT_FALSE(whole);
    // A piece cannot end before the halt, so each thread starts at most one.
    EXPECT_LE(started.load(), static_cast<size_t>(ParallelThreadsFor(Count)));
}

TEST(ParallelEach, AFailedPieceHaltsTheOthersAndIsThrownOnceAllEnded) {
    constexpr size_t Count = 1000;
    std::atomic<int> running{0};
    EXPECT_THROW(ParallelEach(
                     Count,
                     [&](size_t i, const TParallelAsk& ask) {
                         running.fetch_add(1);
                         if (i == 3) {
                             // The throw skips the decrement at the end of the piece, so the count
                             // is lowered here first.
                             running.fetch_sub(1);
                             throw std::runtime_error("piece failed");
                         }
                         while (!ask()) std::this_thread::yield();
                         // Reached only through the halt the failed piece causes, since stop keeps
                         // answering false.
                         running.fetch_sub(1);
                     },
                     [] { return false; }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 0);
}

TEST(ParallelEach, AStopThatThrowsEndsThePiecesFirst) {
    if (ParallelThreadsFor(100) < 2) GTEST_SKIP() << "one core: stop is asked between pieces";
    std::atomic<int> running{0};
    EXPECT_THROW(ParallelEach(
                     100,
                     [&](size_t, const TParallelAsk& ask) {
                         running.fetch_add(1);
                         while (!ask()) std::this_thread::yield();
                         // An exception passing out through ask would skip this and leave the
                         // count above zero; the pieces must see a true answer instead.
                         running.fetch_sub(1);
                     },
                     []() -> bool { throw std::logic_error("cannot ask"); }),
                 std::logic_error);
    EXPECT_EQ(running.load(), 0);
}

TEST(ParallelEach, NoPiecesIsWhole) {
    // Stop would answer true, but with no piece there is nothing to cut short.
    EXPECT_TRUE(ParallelEach(0, [](size_t, const TParallelAsk&) { FAIL(); }, [] { return true; }));
}

TEST(ParallelRuns, CoversEachIndexOnceInRunsOfTheLengthAsked) {
    // 9 by 8 gives [0, 8) and [8, 9); 1000 by 7 ends with [994, 1000); a run of 0 counts as 1.
    for (const auto& [count, run] : std::vector<std::pair<size_t, size_t>>{{0, 8}, {1, 8}, {8, 8}, {9, 8}, {1000, 7}, {5, 0}}) {
        std::vector<std::atomic<int>> done(count);
        std::atomic<bool> badRun{false};
        const size_t length = std::max<size_t>(run, 1);
        EXPECT_TRUE(ParallelRuns(
            count, run,
            [&](size_t first, size_t last, const TParallelAsk&) {
                // Runs begin at multiples of the length and are full but the last.
                if (first % length != 0 || last <= first || last - first > length || (last != count && last - first != length))
                    badRun = true;
                for (size_t i = first; i < last; ++i) done[i].fetch_add(1);
            },
            [] { return false; }))
            << count << " " << run;
        EXPECT_FALSE(badRun.load()) << count << " " << run;
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(done[i].load(), 1) << count << " " << run << " " << i;
    }
}

TEST(ParallelGather, PutsEachRunsItemsInTheRunsOrder) {
    std::vector<size_t> out{7};  // kept: the items are appended
    EXPECT_TRUE(ParallelGather<size_t>(
        1000, 9,
        [](size_t first, size_t last, std::vector<size_t>& mine) {
            // Each index as often as it is odd, so that runs gather unevenly.
            for (size_t i = first; i < last; ++i)
                for (size_t k = 0; k < i % 2; ++k) mine.push_back(i);
        },
        out, [] { return false; }));
    // A full run of 9 gives 4 items from an even start and 5 from an odd one, so a run's place in
    // out depends on the sizes before it.
    std::vector<size_t> want{7};
    for (size_t i = 1; i < 1000; i += 2) want.push_back(i);
    EXPECT_EQ(out, want);
    // Only the result is checked after a stop, not what out then holds.
    EXPECT_FALSE(ParallelGather<size_t>(
        100, 1, [](size_t, size_t, std::vector<size_t>& mine) { mine.push_back(1); }, out, [] { return true; }));
}
