#include "tarnex_stringlist.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace tarnex {

namespace {

bool IsTrail(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first UTF-16 unit of a code point: supplementary characters begin with
// a lead surrogate (D800..DBFF) and so sort below U+E000..U+FFFF.
UChar32 FirstUnit(UChar32 c) { return c < 0x10000 ? c : static_cast<UChar32>(U16_LEAD(c)); }

}  // namespace

int TVeskStringList::CompareOrdinal(std::string_view a, std::string_view b) noexcept {
    // UTF-8 bytes order like code points; code points order like UTF-16
    // units except that supplementary characters sort below U+E000..U+FFFF.
    // So compare bytes and look at the code points only where they differ.
    const size_t n = std::min(a.size(), b.size());
    const size_t p = static_cast<size_t>(std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin());
    if (p == n) return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    const int ByteOrder = static_cast<unsigned char>(a[p]) < static_cast<unsigned char>(b[p]) ? -1 : 1;
    // Back to the start of the code point that holds the difference.
    size_t s = p;
    while (s > 0 && p - s < 3 && (IsTrail(a[s]) || IsTrail(b[s]))) --s;
    int32_t ia = static_cast<int32_t>(s), ib = static_cast<int32_t>(s);
    UChar32 ca, cb;
    U8_NEXT(reinterpret_cast<const uint8_t*>(a.data()), ia, static_cast<int32_t>(a.size()), ca);
    U8_NEXT(reinterpret_cast<const uint8_t*>(b.data()), ib, static_cast<int32_t>(b.size()), cb);
    if (ca < 0 || cb < 0 || ca == cb) return ByteOrder;  // ill-formed: plain byte order
    const UChar32 ua = FirstUnit(ca), ub = FirstUnit(cb);
    if (ua != ub) return ua < ub ? -1 : 1;
    return ca < cb ? -1 : 1;  // same lead surrogate: trail order is code point order
}

int32_t TVeskStringList::MaxLength() const noexcept {
    int64_t Result = -1;
    for (int32_t k = 0; k < FCount; ++k) {
        const std::string& v = FList[static_cast<size_t>(k)].value;
        const auto* u = reinterpret_cast<const uint8_t*>(v.data());
        const int32_t len = static_cast<int32_t>(std::min<size_t>(v.size(), INT32_MAX));
        int64_t Units = 0;
        for (int32_t i = 0; i < len;) {
            UChar32 c;
            U8_NEXT(u, i, len, c);
            Units += c < 0 ? 1 : U16_LENGTH(c);  // an ill-formed byte reads as U+FFFD
        }
        Result = std::max(Result, Units);
    }
    return static_cast<int32_t>(std::min<int64_t>(Result, INT32_MAX));
}

}  // namespace tarnex
