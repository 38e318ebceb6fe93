// TImportAttributes: the per-link side files of a network folder, written
// after the line import from one column of the road layer's table (or from
// a handler that hands out one value per link):
//
//   attribute.bin              one 16-bit attribute word per link
//   index1.bin, index2.bin     the external ids and their hash index
//   limit<N>.bin               one byte per link for limit N (1..9)
//   roadname<NN>.bin,
//   roadnumber<NN>.bin         road-name set NN (1..99)
//
// Link n gets the n-th record: records count from 1 across all added files
// in the order added, the order in which the line import numbered the links.
// When Directory already holds a network (its tarnex_config.ini), a table
// whose record count differs from the network's link count is refused, so a
// short or long table never yields a shifted file.
//
// A step writes its files completely or not at all: a failed or cancelled
// step removes the files it was writing (and the partner of a file pair).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_filebase.h"

namespace tarnex {

// Two links share an external id. The message is always "External ID has
// duplicate values" (and the class name that of a plain Exception);
// DuplicateValue is the id of the first record, in record order, whose id an
// earlier record has already, as text (an integer in decimal, a text id
// without the blanks around it), so the user can be told which.
class EExternalIdDuplicates : public Exception {
public:
    explicit EExternalIdDuplicates(std::string AValue)
        : Exception("External ID has duplicate values"), FDuplicateValue(std::move(AValue)) {}
    const std::string& DuplicateValue() const { return FDuplicateValue; }

private:
    std::string FDuplicateValue;
};

// How the added files are read: fkCSV headerless comma-separated lines (CSV
// or MapInfo MID files), fkDBF dBase tables (.DBF) or a native table's data
// file (.DAT).
enum TFileKind : uint8_t { fkCSV = 0, fkDBF = 1 };

// The read events: called with link 1, 2, ...; the handler sets the value
// and sets lastrecord on the call that delivers the last link.
using TAttributeReadEvent = std::function<void(void* Sender, int32_t link, uint16_t& attribute, bool& lastrecord)>;
using TLimitReadEvent = std::function<void(void* Sender, int32_t link, uint8_t& Limit, bool& lastrecord)>;
using TExternalIDReadIntEvent =
    std::function<void(void* Sender, int32_t link, int64_t& externalID, bool& lastrecord)>;
using TExternalIDReadStringEvent =
    std::function<void(void* Sender, int32_t link, std::string& externalID, bool& lastrecord)>;
using TRoadNameReadEvent = std::function<void(void* Sender, int32_t link, std::string& name, bool& lastrecord)>;

class TImportAttributes : public TFileBase {
public:
    // Limit file 1, road-name set 1, CSV road names in the ANSI code page,
    // dBase tables in their own code page (0).
    TImportAttributes();

    void Add(const std::string& filename);
    void AddFiles(const std::vector<std::string>& files);
    void Clear();
    const std::vector<std::string>& Files() const { return ffiles; }

    // Code page of comma-separated road-name input; a MID file's MIF
    // charset replaces it.
    uint16_t CodepageCSV() const { return FCodePageCSV; }
    void SetCodepageCSV(uint16_t Value) { FCodePageCSV = Value; }
    // Code page of dBase input; 0 = each table's own.
    uint16_t CodepageDbf() const { return FCodePageDbf; }
    void SetCodepageDbf(uint16_t Value) { FCodePageDbf = Value; }

    int32_t LimitFileIndex() const { return FLimitFileIndex; }
    // 1..9, else Exception "Limit file index should be 1..9" (value kept).
    void SetLimitFileIndex(int32_t Value);
    int32_t RoadNameFileIndex() const { return FRoadNameFileIndex; }
    // 1..99, else Exception "Roadname file index should be 1..99".
    void SetRoadNameFileIndex(int32_t Value);

