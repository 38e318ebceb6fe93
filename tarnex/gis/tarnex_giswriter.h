// The GIS writer protocol: every result leaves the library through a
// TGISWriter made by GetGISObject for an output format.
//
// Order of calls: settings (FileName, CoordSys, epsg, PRJ, CompactMIF,
// Codepage, styles) -> StartHeader(NumFields, ObjectTypes) -> AddField
// NumFields times -> objects (AddPoint, AddLine, or AddObject followed by
// NumParts AddSection calls, the first with Index 0) -> Close or Drop.
//
// Region part indexes: 0 starts the first polygon (its outer ring), a
// negative Index starts a further polygon of the same object (|Index| is the
// part's position counted from 0), Index > 0 adds a hole to the current
// polygon.
//
// Attribute values travel as one comma list per object (MID style: quoted
// texts, invariant numbers, dates as 8, times as 9, date-times as 17 digits,
// logicals as anything IsTrueText accepts).
//
// The format writers live in modules of their own:
//   tarnex_giswriter_mif.h      TGISWriterMIF, TGISWriterMIF8
//   tarnex_giswriter_dbf.h      TGISWriterDBF
//   tarnex_giswriter_shp.h      TGISWriterSHP (derives from TGISWriterDBF)
//   tarnex_giswriter_csv.h      TGISWriterCSV
//   tarnex_giswriter_array.h    TGISWriterArray, TGISArray
//   tarnex_giswriter_kml.h      TGISWriterKML2
//   tarnex_giswriter_gml.h      TGISWriterGML2
//   tarnex_giswriter_gpx.h      TGISWriterGPX
//   tarnex_giswriter_geojson.h  TGISWriterGeoJSON
// A subclass overrides the virtual operations it needs and calls the base
// part first where the base does something (StartHeader, AddField,
// WriteObjectHeader, WriteSection, Close); it counts every record it puts
// out with RecordWritten.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/tarnex_types.h"
#include "gis/tarnex_gistextloss.h"

namespace tarnex {

// Output formats, stored and passed by ordinal.
enum TGISFormat : uint8_t {
    gfMIF, gfDBF, gfSHP, gfCSV, gfArray, gfMITAB, gfGML2, gfKML2, gfGeoJSON, gfMFAL, gfMIF8,
    gfEFAL, gfEFALx, gfGPX
};

// Display names by TGISFormat; the application stores the output format by them.
inline constexpr std::array<std::string_view, 14> GISFormatNames = {
    "MIF", "DBF", "SHP", "CSV", "ARRAY", "TAB", "GML2", "KML2", "GeoJSON", "MFAL", "MIF8",
    "EFAL", "EFALx", "GPX"};

// Attribute field types, stored and passed by ordinal.
enum TGISField : uint8_t {
    gfChar, gfInteger, gfSmallInt, gfDecimal, gfFloat, gfDate, gfLogical, gfTime, gfDateTime,
    gfInt64
};

struct TFieldInfo {
    TGISField FieldType = gfChar;
    uint8_t Width = 0;
    uint8_t decimals = 0;
    std::string Name;
    friend bool operator==(const TFieldInfo&, const TFieldInfo&) = default;
};
using TFieldInfoArray = std::vector<TFieldInfo>;

// Styles. Colours are 24-bit with red in the lowest byte (0x00BBGGRR).
struct TMIPen {
    int32_t Width = 1;
    int32_t pattern = 2;
    uint32_t Color = 0;
    friend bool operator==(const TMIPen&, const TMIPen&) = default;
};

struct TMIBrush {
    int32_t pattern = 2;
    uint32_t fg_color = 16777215;  // white
    uint32_t bg_color = 0;
    friend bool operator==(const TMIBrush&, const TMIBrush&) = default;
};

struct TMISymbol {
    int32_t Shape = 33;
    uint32_t Color = 0;
    int32_t Size = 12;
    friend bool operator==(const TMISymbol&, const TMISymbol&) = default;
};

inline constexpr TMIPen DefaultPen{};
inline constexpr TMIBrush DefaultBrush{};
inline constexpr TMISymbol DefaultSymbol{};

// The library's default coordinate system: geographic WGS 84.
inline constexpr std::string_view DefaultCoordSys = "CoordSys Earth Projection 1, 104";
inline constexpr int32_t DefaultEPSG = 4326;
inline constexpr std::string_view DefaultPRJ =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]]";

// Start value of the bounding-box minima (and, negated, maxima): the
// single-precision 1e38 widened to double.
inline constexpr double GISBoundsInit = static_cast<double>(1e38f);

class TGISArray;    // in-memory result table, tarnex_giswriter_array.h
struct TGISEncoding;  // byte encoder of the writer's code page

// Tell the record watches of an output (tarnex_giswriter_watch.h).
void NoteFirstGISRecord(const std::string& FileName);
void NoteGISTextLoss(const std::string& FileName, const std::string& Field, const std::string& Original);

class TGISWriter {
public:
    TGISWriter();
    virtual ~TGISWriter();
    TGISWriter(const TGISWriter&) = delete;
    TGISWriter& operator=(const TGISWriter&) = delete;

