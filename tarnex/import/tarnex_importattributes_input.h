// The pieces the TImportAttributes steps share: reading one column of the
// added files, the check of the record count against the folder's network,
// and the guard and loop of the read events.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "import/tarnex_importattributes.h"

namespace tarnex::importattributes_detail {

enum class TValueKind { Integer, Float, Text };

// One column, one value per record in record order; only the vector of the
// kind read is filled.
struct TColumnValues {
    std::vector<int64_t> Integers;
    std::vector<double> Floats;
    std::vector<std::string> Texts;  // dBase texts trimmed
    int32_t DbfWidth = 0;            // declared width of a dBase column
    size_t Count() const { return Integers.size() + Floats.size() + Texts.size(); }
};

// Reads the column of every record of Owner's files: progress through
// Owner (CSV in bytes, dBase in records), stopping when Owner is cancelled
// (then false). dBase fields are found by name, else by index, with the
// messages "Field %s not found" and "Field %d not valid - should be 0..%d".
// An empty file list raises EFileMissing "Cannot find input file to import.".
// Float reads need dBase input.
bool ReadColumn(TImportAttributes& Owner, TFileKind fk, int32_t fieldindex, const std::string& fieldname,
                TValueKind Kind, TColumnValues& Values);

// EConvertError "Invalid code page %d" for a code page the library cannot
// convert (0, the ANSI code page, always passes).
void CheckCodePage(uint16_t CodePage);

// The link count of the network in Directory, -1 when it holds none.
int32_t NetworkLinkCount(const std::string& Directory);
// Raises EInvalidParameter when Directory holds a network whose link count
// is not Count.
void CheckRecordCount(const std::string& Directory, size_t Count);

// Stops a read event that goes on past the folder's link count (or past
// the largest link number) with the record-count error, so a handler that
// never reports its last record cannot run forever.
class TEventGuard {
public:
    explicit TEventGuard(const std::string& Directory)
        : FDirectory(Directory), FLinks(NetworkLinkCount(Directory)) {}
    void Check(int32_t link) const {
        if ((FLinks >= 0 && link > FLinks) || link == INT32_MAX) CheckRecordCount(FDirectory, static_cast<size_t>(link));
    }

private:
    std::string FDirectory;
    int32_t FLinks;
};

// Calls Read for link 1, 2, ... until it reports the last record, each
// time with a value that starts as T{}, and appends each value to Values
// once Check(link, value) has passed it.
template <typename T, typename Event, typename CheckValue>
void ReadEvents(TImportAttributes& Self, const Event& Read, std::vector<T>& Values, const CheckValue& Check) {
    const TEventGuard guard(Self.Directory());
    bool lastrecord = false;
    for (int32_t link = 1; !lastrecord; ++link) {
        guard.Check(link);
        T value{};
        Read(&Self, link, value, lastrecord);
        Check(link, value);
        Values.push_back(std::move(value));
    }
}

void RemoveFile(const std::string& Path);

}  // namespace tarnex::importattributes_detail
