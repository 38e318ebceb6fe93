// A map from 64-bit (or 32-bit) keys to 32-bit indexes in one flat table
// (open addressing, linear probing): for the hundreds of thousands of keys
// a geometry pass numbers, where a node-based map spends most of its time
// allocating. Link and node numbers take the 32-bit form, half the room.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/tarnex_assignasking.h"

namespace tarnex {

template <class TKey>
class TKeyIndexOf {
public:
    static constexpr uint32_t Missing = UINT32_MAX;

    // Room for count keys without growing.
    void Reserve(size_t count) {
        if (count * 2 > FSlots.size()) Rehash(count * 2);
    }

    // Room for count keys in an index emptied, its table filled a part at a
    // time with stop() asked between (AssignAsking); false when it said so.
    template <class Stop>
    bool ReserveAsking(size_t count, Stop stop) {
        size_t size = 64;
        int shift = 58;
        while (size < count * 2) {
            size *= 2;
            --shift;
        }
        // The table's room is kept for the fill.
        FCount = 0;
        FMask = 0;
        FShift = 64;
        if (!AssignAsking(FSlots, size, TSlot{}, stop)) return false;
        FMask = size - 1;
        FShift = shift;
        return true;
    }

    // The index of key, adding it with value when it is not there yet;
    // second is true when it was added. value must not be Missing.
    std::pair<uint32_t, bool> Emplace(TKey key, uint32_t value) {
        if ((FCount + 1) * 2 > FSlots.size()) Rehash(FSlots.empty() ? 64 : FSlots.size() * 2);
        for (size_t i = Home(key);; i = (i + 1) & FMask) {
            TSlot& s = FSlots[i];
            if (s.value == Missing) {
                s = {key, value};
                ++FCount;
                return {value, true};
            }
            if (s.key == key) return {s.value, false};
        }
    }

    // The index of key, or Missing.
    uint32_t Find(TKey key) const {
        if (FSlots.empty()) return Missing;
        for (size_t i = Home(key);; i = (i + 1) & FMask) {
            const TSlot& s = FSlots[i];
            if (s.value == Missing || s.key == key) return s.value;
        }
    }
    bool Contains(TKey key) const { return Find(key) != Missing; }

    size_t Size() const { return FCount; }
    size_t Bytes() const { return FSlots.capacity() * sizeof(TSlot); }
    // Empty, keeping the table's room.
    void Reset() {
        std::fill(FSlots.begin(), FSlots.end(), TSlot{});
        FCount = 0;
    }
    void Clear() {
        FSlots = {};
        FCount = 0;
        FMask = 0;
        FShift = 64;
    }

private:
    struct TSlot {
        TKey key = 0;
        uint32_t value = Missing;
    };

    // Fibonacci hashing: the high bits of the product spread keys that differ
    // only in their low bits (consecutive points of a link) over the table.
    size_t Home(TKey key) const { return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> FShift); }

    void Rehash(size_t least) {
        size_t size = 64;
        int shift = 58;
        while (size < least) {
            size *= 2;
            --shift;
        }
        std::vector<TSlot> old = std::move(FSlots);
        FSlots.assign(size, TSlot{});
        FMask = size - 1;
        FShift = shift;
        FCount = 0;
        for (const TSlot& s : old)
            if (s.value != Missing) Emplace(s.key, s.value);
    }

    std::vector<TSlot> FSlots;
    size_t FCount = 0, FMask = 0;
    int FShift = 64;
};

using TKeyIndex = TKeyIndexOf<uint64_t>;
using TKeyIndex32 = TKeyIndexOf<uint32_t>;

}  // namespace tarnex