    // --- Virtual operations, in slot order ---------------------------------
protected:
    // 1. Start an object whose polyline sections will be merged.
    virtual void BeginOptimizedObject(int32_t NumParts, const std::string& Attrib);
    // 2. Take one section of such an object into FSegments.
    virtual void CollectSection(const TFloatPointArrayEx& SegList);
    // 3. Start one output object. Base: FNumParts := NumParts, FWrittenParts := 0.
    virtual void WriteObjectHeader(int32_t NumParts, const std::string& Attrib);
    // 4. Write one section of the current object. Base: raises on an empty
    //    section, counts FWrittenParts.
    virtual void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList);

public:
    // 5. Base: checks the count and stores the field in FFieldInfo[FWrittenFields].
    virtual void AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                          uint8_t decimals);
    // 6., 7. Base: only for otPline, an object of one two-point part; else ignored.
    virtual void AddLine(double X1, double Y1, double X2, double Y2, const std::string& Attrib);
    virtual void AddLine2(const TFloatPoint& P1, const TFloatPoint& P2, const std::string& Attrib);
    // 8. Announces an object of NumParts sections.
    virtual void AddObject(int32_t NumParts, bool multiPolygon, const std::string& Attrib);
    // 9.
    virtual void AddPoint(double X, double Y, const std::string& Attrib) = 0;
    // 10. Base: releases the field list.
    virtual void Close();
    // 11. Closes and removes what was written. Base: Close.
    virtual void Drop();
    // 12. Base: resets the counters and the bounding box, Fopen := true.
    virtual void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes);

    // --- Non-virtual object operations -------------------------------------
    void AddPoint2(const TFloatPoint& P, const std::string& Attrib);
    void AddSection(int32_t Index, const TFloatPointArrayEx& SegList);
    void AddSection1(int32_t Index, const TFloatPointArrayEx2& SegList, bool swapdirection);
    void AddSection2(int32_t Index, double X1, double Y1, double X2, double Y2);
    void AddSection3(int32_t Index, const TFloatPoint& P1, const TFloatPoint& P2);

    // --- Properties --------------------------------------------------------
    uint16_t Codepage() const { return FCodepage; }
    // 65001 and 1200 are ignored except where AcceptsCodepage says otherwise.
    void SetCodepage(uint16_t Value);
    const TFieldInfoArray& FieldInfo() const { return FFieldInfo; }
    // Arms the periodic size check of the TAB writers on first read.
    bool FileIsFull();
    bool OptimizePLinesSections() const { return FOptimizePLinesSections; }
    void SetOptimizePLinesSections(bool Value);
    // Records written since StartHeader, the same in every format: callers
    // drop an output by it (an empty layer leaves no file behind).
    int32_t WrittenRecords() const { return FWrittenRecords; }
    // The values written since StartHeader that lost characters to the
    // writer's code page, per field (none where the output is Unicode).
    const TGISTextLoss& TextLoss() const { return FTextLoss; }

    // Field type and width for a column of identifiers: gfInteger when every
    // trimmed item is a 32-bit integer not beginning with "0", else gfChar;
    // width is the longest item (UTF-8 bytes when the code page is 65001,
    // else UTF-16 code units), at least 1. Depends on the writer's code page,
    // so it is an instance operation.
    TGISField SL2GISField(const std::vector<std::string>& SL, int32_t& width) const;

    // --- Class operations --------------------------------------------------
    // The factory; library formats fall back to MIF when their library is
    // not loaded.
    static std::unique_ptr<TGISWriter> GetGISObject(TGISFormat Inp);
    static bool MITAB_supported();
    static bool MFAL_supported();
    static bool EFAL_supported();
    // Loads the EFAL library from the folder libpath; EFAL_supported tells
    // the outcome.
    static void EFAL_Load(const std::string& libpath);

    // --- Public settings (before StartHeader) -------------------------------
    TMIBrush Brush;
    std::string CoordSys{DefaultCoordSys};
    bool CompactMIF = false;
    int32_t epsg = DefaultEPSG;
    std::string FileName;       // output path without extension
    double GreatCircleDist = 0;  // densifying step in km; <= 0 off
    TMIPen Pen;
    std::string PRJ{DefaultPRJ};
    TMISymbol Symbol;
    int32_t BlockSize = 512;
    std::shared_ptr<TGISArray> GISarray;  // result table of the array writer
    std::string GeoJSON;                  // finished document without a file name

