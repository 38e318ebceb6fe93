// The data scramblers of a network folder's binary files: every value is XORed
// with a key-dependent mask, so the same call encodes and decodes. A key of 0
// stores the values plain. This is a file format, not a protection.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace tarnex {

// Sequential: a 32-bit key stream that moves one step per 8-, 16- or 32-bit
// value and two per 64-bit value (low word first). Readers and writers
// Restart at the first value of every file.
class T32Encryption {
public:
    // Keys below 2^31 (other than 0) are raised by key steps until they reach
    // 2^31. A negative key raises EInvalidParameter.
    explicit T32Encryption(int64_t StartKey);

    void Restart() { fKey = fKeyOrg; }
    int64_t Key() const { return fKey; }
    int64_t StartKey() const { return fKeyOrg; }

    uint8_t Encode(uint8_t x) { return static_cast<uint8_t>(x ^ static_cast<uint8_t>(Mask())); }
    uint16_t Encode(uint16_t x) { return static_cast<uint16_t>(x ^ static_cast<uint16_t>(Mask())); }
    uint32_t Encode(uint32_t x) { return x ^ Mask(); }
    int32_t Encode(int32_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x) ^ Mask()); }
    int64_t Encode(int64_t x) {
        const uint64_t u = static_cast<uint64_t>(x);
        const uint64_t lo = static_cast<uint32_t>(u) ^ Mask();
        const uint64_t hi = static_cast<uint32_t>(u >> 32) ^ Mask();
        return static_cast<int64_t>(lo | (hi << 32));
    }
    // Floats travel as their raw bits, the form written to disk.
    uint32_t Encode(float x) { return Encode(std::bit_cast<uint32_t>(x)); }
    float Decode(uint32_t x) { return std::bit_cast<float>(Encode(x)); }
    int64_t Encode(double x) { return Encode(std::bit_cast<int64_t>(x)); }
    double Decode(int64_t x) { return std::bit_cast<double>(Encode(x)); }

    // key := (key * 818028522 + 1) rem 2^32, wrapping in 64 bits, the
    // remainder keeping the sign of the dividend.
    static int64_t NextKey(int64_t Key) {
        const int64_t product = static_cast<int64_t>(static_cast<uint64_t>(Key) * 818028522u + 1u);
        return product % 4294967296LL;
    }

private:
    // The mask for the next value, advancing the key; 0 with key 0.
    uint32_t Mask() {
        if (fKey == 0) return 0;
        const uint32_t m = static_cast<uint32_t>(static_cast<uint64_t>(fKey));
        fKey = NextKey(fKey);
        return m;
    }

    int64_t fKey = 0;
    int64_t fKeyOrg = 0;
};

// Position-keyed: the mask of a 32-bit word depends only on the key and the
// word's position, so words can be read in any order. Shape points use it.
class T32EncryptionArray {
public:
    explicit T32EncryptionArray(int64_t StartKey) : fKey(StartKey) {}

    int64_t Key() const { return fKey; }
    // Makes v a copy of this scrambler.
    void Clone(T32EncryptionArray& v) const { v.fKey = fKey; }

    uint32_t Encode(uint32_t x, int32_t position) const { return x ^ Mask(position); }
    // Low word at position, high word at position + 1.
    int64_t Encode(double x, int32_t position) const {
        const uint64_t u = std::bit_cast<uint64_t>(x);
        const uint64_t lo = static_cast<uint32_t>(u) ^ Mask(position);
        const uint64_t hi = static_cast<uint32_t>(u >> 32) ^ Mask(static_cast<int32_t>(static_cast<uint32_t>(position) + 1u));
        return static_cast<int64_t>(lo | (hi << 32));
    }
    double Decode(int64_t x, int32_t position) const {
        const uint64_t u = static_cast<uint64_t>(x);
        const uint64_t lo = static_cast<uint32_t>(u) ^ Mask(position);
        const uint64_t hi = static_cast<uint32_t>(u >> 32) ^ Mask(static_cast<int32_t>(static_cast<uint32_t>(position) + 1u));
        return std::bit_cast<double>(lo | (hi << 32));
    }

    // The fixed mask table. Shape files can be read only with the table they
    // were written with: never change it.
    static const std::array<uint32_t, 1024>& Table();

private:
    uint32_t Mask(int32_t position) const {
        if (fKey == 0) return 0;
        // (key + position) mod 1024 for any sign, on the 64-bit sum.
        const uint64_t sum = static_cast<uint64_t>(fKey) + static_cast<uint64_t>(static_cast<int64_t>(position));
        return Table()[sum & 1023u];
    }

    int64_t fKey = 0;
};

}  // namespace tarnex
