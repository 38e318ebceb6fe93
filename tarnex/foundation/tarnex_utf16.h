// UTF-16 code units of UTF-8 text. The library keeps text as UTF-8, but where
// it counts "characters" (hashes, fixed-width fields, maximum lengths, ordinal
// order) it counts UTF-16 code units, as the files it shares with other
// programs do. Every such count goes through this module.
//
// Malformed UTF-8 is never an error here: each maximal ill-formed subsequence
// reads as one U+FFFD (one code unit), the way the Unicode standard recommends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnex {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes the code point that starts at text[pos] and moves pos past it.
// A malformed sequence gives U+FFFD, sets *invalid (when given) and moves pos
// past its maximal ill-formed prefix (at least one byte). pos < text.size().
inline char32_t DecodeUtf8(std::string_view text, size_t& pos, bool* invalid = nullptr) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int need;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        ++pos;
        if (invalid) *invalid = true;
        return ReplacementCharacter;
    }
    size_t i = pos + 1;
    for (int k = 0; k < need; ++k, ++i) {
        if (i >= text.size() || byte(i) < lo || byte(i) > hi) {
            pos = i;
            if (invalid) *invalid = true;
            return ReplacementCharacter;
        }
        cp = (cp << 6) | (byte(i) & 0x3F);
        lo = 0x80, hi = 0xBF;
    }
    pos = i;
    return cp;
}

// Calls f(char16_t) for every UTF-16 code unit of the UTF-8 text, in order.
template <typename F>
void ForEachUtf16Unit(std::string_view utf8, F&& f) {
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = DecodeUtf8(utf8, pos);
        if (cp < 0x10000) {
            f(static_cast<char16_t>(cp));
        } else {
            cp -= 0x10000;
            f(static_cast<char16_t>(0xD800 + (cp >> 10)));
            f(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
}

// Number of UTF-16 code units of the UTF-8 text.
size_t Utf16Length(std::string_view utf8);

// True when the text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// UTF-8 to UTF-16. *invalid (when given) tells whether malformed bytes were
// replaced.
std::u16string Utf8ToUtf16(std::string_view utf8, bool* invalid = nullptr);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD and sets *invalid.
std::string Utf16ToUtf8(std::u16string_view utf16, bool* invalid = nullptr);

// The text itself when it is well-formed UTF-8, else with every malformed
// sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text, bool* invalid = nullptr);

// Appends the UTF-8 bytes of one code point (U+FFFD for a surrogate or a
// value beyond U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// Compares two texts by their UTF-16 code units (the ordinal order of the
// system's strings), which differs from byte order for characters above
// U+FFFF against U+E000..U+FFFF. Returns <0, 0 or >0.
int CompareUtf16Ordinal(std::string_view a, std::string_view b);

}  // namespace tarnex
