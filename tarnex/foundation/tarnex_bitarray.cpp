/*
 * Holds the bits in 32-bit words and keeps the unused high bits of the last word at zero.
 * CountTrue counts whole words, and growth inside the last word exposes its old tail, so both
 * depend on that; operations that could raise a tail bit end in ClearTail. SetBit grows the array
 * through SetSize before it writes.
 */
#include "foundation/tarnex_bitarray.h"

#include <bit>
#include <cstdlib>

namespace tarnex {

namespace {
constexpr uint32_t AllOnes = 0xFFFFFFFFu;

// Rounds up: 32 bits take 63 / 32 = 1 word, 33 take 2, 0 take none.
size_t WordsFor(int64_t bits) { return static_cast<size_t>((bits + 31) / 32); }
}  // namespace

void TBitArray::RaiseIndex() { throw EBitArrayError("TBitArray: Index out of range"); }
void TBitArray::RaiseSize() { throw EBitArrayError("TBitArray: Not the same size"); }

TBitArray::TBitArray(int64_t ASize) { SetSize(ASize); }

void TBitArray::ClearTail() noexcept {
    const int rest = static_cast<int>(FSize & 31);
    // At 35 bits rest is 3 and the mask 7. With rest 0 the last word is full, and a mask of 0
    // would wipe it.
    if (rest != 0 && !FBits.empty()) FBits.back() &= (uint32_t(1) << rest) - 1;
}

void TBitArray::SetSize(int64_t value) {
    if (value > MaxSize || value < 0) RaiseIndex();
    if (value == FSize) return;
    FBits.resize(WordsFor(value), 0);  // may throw bad_alloc; FSize still matches then
    FSize = value;
    ClearTail();  // on shrinking, bits at and above the new size go
}

void TBitArray::SetBit(int64_t Index, bool Value) {
    if (Index < 0) RaiseIndex();
    if (Index >= FSize) {
        // Tested before Index + 1 is formed, which could overflow for the largest int64.
        if (Index >= MaxSize) RaiseIndex();
        SetSize(Index + 1);
    }
    SetBit2(Index, Value);
}

void TBitArray::SetFromTRoute(const TRoute& Route) {
    // Widened first, because the absolute value of the lowest int32 does not fit in 32 bits.
    for (int32_t link : Route.links) SetBit(std::llabs(static_cast<int64_t>(link)), true);
}

void TBitArray::Clone(TBitArray& Dest) const {
    if (&Dest == this) return;
    Dest.FBits = FBits;
    Dest.FSize = FSize;
}

void TBitArray::Assign(const TBitArray& B) {
    if (B.FSize != FSize) RaiseSize();
    if (&B != this) FBits = B.FBits;
}

int64_t TBitArray::CountTrue() const noexcept {
    int64_t n = 0;
    for (uint32_t w : FBits)
        if (w != 0) n += std::popcount(w);
    return n;
}

int64_t TBitArray::OpenBit() const noexcept {
    for (size_t i = 0; i < FBits.size(); ++i) {
        if (FBits[i] == AllOnes) continue;
        // With 40 bits all set, word 1 is 0xFF, so bit becomes 32 + 8 = 40, which is the size and
        // not a free bit.
        const int64_t bit = static_cast<int64_t>(i) * 32 + std::countr_one(FBits[i]);
        return bit < FSize ? bit : FSize;
    }
    return FSize;
}

// Compares words, not bits: sizes 33 and 64 both take two words and pass.
void TBitArray::CheckOperand(const TBitArray& B) const {
    // A shorter operand would be read past its end.
    if (B.FBits.size() < FBits.size()) RaiseSize();
}

void TBitArray::P_And(const TBitArray& B) {
    CheckOperand(B);
    // ANDing cannot raise a bit, so the tail stays zero without ClearTail.
    for (size_t i = 0; i < FBits.size(); ++i) FBits[i] &= B.FBits[i];
}

void TBitArray::P_Or(const TBitArray& B) {
    CheckOperand(B);
    for (size_t i = 0; i < FBits.size(); ++i) FBits[i] |= B.FBits[i];
    ClearTail();  // a longer operand may carry bits beyond our size
}

void TBitArray::P_Not() noexcept {
    for (uint32_t& w : FBits) w = ~w;
    ClearTail();
}

void TBitArray::SetAllFalse() noexcept {
    for (uint32_t& w : FBits) w = 0;
}

void TBitArray::SetAllTrue() noexcept {
    for (uint32_t& w : FBits) w = AllOnes;
    ClearTail();
}

}  // namespace tarnex
