// The TAB writers' common base: dropping the four table files and the
// periodic file-size check.
#include "tarnex_giswriter_tab.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "tarnex_functions.h"

namespace tarnex {

void TGISWriterTAB::Drop() {
    TGISWriter::Drop();
    std::error_code ec;
    // The error_code overload doesn't throw, so a file that is missing or can't be removed doesn't
    // keep the loop from the remaining ones.
    for (const char* ext : {".tab", ".map", ".dat", ".id"}) std::filesystem::remove(FileName + ext, ec);
}

void TGISWriterTAB::CheckFileSize() {
    // Measuring waits until the record count reaches NextFileCheck, so most calls cost two
    // comparisons.
    if (fnativeX || FWrittenRecords < NextFileCheck) return;
    int64_t largest = -1;
    for (const char* ext : {".map", ".id", ".dat"}) largest = std::max(largest, FileSizeByName(FileName + ext));
    fFileIsFull = largest > TABFileSizeLimit;
    // From 0 records the next check is at 1, so it moves forward even where doubling gives 0.
    if (largest <= 0) {
        // Nothing measurable yet (the library may still hold the first
        // blocks): look again after twice as many records.
        NextFileCheck = FWrittenRecords > std::numeric_limits<int32_t>::max() / 2
                            ? std::numeric_limits<int32_t>::max()
                            : std::max(FWrittenRecords * 2, FWrittenRecords + 1);
        return;
    }
    // Half the current count plus the count at which the largest file, at its present bytes per
    // record, would reach 1073500000. With 1000 records and 100000000 bytes: 500 + 10735 = 11235.
    const double next = std::trunc(FWrittenRecords * 0.5 +
                                   1073500000.0 / static_cast<double>(largest) * FWrittenRecords);
    // Converting a double beyond the int32_t range is undefined, hence the clamp before the cast.
    NextFileCheck = next >= static_cast<double>(std::numeric_limits<int32_t>::max())
                        ? std::numeric_limits<int32_t>::max()
                        : static_cast<int32_t>(next);
}

// Splits at commas and at blanks outside quotes; blank text gives an empty list. For example,
// a,,"b ""c""" gives a, an empty item and b "c".
std::vector<std::string> SplitCommaList(std::string_view Text) {
    std::vector<std::string> out;
    // Cutting at the first NUL also keeps the main loop moving: a NUL is neither blank nor item
    // text, so i would stall on it.
    const size_t nul = Text.find('\0');
    const size_t len = nul == std::string_view::npos ? Text.size() : nul;
    const char* s = Text.data();
    const auto blank = [&](size_t i) {
        // Unsigned, so UTF-8 bytes above 127 count as text.
        const auto c = static_cast<unsigned char>(s[i]);
        return c >= 1 && c <= 32;
    };
    size_t i = 0;
    while (i < len && blank(i)) ++i;
    while (i < len) {
        std::string item;
        if (s[i] == '"') {
            ++i;
            // An unclosed quote takes everything up to the end.
            while (i < len) {
                if (s[i] == '"') {
                    if (i + 1 < len && s[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += s[i++];
            }
        } else {
            const size_t start = i;
            while (i < len && static_cast<unsigned char>(s[i]) > 32 && s[i] != ',') ++i;
            item.assign(s + start, i - start);
        }
        out.push_back(std::move(item));
        while (i < len && blank(i)) ++i;
        if (i < len && s[i] == ',') {
            // Only a comma that is the very last character adds a closing empty item; "a, " gives
            // just a.
            if (i + 1 == len) out.emplace_back();
            ++i;
            while (i < len && blank(i)) ++i;
        }
    }
    return out;
}

}  // namespace tarnex
