// Points mapped to values by their exact coordinates (-0 and 0 are one), in
// one open-addressed table: the smoothed band boundaries number every point
// of every line, and a node per entry (std::unordered_map) costs an
// allocation each.
#pragma once

#include <bit>
#include <cmath>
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

template <class V>
class TPointMap {
public:
    size_t size() const noexcept { return FCount; }

    // p's value, v put in first when p is new; whether it was new.
    std::pair<V*, bool> try_emplace(const TFloatPoint& p, const V& v) {
        if (2 * (FCount + 1) > FSlots.size()) Grow();
        TSlot& s = SlotOf(p);
        if (s.used) return {&s.value, false};
        s = {p, v, true};
        ++FCount;
        return {&s.value, true};
    }

private:
    struct TSlot {
        TFloatPoint key{};
        V value{};
        bool used = false;
    };

    // p's slot, or the free one where it goes.
    TSlot& SlotOf(const TFloatPoint& p) noexcept {
        for (size_t i = PointHash(p) & FMask;; i = (i + 1) & FMask) {
            TSlot& s = FSlots[i];
            if (!s.used || s.key == p) return s;
        }
    }

    // Twice the slots (at most half of them used keeps probes short).
    void Grow() {
        std::vector<TSlot> old = std::move(FSlots);
        FSlots.assign(old.empty() ? 1024 : 2 * old.size(), TSlot{});
        FMask = FSlots.size() - 1;
        for (const TSlot& s : old)
            if (s.used) SlotOf(s.key) = s;
    }

    std::vector<TSlot> FSlots;
    size_t FMask = 0;
    size_t FCount = 0;
};

}  // namespace tarnex
