/*
 * Exercises a growable bit array stored in 32-bit words, where bit i sits in word i / 32 at
 * position i % 32. Many tests turn on one rule: bits of the last word beyond the size stay clear,
 * whatever resizing, inverting or combining came before. Results are compared with hand-worked
 * words or with a bit-by-bit scan, and refused calls must raise the exact error text and leave the
 * array as it was.
 */
#include <gtest/gtest.h>

#include <random>

#include "foundation/tarnex_bitarray.h"

using namespace tarnex;

namespace {

// Asserts that f raises EBitArrayError with exactly the given text.
template <class F>
void ExpectBitArrayError(F f, const char* text) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const EBitArrayError& e) {
        EXPECT_STREQ(e.what(), text);
        EXPECT_STREQ(e.ClassName(), "EBitArrayError");
    }
}

TBitArray AllSet(int64_t size) {
    TBitArray b(size);
    b.SetAllTrue();
    return b;
}

// Brute-force reference for the counting and search operations.
int64_t CountByBits(const TBitArray& b) {
    int64_t n = 0;
    // Stays below Size(), so stray bits in the tail of the last word would not show in this count;
    // comparing it with CountTrue can reveal them.
    for (int64_t i = 0; i < b.Size(); ++i) n += b.GetBit(i);
    return n;
}

}  // namespace

TEST(BitArray, CreateGivesZeroBitsInWholeWords) {
    TBitArray empty;
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_TRUE(empty.Words().empty());

    TBitArray b(33);
    EXPECT_EQ(b.Size(), 33);
    EXPECT_EQ(b.Words().size(), 2u);
    EXPECT_EQ(b.CountTrue(), 0);
    EXPECT_EQ(b.CountFalse(), 33);
}

TEST(BitArray, SetBitGrowsAndKeepsOtherBits) {
    TBitArray b(33);
    b.SetBit(3, true);
    b.SetBit(40, true);
    // Setting bit 40 raises the size to 41, which still fits the two words that 33 bits needed.
    EXPECT_EQ(b.Size(), 41);
    EXPECT_EQ(b.Words().size(), 2u);
    EXPECT_TRUE(b.GetBit(3));
    EXPECT_TRUE(b.GetBit(40));
    EXPECT_FALSE(b.GetBit(39));
    b.SetBit(100, false);  // growing to clear a bit still grows
    EXPECT_EQ(b.Size(), 101);
    EXPECT_EQ(b.CountTrue(), 2);
    b.SetBit(3, false);
    EXPECT_FALSE(b.GetBit(3));
    EXPECT_EQ(b.Words()[0], 0u);
    EXPECT_EQ(b.Words()[1], 1u << 8);  // bit 40 is word 1, position 8
}

TEST(BitArray, ShrinkClearsTheTailOfTheLastWord) {
    TBitArray b = AllSet(64);
    b.SetSize(40);
    EXPECT_EQ(b.Words().size(), 2u);
    // 40 bits leave 8 in word 1, hence 0xFF. Were the upper 24 bits kept, growing back to 64 would
    // bring them to life again.
    EXPECT_EQ(b.Words()[1], 0xFFu);
    b.SetSize(64);
    EXPECT_EQ(b.CountTrue(), 40);
    for (int64_t i = 40; i < 64; ++i) EXPECT_FALSE(b.GetBit(i)) << i;
    b.SetSize(0);
    EXPECT_TRUE(b.Words().empty());
    EXPECT_EQ(b.CountTrue(), 0);
}

TEST(BitArray, SizeAboveTheLimitIsRefusedAndLeavesTheArrayAlone) {
    // This is 4294967295 words of 32 bits, or 2^37 - 32.
    EXPECT_EQ(TBitArray::MaxSize, 137438953440);
    TBitArray b(10);
    b.SetBit(7, true);
    ExpectBitArrayError([&] { b.SetSize(137438953441); }, "TBitArray: Index out of range");
    ExpectBitArrayError([&] { b.SetBit(137438953441, true); }, "TBitArray: Index out of range");
    // The index equals the largest size, so storing this bit would need a size one above the
    // limit.
    ExpectBitArrayError([&] { b.SetBit(137438953440, true); }, "TBitArray: Index out of range");
    ExpectBitArrayError([&] { TBitArray c(137438953441); }, "TBitArray: Index out of range");
    EXPECT_EQ(b.Size(), 10);
    EXPECT_EQ(b.CountTrue(), 1);
}

