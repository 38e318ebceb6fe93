// In-memory output: TGISWriterArray fills a TGISArray with the fields, the
// typed attribute values and the coordinates of every object. The network
// and the search code read their results from it after Close.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "gis/tarnex_gisarray_store.h"
#include "gis/tarnex_giswriter.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

// A date, a time or both, as the compact texts give them. A date alone has
// zero time fields; a time alone has Year, Month and Day 0.
struct TGISArrayDateTime {
    int32_t Year = 0, Month = 0, Day = 0;
    int32_t Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
    // Days since 30 December 1899 with the time of day as fraction (the
    // usual serial date-time); a time alone gives the fraction only.
    double ToSerial() const;
    friend bool operator==(const TGISArrayDateTime&, const TGISArrayDateTime&) = default;
};

// One attribute value. std::monostate stands for a date, time or date-time
// text of the wrong length, which readers of the table do not interpret.
using TGISValue = std::variant<std::monostate, std::string, int32_t, double, bool,
                               TGISArrayDateTime, int64_t>;

// A record that owns its values and parts, for keeping beyond its table.
struct TGISRecord {
    std::vector<TGISValue> Attr;          // one value per field, in field order
    std::vector<TFloatPointArray> Coord;  // parts, each holding exactly its points
    friend bool operator==(const TGISRecord&, const TGISRecord&) = default;
};

// A record of the table: its values and parts live in the table's stores
// (see tarnex_gisarray_store.h), so it is valid only while its table is not
// cleared. It is read in place, never copied; ToOwned gives a copy to keep.
struct TRec {
    TGISArraySpan<TGISValue> Attr;          // one value per field, in field order
    TGISArraySpan<TFloatPointArray> Coord;  // parts, each holding exactly its points

    TRec() = default;
    TRec(const TRec&) = delete;
    TRec& operator=(const TRec&) = delete;

    TGISRecord ToOwned() const { return {Attr, Coord}; }

private:
    friend class TGISArrayRecordList<TRec>;  // moves the records when the table grows
    TRec(TRec&&) = default;
};

class TGISArray {
public:
    TObjectTypes OT = otNone;
    TFloatRect MBR;
    std::vector<TFieldInfo> Field;  // index 0 .. number of fields - 1
    TGISArrayRecordList<TRec> Rec;  // the first RecCount entries are used
    int32_t RecCount = 0;
    // What the records' views show.
    TGISArrayStore<TGISValue> Values;
    TGISArrayStore<TFloatPointArray> Parts;

    // Releases values and coordinates; RecCount 0, Rec and Field empty.
    void Clear();
    // Copies of the RecCount records that own their values and parts.
    std::vector<TGISRecord> OwnedRecords() const;
};

class TGISWriterArray : public TGISWriter {
public:
    // Starts with a new empty table in GISarray. A caller may put another
    // table there before StartHeader; the writer then fills that one.
    TGISWriterArray();

    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;
    void AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                  uint8_t decimals) override;
    // Only for otPoint.
    void AddPoint(double X, double Y, const std::string& Attrib) override;
    // AddLine with the values already typed, one per field in field order
    // (double for float and decimal fields, int32_t for integer ones), each
    // the value its attribute text would convert to (GISFloatValue for a
    // float written with FloatToStrInvariant). Producers of many records
    // skip writing a text only to read it back.
    void AddLineValues(double X1, double Y1, double X2, double Y2,
                       std::initializer_list<TGISValue> Values);
    // Room for Count more records without moving the ones held; the table
    // itself does not change.
    void Reserve(int64_t Count);
    // The table stays filled.
    void Close() override;
    // Close, then clears the table.
    void Drop() override;

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override;
    void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) override;

private:
    TGISArray& Table();
    // Appends a record with NumParts empty parts; returns its index.
    int32_t NewRecord(int32_t NumParts);
    // Splits Attrib and stores the typed values in record RecIndex. A value
    // that does not convert removes the record again before raising.
    void SetValues(int32_t RecIndex, const std::string& Attrib);
    void SetTypedValues(int32_t RecIndex, std::initializer_list<TGISValue> Values);
    // Forgets record RecIndex after a failure to fill it.
    void DropRecord(int32_t RecIndex);
    void Widen(double X, double Y);

    int32_t Fpartsindex = -1;
    int32_t fRecIndex = -1;  // record receiving sections; -1 when none
};

// The typed value of an attribute text for a field type (raises
// EConvertError for a number or date that does not read).
TGISValue GISValueFromText(TGISField FieldType, const std::string& Text);

// The value GISValueFromText(gfFloat, FloatToStrInvariant(v)) gives, to the
// bit, without building the text.
double GISFloatValue(double v);

}  // namespace tarnex
