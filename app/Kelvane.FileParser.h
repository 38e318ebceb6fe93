// The application's two readers. TKelvaneFileParser (with its SHP and TAB
// kinds) sits between a file table of a folder connection and the library's
// GIS readers: Scan reads the table's structure (fields, record count,
// geometry kind, coordinate system, fitness as point input) into the table,
// and Open/Next/Eof walk its records. TKelvaneAttribParser reads a built
// network's "attribute.bin" for the road classes in use and keeps the
// network's speed files in step with them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tarnex_types.h"
#include "gis/tarnex_gisreader.h"

namespace kelvane {

class TKelvaneTable;

// The type text of a field of a GIS table: "Char(40)", "Integer",
// "Decimal(10,2)" ...; "" for gfInt64.
std::string GISFieldTypeStr(tarnex::TGISField AType, int32_t AWidth, int32_t ADecimals);
// "PolyLine", "PolyLineZ" ... for a shape-type code; "" for unknown codes.
std::string SHPTypeStr(uint8_t AShapeType);
// "Points", "Lines", "Regions", "Error / Mixed Types".
std::string TABTypeStr(tarnex::TTABObjectType AType);

using TDateTime = std::chrono::system_clock::time_point;

// What is said of a table whose .dbf is damaged (ADamage, the reader's
// words), in the log and beside a job's result.
std::string TableDamageNote(const std::string& ADamage);

class TKelvaneFileParser {
public:
    TKelvaneFileParser(std::string AFile, TKelvaneTable* ATable);
    virtual ~TKelvaneFileParser();
    TKelvaneFileParser(const TKelvaneFileParser&) = delete;
    TKelvaneFileParser& operator=(const TKelvaneFileParser&) = delete;

    virtual bool GetIsPolyLine() const = 0;
    virtual std::string GetTypeStr() const { return {}; }
    // Fills the table's fields and record count; never raises (a failure is
    // logged and what was read stays).
    virtual void Scan() {}
    // Opens the record reader at the first record; the readers' errors raise.
    // The values read are those of SetValueFields.
    virtual void Open() = 0;
    // The fields (numbers from 0) whose values the next Open reads; the
    // others read as empty. Null: every field.
    void SetValueFields(std::optional<std::vector<int32_t>> AFields) { FValueFields = std::move(AFields); }
    virtual void Next();
    virtual void Close();
    virtual bool Eof() const;
    // True when every file of the table's set exists and none was written or
    // created after ADateStamp.
    virtual bool CheckTimeStamp(TDateTime ADateStamp) const;

    bool IsPolyLine() const { return GetIsPolyLine(); }
    std::string TypeStr() const { return GetTypeStr(); }
    // The current record's value of field Index; Null without an open reader
    // or outside 0 .. field count - 1.
    tarnex::TFieldValue FieldByIndex(int32_t Index) const;
    // The current record's number in the file (records marked deleted,
    // which the walk skips, keep theirs); 0 without an open reader.
    int32_t RecordNumber() const { return FGISReader ? FGISReader->Record() : 0; }
    tarnex::TFloatPoint FieldP() const;
    // The current record is a point (a NULL or other geometry is not).
    bool FieldIsPoint() const;
    tarnex::TFloatPointArray FieldL() const;

    std::string GetProp(const std::string& Key) const;
    void SetProp(const std::string& Key, const std::string& Value);
    const std::vector<std::pair<std::string, std::string>>& PropList() const { return FProp; }

    const std::string& FileName() const { return FFileName; }
    bool KnownCodepage() const { return FKnownCodePage; }
    bool GoodForPointInput() const { return FGoodForPointInput; }
    const std::string& CoordSys() const { return FCoordSys; }
    // What is wrong with the table's .dbf, as the last Scan or Open found it
    // (the records it does not hold read as empty); "" when it is sound.
    const std::string& TableDamage() const { return FTableDamage; }

protected:
    // Applies the value fields to AReader and reads its first record.
    void StartReading(std::unique_ptr<tarnex::TGISReader> AReader);
    // Clears the table's fields and adds the reader's, with its count.
    void FillTable(const tarnex::TGISReader& AReader);
    // The files of the table's set, found beside FFileName without regard to
    // case ("" for a missing one).
    bool CheckFiles(const std::vector<std::string>& AExtensions, TDateTime ADateStamp) const;

