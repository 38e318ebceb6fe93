// The library's growable array lists.
//
// TBaseList<T> holds items by value in one array with spare capacity; slots
// between Count and Capacity keep what was last stored there, and SetItem or
// Insert beyond Count expose them as items again (a slot never written holds
// T's zero value). Item types that own resources (strings, shared pointers)
// have a vacated slot reset to T{} instead, so a deleted item is released.
//
// TBaseListSort<T, Derived> adds a sorted flag, sorting, binary search and
// duplicate handling. The concrete list supplies Equal, Less and Greater
// (static or const members, all describing one ordering) and names itself as
// Derived, so the comparisons inline into the sort and the searches:
//
//     class TIntegerList final : public TBaseListSort<int32_t, TIntegerList> {
//     public:
//         static bool Equal(int32_t a, int32_t b) { return a == b; }
//         static bool Less(int32_t a, int32_t b) { return a < b; }
//         static bool Greater(int32_t a, int32_t b) { return a > b; }
//     };
//
// The comparisons must answer false for an item compared with itself; the
// quicksort relies on that to stay inside its range. A list whose equal items
// are identical (plain numbers) may declare
//     static constexpr bool EqualMeansIdentical = true;
// and is then sorted by std::sort whenever no reverse index is kept: the
// result cannot differ from the quicksort's.
//
// Both take the array's allocator as a last, optional parameter, for lists
// that grow to many megabytes afresh on every use (THugePageAllocator, or
// THugePageOverwriteAllocator, whose new slots SetCountForOverwrite leaves
// uncleared).
//
// Indexes are not checked on the read path (GetItem, operator[]); At() is the
// checked reader. Writing, inserting, deleting, swapping and reading the ends
// of an empty list raise EOutOfRange instead of touching memory outside the
// list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_random.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

namespace baselist_detail {
// "Index must be 0 to <Count - 1> (is <Index>)".
[[noreturn]] void RaiseIndex(int32_t Index, int32_t Count);
// The list cannot hold more items.
[[noreturn]] void RaiseFull();
// Whether the allocator leaves a slot added without a value unset.
template <class Alloc>
inline constexpr bool LeavesNewSlotsUnset = requires { requires Alloc::LeavesNewSlotsUnset; };
}  // namespace baselist_detail

template <class T, class Alloc = std::allocator<T>>
class TBaseList {
public:
    TBaseList() = default;
    TBaseList(const TBaseList&) = default;
    TBaseList(TBaseList&&) noexcept = default;
    TBaseList& operator=(const TBaseList&) = default;
    TBaseList& operator=(TBaseList&&) noexcept = default;
    virtual ~TBaseList() = default;

    int32_t Capacity() const noexcept { return FCapacity; }
    void SetCapacity(int32_t Value);
    int32_t Count() const noexcept { return FCount; }
    bool IsEmpty() const noexcept { return FCount == 0; }

    // Unchecked: 0 <= Index < Count.
    T GetItem(int32_t Index) const { return FList[static_cast<size_t>(Index)]; }
    const T& operator[](int32_t Index) const { return FList[static_cast<size_t>(Index)]; }
    // Checked reader: EOutOfRange outside 0 .. Count - 1.
    T At(int32_t Index) const {
        CheckIndex(Index);
        return FList[static_cast<size_t>(Index)];
    }
    // In-place access for callers that edit a field of a record item. It
    // bypasses SetItem: a sorted list's Sorted flag is not updated.
    T& ItemRef(int32_t Index) {
        CheckIndex(Index);
        return FList[static_cast<size_t>(Index)];
    }
    // The items 0 .. Count - 1, for range-for and the standard algorithms.
    const T* begin() const noexcept { return FList.data(); }
    const T* end() const noexcept { return FList.data() + FCount; }

    // Count becomes Value (>= 0, else EOutOfRange) and the capacity at
    // least that, for a caller that writes every item from the old count on
    // (ItemRef) before it reads one: with THugePageOverwriteAllocator those
    // slots are not cleared first. A sorted list's Sorted flag is not
    // updated.
    void SetCountForOverwrite(int32_t Value);
    // Stores Item at Index (>= 0); beyond the capacity the capacity jumps to
    // the multiple of 32 above Index; beyond Count, Count becomes Index + 1.
    virtual void SetItem(int32_t Index, const T& Item);
    // Appends and returns the new item's index.
    virtual int32_t Add(const T& Item);
    // Inserts at Index (>= 0); items from Index on move one place up.
    virtual void Insert(int32_t Index, const T& Item);
    // Random order, freshly seeded on every call.
    virtual void Shuffle();

