/*
 * Turns arbitrary UTF-8 text into element names, character data and URI parts that XML readers
 * accept. Names pass through a chain: XMLNames makes a list unique, XMLName repairs a single name,
 * and IsXMLName tests it against the character classes defined first. Names and text share one
 * code point walk that reports broken UTF-8 as a negative value, so each caller decides how to
 * replace it. The functions keep no state between calls.
 */
#include "gis/tarnex_giswriter_xml.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_utf16.h"

namespace tarnex {

namespace {

// The colon is left out although XML allows it in names, because namespace-aware readers take it
// as the end of a prefix.
bool IsAsciiStart(UChar32 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool IsAsciiName(UChar32 c) {
    return IsAsciiStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Ranges of the current XML rules for name characters outside ASCII.
bool InXML5StartRanges(UChar32 c) {
    // The gaps matter: 0xD7 and 0xF7 are the multiplication and division signs, 0x37E is the Greek
    // question mark. Characters above 0xFFFF are missing because both callers turn them away
    // first.
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD);
}

bool InXML5NameRanges(UChar32 c) {
    return InXML5StartRanges(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Parsers built on the older XML rules (expat, used by GDAL among others)
// take only Unicode 2.0 letters without compatibility decomposition; a name
// must satisfy both rule sets.
bool IsOldUnicode(UChar32 c) {
    UVersionInfo age;
    u_charAge(c, age);
    // ICU reports age 0.0 for an unassigned code point, hence the first test. Ages 1.1 and 2.0
    // pass, 2.1 fails.
    return age[0] > 0 && (age[0] < 2 || (age[0] == 2 && age[1] == 0));
}

// A canonical decomposition is allowed, so é passes; a compatibility one is not, so the ligature
// U+FB01 fails.
bool HasCompatDecomposition(UChar32 c) {
    const int t = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    return t != U_DT_NONE && t != U_DT_CANONICAL;
}

// The range test covers the newer rules; age, decomposition and category together stand for the
// older ones. The ideograph U+4E00 passes all of them.
bool IsNonAsciiStart(UChar32 c) {
    if (c > 0xFFFF || !InXML5StartRanges(c) || !IsOldUnicode(c) || HasCompatDecomposition(c)) return false;
    switch (u_charType(c)) {
        case U_LOWERCASE_LETTER:
        case U_UPPERCASE_LETTER:
        case U_OTHER_LETTER:
        case U_TITLECASE_LETTER:
        case U_LETTER_NUMBER:
            return true;
        default:
            return false;
    }
}

// Adds what may follow the first character but not open a name: marks, modifier letters and
// digits. The combining accent U+0301 is accepted here and refused by IsNonAsciiStart.
bool IsNonAsciiName(UChar32 c) {
    if (IsNonAsciiStart(c)) return true;
    if (c > 0xFFFF || !InXML5NameRanges(c) || !IsOldUnicode(c) || HasCompatDecomposition(c)) return false;
    switch (u_charType(c)) {
        case U_COMBINING_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_NON_SPACING_MARK:
        case U_MODIFIER_LETTER:
        case U_DECIMAL_DIGIT_NUMBER:
            return true;
        default:
            return false;
    }
}

bool IsStartChar(UChar32 c) { return c < 0x80 ? IsAsciiStart(c) : IsNonAsciiStart(c); }
bool IsNameChar(UChar32 c) { return c < 0x80 ? IsAsciiName(c) : IsNonAsciiName(c); }

// Walks the code points of s; an invalid UTF-8 sequence comes as a negative value.
template <typename F>
void ForEachCodePoint(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < n) {
        const int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past at least one byte even on a broken sequence, so the loop ends. The
        // callback also gets the original bytes and can copy them without encoding the character
        // again.
        U8_NEXT(p, i, n, c);
        f(c, s.substr(start, i - start));
    }
}

}  // namespace

bool IsXMLName(std::string_view s) {
    if (s.empty()) return false;
    bool first = true;
    bool ok = true;
    ForEachCodePoint(s, [&](UChar32 c, std::string_view) {
        // The walk cannot be stopped early, so after the first bad character the remaining calls
        // do nothing.
        if (!ok) return;
        ok = c >= 0 && (first ? IsStartChar(c) : IsNameChar(c));
        first = false;
    });
    return ok;
}

// Returns a valid name unchanged and otherwise replaces each unusable character or broken sequence
// with one underscore. "1st class" becomes "_1st_class": the digit is kept behind an added
// underscore, the space is replaced. An empty text gives "_".
std::string XMLName(std::string_view s) {
    if (IsXMLName(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 1);
    bool first = true;
    ForEachCodePoint(s, [&](UChar32 c, std::string_view bytes) {
        const bool name = c >= 0 && IsNameChar(c);
        if (first && name && !IsStartChar(c)) out += '_';
        if (name)
            out.append(bytes);
        else
            out += '_';
        first = false;
    });
    if (out.empty()) out = "_";
    return out;
}

// Results keep the order and number of the input. With "fid" reserved, the names "a b", "a_b",
// "fid" become "a_b_2", "a_b", "fid_2": the repaired name gives way to the valid one behind it.
// Two equal names that are valid and not reserved both stay as given.
std::vector<std::string> XMLNames(const std::vector<std::string>& names, const std::vector<std::string>& reserved) {
    std::vector<std::string> out;
    out.reserve(names.size());
    std::vector<bool> changed;
    for (const auto& n : names) {
        out.push_back(XMLName(n));
        changed.push_back(out.back() != n);
    }
    // A name clashes with a reserved name, with an earlier result, or with a
    // later name that stays as given; later changed names move out of its way.
    auto taken = [&](const std::string& candidate, size_t self) {
        if (std::find(reserved.begin(), reserved.end(), candidate) != reserved.end()) return true;
        for (size_t j = 0; j < out.size(); ++j)
            if (j != self && (j < self || !changed[j]) && out[j] == candidate) return true;
        return false;
    };
    for (size_t i = 0; i < out.size(); ++i) {
        // A reserved name must be avoided even by a name that needed no repair; other clashes move
        // repaired names alone.
        const bool clashesReserved = std::find(reserved.begin(), reserved.end(), out[i]) != reserved.end();
        if (!clashesReserved && !(changed[i] && taken(out[i], i))) continue;
        const std::string base = out[i];
        // Ends because the reserved and existing names are finite in number, so some suffix is
        // free.
        for (int k = 2;; ++k) {
            std::string candidate = base + "_" + std::to_string(k);
            if (!taken(candidate, i)) {
                out[i] = std::move(candidate);
                break;
            }
        }
    }
    return out;
}

// Escapes text for XML content. Control characters other than tab, line feed and carriage return,
// as well as U+FFFE and U+FFFF, are forbidden in XML 1.0 even as character references, so escaping
// cannot save them and U+FFFD takes their place.
std::string XMLText(std::string_view s) {
    bool clean = true;
    ForEachCodePoint(s, [&](UChar32 c, std::string_view) {
        // This condition and the one in the second walk must stay the same, or a character found
        // here would be copied through there.
        if (c < 0 || (c < 0x20 && c != 9 && c != 10 && c != 13) || c == 0xFFFE || c == 0xFFFF) clean = false;
    });
    if (clean) return XMLEscape(s);
    std::string out;
    out.reserve(s.size());
    ForEachCodePoint(s, [&](UChar32 c, std::string_view bytes) {
        if (c < 0 || (c < 0x20 && c != 9 && c != 10 && c != 13) || c == 0xFFFE || c == 0xFFFF)
            AppendUtf8(out, 0xFFFD);
        else
            out.append(bytes);
    });
    return XMLEscape(out);
}

// Percent-encodes byte by byte, keeping just the unreserved URI characters. The slash is encoded
// too, so this suits a single part of a URI, not a whole one: "a/é" gives "a%2F%C3%A9".
std::string URIEscape(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // The unsigned type matters: a negative char would index outside the hex table for bytes from
    // 0x80 up.
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace tarnex
