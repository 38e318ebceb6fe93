#include "foundation/tarnex_stringlist.h"

#include <algorithm>
#include <limits>

#include "foundation/tarnex_utf16.h"

namespace tarnex {

namespace {
bool IsTrail(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

int TVeskStringList::CompareOrdinal(std::string_view a, std::string_view b) noexcept {
    // Ids share long prefixes: skip the equal bytes, then compare code units
    // from the start of the character that holds the first difference. Every
    // byte that is not a trail byte starts a character (or a replacement
    // character) in both texts, so the units before it are the same.
    const size_t n = std::min(a.size(), b.size());
    const size_t p = static_cast<size_t>(std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin());
    if (p == n) return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    size_t s = p;
    while (s > 0 && (IsTrail(a[s]) || IsTrail(b[s]))) --s;
    const int Result = CompareUtf16Ordinal(a.substr(s), b.substr(s));
    if (Result != 0) return Result;
    // Different malformed bytes can read as the same replacement characters;
    // byte order keeps the order total and in step with Equal.
    return static_cast<unsigned char>(a[p]) < static_cast<unsigned char>(b[p]) ? -1 : 1;
}

int32_t TVeskStringList::MaxLength() const noexcept {
    size_t Result = 0;
    for (int32_t k = 0; k < FCount; ++k) Result = std::max(Result, Utf16Length(FList[static_cast<size_t>(k)].value));
    if (FCount == 0) return -1;
    return static_cast<int32_t>(std::min<size_t>(Result, std::numeric_limits<int32_t>::max()));
}

}  // namespace tarnex
