#include "Kelvane.Text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "foundation/tarnex_collation.h"

namespace kelvane {

namespace {
icu::UnicodeString FromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
}  // namespace

std::string LowerCaseText(std::string_view S) {
    icu::UnicodeString u = FromUtf8(S);
    u.toLower(icu::Locale(tarnex::CollationLocale));
    std::string out;
    u.toUTF8String(out);
    return out;
}

int CompareTextNoCase(std::string_view A, std::string_view B) {
    return FromUtf8(A).caseCompare(FromUtf8(B), U_FOLD_CASE_DEFAULT);
}

}  // namespace kelvane
