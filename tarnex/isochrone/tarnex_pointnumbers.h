// Distinct points numbered 0, 1, 2, ... in the order first seen, by their
// exact coordinates (-0 and 0 are one), through one open-addressed table.
// The rings and the smoothed band boundaries look up every point they pass:
// a node per entry (std::unordered_map) would cost an allocation each, and
// a table kept from one ring set to the next allocates nothing more once
// it has grown.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

// A hash of the point's coordinates (finite; -0 hashes as 0).
inline size_t PointHash(const TFloatPoint& p) noexcept {
    uint64_t h = std::bit_cast<uint64_t>(p.x + 0.0) * 0x9E3779B97F4A7C15ull;
    h ^= std::bit_cast<uint64_t>(p.y + 0.0) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 32));
}

class TPointNumbers {
public:
    // Forgets every point, with room for n of them before the table grows.
    void Clear(size_t n = 0) {
        FPoints.clear();
        FSlots.assign(SlotsFor(n), -1);
        FMask = FSlots.size() - 1;
    }

    size_t size() const noexcept { return FPoints.size(); }
    const TFloatPoint& operator[](int32_t k) const noexcept { return FPoints[static_cast<size_t>(k)]; }

    // p's number, and whether p is new: a new point takes the next number.
    std::pair<int32_t, bool> Add(const TFloatPoint& p) {
        if (2 * (FPoints.size() + 1) > FSlots.size()) Grow();
        int32_t& s = SlotOf(p);
        if (s >= 0) return {s, false};
        s = static_cast<int32_t>(FPoints.size());
        FPoints.push_back(p);
        return {s, true};
    }

private:
    // A power of two, at most half of it used: probes stay short.
    static size_t SlotsFor(size_t n) noexcept {
        size_t slots = 16;
        while (slots < 2 * n) slots <<= 1;
        return slots;
    }

    // p's slot, or the free one where it goes.
    int32_t& SlotOf(const TFloatPoint& p) noexcept {
        for (size_t i = PointHash(p) & FMask;; i = (i + 1) & FMask) {
            int32_t& s = FSlots[i];
            if (s < 0 || FPoints[static_cast<size_t>(s)] == p) return s;
        }
    }

    void Grow() {
        FSlots.assign(SlotsFor(FPoints.size() + 1) * 2, -1);
        FMask = FSlots.size() - 1;
        for (size_t k = 0; k < FPoints.size(); ++k) SlotOf(FPoints[k]) = static_cast<int32_t>(k);
    }

    std::vector<int32_t> FSlots;  // point numbers, -1 free
    std::vector<TFloatPoint> FPoints;
    size_t FMask = 0;
};

}  // namespace tarnex
