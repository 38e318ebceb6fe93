// A growable set of bits indexed by link or node number: skip lists,
// selections, visited flags and free-slot maps.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

// Bit i lives in word i / 32 at position i % 32, least significant bit first.
// Invariant: every bit at or beyond Size() in the last word is 0, so counts
// and the open-bit search never see stray bits.
class TBitArray {
public:
    // The largest size: (2^32 - 1) words of 32 bits.
    static constexpr int64_t MaxSize = int64_t(0xFFFFFFFFu) * 32;

    TBitArray() = default;
    explicit TBitArray(int64_t ASize);

    int64_t Size() const noexcept { return FSize; }
    // Resizes to value bits; new bits are 0. Raises EBitArrayError for a
    // size above MaxSize (or below 0), leaving the array unchanged.
    void SetSize(int64_t value);

    // Sets or clears a bit, growing the size to Index + 1 when needed.
    void SetBit(int64_t Index, bool Value);
    // Sets or clears a bit below the size, without growing.
    void SetBit2(int64_t Index, bool Value) {
        if (static_cast<uint64_t>(Index) >= static_cast<uint64_t>(FSize)) RaiseIndex();
        uint32_t& w = FBits[static_cast<size_t>(Index >> 5)];
        const uint32_t m = uint32_t(1) << (Index & 31);
        w = Value ? (w | m) : (w & ~m);
    }
    // The bit; indexes in the unused tail of the last word read as false.
    bool GetBit(int64_t Index) const {
        if (static_cast<uint64_t>(Index >> 5) >= FBits.size() || Index < 0) RaiseIndex();
        return (FBits[static_cast<size_t>(Index >> 5)] >> (Index & 31)) & 1u;
    }

    // Sets the bit of every link of the route (absolute link numbers),
    // growing as needed; other bits keep their values.
    void SetFromTRoute(const TRoute& Route);

    // Makes Dest a copy of this array: same size, same bits.
    void Clone(TBitArray& Dest) const;
    // Copies B's bits; raises "TBitArray: Not the same size" when the sizes differ.
    void Assign(const TBitArray& B);

    int64_t CountTrue() const noexcept;
    int64_t CountFalse() const noexcept { return FSize - CountTrue(); }
    // The lowest index whose bit is 0, or Size() when every bit is set.
    int64_t OpenBit() const noexcept;

    // Word-wise and / or with B. B must be at least as long in words; the
    // result never gains bits at or beyond this array's size.
    void P_And(const TBitArray& B);
    void P_Or(const TBitArray& B);
    // Inverts every bit below the size.
    void P_Not() noexcept;

    void SetAllFalse() noexcept;
    void SetAllTrue() noexcept;
    void SetAll(bool Value) noexcept { Value ? SetAllTrue() : SetAllFalse(); }

    // The words, for callers that store or compare the raw layout.
    const std::vector<uint32_t>& Words() const noexcept { return FBits; }

private:
    [[noreturn]] static void RaiseIndex();
    [[noreturn]] static void RaiseSize();
    void ClearTail() noexcept;  // restores the invariant on the last word
    void CheckOperand(const TBitArray& B) const;

    int64_t FSize = 0;
    std::vector<uint32_t> FBits;
};

}  // namespace tarnex
