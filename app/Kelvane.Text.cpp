/*
 * Lower-cases and compares UTF-8 texts: pure ASCII is handled byte by byte without any conversion,
 * the rest goes through ICU. Lower-casing follows the pinned locale, but comparison uses default
 * case folding without a locale, so its order is not a collation order.
 */
#include "Kelvane.Text.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "foundation/tarnex_collation.h"

namespace kelvane {

namespace {

icu::UnicodeString FromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

bool IsAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string LowerCaseText(std::string_view S) {
    // ASCII lower-cases the same in every locale but Turkish and Azeri,
    // which the pinned locale is not.
    if (IsAscii(S)) {
        std::string out(S);
        for (char& c : out) c = LowerAscii(c);
        return out;
    }
    static const icu::Locale locale(tarnex::CollationLocale);
    icu::UnicodeString u = FromUtf8(S);
    u.toLower(locale);
    std::string out;
    u.toUTF8String(out);
    return out;
}

int CompareTextNoCase(std::string_view A, std::string_view B) {
    // Both texts must be ASCII for the short way. ICU's full folding can change lengths: "ß"
    // equals "ss".
    if (IsAscii(A) && IsAscii(B)) {
        const size_t n = std::min(A.size(), B.size());
        for (size_t i = 0; i < n; ++i) {
            const char a = LowerAscii(A[i]), b = LowerAscii(B[i]);
            if (a != b) return a < b ? -1 : 1;
        }
        // When the common part is equal, the shorter text goes first: "ab" before "ABC".
        return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
    }
    return FromUtf8(A).caseCompare(FromUtf8(B), U_FOLD_CASE_DEFAULT);
}

}  // namespace kelvane
