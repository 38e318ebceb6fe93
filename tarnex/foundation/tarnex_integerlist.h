// Integer lists: node and link numbers throughout the library.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/tarnex_baselist.h"

namespace tarnex {

class TBitArray;

// Sorted-capable list of 32-bit integers in signed order.
class TIntegerList final : public TBaseListSort<int32_t, TIntegerList> {
public:
    static bool Equal(int32_t a, int32_t b) noexcept { return a == b; }
    static bool Less(int32_t a, int32_t b) noexcept { return a < b; }
    static bool Greater(int32_t a, int32_t b) noexcept { return a > b; }
    static constexpr bool EqualMeansIdentical = true;

    // Deletes every 0; the others keep their order, Sorted is not touched.
    void RemoveBlanks();
    // The indexes 1 .. Size - 1 of the set bits, ascending (bit 0 is
    // ignored). Absent BA: the list keeps its items.
    void SetFromBitArray(const TBitArray* BA);
    // True when no item is above 0 (true for an empty list).
    bool AllNegative() const noexcept;
};

// Node numbers where order and duplicates do not matter.
class TIntegerListUnsorted final : public TBaseList<int32_t> {};

// A list of integer lists. The held lists are shared: destroying or
// clearing this list releases its references, and a list the caller still
// holds (taken with Extract or GetItem) stays alive. An empty entry is null.
class TIntegerLists final : public TBaseList<std::shared_ptr<TIntegerList>> {};

}  // namespace tarnex
