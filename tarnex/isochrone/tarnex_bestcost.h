// The best (cost, start) pair of every node or site, folded in from the
// searches of many starts, on one thread or several at once.
//
// Each entry packs the single-precision cost's bits above the 16-bit start
// number into one 64-bit word. Costs are never negative, so their bits order
// as the costs do, and the smallest word is the lowest cost with, on a tie,
// the lowest start number. Offers are folded in with an atomic minimum: the
// result is that minimum whatever the order of the offers, so one thread and
// any number of workers give the same arrays bit for bit. The words are
// plain, made atomic only where offers may race: Cost and Start read them
// plainly once every offer is in (the workers have joined), so that a loop
// over the results keeps its other pointers in registers.
//
//   cost 1.5f, start 3   -> 0x3FC00000'0003
//   cost 1.5f, start 1   -> 0x3FC00000'0001   (wins the tie)
//   cost 1.25f, start 9  -> 0x3FA00000'0009   (wins on cost)
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/tarnex_hugepages.h"

namespace tarnex {

class TBestCostMerge {
public:
    static constexpr float Unreached = 1e38f;
    static constexpr uint16_t NoStart = 65535;

    // n entries, each unreached (1e38, start 65535).
    explicit TBestCostMerge(size_t n) : FCount(n), FKeys(n, Pack(Unreached, NoStart)) {}

    size_t Count() const { return FCount; }

    // Offers cost c (>= 0) of start to entry i; a cost of 1e38 or more (or
    // NaN) is never taken.
    void Offer(size_t i, float c, uint16_t start) {
        if (!(c < Unreached)) return;
        const uint64_t key = Pack(c, start);
        std::atomic_ref<uint64_t> k(FKeys[i]);
        uint64_t cur = k.load(std::memory_order_relaxed);
        while (key < cur && !k.compare_exchange_weak(cur, key, std::memory_order_relaxed)) {
        }
    }

    // Offer for the one offer entry i ever gets (a single start): nothing
    // to fold, and nothing races it.
    void OfferOnce(size_t i, float c, uint16_t start) {
        if (c < Unreached) FKeys[i] = Pack(c, start);
    }

    float Cost(size_t i) const {
        const uint32_t bits = static_cast<uint32_t>(FKeys[i] >> 16);
        float c;
        std::memcpy(&c, &bits, sizeof c);
        return c;
    }
    uint16_t Start(size_t i) const {
        return static_cast<uint16_t>(FKeys[i] & 0xFFFFu);
    }

private:
    static_assert(std::atomic_ref<uint64_t>::required_alignment <= alignof(uint64_t));

    static uint64_t Pack(float c, uint16_t start) {
        uint32_t bits;
        std::memcpy(&bits, &c, sizeof bits);
        return (static_cast<uint64_t>(bits) << 16) | start;
    }

    size_t FCount;
    // One entry per node or site, made afresh for every call.
    std::vector<uint64_t, THugePageAllocator<uint64_t>> FKeys;
};

}  // namespace tarnex
