#include "network/tarnex_encryption.h"

#include "foundation/tarnex_exceptions.h"

namespace tarnex {

T32Encryption::T32Encryption(int64_t StartKey) {
    // The raising loop would walk the whole generator before a negative key
    // turned positive; callers only ever use keys of 0 and above.
    if (StartKey < 0) throw EInvalidParameter("Encryption key must not be negative");
    int64_t key = StartKey;
    if (key != 0)
        while (key < 2147483648LL) key = NextKey(key);
    fKeyOrg = key;
    Restart();
}

namespace {

// splitmix64 from a fixed seed: a table that is the same on every platform
// and every build.
constexpr std::array<uint32_t, 1024> MakeTable() {
    std::array<uint32_t, 1024> t{};
    uint64_t state = 0x4B656C76616E6531ull;
    for (auto& w : t) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        w = static_cast<uint32_t>(z >> 32);
    }
    return t;
}

constexpr std::array<uint32_t, 1024> MaskTable = MakeTable();

}  // namespace

const std::array<uint32_t, 1024>& T32EncryptionArray::Table() { return MaskTable; }

}  // namespace tarnex