    // v becomes a copy of this list's items, count and capacity; nothing
    // else of v changes (a sorted v keeps its flags).
    void Clone(TBaseList<T, Alloc>& v) const;
    void Clear() noexcept;
    void Delete(int32_t Index);
    T Extract(int32_t Index);
    T First() const;
    T Last() const;
    // Reverses the order of the items.
    void Swap() noexcept { std::reverse(FList.begin(), FList.begin() + FCount); }
    void Swap(int32_t index1, int32_t index2);

protected:
    // Fisher-Yates from the end with R.NextInt(i + 1); the base Shuffle
    // seeds R with Randomize.
    void ShuffleWith(TRandom& R) noexcept;

    void CheckIndex(int32_t Index) const {
        if (static_cast<uint32_t>(Index) >= static_cast<uint32_t>(FCount))
            baselist_detail::RaiseIndex(Index, FCount);
    }
    // Resets a slot that has fallen out of use, for owning item types.
    void Vacate(int32_t Slot) {
        if constexpr (!std::is_trivially_copyable_v<T>) FList[static_cast<size_t>(Slot)] = T{};
    }

    int32_t FCapacity = 0;
    int32_t FCount = 0;
    std::vector<T, Alloc> FList;  // FCapacity slots

private:
    void Grow();
    // The array holds Value slots, those it adds cleared (T{}).
    void ResizeCleared(size_t Value) {
        if constexpr (baselist_detail::LeavesNewSlotsUnset<Alloc>)
            FList.resize(Value, T{});
        else
            FList.resize(Value);
    }
    // Capacity for a direct write or insert at Index >= FCapacity.
    static int32_t CapacityFor(int32_t Index);
};

template <class T, class Derived, class Alloc = std::allocator<T>>
class TBaseListSort : public TBaseList<T, Alloc> {
    using Base = TBaseList<T, Alloc>;

public:
    bool AllowDuplicates() const noexcept { return FAllowDuplicates; }
    void SetAllowDuplicates(bool Value) noexcept { FAllowDuplicates = Value; }
    bool ReverseIndex() const noexcept { return FReverseIndex; }
    // Turning the reverse index off keeps the entries of the last sort.
    void SetReverseIndex(bool Value) noexcept { FReverseIndex = Value; }
    bool Sorted() const noexcept { return FSorted; }
    int32_t SelectionSorted() const noexcept { return FSelectionSorted; }
    // The position an item had before the last sort; -1 outside the index.
    int32_t GetReverse(int32_t Index) const noexcept {
        return Index >= 0 && static_cast<size_t>(Index) < FReverseList.size()
                   ? FReverseList[static_cast<size_t>(Index)]
                   : -1;
    }
    int32_t ReverseItems(int32_t Index) const noexcept { return GetReverse(Index); }

    // Appends. With duplicates refused, an item equal to one held is not
    // added (-1), otherwise the list is sorted after the append and the
    // result is still the append position.
    int32_t Add(const T& Item) override;
    void Insert(int32_t Index, const T& Item) override {
        Base::Insert(Index, Item);
        CheckSorted(Index);
    }
    void SetItem(int32_t Index, const T& Item) override {
        Base::SetItem(Index, Item);
        CheckSorted(Index);
    }
    void Shuffle() override {
        Base::Shuffle();
        Unsort();
    }

    // Ascending quicksort; returns at once when the list is marked sorted
    // (and, with ReverseIndex on, the reverse index fits the count).
    void Sort();
    // Position of an item equal to Item, -1 when none: binary search when
    // the list is marked sorted, else the first match from index 0.
    int32_t IndexOf(const T& Item) const {
        return FSorted ? BinarySearch(Item) : LinearSearch(Item);
    }
    bool EqualLists(const TBaseList<T, Alloc>& List2) const;
    T MinValue() const;
    T MaxValue() const;
    // Sorts, then keeps the first of every run of equal items; true when
    // something was removed.
    bool RemoveDuplicates();
    // Sorts, then true when no two neighbours are equal.
    bool Unique();
    void SelectionSort() { SelectionSortN(this->FCount); }
    // Puts the next N smallest items, in order, behind the selection-sorted
    // prefix, without sorting the rest.
    void SelectionSortN(int32_t N);

protected:
    void Unsort() noexcept {
        FSorted = false;
        FSelectionSorted = 0;
    }
    // Clears Sorted when the item at Index is out of order with a neighbour.
    void CheckSorted(int32_t Index);

