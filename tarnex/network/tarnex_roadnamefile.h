// TRoadNameFile: one set of road names of a network folder.
//
// roadname<NN>.bin holds the set's distinct names as fixed-length records of
// UTF-16LE code units padded with zeros to L bytes (L = twice the longest
// name), sorted by the locale collation (case-sensitive), no header; a name's
// id is its 1-based record number. roadnumber<NN>.bin holds one int32 name id
// per link, link 1 first. NN is the set number, two digits below 10.
//
// The imports build the pair from a column of CSV or dBase files; Load serves
// a pair while the network is open. Lookups by id and by name hold the
// object's own lock while they use the name stream, so one loaded set can
// serve several threads; a clone has its own stream and lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/tarnex_io.h"
#include "network/tarnex_progress.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

class TRoadNameFile : public TProgressCancel {
public:
    TRoadNameFile() = default;
    ~TRoadNameFile() override;

    // "roadname07.bin" and "roadnumber07.bin" for set 7.
    static std::string NameFileName(int32_t FileNumber);
    static std::string NumberFileName(int32_t FileNumber);

    // Builds the pair of set FileNumber in Directory from field FieldIndex
    // (from 0) of the CSV files, read in CodePage. Only commas separate the
    // fields, so a name keeps its blanks without quotes. An empty value is
    // stored as one blank. Progress 0..40 for the first pass, 41..100 for the
    // second. A cancelled or failed import leaves no file of the set behind.
    void Import1(const std::vector<std::string>& Files, const std::string& Directory, uint16_t CodePage,
                 int32_t FileNumber, int32_t FieldIndex);

    // The same from a character column of dBase files read as one table:
    // column FieldName when it is not empty (EFieldNameNotFound "Field Name
    // not found"), else column FieldIndex (EInvalidFieldIndex "FieldIndex out
    // of bound"); a column of another type raises EInvalidFieldType "Invalid
    // field type". All checks come before any file is written. Progress
    // counts records.
    void Import2(const std::vector<std::string>& Files, const std::string& Directory, uint16_t CodePage,
                 int32_t FileNumber, int32_t FieldIndex, const std::string& FieldName);

    // Loads set FileNumber of the folder. Cache keeps the name file in
    // memory, else it is read from the file at each lookup. StartKey is not
    // used (the files are stored plain). Raises EFileMissing "<path> does not
    // exist", EInvalidParameter when LinkCount differs from the ids in the
    // file, and EReadError naming the file when the files do not fit each
    // other; the object then stays closed.
    void Load(const std::string& Directory, bool Cache, int32_t StartKey, int32_t FileNumber, int32_t LinkCount);
    // Makes v an independent copy with its own stream and lock.
    void Clone(TRoadNameFile& v) const;
    void Close();
    bool IsOpen() const { return FOpen; }

    // The link's name (trimmed; a blank name gives "").
    std::string RoadName1(int32_t LinkID) const;
    // The name with that id, trimmed of blanks and control characters at
    // both ends. Id 0 (a link without a name) gives "".
    std::string RoadName2(int32_t ARoadNameID) const;
    // The link's name id.
    int32_t RoadNameID1(int32_t LinkID) const;
    // The id of the name, or -1: a binary search over the sorted records with
    // the locale comparison, with or without case.
    int32_t RoadNameID2(const std::string& roadname, bool ignorecase) const;

    int32_t MaxRoadNameID() const { return FMaxRoadNameID; }
    // The record length L in bytes.
    int32_t MaxRoadNameLength() const { return FMaxRoadNameLength; }
    // The longest trimmed name in UTF-8 bytes (text field widths of exports).
    int32_t MaxRoadNameLengthUTF8() const { return FMaxRoadNameLengthUTF8; }
    int32_t LinkCount() const { return static_cast<int32_t>(FRoadNumberArray.size()); }

private:
    void CheckOpen() const;
    // Record Index (from 0) decoded, trailing U+0000 removed. Caller holds FCS.
    std::string ReadRecord(int32_t Index) const;
    int32_t RecordCount() const;

    bool FOpen = false;
    TIntegerArray FRoadNumberArray;
    int32_t FMaxRoadNameID = 0;
    int32_t FMaxRoadNameLength = 0;
    int32_t FMaxRoadNameLengthUTF8 = 0;
    int32_t FFileNumber = 0;
    std::string FNameFilePath;
    int64_t FNameFileSize = 0;
    std::unique_ptr<TVeskStream> FRoadNameFile;
    mutable std::mutex FCS;
};

}  // namespace tarnex
