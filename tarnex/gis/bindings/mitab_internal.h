// Shared inside the MITAB binding: the objects behind the handles and the
// charset and header helpers. Not part of the library's interface.
#pragma once

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gis/bindings/mitab.h"
#include "foundation/tarnex_types.h"

namespace tarnex::mitab_detail {

// One column as the table declares it.
struct FieldDef {
    std::string Name;  // in the table's charset
    int32_t Type = TABFT_Char;
    int32_t Width = 0;
    int32_t Precision = 0;
};

struct Dataset {
    Dataset() = default;
    ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    bool Writing = false;
    std::string Path;  // the .tab or .mif file
    GDALDatasetH DS = nullptr;
    OGRLayerH Layer = nullptr;

    // The table's charset and code page (0: none, bytes pass unchanged);
    // Recode: GDAL converts between UTF-8 and the charset itself.
    std::string Charset;
    uint16_t CodePage = 0;
    bool Recode = false;
    // ASCII texts come from GDAL as they stand in the charset.
    bool AsciiAsIs = false;
    std::vector<FieldDef> Fields;

    // Writing: what the layer is created with on first need.
    OGRSpatialReferenceH Srs = nullptr;
    std::string Bounds;          // "xmin,ymin,xmax,ymax" or "" for the default
    std::string PatchCharset;    // charset to declare in the header after closing

    // Reading.
    std::string CoordSys;
    // Char columns read from the .dat as they stand: GDAL's decoding (iconv
    // without a final flush) drops the last letter of a text in CP1255.
    struct RawColumn {
        int64_t Offset = 0;  // within the record
        int32_t Length = 0;
    };
    std::vector<RawColumn> RawColumns;  // empty: GDAL's texts are used
    int64_t RawHeaderLength = 0, RawRecordLength = 0, RawRecordCount = 0;
    std::string RawDatPath;
    std::optional<std::vector<int64_t>> Fids;  // existing ids, ascending
    // False when the .map header counts no text objects: a point is then
    // never a text and its style (costly to build) need not be asked.
    bool MayHoldTexts = true;

    // Reading in file order is one pass: the layer's own cursor reads one
    // feature ahead, so the next id is known without listing the ids first.
    // Reads by id, the id list and counts go to Lookup, a second opening of
    // the same table, so they never move that cursor.
    OGRFeatureH Ahead = nullptr;  // the feature after SeqLast, not yet handed out
    bool AheadRead = false;       // Ahead is read (null then: no feature after SeqLast)
    int64_t SeqLast = -1;         // id of the feature last handed out in order
    bool InOrder = true;          // false once the layer's order cannot be followed
    bool LookupTried = false;
    GDALDatasetH LookupDS = nullptr;
    OGRLayerH LookupLayer = nullptr;
};

struct Feature {
    Feature() = default;
    ~Feature();
    Feature(const Feature&) = delete;
    Feature& operator=(const Feature&) = delete;

    std::shared_ptr<Dataset> Owner;
    OGRFeatureH F = nullptr;
    int32_t Kind = TABFC_NoGeom;

    // Writing: polygons of rings (region), one group of lines (polyline)
    // or one group holding the point; styles as OGR style parts.
    std::vector<std::vector<std::vector<TFloatPoint>>> Groups;
    std::string PenStyle, BrushStyle, SymbolStyle;

    // Reading: the point lists in order (lines, rings of all polygons). A
    // point, line or ring is read where it lies in F's geometry; only a
    // multipoint's points are gathered.
    struct Part {
        OGRGeometryH Geometry = nullptr;  // within F; null: Points holds them
        std::vector<TFloatPoint> Points;
    };
    std::vector<Part> Parts;
};

// Handle registry: objects live here until closed or destroyed.
mitab_handle AddDataset(std::shared_ptr<Dataset> d);
mitab_handle AddFeature(std::shared_ptr<Feature> f);
std::shared_ptr<Dataset> FindDataset(mitab_handle h);
std::shared_ptr<Feature> FindFeature(mitab_handle h);
std::shared_ptr<Dataset> TakeDataset(mitab_handle h);
void RemoveFeature(mitab_handle h);

// GDAL reports errors through its own handler; the binding reports them
// through its results, so they are kept off stderr while it works.
class QuietErrors {
public:
    QuietErrors();
    ~QuietErrors();
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;
};

// The iconv encoding GDAL's driver knows for a MapInfo charset's code page;
// "" for the charsets it lacks (874, 1258), the Unicode ones and 0.
std::string GdalEncodingOfCodePage(uint16_t codePage);

// Text of the table's charset to what GDAL takes (UTF-8 when it converts)
// and back.
std::string ToGdalText(const Dataset& d, const std::string& text);
std::string FromGdalText(const Dataset& d, const char* text);

// What the header of a .tab or .mif file declares: charset ("" when none)
// and the columns (empty when the list cannot be read).
struct HeaderInfo {
    std::string Charset;
    std::vector<FieldDef> Fields;
};
HeaderInfo ReadHeaderInfo(const std::string& path);

// Replaces the charset "Neutral" in the header of the .tab or .mif file by
// the given name. False when the file cannot be rewritten.
bool PatchHeaderCharset(const std::string& path, const std::string& charset);

bool EndsWithNoCase(const std::string& s, const std::string& suffix);

}  // namespace tarnex::mitab_detail
