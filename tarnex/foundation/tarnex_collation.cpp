// Two collators built once: tertiary strength (case-sensitive) and secondary
// strength (case-insensitive). ICU's compare is const and safe to call from
// several threads on one collator.
#include "foundation/tarnex_collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>

#include "foundation/tarnex_exceptions.h"

namespace tarnex {

namespace {

std::unique_ptr<icu::Collator> MakeCollator(icu::Collator::ECollationStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale(CollationLocale), status));
    // ICU may report by a mere warning that it fell back from en_US to more general rules; only
    // real errors raise.
    if (U_FAILURE(status) || !c) throw Exception(std::string("Cannot create the collator: ") + u_errorName(status));
    c->setStrength(strength);
    return c;
}

// The statics are built on the first call, once even when threads race for it. Both are made
// whichever is asked for, and if one throws, the next call tries again.
const icu::Collator& Collator(bool ignoreCase) {
    static const std::unique_ptr<icu::Collator> withCase = MakeCollator(icu::Collator::TERTIARY);
    static const std::unique_ptr<icu::Collator> withoutCase = MakeCollator(icu::Collator::SECONDARY);
    return ignoreCase ? *withoutCase : *withCase;
}

}  // namespace

// Passes the lengths along, so the texts need no terminator. A result of 0 means equal at the
// chosen strength, not byte for byte: "Main" and "MAIN" give 0 with IgnoreCase.
int CompareLocale(std::string_view A, std::string_view B, bool IgnoreCase) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = Collator(IgnoreCase).compareUTF8(
        icu::StringPiece(A.data(), static_cast<int32_t>(A.size())),
        icu::StringPiece(B.data(), static_cast<int32_t>(B.size())), status);
    if (U_FAILURE(status)) throw Exception(std::string("Text comparison failed: ") + u_errorName(status));
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

}  // namespace tarnex