    std::vector<std::pair<std::string, std::string>> FProp;
    std::string FFileName;
    TKelvaneTable* FTable;
    std::unique_ptr<tarnex::TGISReader> FGISReader;
    bool FKnownCodePage = true;
    bool FGoodForPointInput = false;
    std::string FCoordSys;
    // What the reader's last record was.
    tarnex::TObjectTypes FLastObject = tarnex::otNone;
    std::optional<std::vector<int32_t>> FValueFields;
    std::string FTableDamage;
};

class TKelvaneFileParserSHP : public TKelvaneFileParser {
public:
    using TKelvaneFileParser::TKelvaneFileParser;
    bool GetIsPolyLine() const override { return FShapeType == 3; }
    // "" until a scan has read the header.
    std::string GetTypeStr() const override { return FHeaderRead ? SHPTypeStr(FShapeType) : std::string(); }
    // A file whose header is not a shapefile's is logged and leaves the
    // table without fields or records, of no type, unfit as point input.
    void Scan() override;
    void Open() override;
    bool CheckTimeStamp(TDateTime ADateStamp) const override;

    uint8_t ShapeType() const { return FShapeType; }
    // The first line of the .prj beside the file.
    const std::string& PRJ() const { return FPRJ; }

private:
    uint8_t FShapeType = 0;
    bool FHeaderRead = false;
    std::string FPRJ;
};

class TKelvaneFileParserTAB : public TKelvaneFileParser {
public:
    using TKelvaneFileParser::TKelvaneFileParser;
    bool GetIsPolyLine() const override { return FObjectType == tarnex::toLines; }
    std::string GetTypeStr() const override { return TABTypeStr(FObjectType); }
    void Scan() override;
    void Open() override;
    bool CheckTimeStamp(TDateTime ADateStamp) const override;

    tarnex::TTABObjectType ObjectType() const { return FObjectType; }
    void SetObjectType(tarnex::TTABObjectType Value) { FObjectType = Value; }

private:
    tarnex::TTABObjectType FObjectType = tarnex::toMixedTypes;
};

inline constexpr const char* AttributeFileName = "attribute.bin";
inline constexpr const char* ErrorLoadingSPD = "Error loading previous SPD file, creating a new one ";

class TKelvaneAttribParser {
public:
    // Opens APath/attribute.bin; a missing file raises EFOpenError.
    explicit TKelvaneAttribParser(const std::string& APath);
    ~TKelvaneAttribParser();

    static bool Exists(const std::string& APath);
    // The road classes (low five bits of each 16-bit word) of all links,
    // distinct and ascending. A final odd byte is no link and is skipped.
    void ParseRoadClass();
    const std::vector<uint16_t>& UniqueList() const { return FUniqueList; }

    // Brings APath/AFile up to date with the network's road classes.
    static void UpdateSPD(const std::string& APath, const std::string& AFile);
    // UpdateSPD for "link.spd"; returns "link.spd".
    static std::string CreateDefaultSPD(const std::string& APath);
    // Refreshes every .spd of the folder (listed by name without case) and
    // returns "link.spd" when present, else the last one; "" for none.
    static std::string LoopSPD(const std::string& APath);

private:
    std::string FFileName;
    std::vector<uint16_t> FUniqueList;
};

// The regular, not hidden files of a folder whose names end in "." + AExt
// (any case), sorted by name without case; none when the folder cannot be
// read.
std::vector<std::string> ListFilesWithExtension(const std::string& AFolder, const std::string& AExt);

}  // namespace kelvane
