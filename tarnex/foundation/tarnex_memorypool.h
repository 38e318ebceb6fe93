// TBigArray<T>: an array of records split into chunks of 2^Shift elements, so
// that it grows without moving what it holds and without one allocation per
// element. The balanced trees keep their nodes in it and link them by index.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"

namespace tarnex {

template <typename T>
class TBigArray {
public:
    explicit TBigArray(uint8_t Shift) : cShift(Shift) {
        if (Shift > 30) throw EOutOfRange("Invalid TBigArray shift: " + std::to_string(Shift));
        cElements = int32_t{1} << Shift;
        cAndPattern = cElements - 1;
    }
    TBigArray(const TBigArray&) = delete;
    TBigArray& operator=(const TBigArray&) = delete;

    int32_t Capacity() const { return FCapacity; }

    // Grows to (Value >> Shift) + 1 chunks unless Value is below the capacity;
    // so asking for exactly the current capacity adds a chunk. Never shrinks.
    void SetCapacity(int32_t Value) {
        if (Value < FCapacity) return;
        const int64_t chunks = (static_cast<int64_t>(Value) >> cShift) + 1;
        if ((chunks << cShift) > INT32_MAX)
            throw EOutOfRange("Invalid TBigArray capacity: " + std::to_string(Value));
        while (static_cast<int64_t>(FArray.size()) < chunks) {
            // The whole chunk is reserved at once (the pages are committed as
            // they are used); elements are value-initialised, i.e. zero, on
            // first access, and the chunk never reallocates.
            FArray.emplace_back();
            FArray.back().reserve(static_cast<size_t>(cElements));
        }
        FCapacity = static_cast<int32_t>(chunks << cShift);
    }

    T GetItem(int32_t Index) const { return Item(Index); }

    // The element read in place (a zero element when never written).
    const T& Item(int32_t Index) const {
        if (Index < 0 || Index >= FCapacity) Invalid("GetItem", Index);
        const auto& chunk = FArray[static_cast<size_t>(Index >> cShift)];
        const auto at = static_cast<size_t>(Index & cAndPattern);
        static const T zero{};
        return at < chunk.size() ? chunk[at] : zero;
    }

    void SetItem(int32_t Index, const T& Item) { Ref(Index) = Item; }

    // The element itself, for owners that update it in place. The reference
    // stays valid while the array lives (chunks never move their elements).
    T& Ref(int32_t Index) {
        if (Index < 0 || Index >= FCapacity) Invalid("SetItem", Index);
        auto& chunk = FArray[static_cast<size_t>(Index >> cShift)];
        const auto at = static_cast<size_t>(Index & cAndPattern);
        // Growing one element at a time costs a call per element; doubling
        // within the reserved chunk zeroes in bulk (readers see zeros either way).
        if (at >= chunk.size())
            chunk.resize(std::min(static_cast<size_t>(cElements), std::max(at + 1, 2 * chunk.size())));
        return chunk[at];
    }

private:
    [[noreturn]] static void Invalid(const char* op, int32_t Index) {
        throw EOutOfRange(std::string("Invalid TBigArray.") + op + " index: " + std::to_string(Index));
    }

    uint8_t cShift;
    int32_t cElements;
    int32_t cAndPattern;
    int32_t FCapacity = 0;
    std::vector<std::vector<T>> FArray;
};

}  // namespace tarnex
