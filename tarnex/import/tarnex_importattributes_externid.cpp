// External ids: index1.bin (each link's id) and index2.bin (id -> link),
// written by the network's index writer once the ids are read, checked and
// found unique.
#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_utf16.h"
#include "import/tarnex_importattributes.h"
#include "import/tarnex_importattributes_input.h"
#include "network/tarnex_externid.h"

namespace tarnex {

using namespace importattributes_detail;

namespace {

// The widest text id index1.bin can describe: its header keeps the width
// in one byte, in which 0 and 255 stand for integer ids.
constexpr int32_t MaxTextIdWidth = 254;

void RemoveIndex(const std::string& Directory) {
    RemoveFile(Directory + "index1.bin");
    RemoveFile(Directory + "index2.bin");
}

// A text id as the index stores, hashes and compares it: UTF-16 without
// blanks and control characters at either end.
std::u16string IdKey(const std::string& id) {
    const std::u16string s = Utf8ToUtf16(id);
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ') ++b;
    while (e > b && s[e - 1] <= u' ') --e;
    return s.substr(b, e - b);
}

// The first id, in record order, that an earlier record has already. Only
// called once the ids are known to repeat.
template <typename T>
const T& FirstRepeated(const std::vector<T>& ids) {
    std::unordered_set<T> seen;
    seen.reserve(ids.size());
    for (const T& id : ids)
        if (!seen.insert(id).second) return id;
    return ids.front();
}

[[noreturn]] void Duplicates(const std::vector<int64_t>& ids) {
    throw EExternalIdDuplicates(std::to_string(FirstRepeated(ids)));
}

[[noreturn]] void Duplicates(const std::vector<std::u16string>& keys) {
    throw EExternalIdDuplicates(Utf16ToUtf8(FirstRepeated(keys)));
}

// Runs a step that writes the index pair; a failure removes both files, so
// an old pair never outlives a failed import and a new one is never half
// there.
template <typename F>
void IndexStep(TImportAttributes& Self, const F& Step) {
    try {
        Step();
    } catch (...) {
        RemoveIndex(Self.Directory());
        Self.ProgressExecuteZero();
        throw;
    }
}

// Reads the id column and resets the progress; false, with the index pair
// removed, when the column was not read in full.
bool ReadIdColumn(TImportAttributes& Self, TFileKind fk, int32_t fieldindex, const std::string& fieldname,
                  TValueKind Kind, TColumnValues& Column) {
    const bool complete = ReadColumn(Self, fk, fieldindex, fieldname, Kind, Column);
    Self.ProgressExecuteZero();
    if (!complete) RemoveIndex(Self.Directory());
    return complete;
}

}  // namespace

void TImportAttributes::WriteIntIds(const std::vector<int64_t>& ids, bool useint64) {
    if (!useint64) {
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] < std::numeric_limits<int32_t>::min() || ids[i] > std::numeric_limits<int32_t>::max())
                throw EOutOfRange(Format("External ID %s of link %d does not fit in 32 bits",
                                         {std::to_string(ids[i]), static_cast<int64_t>(i + 1)}));
    }
    if (HasRepeatedIds(ids)) Duplicates(ids);
    CheckRecordCount(Directory(), ids.size());
    if (useint64) {
        WriteExternalIdIndexFiles(Directory(), ids);
    } else {
        const std::vector<int32_t> narrow(ids.begin(), ids.end());
        WriteExternalIdIndexFiles(Directory(), narrow);
    }
}

void TImportAttributes::WriteTextIds(const std::vector<std::string>& ids, int32_t width) {
    std::vector<std::u16string> keys;
    keys.reserve(ids.size());
    for (const std::string& id : ids) keys.push_back(IdKey(id));
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
        // Formed again in record order, to name the first repeat.
        keys.clear();
        for (const std::string& id : ids) keys.push_back(IdKey(id));
        Duplicates(keys);
    }
    CheckRecordCount(Directory(), ids.size());
    // index1.bin past 2 GiB needs 64-bit bucket offsets.
    f2_Int64 = static_cast<int64_t>(ids.size()) * width * 2 + 4 > std::numeric_limits<int32_t>::max();
    WriteExternalIdIndexFiles(Directory(), ids, width, f2_Int64);
}

void TImportAttributes::ExecuteExternalIDint(int32_t fieldindex, const std::string& fieldname, TFileKind fk,
                                             bool useint64) {
    ResetCancelled();
    CheckDirectory();
    IndexStep(*this, [&] {
        TColumnValues column;
        if (!ReadIdColumn(*this, fk, fieldindex, fieldname, TValueKind::Integer, column)) return;
        WriteIntIds(column.Integers, useint64);
    });
}

void TImportAttributes::ExecuteExternalIDintEvent(bool useint64) {
    if (!fRead4) return;
    CheckDirectory();
    IndexStep(*this, [&] {
        std::vector<int64_t> ids;
        ReadEvents(*this, fRead4, ids, [](int32_t, int64_t) {});
        WriteIntIds(ids, useint64);
    });
}

void TImportAttributes::ExecuteExternalIDstring(int32_t fieldindex, const std::string& fieldname, TFileKind fk) {
    ResetCancelled();
    CheckDirectory();
    IndexStep(*this, [&] {
        TColumnValues column;
        if (!ReadIdColumn(*this, fk, fieldindex, fieldname, TValueKind::Text, column)) return;
        // Widths count the UTF-16 code units the file stores.
        size_t longest = 0;
        for (size_t i = 0; i < column.Texts.size(); ++i) {
            const size_t n = IdKey(column.Texts[i]).size();
            if (n > static_cast<size_t>(MaxTextIdWidth))
                throw EOutOfRange(Format("External ID of link %d is longer than %d characters",
                                         {static_cast<int64_t>(i + 1), MaxTextIdWidth}));
            longest = std::max(longest, n);
        }
        int32_t width = std::max<int32_t>(1, static_cast<int32_t>(longest));
        // A dBase column keeps its declared width where the header can hold it.
        if (fk == fkDBF && column.DbfWidth <= MaxTextIdWidth) width = std::max(width, column.DbfWidth);
        WriteTextIds(column.Texts, width);
    });
}

void TImportAttributes::ExecuteExternalIDStringEvent(int32_t width) {
    if (!fRead3) return;
    if (width < 1 || width > MaxTextIdWidth)
        throw EInvalidParameter(Format("Text id width %d is outside 1..254", {width}));
    CheckDirectory();
    IndexStep(*this, [&] {
        std::vector<std::string> ids;
        ReadEvents(*this, fRead3, ids, [width](int32_t link, const std::string& id) {
            // Cutting would store, hash and find another id than the one given.
            if (IdKey(id).size() > static_cast<size_t>(width))
                throw EOutOfRange(Format("External ID of link %d is longer than %d characters", {link, width}));
        });
        WriteTextIds(ids, width);
    });
}

}  // namespace tarnex
