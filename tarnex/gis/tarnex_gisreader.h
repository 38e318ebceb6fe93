// GIS readers: a layer read forward one record at a time (a point or a
// one-part polyline and its attribute values), as the application lists a
// layer's fields and first records before an import.
//
//   TGISReaderSHP    ESRI Shapefile (.shp, .shx, .dbf, .cpg), our own code
//   TGISReaderMIF    MapInfo MIF/MID through the MITAB binding
//   TGISReaderMITAB  MapInfo TAB through the MITAB binding
//   TGISReaderTAB    the header of a TAB table only (.map, .dat): kind of
//                    objects, coordinate system, fields and record count
//
// Usage: create on a file, first(), then ReadNext() until Eof() (or read by
// index with ReadPoint/ReadPline on the SHP and MITAB readers).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "gis/bindings/mitab.h"
#include "gis/tarnex_giswriter.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

class TDbfFile;
class TVeskStream;

enum TGISReaderError : uint8_t { greOK, greWrongType, greMultiPart };
enum TTABObjectType : uint8_t { toMixedTypes, toPoints, toLines, toRegions };

struct TGISDate {
    int32_t Year = 0, Month = 0, Day = 0;
    friend bool operator==(const TGISDate&, const TGISDate&) = default;
};
struct TGISTime {
    int32_t Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    friend bool operator==(const TGISTime&, const TGISTime&) = default;
};
struct TGISDateTime {
    TGISDate Date;
    TGISTime Time;
    friend bool operator==(const TGISDateTime&, const TGISDateTime&) = default;
};

// One attribute value: empty (monostate) when unset or an empty date/time,
// integers of DBF columns as int64, numbers of MapInfo columns as double.
using TFieldValue =
    std::variant<std::monostate, int64_t, double, std::string, bool, TGISDate, TGISTime, TGISDateTime>;
using TFieldValues = std::vector<TFieldValue>;

// The file beside Path with the extension Ext in any letter case; "" when
// there is none.
std::string GISReaderSibling(const std::string& Path, const std::string& Ext);

// Checks the 100-byte main header of a .shp or .shx before anything in the
// file is trusted: a whole header, file code 9994 (big-endian) and a known
// shape type; the version and length fields are not checked. Returns the
// shape type; raises EReadError naming FileName otherwise.
int32_t CheckShapefileHeader(TVeskStream& File, const std::string& FileName);
// The records of a .shx, its header checked as above but for the shape type
// (the .shp's counts): the whole 8-byte entries within the length its header
// gives (16-bit words, big-endian), so that bytes after the last entry are no
// record. A length below the header's, or one that promises entries the file
// does not hold, raises EReadError naming FileName. Two exceptions for a
// header promising 2^20 entries or more, as GDAL reads them: a length equal
// to the file's size in bytes is taken as bytes; any other that the file
// does not hold counts the entries it holds, and Damage says so ("" when
// the index is sound).
int32_t ShapefileIndexCount(TVeskStream& Shx, const std::string& FileName, std::string& Damage);

// A value of a record that a reader cannot convert (a decimal comma in a
// number, a date not in YYYYMMDD form ...). The message names the record
// and the field; Reason is the conversion's own message.
class EFieldValueError : public EConvertError {
public:
    EFieldValueError(const std::string& AReason, int32_t ARecord, const std::string& AField);
    const std::string& Reason() const { return FReason; }
    int32_t Record() const { return FRecord; }
    const std::string& Field() const { return FField; }

private:
    std::string FReason;
    int32_t FRecord;
    std::string FField;
};

class TGISReader {
public:
    TGISReader() = default;
    virtual ~TGISReader() = default;
    TGISReader(const TGISReader&) = delete;
    TGISReader& operator=(const TGISReader&) = delete;

    virtual bool IsDeleted(int32_t index);
    // Reads the next record into P or L and FieldValues; otPoint, otPline,
    // or otNone for anything else and at the end (Eof then true).
    virtual TObjectTypes ReadNext() = 0;
    // Back to the first record, then ReadNext.
    TObjectTypes first();

    int32_t Count() const { return FCount; }
    // The number of the record last read (as EFieldValueError names it:
    // records a walk skips keep their numbers); 0 before the first.
    int32_t Record() const { return FRecord; }
    bool Eof() const { return Feof; }
    TGISReaderError ErrorCode() const { return FErrorCode; }
    TObjectTypes ObjectType() const { return FObjectType; }
    const TFieldInfoArray& FieldInfo() const { return FFieldInfo; }  // from index 0
    int32_t FieldCount() const { return static_cast<int32_t>(FFieldInfo.size()); }
    const TFieldValues& FieldValues() const { return FFieldValues; }
    // From the next record read on, only the values of these fields
    // (numbers from 0) are converted; the others read as empty. A caller
    // that uses a few columns thus never stops at a value it does not use.
    // Every field is read until this is called.
    void ReadValuesOf(const std::vector<int32_t>& AFields);

    TFloatPoint P;       // the last point read
    // The last record read has no geometry (a shapefile's null shape); P
    // is then (0, 0).
    bool NullShape = false;
    TFloatPointArray L;  // the last polyline read

protected:
    // The index of the first record.
    virtual int32_t FirstIndex() { return 1; }
    // EOutOfRange "Range check error" outside 1..Count; else greOK.
    void RangeCheck(int32_t index);
    // A compact date, time or date-time text as its value; "" is empty.
    static TFieldValue CompactValue(TGISField Type, const std::string& Text);
    // The values of record ARecord: AConvert(k, type, value) sets the value
    // of each field k that the reads convert (ReadValuesOf); the others are
    // emptied. A conversion that fails raises EFieldValueError.
    template <class TConvert>
    void ConvertValues(int32_t ARecord, TConvert&& AConvert) {
        for (int32_t k = 0; k < FieldCount(); ++k) {
            TFieldValue& v = FFieldValues[static_cast<size_t>(k)];
            if (!FValueWanted.empty() && !FValueWanted[static_cast<size_t>(k)]) {
                v = std::monostate{};
                continue;
            }
            try {
                AConvert(k, FFieldInfo[static_cast<size_t>(k)].FieldType, v);
            } catch (const EConvertError& e) {
                throw ValueError(e, ARecord, k);
            }
        }
    }