    TIntegerArray FReverseList;
    bool FSorted = true;
    bool FReverseIndex = false;
    bool FAllowDuplicates = true;
    int32_t FSelectionSorted = 0;

private:
    const Derived& Self() const noexcept { return static_cast<const Derived&>(*this); }
    bool Eq(const T& a, const T& b) const { return Self().Equal(a, b); }
    bool Lt(const T& a, const T& b) const { return Self().Less(a, b); }
    bool Gt(const T& a, const T& b) const { return Self().Greater(a, b); }

    int32_t BinarySearch(const T& Item) const;
    int32_t LinearSearch(const T& Item) const;
    template <bool WithReverse>
    void QuickSort(int32_t L, int32_t R);
};

// ---------------------------------------------------------------------------
// TBaseList

template <class T, class Alloc>
int32_t TBaseList<T, Alloc>::CapacityFor(int32_t Index) {
    const int64_t c = (static_cast<int64_t>(Index) + 32) / 32 * 32;
    return static_cast<int32_t>(std::min<int64_t>(c, std::numeric_limits<int32_t>::max()));
}

template <class T, class Alloc>
void TBaseList<T, Alloc>::SetCapacity(int32_t Value) {
    if (Value < 0) return;
    if (Value < FCount) FCount = Value;
    if (Value == 0)
        std::vector<T, Alloc>().swap(FList);
    else
        ResizeCleared(static_cast<size_t>(Value));
    FCapacity = Value;
}

template <class T, class Alloc>
void TBaseList<T, Alloc>::SetCountForOverwrite(int32_t Value) {
    if (Value < 0) baselist_detail::RaiseIndex(Value, FCount);
    if (Value > FCapacity) {
        FList.resize(static_cast<size_t>(Value));
        FCapacity = Value;
    }
    for (int32_t i = Value; i < FCount; ++i) Vacate(i);
    FCount = Value;
}

template <class T, class Alloc>
void TBaseList<T, Alloc>::Grow() {
    // +4 up to 8 slots, +16 up to 64, then +25 %: 4, 8, 12, 28, 44, 60, 76, 95 ...
    const int64_t c = FCapacity;
    const int64_t d = c > 64 ? c / 4 : (c > 8 ? 16 : 4);
    if (c >= std::numeric_limits<int32_t>::max()) baselist_detail::RaiseFull();
    SetCapacity(static_cast<int32_t>(std::min<int64_t>(c + d, std::numeric_limits<int32_t>::max())));
}

template <class T, class Alloc>
void TBaseList<T, Alloc>::SetItem(int32_t Index, const T& Item) {
    if (Index < 0) baselist_detail::RaiseIndex(Index, FCount);
    if (Index >= FCapacity) SetCapacity(CapacityFor(Index));
    FList[static_cast<size_t>(Index)] = Item;
    if (Index >= FCount) FCount = Index + 1;
}

template <class T, class Alloc>
int32_t TBaseList<T, Alloc>::Add(const T& Item) {
    if (FCount == FCapacity) Grow();
    FList[static_cast<size_t>(FCount)] = Item;
    return FCount++;
}

template <class T, class Alloc>
void TBaseList<T, Alloc>::Insert(int32_t Index, const T& Item) {
    if (Index < 0) baselist_detail::RaiseIndex(Index, FCount);
    if (Index >= FCapacity) {
        SetCapacity(CapacityFor(Index));
    } else if (FCount == FCapacity) {
        Grow();
    }
    if (Index < FCount) {
        // Grow has made room for one more (or raised).
        std::move_backward(FList.begin() + Index, FList.begin() + FCount, FList.begin() + FCount + 1);
        FList[static_cast<size_t>(Index)] = Item;
        ++FCount;
    } else {
        FList[static_cast<size_t>(Index)] = Item;
        FCount = Index + 1;
    }
}

template <class T, class Alloc>
void TBaseList<T, Alloc>::ShuffleWith(TRandom& R) noexcept {
    for (int32_t i = FCount - 1; i >= 1; --i) {
        const int32_t j = R.NextInt(i + 1);
        if (j != i) std::swap(FList[static_cast<size_t>(i)], FList[static_cast<size_t>(j)]);
    }
}

template <class T, class Alloc>
void TBaseList<T, Alloc>::Shuffle() {
    TRandom R;
    R.Randomize();
    ShuffleWith(R);
}

template <class T, class Alloc>
void TBaseList<T, Alloc>::Clone(TBaseList<T, Alloc>& v) const {
    if (&v == this) return;
    v.FCapacity = FCapacity;
    v.FCount = FCount;
    v.ResizeCleared(static_cast<size_t>(FCapacity));
    std::copy(FList.begin(), FList.begin() + FCount, v.FList.begin());
}

