/*
 * Converts text between UTF-8 and UTF-16 and measures, checks, repairs and orders UTF-8 text.
 * Multi-byte sequences are read by DecodeUtf8, which moves the position on by at least one byte
 * per call, so the loops end on malformed input too. AppendUtf8 is the matching writer behind
 * Utf16ToUtf8 and SanitizeUtf8. The functions share no state.
 */
#include "foundation/tarnex_utf16.h"

namespace tarnex {

size_t Utf16Length(std::string_view utf8) {
    size_t n = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        if (static_cast<uint8_t>(utf8[pos]) < 0x80) {
            ++pos, ++n;
            continue;
        }
        n += DecodeUtf8(utf8, pos) >= 0x10000 ? 2 : 1;
    }
    return n;
}

bool IsValidUtf8(std::string_view text) {
    // DecodeUtf8 only ever sets the flag and never clears it, so it must start as false.
    bool invalid = false;
    size_t pos = 0;
    while (pos < text.size() && !invalid) {
        if (static_cast<uint8_t>(text[pos]) < 0x80)
            ++pos;
        else
            DecodeUtf8(text, pos, &invalid);
    }
    return !invalid;
}

std::u16string Utf8ToUtf16(std::string_view utf8, bool* invalid) {
    std::u16string out;
    // Enough for any input: a 4-byte sequence gives two units, and a shorter or malformed one
    // gives a single unit.
    out.reserve(utf8.size());
    bool bad = false;
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = DecodeUtf8(utf8, pos, &bad);
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // U+1F600 leaves 0xF600 here: the upper ten bits (0x3D) give D83D, the lower ten
            // (0x200) give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    if (invalid) *invalid = bad;
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = ReplacementCharacter;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf16ToUtf8(std::u16string_view utf16, bool* invalid) {
    std::string out;
    out.reserve(utf16.size());
    bool bad = false;
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // The bound check comes before the read of the next unit; a lead surrogate at the very end
        // falls through to the replacement branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            // The trail surrogate is used up here; without this step it would be read again as an
            // unpaired one.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = ReplacementCharacter;
            bad = true;
        }
        AppendUtf8(out, c);
    }
    if (invalid) *invalid = bad;
    return out;
}

std::string SanitizeUtf8(std::string_view text, bool* invalid) {
    if (IsValidUtf8(text)) {
        if (invalid) *invalid = false;
        return std::string(text);
    }
    std::string out;
    // Only a starting size: a single malformed byte grows to the three bytes of U+FFFD.
    out.reserve(text.size() + 8);
    size_t pos = 0;
    while (pos < text.size()) AppendUtf8(out, DecodeUtf8(text, pos));
    if (invalid) *invalid = true;
    return out;
}

int CompareUtf16Ordinal(std::string_view a, std::string_view b) {
    size_t pa = 0, pb = 0;
    while (pa < a.size() && pb < b.size()) {
        char32_t ca = DecodeUtf8(a, pa);
        char32_t cb = DecodeUtf8(b, pb);
        // Compares decoded values, so a malformed sequence equals a real U+FFFD and a result of 0
        // does not prove equal bytes.
        if (ca == cb) continue;
        // In UTF-16 a supplementary character starts with a lead surrogate
        // (D800..DBFF), so it sorts below U+E000..U+FFFF.
        const auto key = [](char32_t c) -> uint32_t {
            // U+1F600 gets the key D83D and so sorts below U+FFFF, although its code point is
            // larger.
            return c >= 0x10000 ? 0xD800 + ((c - 0x10000) >> 10) : c;
        };
        uint32_t ka = key(ca), kb = key(cb);
        if (ka != kb) return ka < kb ? -1 : 1;
        // Same lead surrogate: the trail surrogates decide, as do the code points.
        return ca < cb ? -1 : 1;
    }
    // One text is a prefix of the other here, and the longer one sorts last.
    if (pa < a.size()) return 1;
    if (pb < b.size()) return -1;
    return 0;
}

}  // namespace tarnex