    void SetOnReadAttribute(TAttributeReadEvent Handler) { fRead1 = std::move(Handler); }
    void SetOnReadLimit(TLimitReadEvent Handler) { fRead2 = std::move(Handler); }
    void SetOnReadExternalIDString(TExternalIDReadStringEvent Handler) { fRead3 = std::move(Handler); }
    void SetOnReadExternalIDInt(TExternalIDReadIntEvent Handler) { fRead4 = std::move(Handler); }
    void SetOnReadRoadName(TRoadNameReadEvent Handler) { fRead5 = std::move(Handler); }

    // The column: with fkDBF the field named fieldname (any letter case)
    // when it is not empty, else field fieldindex (from 0); with fkCSV
    // always field fieldindex of each line (a line with fewer fields gives 0
    // or the empty text).

    // attribute.bin; values 0..65535, else EOutOfRange "Attribute value out
    // of range".
    void ExecuteAttribute(int32_t fieldindex, const std::string& fieldname, TFileKind fk);
    // Does nothing without OnReadAttribute.
    void ExecuteAttributeEvent();

    // index1.bin and index2.bin from integer ids, stored as 64-bit ids with
    // useint64, else as 32-bit ids: a value outside the 32-bit range is
    // refused (EOutOfRange), never stored as another id. Two links with one
    // id raise EExternalIdDuplicates ("External ID has duplicate values").
    void ExecuteExternalIDint(int32_t fieldindex, const std::string& fieldname, TFileKind fk, bool useint64);
    void ExecuteExternalIDintEvent(bool useint64);
    // Text ids, compared and stored without leading and trailing blanks. The
    // width is the longest id in UTF-16 code units (CSV) or the field's
    // declared width (dBase); at most 254.
    void ExecuteExternalIDstring(int32_t fieldindex, const std::string& fieldname, TFileKind fk);
    // Text ids of width (1..254) units; a longer id is refused.
    void ExecuteExternalIDStringEvent(int32_t width);
    // The last text step stored 64-bit bucket offsets (index1.bin would pass
    // 2 GiB).
    bool OffsetsInt64() const { return f2_Int64; }

    // limit<N>.bin, N = LimitFileIndex. With dBase input and Lconstant != 0
    // or Lfactor != 1 each value becomes Trunc((value - Lconstant) *
    // Lfactor); with CSV input that raises Exception "Factor or constant can
    // not be applied to CSV format". Values must be 0..255 (NaN and infinite
    // results included), else EOutOfRange "Limit value out of range".
    void ExecuteLimit(int32_t fieldindex, const std::string& fieldname, TFileKind fk, double Lconstant,
                      double Lfactor);
    void ExecuteLimitEvent();

    // Road-name set RoadNameFileIndex. A MID input (first file ending in
    // .MID) takes its code page from the MIF's charset and finds fieldname
    // among the MIF's columns.
    void ExecuteRoadname(int32_t fieldindex, const std::string& fieldname, TFileKind fk);
    // Calls the handler twice per link: once to collect the names, once to
    // number the links; both passes must deliver the same names.
    void ExecuteRoadnameEvent();

    // The 0-based column of fieldname (upper-cased) among the COLUMNS lines
    // of a MIF file: a column of exactly that name first, else the first
    // column whose name begins with it. Raises Exception "Field <NAME> not
    // found in <mif>". Also sets CodepageCSV from the MIF's CHARSET line.
    int32_t ReadMifHeader(const std::string& MifFile, const std::string& fieldname);

private:
    std::vector<std::string> ffiles;
    int32_t FLimitFileIndex = 1;
    int32_t FRoadNameFileIndex = 1;
    uint16_t FCodePageCSV;
    uint16_t FCodePageDbf = 0;
    bool f2_Int64 = false;
    TAttributeReadEvent fRead1;
    TLimitReadEvent fRead2;
    TExternalIDReadStringEvent fRead3;
    TExternalIDReadIntEvent fRead4;
    TRoadNameReadEvent fRead5;

    void WriteIntIds(const std::vector<int64_t>& ids, bool useint64);
    void WriteTextIds(const std::vector<std::string>& ids, int32_t width);
};

}  // namespace tarnex