template <class T, class Alloc>
void TBaseList<T, Alloc>::Clear() noexcept {
    std::vector<T, Alloc>().swap(FList);
    FCount = 0;
    FCapacity = 0;
}

template <class T, class Alloc>
void TBaseList<T, Alloc>::Delete(int32_t Index) {
    CheckIndex(Index);
    --FCount;
    if (Index < FCount)
        std::move(FList.begin() + Index + 1, FList.begin() + FCount + 1, FList.begin() + Index);
    Vacate(FCount);
}

template <class T, class Alloc>
T TBaseList<T, Alloc>::Extract(int32_t Index) {
    CheckIndex(Index);
    // Moved out: the shift or Vacate overwrites the slot of an owning type.
    T Result = std::move(FList[static_cast<size_t>(Index)]);
    Delete(Index);
    return Result;
}

template <class T, class Alloc>
T TBaseList<T, Alloc>::First() const {
    CheckIndex(0);
    return FList[0];
}

template <class T, class Alloc>
T TBaseList<T, Alloc>::Last() const {
    CheckIndex(FCount - 1);
    return FList[static_cast<size_t>(FCount - 1)];
}

template <class T, class Alloc>
void TBaseList<T, Alloc>::Swap(int32_t index1, int32_t index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
}

// ---------------------------------------------------------------------------
// TBaseListSort

template <class T, class Derived, class Alloc>
void TBaseListSort<T, Derived, Alloc>::CheckSorted(int32_t Index) {
    if (!FSorted) return;
    const auto& L = this->FList;
    const size_t i = static_cast<size_t>(Index);
    if ((Index > 0 && Gt(L[i - 1], L[i])) || (Index < this->FCount - 1 && Gt(L[i], L[i + 1])))
        Unsort();
}

template <class T, class Derived, class Alloc>
int32_t TBaseListSort<T, Derived, Alloc>::Add(const T& Item) {
    if (FAllowDuplicates) {
        const int32_t Result = Base::Add(Item);
        if (FSorted && this->FCount > 1 && Lt(this->FList[static_cast<size_t>(Result)],
                                              this->FList[static_cast<size_t>(Result - 1)]))
            Unsort();
        return Result;
    }
    if (IndexOf(Item) >= 0) return -1;
    const int32_t Result = Base::Add(Item);
    if (this->FCount > 1 &&
        Lt(this->FList[static_cast<size_t>(Result)], this->FList[static_cast<size_t>(Result - 1)]))
        Unsort();
    Sort();
    return Result;
}

template <class T, class Derived, class Alloc>
void TBaseListSort<T, Derived, Alloc>::Sort() {
    const int32_t n = this->FCount;
    if (FSorted && !(FReverseIndex && FReverseList.size() != static_cast<size_t>(n))) return;
    if (FReverseIndex) {
        FReverseList.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) FReverseList[static_cast<size_t>(i)] = i;
    }
    if (n > 1) {
        if (FReverseIndex) {
            QuickSort<true>(0, n - 1);
        } else if constexpr (requires { requires Derived::EqualMeansIdentical; }) {
            // Equal items cannot be told apart, so every correct sort gives
            // the same list: use the library's introsort.
            std::sort(this->FList.begin(), this->FList.begin() + n,
                      [this](const T& a, const T& b) { return Lt(a, b); });
        } else {
            QuickSort<false>(0, n - 1);
        }
    }
    FSorted = true;
    FSelectionSorted = n;
}

// Hoare partition around the middle item. Items equal to the pivot stop both
// scans and are exchanged, so the sort is not stable; the reverse index
// follows every exchange. The smaller part is sorted by recursion and the
// larger by the loop, which keeps the stack depth logarithmic; the parts are
// disjoint, so the order in which they are done does not change the result.
template <class T, class Derived, class Alloc>
template <bool WithReverse>
void TBaseListSort<T, Derived, Alloc>::QuickSort(int32_t L, int32_t R) {
    T* const A = this->FList.data();
    int32_t* const Rev = WithReverse ? FReverseList.data() : nullptr;
    while (L < R) {
        int32_t I = L;
        int32_t J = R;
        const T P = A[L + (R - L) / 2];
        do {
            while (Lt(A[I], P)) ++I;
            while (Gt(A[J], P)) --J;
            if (I <= J) {
                if (I != J) {
                    std::swap(A[I], A[J]);
                    if constexpr (WithReverse) std::swap(Rev[I], Rev[J]);
                }
                ++I;
                --J;
            }
        } while (I <= J);
        // Left part L..J, right part I..R.
        if (J - L < R - I) {
            if (L < J) QuickSort<WithReverse>(L, J);
            L = I;
        } else {
            if (I < R) QuickSort<WithReverse>(I, R);
            R = J;
        }
    }
}