TEST(BitArray, NegativeAndOutOfRangeIndexesRaiseInsteadOfCorrupting) {
    TBitArray b(33);
    ExpectBitArrayError([&] { b.SetSize(-1); }, "TBitArray: Index out of range");
    ExpectBitArrayError([&] { b.SetBit(-1, true); }, "TBitArray: Index out of range");
    // Unlike SetBit, SetBit2 does not grow the array: index 33 is refused at size 33.
    ExpectBitArrayError([&] { b.SetBit2(33, true); }, "TBitArray: Index out of range");
    ExpectBitArrayError([&] { b.SetBit2(-1, false); }, "TBitArray: Index out of range");
    // Reading is bounded by the stored words, not by the size: 33 bits take two words, so 64 is
    // the first index refused.
    ExpectBitArrayError([&] { (void)b.GetBit(64); }, "TBitArray: Index out of range");
    ExpectBitArrayError([&] { (void)b.GetBit(-1); }, "TBitArray: Index out of range");
    // The unused tail of the last word reads as clear, as the stored layout has it.
    EXPECT_FALSE(b.GetBit(63));
    EXPECT_EQ(b.Size(), 33);
    EXPECT_EQ(b.CountTrue(), 0);
}

TEST(BitArray, NotAndSetAllTrueStopAtTheSize) {
    // The sizes sit on and beside word boundaries, where an error in masking the last word would
    // show.
    for (int64_t size : std::initializer_list<int64_t>{0, 1, 31, 32, 33, 64, 70}) {
        SCOPED_TRACE(size);
        TBitArray b(size);
        b.P_Not();
        EXPECT_EQ(b.CountTrue(), size);
        EXPECT_EQ(CountByBits(b), size);
        b.P_Not();
        EXPECT_EQ(b.CountTrue(), 0);
        b.SetAll(true);
        EXPECT_EQ(b.CountTrue(), size);
        EXPECT_EQ(b.CountFalse(), 0);
        b.SetAll(false);
        EXPECT_EQ(b.CountTrue(), 0);
        // A multiple of 32 has no partial word to mask, and size 0 has no last word for back() to
        // return. For size 70 the expected word is (1 << 6) - 1 = 63.
        if (size % 32 != 0) {
            b.SetAllTrue();
            EXPECT_EQ(b.Words().back(), (1u << (size % 32)) - 1);
        }
    }
}

TEST(BitArray, OpenBitSkipsFullWords) {
    TBitArray b(70);
    EXPECT_EQ(b.OpenBit(), 0);
    for (int i = 0; i < 64; ++i) b.SetBit(i, true);
    EXPECT_EQ(b.OpenBit(), 64);
    b.SetAllTrue();
    // With no clear bit left, the result is the size itself, which is one past the last index.
    EXPECT_EQ(b.OpenBit(), 70);
    b.SetBit(37, false);
    EXPECT_EQ(b.OpenBit(), 37);
    EXPECT_EQ(TBitArray().OpenBit(), 0);
    EXPECT_EQ(AllSet(32).OpenBit(), 32);
}

TEST(BitArray, CountAndOpenBitAgreeWithABitByBitScan) {
    std::mt19937 rng(12345);  // fixed seed: reproducible
    for (int round = 0; round < 50; ++round) {
        const int64_t size = 1 + rng() % 300;
        TBitArray b(size);
        // Density runs from 0 to 100 and is compared with a draw from 0 to 99, so 0 sets no bit
        // and 100 sets them all.
        const int density = rng() % 101;
        for (int64_t i = 0; i < size; ++i) b.SetBit(i, int(rng() % 100) < density);
        int64_t open = size;
        // Scanning downwards leaves the lowest clear index in open; if none is found it keeps the
        // size, as OpenBit does.
        for (int64_t i = size - 1; i >= 0; --i)
            if (!b.GetBit(i)) open = i;
        EXPECT_EQ(b.CountTrue(), CountByBits(b));
        EXPECT_EQ(b.OpenBit(), open);
    }
}