    int32_t FIndex = 1;
    int32_t FRecord = 0;
    int32_t FCount = 0;
    bool Feof = false;
    TGISReaderError FErrorCode = greOK;
    TObjectTypes FObjectType = otNone;
    TFieldInfoArray FFieldInfo;
    TFieldValues FFieldValues;

private:
    // The conversion failure E of field k of record ARecord, named.
    EFieldValueError ValueError(const EConvertError& E, int32_t ARecord, int32_t k) const;

    // Empty: every field; else one flag per field.
    std::vector<bool> FValueWanted;
};

class TGISReaderSHP : public TGISReader {
public:
    // FileName: the .shp; the .shx, .dbf and .cpg beside it (any letter case).
    explicit TGISReaderSHP(const std::string& FileName);
    ~TGISReaderSHP() override;

    // Records whose .dbf entry is marked deleted are skipped, as GIS
    // programs leave them until the table is packed.
    TObjectTypes ReadNext() override;
    // The record's .dbf entry is marked deleted ("*"); false for a shape
    // past the table's records or without a table.
    bool IsDeleted(int32_t index) override;
    // How many of the Count records ReadNext skips as deleted.
    int32_t DeletedCount();
    // The point of record index (1..Count) and its values, deleted or not;
    // (0, 0) and greWrongType on a layer that is not a point layer.
    TFloatPoint ReadPoint(int32_t index);
    // The polyline of record index and its values; empty with greWrongType
    // on another layer, empty with greMultiPart for 2 or more parts.
    TFloatPointArray ReadPline(int32_t index);

    bool KnownCodePage() const { return FknownCodePage; }
    uint8_t ShapeType() const { return fSHPObjectType; }
    // What is wrong with the .dbf: the layer is read with the whole records
    // it holds, shapes beyond them with empty values (a .dbf whose header
    // gives no usable columns, without fields). A sound table with fewer
    // records than the layer has shapes is such damage too. "" when it is
    // sound or absent.
    std::string TableDamage() const;
    // What is wrong with the .shx: a large index cut short, read with the
    // entries it holds. "" when it is sound.
    const std::string& IndexDamage() const { return FIndexDamage; }

private:
    // Byte offset of record index in the .shp, its content checked to lie
    // within the file: at least MinContent bytes after the record header.
    int64_t RecordOffset(int32_t index, int64_t& ContentBytes);
    void ReadValues(int32_t index);

    bool FknownCodePage = false;
    std::unique_ptr<TVeskStream> FStreamSHP, FStreamSHX;
    std::unique_ptr<TDbfFile> FDBF;
    uint8_t fSHPObjectType = 0;
    int64_t FSizeSHP = 0;
    std::string FIndexDamage;
    int32_t FDeletedCount = -1;  // -1 until counted
};

class TGISReaderMIF : public TGISReader {
public:
    // Raises for a MIF with a UTF-8 or UTF-16 byte-order mark, and when the
    // library cannot open the file.
    explicit TGISReaderMIF(const std::string& FileName);
    ~TGISReaderMIF() override;

    TObjectTypes ReadNext() override;

    // "Coordsys " and the clause the library reports.
    const std::string& Coordsys() const { return FCoordsys; }
    // Code page of the table's charset; 0 when the charset is unknown.
    uint16_t Codepage() const { return FCodepage; }

protected:
    struct TMifOnly {};
    // Opens without the byte-order test (the MITAB reader).
    TGISReaderMIF(const std::string& FileName, TMifOnly);
    int32_t FirstIndex() override;
    // Kind, geometry and values of feature id; false when there is no such
    // feature.
    bool ReadFeature(int32_t id, TObjectTypes& Kind, bool WantPoint, bool WantPline);
    std::string DecodeText(const std::string& Bytes) const;

    std::string FCoordsys;
    uint16_t FCodepage = 0;
    bool FAsciiAsIs = false;  // ASCII texts need no decoding
    mitab_handle handle = 0;

private:
    void Open(const std::string& FileName);
};

class TGISReaderMITAB : public TGISReaderMIF {
public:
    // Raises "Error Message" for a file that is not .TAB, and for a .map
    // that is not classic (version 500) or not of block size 512.
    explicit TGISReaderMITAB(const std::string& FileName);

    bool IsDeleted(int32_t index) override;
    TFloatPoint ReadPoint(int32_t index);
    TFloatPointArray ReadPline(int32_t index);
};

class TGISReaderTAB : public TGISReader {
public:
    explicit TGISReaderTAB(const std::string& FileName);

    // The header reader reads no records.
    TObjectTypes ReadNext() override;

    bool CompatibleWithMITAB() const { return fCompatibleWithMITAB; }
    TTABObjectType TABObjectType() const { return fTABObjectType; }
    const std::string& CoordSys() const { return fCoordSys; }

private:
    bool fCompatibleWithMITAB = true;
    TTABObjectType fTABObjectType = toPoints;
    std::string fCoordSys;
};

}  // namespace tarnex