template <class T, class Derived, class Alloc>
int32_t TBaseListSort<T, Derived, Alloc>::BinarySearch(const T& Item) const {
    const auto& L = this->FList;
    int32_t Lo = 0;
    int32_t Hi = this->FCount - 1;
    while (Lo <= Hi) {
        const int32_t Mid = Lo + (Hi - Lo) / 2;
        const T& m = L[static_cast<size_t>(Mid)];
        if (Eq(m, Item)) return Mid;
        if (Gt(m, Item))
            Hi = Mid - 1;
        else
            Lo = Mid + 1;
    }
    return -1;
}

template <class T, class Derived, class Alloc>
int32_t TBaseListSort<T, Derived, Alloc>::LinearSearch(const T& Item) const {
    const auto& L = this->FList;
    for (int32_t i = 0; i < this->FCount; ++i)
        if (Eq(L[static_cast<size_t>(i)], Item)) return i;
    return -1;
}

template <class T, class Derived, class Alloc>
bool TBaseListSort<T, Derived, Alloc>::EqualLists(const TBaseList<T, Alloc>& List2) const {
    if (List2.Count() != this->FCount) return false;
    for (int32_t i = 0; i < this->FCount; ++i)
        if (!Eq(List2[i], this->FList[static_cast<size_t>(i)])) return false;
    return true;
}

template <class T, class Derived, class Alloc>
T TBaseListSort<T, Derived, Alloc>::MinValue() const {
    this->CheckIndex(0);
    if (FSorted) return this->FList[0];
    size_t Best = 0;
    for (size_t i = 1; i < static_cast<size_t>(this->FCount); ++i)
        if (Lt(this->FList[i], this->FList[Best])) Best = i;
    return this->FList[Best];
}

template <class T, class Derived, class Alloc>
T TBaseListSort<T, Derived, Alloc>::MaxValue() const {
    this->CheckIndex(0);
    if (FSorted) return this->FList[static_cast<size_t>(this->FCount - 1)];
    size_t Best = 0;
    for (size_t i = 1; i < static_cast<size_t>(this->FCount); ++i)
        if (Gt(this->FList[i], this->FList[Best])) Best = i;
    return this->FList[Best];
}

template <class T, class Derived, class Alloc>
bool TBaseListSort<T, Derived, Alloc>::RemoveDuplicates() {
    Sort();
    // An item goes when it equals its original predecessor: the same items
    // as deleting from the back one at a time, in one linear pass.
    auto& L = this->FList;
    const int32_t n = this->FCount;
    if (n < 2) return false;
    int32_t Out = 1;
    for (int32_t i = 1; i < n; ++i) {
        // A write lands at or below slot i - 1 after this test; later tests
        // read only slots from i on, which still hold the sorted items.
        if (!Eq(L[static_cast<size_t>(i)], L[static_cast<size_t>(i - 1)])) {
            if (Out != i) L[static_cast<size_t>(Out)] = L[static_cast<size_t>(i)];
            ++Out;
        }
    }
    if (Out == n) return false;
    for (int32_t s = Out; s < n; ++s) this->Vacate(s);
    this->FCount = Out;
    return true;
}

template <class T, class Derived, class Alloc>
bool TBaseListSort<T, Derived, Alloc>::Unique() {
    Sort();
    for (int32_t i = this->FCount - 1; i >= 1; --i)
        if (Eq(this->FList[static_cast<size_t>(i)], this->FList[static_cast<size_t>(i - 1)]))
            return false;
    return true;
}

template <class T, class Derived, class Alloc>
void TBaseListSort<T, Derived, Alloc>::SelectionSortN(int32_t N) {
    const int32_t Passes = std::min(N, this->FCount - FSelectionSorted);
    for (int32_t p = 0; p < Passes; ++p) {
        const int32_t s = FSelectionSorted;
        int32_t c = s;
        for (int32_t k = s + 1; k < this->FCount; ++k)
            if (Lt(this->FList[static_cast<size_t>(k)], this->FList[static_cast<size_t>(c)])) c = k;
        if (c != s) {
            // Both writes go through the virtual SetItem, which may clear
            // the sorted state of a list that was wrongly marked sorted.
            const T Old = this->FList[static_cast<size_t>(s)];
            const T Cand = this->FList[static_cast<size_t>(c)];
            this->SetItem(s, Cand);
            this->SetItem(c, Old);
        }
        FSelectionSorted = FSelectionSorted + 1;
    }
    if (FSelectionSorted == this->FCount) FSorted = true;
}

}  // namespace tarnex