TEST(BitArray, SetFromTRouteUsesAbsoluteLinkNumbers) {
    TBitArray b(4);
    b.SetBit(1, true);
    TRoute r;
    r.links = {3, -7, 2};
    // Link -7 sets bit 7, so the size grows from 4 to 8. Bit 1, set beforehand, survives and makes
    // the count four.
    b.SetFromTRoute(r);
    EXPECT_EQ(b.Size(), 8);
    EXPECT_EQ(b.CountTrue(), 4);
    for (int i : {1, 2, 3, 7}) EXPECT_TRUE(b.GetBit(i)) << i;
}

TEST(BitArray, CloneAndAssign) {
    TBitArray a(45);
    a.SetBit(0, true);
    a.SetBit(44, true);
    TBitArray d(3);
    d.SetBit(1, true);
    // Clone writes into its argument, whose old size and bits are replaced; Assign below copies
    // the other way and requires equal sizes.
    a.Clone(d);
    EXPECT_EQ(d.Size(), 45);
    EXPECT_EQ(d.Words(), a.Words());

    TBitArray e(45);
    e.SetBit(5, true);
    e.Assign(a);
    EXPECT_EQ(e.Words(), a.Words());

    TBitArray s10(10), s11(11);
    s11.SetBit(2, true);
    ExpectBitArrayError([&] { s10.Assign(s11); }, "TBitArray: Not the same size");
    EXPECT_EQ(s10.CountTrue(), 0);
    EXPECT_EQ(s10.Size(), 10);

    TBitArray z1, z2;
    z1.Assign(z2);
    EXPECT_EQ(z1.Size(), 0);
}

TEST(BitArray, AndOrWordByWord) {
    TBitArray a(40), b(40);
    for (int i : {1, 5, 33}) a.SetBit(i, true);
    for (int i : {5, 33, 39}) b.SetBit(i, true);
    // Both results start from copies because P_And and P_Or change the object they are called on.
    TBitArray andR = a, orR = a;
    andR.P_And(b);
    orR.P_Or(b);
    EXPECT_EQ(andR.CountTrue(), 2);
    EXPECT_TRUE(andR.GetBit(5) && andR.GetBit(33));
    EXPECT_EQ(orR.CountTrue(), 4);
    EXPECT_TRUE(orR.GetBit(1) && orR.GetBit(39));

    TBitArray e1, e2;
    e1.P_And(e2);
    e1.P_Or(e2);
    e1.P_Not();
    e1.SetAllTrue();
    EXPECT_EQ(e1.Size(), 0);
    EXPECT_TRUE(e1.Words().empty());
}

TEST(BitArray, OrWithALongerOperandKeepsBitsBeyondTheSizeClear) {
    TBitArray a(33), b(40);
    b.SetAllTrue();
    // Both arrays have two words, and word 1 of b is 0xFF. Only bit 32 of it lies within a, so
    // bits 33 to 39 must be masked off again.
    a.P_Or(b);
    EXPECT_EQ(a.CountTrue(), 33);
    EXPECT_EQ(a.OpenBit(), 33);
}

TEST(BitArray, AndOrWithAShorterOperandRaise) {
    TBitArray a(40), b(20);
    b.SetAllTrue();
    a.SetBit(3, true);
    ExpectBitArrayError([&] { a.P_Or(b); }, "TBitArray: Not the same size");
    ExpectBitArrayError([&] { a.P_And(b); }, "TBitArray: Not the same size");
    // The count is still 1, so the size check has to come before any word is changed.
    EXPECT_EQ(a.CountTrue(), 1);
}
