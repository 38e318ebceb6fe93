/*
 * Pins down the growable list and its integer and 64-bit variants exactly: not only the items, but
 * the capacity after each kind of growth, what freed slots still hold, the error texts and the
 * sorted state. Add, SetItem and Insert keep the Sorted flag up to date, and Sort, IndexOf,
 * MinValue and MaxValue then rely on that flag instead of looking at the items, so many tests
 * check flag and items together. Sorting and searching are also compared with the standard
 * algorithms on pseudo-random data from fixed seeds. Where equal values matter, the 64-bit list
 * carries each item's original position as a payload, which shows which of the equals ended up
 * where.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "foundation/tarnex_baselist.h"
#include "foundation/tarnex_hugepages.h"
#include "foundation/tarnex_int64list.h"
#include "foundation/tarnex_integerlist.h"

using namespace tarnex;

namespace {

// Fixed, so that a failing random test meets the same generator output on the next run. The tests
// add 0 to 4 to it and so draw from different sequences.
constexpr uint32_t kSeed = 20240611;

// Copies the counted items only. Spare slots up to the capacity do not show here, so tests that
// care about them raise the count first.
std::vector<int32_t> Items(const TBaseList<int32_t>& L) { return {L.begin(), L.end()}; }

// Goes through Add, so a sorting list updates its Sorted flag item by item and ends up just as if
// a caller had filled it.
template <class List>
void Fill(List& L, std::initializer_list<int32_t> v) {
    for (int32_t x : v) L.Add(x);
}

// Exposes the seeded shuffle step.
class TSeededIntegerList : public TBaseList<int32_t> {
public:
    // The same seed gives the same draws, so the resulting order can be written down as an
    // expected value, which Shuffle does not allow.
    void ShuffleSeeded(int64_t Seed) {
        TRandom R;
        R.SetSeed(Seed);
        ShuffleWith(R);
    }
};

// Checks the whole message, the range and the offending index included, and the class name. An
// exception of another type is not caught here and fails the test through the framework.
template <class F>
void ExpectOutOfRange(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const EOutOfRange& e) {
        EXPECT_EQ(message, e.what());
        EXPECT_STREQ("EOutOfRange", e.ClassName());
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Growth and capacity

TEST(BaseList, AddGrowsByTheFixedSteps) {
    TIntegerListUnsorted L;
    EXPECT_EQ(0, L.Capacity());
    std::vector<int32_t> seen;
    for (int32_t i = 0; i < 150; ++i) {
        EXPECT_EQ(i, L.Add(i * 10));
        // Notes a capacity only when it changes, so the vector holds one entry for each growth
        // step.
        if (seen.empty() || seen.back() != L.Capacity()) seen.push_back(L.Capacity());
    }
    // The steps are 4 up to 12, then 16 up to 76, then a quarter of the capacity rounded down: 76
    // + 19 = 95, 95 + 23 = 118, 118 + 29 = 147, 147 + 36 = 183.
    EXPECT_EQ((std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147, 183}), seen);
    EXPECT_EQ(150, L.Count());
    for (int32_t i = 0; i < 150; ++i) EXPECT_EQ(i * 10, L[i]);
}

TEST(BaseList, ThirteenthAddGoesFrom12To28) {
    TIntegerList L;
    for (int32_t i = 0; i < 12; ++i) L.Add(i);
    // Twelve items fill the capacity exactly. The list does not grow ahead of need, only with the
    // item that no longer fits.
    EXPECT_EQ(12, L.Capacity());
    L.Add(12);
    EXPECT_EQ(28, L.Capacity());
}

TEST(BaseList, SetItemBeyondCapacityJumpsToMultipleOf32) {
    struct Case {
        int32_t index, capacity;
    };
    // The new capacity is index + 1 rounded up to a multiple of 32: index 31 needs 32 slots and
    // gets 32, index 32 needs 33 and gets 64, index 100 needs 101 and gets 128.
    for (Case c : {Case{0, 32}, Case{31, 32}, Case{32, 64}, Case{100, 128}}) {
        TIntegerListUnsorted L;
        L.SetItem(c.index, 7);
        EXPECT_EQ(c.capacity, L.Capacity()) << c.index;
        EXPECT_EQ(c.index + 1, L.Count()) << c.index;
        EXPECT_EQ(7, L[c.index]);
        // The items skipped over count as items from now on, so they must read as zero and not as
        // whatever the memory held.
        for (int32_t i = 0; i < c.index; ++i) ASSERT_EQ(0, L[i]) << i;
    }
}

TEST(BaseList, SetCapacityTruncatesAndIgnoresNegative) {
    TIntegerListUnsorted L;
    Fill(L, {1, 2, 3, 4, 5});
    L.SetCapacity(12);
    // A negative capacity is ignored without an error, unlike a negative count in
    // SetCountForOverwrite, which raises.
    L.SetCapacity(-1);
    EXPECT_EQ(12, L.Capacity());
    EXPECT_EQ(5, L.Count());
    L.SetCapacity(10);
    EXPECT_EQ(5, L.Count());
    // Below the count the capacity cuts items off; the 10 before it was still above the count of 5
    // and cost nothing.
    L.SetCapacity(2);
    EXPECT_EQ(2, L.Count());
    EXPECT_EQ((std::vector<int32_t>{1, 2}), Items(L));
    // Slots that came back hold the zero value.
    L.SetItem(4, 9);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 0, 0, 9}), Items(L));
}

TEST(BaseList, InsertBeyondCapacityExposesOldSlots) {
    TIntegerListUnsorted L;
    Fill(L, {1, 2, 3, 4});
    L.Delete(3);  // slot 3 keeps 4
    ASSERT_EQ(4, L.Capacity());
    // The count goes from 3 to 8 and the gap is not cleared. Item 3 is therefore the deleted 4,
    // carried along into the larger memory, while items 4 to 6 lie in new slots and are zero.
    L.Insert(7, 8);
    EXPECT_EQ(32, L.Capacity());
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 0, 0, 0, 8}), Items(L));
}

TEST(BaseList, InsertShiftsAndGrows) {
    TIntegerListUnsorted L;
    Fill(L, {1, 2, 3});
    L.Insert(0, 0);  // 3 of 4 slots used: no growth
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), Items(L));
    EXPECT_EQ(4, L.Capacity());
    // Inside a full list Insert grows as Add does, from 4 to 8; only an index at or past the
    // capacity takes the jump to a multiple of 32.
    L.Insert(2, 9);  // full: one growth step
    EXPECT_EQ((std::vector<int32_t>{0, 1, 9, 2, 3}), Items(L));
    EXPECT_EQ(8, L.Capacity());
    L.Insert(5, 7);  // at the end, below the capacity
    EXPECT_EQ((std::vector<int32_t>{0, 1, 9, 2, 3, 7}), Items(L));
}

TEST(BaseList, InsertAtEndOfFullListJumpsToMultipleOf32) {
    TIntegerListUnsorted L;
    Fill(L, {1, 2, 3, 4});
    // The index equals the capacity, so the rule of SetItem applies: 5 slots rounded up to 32. Add
    // would have gone to 8 for the same result.
    L.Insert(4, 5);
    EXPECT_EQ(32, L.Capacity());
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5}), Items(L));
}

TEST(BaseList, DeleteLeavesOldValueInFreedSlot) {
    TIntegerListUnsorted L;
    Fill(L, {1, 2, 3});
    L.Delete(0);
    EXPECT_EQ((std::vector<int32_t>{2, 3}), Items(L));
    // Delete moved 2 and 3 down by one and left the old 3 in slot 2. Index 3 still fits the
    // capacity of 4, so nothing is reallocated and that leftover becomes item 2. Callers that skip
    // indexes after a delete cannot count on zeros.
    L.SetItem(3, 9);
    EXPECT_EQ((std::vector<int32_t>{2, 3, 3, 9}), Items(L));
}

TEST(BaseList, OwningItemsAreReleasedWhenDeleted) {
    TBaseList<std::string> L;
    L.Add("alpha");
    L.Add("beta");
    L.Add("gamma");
    // Extract hands out the item and removes it, which leaves beta and gamma, so index 1 in the
    // Delete below is gamma.
    EXPECT_EQ("alpha", L.Extract(0));
    L.Delete(1);  // the last item
    ASSERT_EQ(1, L.Count());
    EXPECT_EQ("beta", L[0]);
    // The freed slots were reset, not left holding old strings.
    L.SetItem(2, "delta");
    // Slot 1 held gamma before the Delete. For integers the old value would show here; for a type
    // that owns memory it must be gone, or the list would hold on to that memory.
    EXPECT_EQ("", L[1]);
    EXPECT_EQ("delta", L[2]);
}

TEST(BaseList, ExtractFirstLastAndSwap) {
    TIntegerListUnsorted L;
    Fill(L, {10, 20, 30, 40});
    EXPECT_EQ(10, L.First());
    EXPECT_EQ(40, L.Last());
    EXPECT_EQ(20, L.Extract(1));
    EXPECT_EQ((std::vector<int32_t>{10, 30, 40}), Items(L));
    L.Swap(0, 2);
    EXPECT_EQ((std::vector<int32_t>{40, 30, 10}), Items(L));
    // Exchanging an item with itself is allowed and changes nothing.
    L.Swap(1, 1);
    EXPECT_EQ((std::vector<int32_t>{40, 30, 10}), Items(L));
    EXPECT_FALSE(L.IsEmpty());
    L.Clear();
    EXPECT_TRUE(L.IsEmpty());
    // Clear gives the memory back too, so the next Add starts again at the first growth step.
    EXPECT_EQ(0, L.Capacity());
}

TEST(BaseList, ReverseInPlace) {
    struct Case {
        std::vector<int32_t> in, out;
    };
    for (const Case& c : {Case{{1, 2, 3, 4}, {4, 3, 2, 1}}, Case{{1, 2, 3}, {3, 2, 1}},
                          Case{{1, 2}, {2, 1}}, Case{{7}, {7}}, Case{{}, {}}}) {
        TIntegerListUnsorted L;
        for (int32_t x : c.in) L.Add(x);
        // Swap without arguments reverses the whole list. The cases cover an even count, an odd
        // one whose middle item stays in place, and the lists of one and no items, where there is
        // nothing to exchange.
        L.Swap();
        EXPECT_EQ(c.out, Items(L));
    }
}

TEST(BaseList, CloneCopiesItemsCountAndCapacityOnly) {
    TIntegerList Src;
    Fill(Src, {5, 1, 4});
    ASSERT_FALSE(Src.Sorted());
    TIntegerList Dst;
    Dst.SetAllowDuplicates(false);
    Dst.Add(99);
    // Replaces what the target held, so the 99 is gone. The items are not passed through Add, and
    // so neither the duplicate check nor the sorted tracking of the target sees them: it stays
    // marked sorted while holding 5, 1, 4.
    Src.Clone(Dst);
    EXPECT_EQ(Src.Capacity(), Dst.Capacity());
    EXPECT_EQ((std::vector<int32_t>{5, 1, 4}), Items(Dst));
    EXPECT_TRUE(Dst.Sorted());  // the target keeps its own flags
    EXPECT_FALSE(Dst.AllowDuplicates());
    EXPECT_FALSE(Src.Sorted());
}

// A record whose cleared value is not all zero bytes, so that a slot left
// as fresh memory holds can be told from a cleared one.
struct TMarkedRecord {
    int32_t a = 7;
    double b = 1.5;
};
using TOverwriteList = TBaseList<TMarkedRecord, THugePageOverwriteAllocator<TMarkedRecord>>;

TEST(BaseList, SetCountForOverwriteSetsCountForWritingEveryItem) {
    TOverwriteList L;
    L.Add({1, 1});
    L.SetCountForOverwrite(100000);  // beyond a huge page
    EXPECT_EQ(100000, L.Count());
    EXPECT_GE(L.Capacity(), 100000);
    EXPECT_EQ(1, L[0].a);  // items held before keep their values
    // Starts at 1 because item 0 was there before and keeps its value. The others have to be
    // written before they are read, since their slots may hold anything.
    for (int32_t i = 1; i < L.Count(); ++i) L.ItemRef(i) = {i, 0.5 * i};
    for (int32_t i : {1, 4096, 99999}) {
        EXPECT_EQ(i, L[i].a);
        EXPECT_EQ(0.5 * i, L[i].b);
    }
    // A smaller count cuts the list off and leaves the items below it as they were: item 2 is
    // still the record written in the loop.
    L.SetCountForOverwrite(3);
    EXPECT_EQ(3, L.Count());
    EXPECT_EQ(2, L[2].a);
    // Refused before anything changes, so the count is still 3 afterwards.
    ExpectOutOfRange([&] { L.SetCountForOverwrite(-1); }, "Index must be 0 to 2 (is -1)");
    EXPECT_EQ(3, L.Count());
}

TEST(BaseList, OverwriteAllocatorStillClearsSlotsTheListExposes) {
    // Only SetCountForOverwrite leaves slots unset: growth by SetItem,
    // Insert, Add and SetCapacity, and a clone, hand out cleared ones.
    TOverwriteList L;
    L.SetItem(40000, {1, 2});
    L.Insert(50000, {3, 4});
    L.SetCapacity(90000);
    // The last slot of the capacity of 90000, so the list is full and the next Add has to grow it.
    L.SetItem(89999, {5, 6});
    L.Add({8, 9});  // full: grows
    const int32_t grown = L.Capacity();
    ASSERT_GT(grown, 90001);
    // Raises the count to the whole capacity, which makes the spare slots left by the Add
    // readable.
    L.SetItem(grown - 1, {5, 6});
    // These are the two ends of each gap the calls above skipped: before 40000, up to 50000, up to
    // 89999, and after the added item at 90000. A cleared slot reads 7 and 1.5; fresh zeroed
    // memory would read 0.
    for (int32_t i : {0, 39999, 40001, 49999, 50001, 89998, 90001, grown - 2})
        EXPECT_TRUE(L[i].a == 7 && L[i].b == 1.5) << i;
    TOverwriteList C;
    L.Clone(C);
    EXPECT_EQ(L.Count(), C.Count());
    C.SetItem(C.Capacity() - 1, {1, 1});
    EXPECT_TRUE(C[C.Count() - 2].a == 7 && C[C.Count() - 2].b == 1.5);

    // With the default allocator new slots are value-initialised, and
    // owning items cut off are released.
    TIntegerListUnsorted I;
    Fill(I, {1, 2});
    I.SetCountForOverwrite(4);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 0, 0}), Items(I));
    TBaseList<std::string> S;
    for (const char* t : {"alpha", "beta", "gamma"}) S.Add(t);
    S.SetCountForOverwrite(1);
    S.SetItem(2, "delta");
    // Slot 1 held beta before the count was cut to 1.
    EXPECT_EQ("", S[1]);
}

TEST(BaseList, ClearKeepsSortedFlags) {
    TIntegerList L;
    Fill(L, {3, 1});
    L.SetAllowDuplicates(false);
    // An emptied list is not the same as a new one: it stays marked unsorted from the 3, 1 it
    // held, although no items are left.
    L.Clear();
    EXPECT_FALSE(L.Sorted());
    EXPECT_FALSE(L.AllowDuplicates());
    EXPECT_EQ(0, L.Count());
}

TEST(BaseList, IndexErrors) {
    TIntegerList L;
    Fill(L, {1, 2, 3});
    ExpectOutOfRange([&] { L.Delete(3); }, "Index must be 0 to 2 (is 3)");
    ExpectOutOfRange([&] { L.Extract(-1); }, "Index must be 0 to 2 (is -1)");
    ExpectOutOfRange([&] { L.At(3); }, "Index must be 0 to 2 (is 3)");
    // The message names the index that is out of range, not the first argument.
    ExpectOutOfRange([&] { L.Swap(0, 5); }, "Index must be 0 to 2 (is 5)");
    // SetItem and Insert refuse only negative indexes, since one past the end makes the list grow.
    // The message names the range of existing items all the same.
    ExpectOutOfRange([&] { L.SetItem(-1, 0); }, "Index must be 0 to 2 (is -1)");
    ExpectOutOfRange([&] { L.Insert(-2, 0); }, "Index must be 0 to 2 (is -2)");
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Items(L));  // unchanged
    TIntegerList E;
    // For an empty list the upper end of the range is count - 1 = -1. First asks for index 0 and
    // Last for index -1, which is why their messages differ.
    ExpectOutOfRange([&] { E.First(); }, "Index must be 0 to -1 (is 0)");
    ExpectOutOfRange([&] { E.Last(); }, "Index must be 0 to -1 (is -1)");
    ExpectOutOfRange([&] { E.MinValue(); }, "Index must be 0 to -1 (is 0)");
    ExpectOutOfRange([&] { E.MaxValue(); }, "Index must be 0 to -1 (is 0)");
    ExpectOutOfRange([&] { E.Delete(0); }, "Index must be 0 to -1 (is 0)");
}

TEST(BaseList, ShuffleWithSeedIsFisherYatesFromTheEnd) {
    // Seed 0 draws j = 0, 0, 2, 0 for i = 4, 3, 2, 1.
    TSeededIntegerList L;
    for (int32_t i = 0; i < 5; ++i) L.Add(i);
    // From 0 1 2 3 4, exchanging slots 4 and 0 gives 4 1 2 3 0, then 3 and 0 gives 3 1 2 4 0, then
    // 2 with itself changes nothing, and 1 and 0 gives 1 3 2 4 0.
    L.ShuffleSeeded(0);
    EXPECT_EQ((std::vector<int32_t>{1, 3, 2, 4, 0}), Items(L));
}

TEST(BaseList, ShuffleKeepsTheItems) {
    TIntegerListUnsorted L;
    for (int32_t i = 0; i < 1000; ++i) L.Add(i % 37);
    std::vector<int32_t> before = Items(L);
    L.Shuffle();
    std::vector<int32_t> after = Items(L);
    // A shuffle may in principle give back the same order, but with 1000 items of 37 values the
    // chance is negligible. Sorting both copies then shows that no value was lost or doubled.
    EXPECT_NE(before, after);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
}

// ---------------------------------------------------------------------------
// Sorted lists

TEST(BaseListSort, NewListIsSortedWithDuplicatesAllowed) {
    TIntegerList L;
    EXPECT_TRUE(L.Sorted());
    EXPECT_TRUE(L.AllowDuplicates());
    EXPECT_FALSE(L.ReverseIndex());
    // SelectionSorted counts the leading items that are known to be in their final place. It is
    // kept apart from the Sorted flag: a new list is sorted, yet its count is 0.
    EXPECT_EQ(0, L.SelectionSorted());
}

TEST(BaseListSort, AddTracksSorted) {
    TIntegerList A;
    // The equal neighbours 3, 3 do not break the order; only a smaller item after a greater one
    // clears the flag.
    Fill(A, {1, 3, 3, 5});
    EXPECT_TRUE(A.Sorted());
    TIntegerList B;
    Fill(B, {1, 3, 2});
    EXPECT_FALSE(B.Sorted());
    B.Sort();
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Items(B));
    EXPECT_TRUE(B.Sorted());
    // A full Sort puts every item in its final place, so the count of settled items becomes the
    // item count.
    EXPECT_EQ(3, B.SelectionSorted());
}

TEST(BaseListSort, AddWithoutDuplicatesRefusesAndSorts) {
    TIntegerList L;
    Fill(L, {1, 3});
    L.SetAllowDuplicates(false);
    // A refused duplicate answers -1 and leaves the list as it was.
    EXPECT_EQ(-1, L.Add(3));
    EXPECT_EQ((std::vector<int32_t>{1, 3}), Items(L));
    EXPECT_EQ(2, L.Add(2));  // the append position, not the sorted one
    // The new 2 now stands at index 1, so the 2 that Add answered does not lead to it: after an
    // Add without duplicates, look the item up again.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Items(L));
    EXPECT_TRUE(L.Sorted());
}

TEST(BaseListSort, SetItemAndInsertCheckNeighbours) {
    TIntegerList L;
    Fill(L, {1, 2, 3});
    // These three calls keep the order, the last one by placing a 3 next to an equal 3, and lead
    // to 0 1 2 3 3. Only the neighbours of the changed slot need to be compared, as the rest was
    // in order before.
    L.SetItem(1, 2);
    L.Insert(0, 0);
    L.Insert(4, 3);
    EXPECT_TRUE(L.Sorted());
    L.SetItem(1, 5);  // right neighbour 2 is smaller
    EXPECT_FALSE(L.Sorted());
    L.Sort();
    EXPECT_EQ((std::vector<int32_t>{0, 2, 3, 3, 5}), Items(L));
    L.Insert(1, -1);  // left neighbour 0 is greater
    EXPECT_FALSE(L.Sorted());
    // An item put out of order may belong anywhere, so none of the leading items counts as settled
    // any more.
    EXPECT_EQ(0, L.SelectionSorted());
}

TEST(BaseListSort, IndexOfBinaryWhenSortedLinearOtherwise) {
    TIntegerList S;
    Fill(S, {2, 2, 2, 2, 2});
    // The search halves 0 to 4 and hits index 2 at once. With equal items a sorted list answers
    // any one of them, not the first.
    EXPECT_EQ(2, S.IndexOf(2));  // the first met by the halving
    EXPECT_EQ(-1, S.IndexOf(3));
    TIntegerList U;
    Fill(U, {5, 2, 2, 9});
    ASSERT_FALSE(U.Sorted());
    // The unsorted list is scanned from the front and answers the first match, so the same items
    // can give another index once they are sorted.
    EXPECT_EQ(1, U.IndexOf(2));
    EXPECT_EQ(-1, U.IndexOf(7));
    TIntegerList E;
    EXPECT_EQ(-1, E.IndexOf(0));
}

TEST(BaseListSort, ReversedSortedListStaysMarkedSorted) {
    TIntegerList L;
    Fill(L, {1, 2, 3, 4});
    L.Swap();
    EXPECT_TRUE(L.Sorted());
    L.Sort();  // nothing to do: marked sorted
    EXPECT_EQ((std::vector<int32_t>{4, 3, 2, 1}), Items(L));
    // With the flag set, MaxValue takes the last item and MinValue the first without comparing, so
    // after a reversal each gives the other's answer.
    EXPECT_EQ(1, L.MaxValue());  // the last item of a "sorted" list
    EXPECT_EQ(4, L.MinValue());
}

TEST(BaseListSort, RemoveDuplicatesAndUnique) {
    TIntegerList L;
    Fill(L, {3, 1, 3, 2, 1});
    EXPECT_FALSE(L.Unique());
    // Works on an unsorted list as well, by putting it in order first, so the original order 3 1 3
    // 2 1 is lost. The answer tells whether anything was removed.
    EXPECT_TRUE(L.RemoveDuplicates());
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Items(L));
    EXPECT_TRUE(L.Unique());
    TIntegerList P;
    Fill(P, {1, 2});
    EXPECT_FALSE(P.RemoveDuplicates());
    EXPECT_EQ(2, P.Count());
    TIntegerList E;
    EXPECT_TRUE(E.Unique());
    EXPECT_FALSE(E.RemoveDuplicates());
}

TEST(BaseListSort, RemoveDuplicatesKeepsFirstOfEachRun) {
    // Equal values, different payloads: the survivor of each run is the one
    // that the sort put first.
    TInt64List L;
    L.SetReverseIndex(true);
    const int64_t values[] = {4, 4, 1, 4, 1, 9};
    for (int32_t i = 0; i < 6; ++i) L.Add({values[i], i});
    L.Sort();
    // The quicksort does not keep equal values in their original order, so which payload leads
    // each run can only be read off after the sort.
    std::vector<int32_t> firstOfRun;
    for (int32_t i = 0; i < L.Count(); ++i)
        if (i == 0 || L[i].value != L[i - 1].value) firstOfRun.push_back(L[i].index);
    EXPECT_TRUE(L.RemoveDuplicates());
    ASSERT_EQ(3, L.Count());
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(firstOfRun[static_cast<size_t>(i)], L[i].index);
}

TEST(BaseListSort, RemoveDuplicatesMatchesStdUnique) {
    std::mt19937 rng(kSeed);
    // 5000 draws from 101 values, so nearly all of them are duplicates and the runs are long.
    std::uniform_int_distribution<int32_t> d(-50, 50);
    TIntegerList L;
    std::vector<int32_t> oracle;
    for (int i = 0; i < 5000; ++i) {
        const int32_t v = d(rng);
        L.Add(v);
        oracle.push_back(v);
    }
    std::sort(oracle.begin(), oracle.end());
    oracle.erase(std::unique(oracle.begin(), oracle.end()), oracle.end());
    EXPECT_TRUE(L.RemoveDuplicates());
    EXPECT_EQ(oracle, Items(L));
}

TEST(BaseListSort, SelectionSortNPutsPrefixInOrder) {
    TIntegerList L;
    Fill(L, {5, 4, 3, 2, 1});
    L.SelectionSortN(2);
    // The first pass exchanges 5 and 1, the second 4 and 2, and the list happens to be in order.
    // Only the two places the passes settled are claimed, so Sorted stays false.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5}), Items(L));
    EXPECT_EQ(2, L.SelectionSorted());
    EXPECT_FALSE(L.Sorted());
    // The argument is a number of further passes, not a target, and is limited to the items that
    // are left: 2 + 3 = 5.
    L.SelectionSortN(10);  // three passes remain
    EXPECT_EQ(5, L.SelectionSorted());
    EXPECT_TRUE(L.Sorted());
    L.SelectionSortN(0);
    EXPECT_EQ(5, L.SelectionSorted());
}

TEST(BaseListSort, SelectionSortTakesFirstOfEqualMinima) {
    TInt64List L;
    const int64_t values[] = {7, 3, 5, 3, 3};
    for (int32_t i = 0; i < 5; ++i) L.Add({values[i], i});
    // The search for the minimum has to compare with "less than". With "less or equal" pass 1
    // would take the last 3, and index 4 would come first.
    L.SelectionSortN(3);
    std::vector<int32_t> idx;
    for (const auto& it : L) idx.push_back(it.index);
    // Pass 1 swaps slots 0 and 1, pass 2 slots 1 and 3, pass 3 slots 2 and 4.
    EXPECT_EQ((std::vector<int32_t>{1, 3, 4, 0, 2}), idx);
}

TEST(BaseListSort, SelectionSortMatchesStdPartialSort) {
    std::mt19937 rng(kSeed + 1);
    std::uniform_int_distribution<int32_t> d(-1000, 1000);
    TIntegerList L;
    std::vector<int32_t> oracle;
    for (int i = 0; i < 700; ++i) {
        const int32_t v = d(rng);
        L.Add(v);
        oracle.push_back(v);
    }
    std::partial_sort(oracle.begin(), oracle.begin() + 40, oracle.end());
    L.SelectionSortN(25);
    // Goes on behind the 25 items already settled, so both calls together settle 40.
    L.SelectionSortN(15);
    EXPECT_EQ(40, L.SelectionSorted());
    const auto got = Items(L);
    // Only the first 40 items are compared, because std::partial_sort leaves the order of the rest
    // open.
    EXPECT_TRUE(std::equal(oracle.begin(), oracle.begin() + 40, got.begin()));
    L.SelectionSort();
    std::sort(oracle.begin(), oracle.end());
    EXPECT_EQ(oracle, Items(L));
    EXPECT_TRUE(L.Sorted());
}

TEST(BaseListSort, ReverseIndexRecordsFormerPositions) {
    TIntegerList L;
    L.SetReverseIndex(true);
    Fill(L, {30, 10, 20});
    L.Sort();
    EXPECT_EQ((std::vector<int32_t>{10, 20, 30}), Items(L));
    // Entry i names the place item i had before the sort: 10 came from slot 1, 20 from slot 2 and
    // 30 from slot 0. An index outside the list answers -1 and does not raise.
    EXPECT_EQ(1, L.ReverseItems(0));
    EXPECT_EQ(2, L.ReverseItems(1));
    EXPECT_EQ(0, L.ReverseItems(2));
    EXPECT_EQ(-1, L.ReverseItems(3));
    EXPECT_EQ(-1, L.ReverseItems(-1));
    // Turning it off keeps the entries.
    L.SetReverseIndex(false);
    EXPECT_EQ(1, L.GetReverse(0));
}

TEST(BaseListSort, SortedListBuildsIdentityReverseIndex) {
    TIntegerList L;
    Fill(L, {1, 2, 3});
    // Turning it on builds no entries. Sort therefore may not stop at the Sorted flag alone, but
    // has to fill in 0, 1, 2 for a list that needs no moves.
    L.SetReverseIndex(true);
    ASSERT_TRUE(L.Sorted());
    L.Sort();  // the reverse index does not fit the count yet
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(i, L.ReverseItems(i));
}

TEST(BaseListSort, ReverseIndexFollowsEveryExchange) {
    std::mt19937 rng(kSeed + 2);
    std::uniform_int_distribution<int64_t> d(-20, 20);  // many equal values
    TInt64List L;
    L.SetReverseIndex(true);
    // The payload is the item's original position, so it must agree with the reverse index after
    // the sort. With 20000 items of 41 values, an exchange of equal items that left the index
    // behind would show.
    for (int32_t i = 0; i < 20000; ++i) L.Add({d(rng), i});
    L.Sort();
    for (int32_t i = 0; i < L.Count(); ++i) {
        ASSERT_EQ(L[i].index, L.ReverseItems(i)) << i;
        if (i > 0) {
            ASSERT_LE(L[i - 1].value, L[i].value) << i;
        }
    }
}

TEST(BaseListSort, SortMatchesStdSort) {
    struct Case {
        const char* name;
        std::vector<int32_t> data;
    };
    std::mt19937 rng(kSeed + 3);
    std::vector<Case> cases;
    std::vector<int32_t> v(100000);
    for (auto& x : v) x = static_cast<int32_t>(rng());
    cases.push_back({"random", v});
    // The remainder is taken while the number is still unsigned, which gives 0 to 6, and then
    // shifted to -3 to 3.
    for (auto& x : v) x = static_cast<int32_t>(rng() % 7) - 3;
    cases.push_back({"few distinct", v});
    std::iota(v.begin(), v.end(), -50000);
    cases.push_back({"ascending", v});
    std::reverse(v.begin(), v.end());
    cases.push_back({"descending", v});
    // Ascending, descending and all equal data are the inputs on which a simple quicksort turns
    // quadratic or recurses too deeply.
    std::fill(v.begin(), v.end(), 42);
    cases.push_back({"all equal", v});
    // A comparison by subtraction would overflow between these values and sort them wrongly.
    cases.push_back({"extremes", {INT32_MAX, INT32_MIN, 0, -1, INT32_MAX, INT32_MIN}});
    cases.push_back({"two", {2, 1}});
    for (auto& c : cases) {
        // The integer list may take the standard sort; the 64-bit list with
        // its payload always runs the quicksort.
        TIntegerList L;
        TInt64List Q;
        for (int32_t x : c.data) {
            L.Add(x);
            Q.Add({x, 0});
        }
        L.Sort();
        Q.Sort();
        std::sort(c.data.begin(), c.data.end());
        EXPECT_EQ(c.data, Items(L)) << c.name;
        EXPECT_TRUE(L.Sorted()) << c.name;
        std::vector<int32_t> q;
        for (const auto& it : Q) q.push_back(static_cast<int32_t>(it.value));
        EXPECT_EQ(c.data, q) << c.name;
    }
}

TEST(BaseListSort, IndexOfMatchesStdBinarySearch) {
    std::mt19937 rng(kSeed + 4);
    // 2000 draws cannot cover the 3001 possible values, so misses inside the range are tested too;
    // the keys -1 and 3001 lie outside it on either side.
    std::uniform_int_distribution<int32_t> d(0, 3000);
    TIntegerList L;
    for (int i = 0; i < 2000; ++i) L.Add(d(rng));
    L.Sort();
    const auto items = Items(L);
    for (int32_t key = -1; key <= 3001; ++key) {
        const int32_t at = L.IndexOf(key);
        if (std::binary_search(items.begin(), items.end(), key)) {
            ASSERT_GE(at, 0) << key;
            // Checks the item found, not its index, since with duplicates the halving may stop at
            // any of the equals.
            ASSERT_EQ(key, L[at]);
        } else {
            ASSERT_EQ(-1, at) << key;
        }
    }
}

TEST(BaseListSort, MinAndMaxReturnFirstOfEqualExtremes) {
    TInt64List L;
    const int64_t values[] = {1, 7, 7, 3, 1};
    for (int32_t i = 0; i < 5; ++i) L.Add({values[i], i});
    ASSERT_FALSE(L.Sorted());
    // An unsorted list is scanned and an equal value does not replace the one found before, so the
    // first 7, at 1, and the first 1, at 0, win.
    EXPECT_EQ(1, L.MaxValue().index);
    EXPECT_EQ(0, L.MinValue().index);
    L.Sort();
    // After the sort only the values are checked, as the order of payloads among equal values is
    // not fixed.
    EXPECT_EQ(1, L.MinValue().value);
    EXPECT_EQ(7, L.MaxValue().value);
}

TEST(BaseListSort, EqualListsComparesWithAnyBaseList) {
    TIntegerList A;
    Fill(A, {3, 1, 2});
    TIntegerListUnsorted B;
    Fill(B, {3, 1, 2});
    EXPECT_TRUE(A.EqualLists(B));
    // A different count is enough to make the lists unequal. The Delete below restores the count,
    // so that the next comparison has to find the changed last item.
    B.Add(4);
    EXPECT_FALSE(A.EqualLists(B));
    B.Delete(3);
    B.SetItem(2, 5);
    EXPECT_FALSE(A.EqualLists(B));
}

TEST(BaseListSort, ShuffleClearsSorted) {
    TIntegerList L;
    L.Add(1);
    L.Sort();  // marked sorted already: nothing to do
    EXPECT_EQ(0, L.SelectionSorted());
    // Unlike Sort, this counts the settled places even though the list is already marked sorted.
    L.SelectionSort();
    EXPECT_EQ(1, L.SelectionSorted());
    // Clears both marks without looking at the items, even for a single one whose place cannot
    // change.
    L.Shuffle();
    EXPECT_FALSE(L.Sorted());
    EXPECT_EQ(0, L.SelectionSorted());
    EXPECT_EQ(1, L[0]);
}
