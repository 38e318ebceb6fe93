// A seedable linear congruential generator: the same seed gives the same
// sequence on every platform, so random nodes, locations and shuffles can be
// reproduced.
#pragma once

#include <cstdint>

namespace tarnex {

class TRandom {
public:
    // state = (state * Multiplier + Increment) mod 2^32. The multiplier is
    // 1 mod 4 and the increment odd, so the period is the full 2^32.
    static constexpr uint64_t Multiplier = 134775813u;
    static constexpr uint64_t Increment = 1u;

    TRandom() = default;

    void SetSeed(int64_t Seed) noexcept { fRS = Seed; }
    // Seeds from the process-wide generator with a value 0 .. 2^31 - 2.
    void Randomize();

    int64_t State() const noexcept { return fRS; }

    // In [0, 1).
    double NextDouble() noexcept { return Next() / 4294967296.0; }
    // In 0 .. N-1 for N > 0; 0 for N = 0.
    int32_t NextInt(int32_t N) noexcept { return static_cast<int32_t>(NextDouble() * N); }

private:
    uint32_t Next() noexcept {
        // Unsigned arithmetic: a large or negative seed wraps instead of overflowing.
        const uint64_t s = (static_cast<uint64_t>(fRS) * Multiplier + Increment) & 0xFFFFFFFFu;
        fRS = static_cast<int64_t>(s);
        return static_cast<uint32_t>(s);
    }

    int64_t fRS = 0;
};

}  // namespace tarnex
