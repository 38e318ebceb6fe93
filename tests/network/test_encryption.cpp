/*
 * Pins down two reversible XOR encodings. T32Encryption holds a running key that moves on with
 * each value unless it is zero, so decoding needs a Restart and the same order of types.
 * T32EncryptionArray keeps its key fixed and takes its mask from a table of 1024 words at key plus
 * position, so values can be read back in any order. Expected masks are rebuilt from NextKey and
 * Table, and the last test freezes the table through a hash.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "network/tarnex_encryption.h"
#include "foundation/tarnex_exceptions.h"

using namespace tarnex;

TEST(Encryption, KeyZeroIsTheIdentity) {
    T32Encryption e(0);
    EXPECT_EQ(e.Encode(uint8_t{0xA5}), 0xA5);
    EXPECT_EQ(e.Encode(uint16_t{0xBEEF}), 0xBEEF);
    EXPECT_EQ(e.Encode(0xDEADBEEFu), 0xDEADBEEFu);
    EXPECT_EQ(e.Encode(int32_t{-7}), -7);
    EXPECT_EQ(e.Encode(int64_t{-123456789012}), -123456789012);
    EXPECT_EQ(e.Encode(1.5f), std::bit_cast<uint32_t>(1.5f));
    EXPECT_EQ(e.Decode(e.Encode(2.25)), 2.25);
    // NextKey(0) is 1, yet the running key must still be 0 after these calls: zero has to bypass
    // the generator, or the second value would already be masked. This is also why the Decode
    // above works without a Restart.
    EXPECT_EQ(e.Key(), 0);
    T32EncryptionArray a(0);
    EXPECT_EQ(a.Encode(0x12345678u, 17), 0x12345678u);
    EXPECT_EQ(a.Decode(a.Encode(3.75, 4), 4), 3.75);
}

TEST(Encryption, KeyStepIsTheLinearCongruentialGenerator) {
    // Worked by hand: 1 * 818028522 + 1; and for 2^32 - 1 the product
    // 3513349893938102470 + 1 leaves 3476938775 modulo 2^32.
    EXPECT_EQ(T32Encryption::NextKey(1), 818028523);
    EXPECT_EQ(T32Encryption::NextKey(0), 1);
    EXPECT_EQ(T32Encryption::NextKey(4294967295LL), (4294967295LL * 818028522 + 1) % 4294967296LL);
    // A product that wraps 64 bits keeps the sign of the wrapped dividend.
    const int64_t big = int64_t{1} << 40;
    // The product is formed unsigned because signed overflow is undefined. 2^40 * 818028522 wraps
    // to -4055062 * 2^40; after adding 1 the remainder by 2^32 is -4294967295, not 1, since a C++
    // remainder takes the sign of the dividend.
    const int64_t wrapped = static_cast<int64_t>(static_cast<uint64_t>(big) * 818028522u + 1u);
    EXPECT_EQ(T32Encryption::NextKey(big), wrapped % 4294967296LL);
}

TEST(Encryption, StartKeyIsRaisedToAtLeastTwoToThe31) {
    T32Encryption small(1);
    // 1 -> 818028523 -> 818028523 * 818028522 + 1 mod 2^32, which is >= 2^31.
    int64_t k = 1;
    while (k < 2147483648LL) k = T32Encryption::NextKey(k);
    EXPECT_EQ(small.StartKey(), k);
    EXPECT_GE(small.StartKey(), 2147483648LL);
    // Keys that already reach 2^31 are taken as they are, even 2^40, which is wider than a 32-bit
    // mask.
    for (int64_t key : {int64_t{2147483648LL}, int64_t{4294967295LL}, int64_t{1} << 40}) {
        T32Encryption e(key);
        EXPECT_EQ(e.StartKey(), key);
        EXPECT_EQ(e.Key(), key);
    }
    EXPECT_THROW(T32Encryption(-1), EInvalidParameter);
}

TEST(Encryption, EachTypeMovesTheKeyByItsWordCount) {
    T32Encryption e(12345);
    // Restarts, encodes one value and counts the NextKey steps from the start key to the key left
    // behind. The limit of 5 ends the search if that key is never met, which then shows as a wrong
    // count.
    auto steps = [&](auto encode) {
        e.Restart();
        const int64_t before = e.Key();
        encode();
        int n = 0;
        for (int64_t k = before; k != e.Key() && n < 5; k = T32Encryption::NextKey(k)) ++n;
        return n;
    };
    EXPECT_EQ(steps([&] { e.Encode(uint8_t{1}); }), 1);
    EXPECT_EQ(steps([&] { e.Encode(uint16_t{1}); }), 1);
    EXPECT_EQ(steps([&] { e.Encode(1u); }), 1);
    EXPECT_EQ(steps([&] { e.Encode(int32_t{1}); }), 1);
    EXPECT_EQ(steps([&] { e.Encode(1.0f); }), 1);
    EXPECT_EQ(steps([&] { e.Encode(int64_t{1}); }), 2);
    EXPECT_EQ(steps([&] { e.Encode(1.0); }), 2);
}

TEST(Encryption, MaskIsTheLowBitsOfTheRunningKey) {
    T32Encryption e(3000000000LL);
    const uint32_t k0 = 3000000000u;
    const uint32_t k1 = static_cast<uint32_t>(T32Encryption::NextKey(3000000000LL));
    // XOR with zero yields the mask itself. The key is above 2^31 and so is used unraised; the
    // byte gets the low 8 bits of 0xB2D05E00, which are 0x00.
    EXPECT_EQ(e.Encode(uint8_t{0}), static_cast<uint8_t>(k0));
    EXPECT_EQ(e.Encode(uint16_t{0}), static_cast<uint16_t>(k1));
    e.Restart();
    // A 64-bit value: low word with the first key, high word with the second.
    EXPECT_EQ(static_cast<uint64_t>(e.Encode(int64_t{0})), (uint64_t{k1} << 32) | k0);
}

TEST(Encryption, EncodingTwiceAfterRestartRestoresEveryType) {
    for (int64_t key : {int64_t{0}, int64_t{1}, int64_t{987654321}, int64_t{5000000000LL}}) {
        T32Encryption e(key);
        const uint8_t b = e.Encode(uint8_t{0x7F});
        const uint16_t w = e.Encode(uint16_t{0x1234});
        const uint32_t c = e.Encode(0xCAFEBABEu);
        const int32_t i = e.Encode(int32_t{-42});
        const int64_t l = e.Encode(int64_t{0x0102030405060708LL});
        const uint32_t s = e.Encode(-1.25f);
        const int64_t d = e.Encode(6378.13);
        // The values must now go in with the same order of types, because the wide ones, l and d,
        // use up two keys each and the others one.
        e.Restart();
        EXPECT_EQ(e.Encode(b), 0x7F);
        EXPECT_EQ(e.Encode(w), 0x1234);
        EXPECT_EQ(e.Encode(c), 0xCAFEBABEu);
        EXPECT_EQ(e.Encode(i), -42);
        EXPECT_EQ(e.Encode(l), 0x0102030405060708LL);
        EXPECT_EQ(e.Decode(s), -1.25f);
        EXPECT_EQ(e.Decode(d), 6378.13);
    }
}

TEST(Encryption, SameWordTwiceGivesDifferentResults) {
    T32Encryption e(777);
    const uint32_t a = e.Encode(0u);
    const uint32_t b = e.Encode(0u);
    EXPECT_NE(a, b);
}

TEST(Encryption, PositionKeyedRepeatsEvery1024Positions) {
    T32EncryptionArray a(99);
    EXPECT_EQ(a.Encode(0xABCDEF01u, 5), a.Encode(0xABCDEF01u, 5 + 1024));
    EXPECT_EQ(a.Encode(0xABCDEF01u, -3), a.Encode(0xABCDEF01u, 1021));  // any sign
    EXPECT_NE(a.Encode(12.5, 10), a.Encode(12.5, 11));
    // The table index is the sum of key and position, wrapped to 0..1023. With key 99, position -1
    // gives 98, and INT32_MAX gives a sum beyond the int32 range.
    for (int32_t pos : {0, 1, 1023, 1024, -1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
        EXPECT_EQ(a.Decode(a.Encode(-0.001, pos), pos), -0.001) << pos;
    EXPECT_EQ(a.Encode(0u, 0), T32EncryptionArray::Table()[99]);
    // A double: low word at position, high word at position + 1.
    const uint64_t bits = std::bit_cast<uint64_t>(1.0);
    // The position after 1023 starts a new period: the low word takes entry 1122 & 1023 = 98, the
    // high word entry 1123 & 1023 = 99.
    const uint64_t enc = static_cast<uint64_t>(a.Encode(1.0, 1023));
    EXPECT_EQ(static_cast<uint32_t>(enc), static_cast<uint32_t>(bits) ^ T32EncryptionArray::Table()[(99 + 1023) & 1023]);
    EXPECT_EQ(static_cast<uint32_t>(enc >> 32), static_cast<uint32_t>(bits >> 32) ^ T32EncryptionArray::Table()[(99 + 1024) & 1023]);
}

TEST(Encryption, CloneCopiesTheKey) {
    T32EncryptionArray a(4242), b(1);
    // Clone writes into its argument, so the key 1 that b started with is replaced.
    a.Clone(b);
    EXPECT_EQ(b.Key(), 4242);
    EXPECT_EQ(b.Encode(7u, 3), a.Encode(7u, 3));
}

TEST(Encryption, MaskTableIsFixed) {
    // Shape files depend on these bytes; a changed table makes them unreadable.
    uint64_t h = 0;
    // The hash depends on the order of the words as well as their values; the sum wraps modulo
    // 2^64.
    for (uint32_t w : T32EncryptionArray::Table()) h = h * 1000003u + w;
    EXPECT_EQ(h, 2102452743775347883u);
}