protected:
    // Which code pages SetCodepage takes. Base: everything but 65001 and 1200.
    // TGISWriterMIF8 takes none (it keeps 65001), TGISWriterEFALx takes all.
    virtual bool AcceptsCodepage(uint16_t Value) const;

    // Parses Attrib as a comma list into FSL; raises when the count differs
    // from FNumFields.
    void SplitAttributes(const std::string& Attrib);
    // Text in the writer's code page: UTF-8 unchanged for 65001 (and 0),
    // UTF-16LE bytes for 1200, else 8-bit with "?" for what the code page
    // cannot hold (Lossy tells that it happened).
    std::string EncodeText(const std::string& s, bool* Lossy = nullptr) const;
    // The code page EncodeText writes in.
    uint16_t EncodedCodepage() const;
    // Counts in TextLoss (and tells the record watches of FileName) the
    // values of Attrib that CodePage cannot hold. Every writer that puts its
    // values out in a code page calls it once for each record.
    void CheckTextFits(const std::string& Attrib, uint16_t CodePage);
    void ExtendBounds(double X, double Y);
    void ExtendBounds(const TFloatPoint& P) { ExtendBounds(P.x, P.y); }
    // The one way a record is counted: every writer calls it once for each
    // record it puts into its output (a line, a row, a feature, a table
    // record), on the path all its object operations share.
    void RecordWritten() {
        if (FWrittenRecords++ == 0) NoteFirstGISRecord(FileName);
    }
    // Writes the bounding box over the 16-character placeholders that follow
    // the markers M1..M4 in FileName + Ext (GML, GPX).
    void PatchBoundsInHeader(const std::string& Ext, const std::string& M1,
                             const std::string& M2, const std::string& M3,
                             const std::string& M4);

    double FXMinG = GISBoundsInit, FYMinG = GISBoundsInit;
    double FXMaxG = -GISBoundsInit, FYMaxG = -GISBoundsInit;
    uint16_t FCodepage = 0;
    std::unique_ptr<TGISEncoding> FEncoding;
    std::string FAttrib;
    TFieldInfoArray FFieldInfo;  // used from index 1 to FNumFields
    int32_t FFreeIndex = -1;
    int32_t FFreeItems = 0;
    TFloatPointArrayEx FLine;  // two-point work section
    int32_t FNumFields = 0;
    int32_t FNumParts = 0;
    TFloatPointArrayEx FPoint;  // one-point work section
    TObjectTypes FObjectTypes = otNone;
    int32_t FOptimizedParts = 0;
    bool FOptimizePLinesSections = false;
    std::vector<TFloatPointArrayEx> FSegments;  // merge slots, reused
    std::vector<std::string> FSL;               // values of the current attribute text
    int32_t FWrittenFields = 0;
    int32_t FWrittenParts = 0;
    bool Fopen = false;
    bool FmultiPolygon = false;
    int32_t NextFileCheck = -1;
    bool fFileIsFull = false;

private:
    // Great-circle densifying: a section with extra points, or SegList itself
    // when nothing is inserted.
    const TFloatPointArrayEx& Densified(const TFloatPointArrayEx& SegList);
    TFloatPointArrayEx FDense;  // work section of Densified

    // Changed only by RecordWritten and reset by StartHeader.
    int32_t FWrittenRecords = 0;
    TGISTextLoss FTextLoss;
    std::vector<std::string> FCheckedValues;  // work list of CheckTextFits
};

// --- Shared helpers --------------------------------------------------------

// True for the formats whose code page is fixed (array, GML, KML, GeoJSON,
// MIF8, GPX).
bool GISFormatHasFixedCodepage(TGISFormat GF);
// False for DBF and CSV.
bool GISFormatHasGeometry(TGISFormat GF);
TMISymbol MakeMISymbol(int32_t Shape, uint32_t Color, int32_t Size);
// The extensions (lower case, with the dot) of every file that the writer
// GetGISObject makes for GF can leave under one file name, whatever its
// fields, object kind, projection and code page, then those of the index
// and schema files GIS tools keep beside such files. The files of an earlier
// output of that name that a new one does not write are these. Empty for
// the in-memory array.
std::vector<std::string> GISOutputExtensions(TGISFormat GF);

// Palette of 95 colours: a 76-step ramp, 15 distinct colours, 4 band colours.
inline constexpr int32_t GISPaletteSize = 95;
uint32_t GetRampColor(int32_t i);      // entry i mod 76
uint32_t GetDistinctColor(int32_t i);  // entry 76 + i mod 15
uint32_t GetBandColor(int32_t i);      // entry 91 + i mod 4
uint32_t GISPaletteEntry(int32_t index);  // raw entry 0..94

// Non-empty and beginning with one of T Y t y 1.
bool IsTrueText(std::string_view s);
// "yyyymmdd" -> "yyyy-mm-dd".
std::string FormatDateText(std::string_view s);
// "yyyymmddhhnnsszzz" -> "yyyy-mm-ddThh:nn:ss.zzz".
std::string FormatDateTimeText(std::string_view s);
// "hhnnsszzz" -> "hh:nn:ss.zzz".
std::string FormatTimeText(std::string_view s);

// Module start-up (part of tarnex::Initialize): probes the MITAB and then
// the MFAL library so that GetGISObject can test them.
void InitializeGISWriters();

// Forward declarations of the format writers (see the module list above).
class TGISWriterMIF;
class TGISWriterMIF8;
class TGISWriterDBF;
class TGISWriterSHP;
class TGISWriterCSV;
class TGISWriterArray;
class TGISWriterKML2;
class TGISWriterGML2;
class TGISWriterGPX;
class TGISWriterGeoJSON;

}  // namespace tarnex
