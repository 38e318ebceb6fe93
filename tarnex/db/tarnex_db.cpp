// Parts of the database interface that do not depend on the server kind.
#include <cerrno>
#include <cstdlib>

#include "db/tarnex_db.h"

namespace tarnex {

namespace {

// Folds only ASCII A to Z, independent of locale; other bytes, such as those of accented UTF-8
// letters, must match exactly.
bool SameNameIgnoringCase(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i) {
        char a = A[i], b = B[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

// When several columns share a name, the lowest index wins; -1 means no match.
int32_t TDbQuery::FindField(const std::string& Name) const {
    for (int32_t i = 0; i < FieldCount(); ++i)
        if (SameNameIgnoringCase(FieldName(i), Name)) return i;
    return -1;
}

int32_t TDbQuery::FieldIndex(const std::string& Name) const {
    const int32_t i = FindField(Name);
    if (i < 0) throw EDatabaseError("Field " + Name + " not found in result");
    return i;
}

int64_t TDbQuery::AsInteger(int32_t Index) const {
    if (IsNull(Index)) throw EDatabaseError("Field " + FieldName(Index) + " is NULL");
    const std::string t = AsText(Index);
    // strtoll reports overflow through errno but never clears it, so a stale value would reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    // Empty text needs its own test because end then already points at the terminator; "12x" fails
    // because parsing stops at the x.
    if (t.empty() || errno != 0 || *end != '\0')
        throw EDatabaseError("Field " + FieldName(Index) + " holds '" + t + "', not an integer");
    return v;
}

double TDbQuery::AsFloat(int32_t Index) const {
    if (IsNull(Index)) throw EDatabaseError("Field " + FieldName(Index) + " is NULL");
    const std::string t = AsText(Index);
    // strtod follows the C locale only; the server always writes a point.
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // The texts "NaN" and "Infinity" pass this test, since strtod accepts them.
    if (t.empty() || *end != '\0')
        throw EDatabaseError("Field " + FieldName(Index) + " holds '" + t + "', not a number");
    return v;
}

// Doubles embedded quotes, so a"b becomes "a""b". Pass one identifier at a time: a dot stays
// inside the quotes and separates nothing.
std::string QuoteIdentifier(const std::string& Name) {
    std::string r = "\"";
    for (char c : Name) {
        if (c == '"') r += '"';
        r += c;
    }
    r += '"';
    return r;
}

}  // namespace tarnex
