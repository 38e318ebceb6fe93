// The TAB writers' common base: dropping the four table files and the
// periodic file-size check.
#include "gis/tarnex_giswriter_tab.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "foundation/tarnex_functions.h"

namespace tarnex {

void TGISWriterTAB::Drop() {
    TGISWriter::Drop();
    std::error_code ec;
    for (const char* ext : {".tab", ".map", ".dat", ".id"}) std::filesystem::remove(FileName + ext, ec);
}

void TGISWriterTAB::CheckFileSize() {
    const int32_t written = WrittenRecords();
    if (fnativeX || written < NextFileCheck) return;
    int64_t largest = -1;
    for (const char* ext : {".map", ".id", ".dat"}) largest = std::max(largest, FileSizeByName(FileName + ext));
    fFileIsFull = largest > TABFileSizeLimit;
    if (largest <= 0) {
        // Nothing measurable yet (the library may still hold the first
        // blocks): look again after twice as many records.
        NextFileCheck = written > std::numeric_limits<int32_t>::max() / 2
                            ? std::numeric_limits<int32_t>::max()
                            : std::max(written * 2, written + 1);
        return;
    }
    const double next = std::trunc(written * 0.5 + 1073500000.0 / static_cast<double>(largest) * written);
    NextFileCheck = next >= static_cast<double>(std::numeric_limits<int32_t>::max())
                        ? std::numeric_limits<int32_t>::max()
                        : static_cast<int32_t>(next);
}

std::vector<std::string> SplitCommaList(std::string_view Text) {
    std::vector<std::string> out;
    SplitCommaText(Text, out);
    return out;
}

}  // namespace tarnex
