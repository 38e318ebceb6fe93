/*
 * Shortens field names to a byte limit and keeps them distinct; each result is remembered, so the
 * names given depend on the order of the calls.
 */
#include "gis/tarnex_fieldnames.h"

#include <algorithm>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_dbffiles.h"

namespace tarnex {

std::string TShortFieldNames::Cut(const std::string& Name, size_t Width) const {
    return Name.substr(0, DbfTextFit(Name, Width, fCodepage));
}

bool TShortFieldNames::Taken(const std::string& Name) const {
    return std::find(fTaken.begin(), fTaken.end(), UpperCaseAscii(Name)) != fTaken.end();
}

std::string TShortFieldNames::Add(const std::string& Name) {
    std::string name = Cut(Name, fLimit);
    // With a limit of 10 the stem keeps at most 8 bytes, leaving two for "_9" or "10".
    const std::string stem = Cut(Name, fLimit >= 2 ? fLimit - 2 : 0);
    // Numbered names are tested too, since an earlier field may itself be called "Restrict_1".
    for (int32_t n = 1; Taken(name); ++n) {
        if (n > 99)
            throw EOutOfRange(Format("Too many field names like %s when cut to %d characters",
                                     {Name, static_cast<int32_t>(fLimit)}));
        name = stem + (n < 10 ? "_" : "") + std::to_string(n);
    }
    // Taken compares in upper case, so that form is stored, while the caller gets the name's own
    // case.
    fTaken.push_back(UpperCaseAscii(name));
    return name;
}

}  // namespace tarnex
