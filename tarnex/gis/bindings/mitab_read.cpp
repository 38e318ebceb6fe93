// MITAB binding, reading: MIF/MID and TAB files through GDAL's MapInfo
// driver. Column types come from the file's own header, which tells the
// MapInfo types apart where OGR folds them (Logical, SmallInt).
#include <cpl_conv.h>
#include <cpl_error.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "gis/bindings/mitab.h"
#include "gis/bindings/mitab_internal.h"
#include "gis/tarnex_charset.h"
#include "foundation/tarnex_codepage.h"

namespace tarnex {

using namespace mitab_detail;

namespace {

std::shared_ptr<Dataset> FindReading(mitab_handle h) {
    auto d = FindDataset(h);
    if (!d || d->Writing || !d->Layer) return nullptr;
    return d;
}

int32_t TypeOfOgrField(OGRFieldDefnH fd) {
    switch (OGR_Fld_GetType(fd)) {
        case OFTInteger:
            if (OGR_Fld_GetSubType(fd) == OFSTBoolean) return TABFT_Logical;
            if (OGR_Fld_GetSubType(fd) == OFSTInt16) return TABFT_SmallInt;
            return TABFT_Integer;
        case OFTInteger64: return TABFT_LargeInt;
        case OFTReal: return OGR_Fld_GetWidth(fd) > 0 ? TABFT_Decimal : TABFT_Float;
        case OFTDate: return TABFT_Date;
        case OFTTime: return TABFT_Time;
        case OFTDateTime: return TABFT_DateTime;
        default: return TABFT_Char;
    }
}

void Flatten(OGRGeometryH g, std::vector<Feature::Part>& parts) {
    const OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
    if (t == wkbPoint || t == wkbLineString || t == wkbLinearRing) {
        parts.push_back({g, {}});
        return;
    }
    if (t == wkbMultiPoint) {
        std::vector<TFloatPoint> pts;
        for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) {
            OGRGeometryH p = OGR_G_GetGeometryRef(g, i);
            if (OGR_G_GetPointCount(p) > 0) pts.push_back({OGR_G_GetX(p, 0), OGR_G_GetY(p, 0)});
        }
        parts.push_back({nullptr, std::move(pts)});
        return;
    }
    for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) Flatten(OGR_G_GetGeometryRef(g, i), parts);
}

int32_t KindOf(const Dataset& d, OGRFeatureH f) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    if (!g) return TABFC_NoGeom;
    switch (wkbFlatten(OGR_G_GetGeometryType(g))) {
        case wkbPoint: {
            if (!d.MayHoldTexts) return TABFC_Point;
            const char* style = OGR_F_GetStyleString(f);
            if (style && std::string(style).rfind("LABEL(", 0) == 0) return TABFC_Text;
            return TABFC_Point;
        }
        case wkbLineString:
        case wkbMultiLineString: return TABFC_Polyline;
        case wkbPolygon:
        case wkbMultiPolygon: return TABFC_Region;
        case wkbMultiPoint: return TABFC_MultiPoint;
        default: return TABFC_Collection;
    }
}

// The file-order reading is given up: what it read ahead is dropped and
// every later read goes by id.
void StopInOrder(Dataset& d) {
    d.InOrder = false;
    if (d.Ahead) OGR_F_Destroy(d.Ahead);
    d.Ahead = nullptr;
    d.AheadRead = false;
}

// The layer for everything but the reading in file order, opened on first
// need; when the table cannot be opened twice the reading layer serves and
// its order is given up.
OGRLayerH LookupLayer(Dataset& d) {
    if (!d.LookupTried) {
        d.LookupTried = true;
        const char* const drivers[] = {"MapInfo File", nullptr};
        d.LookupDS = GDALOpenEx(d.Path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
        if (d.LookupDS) d.LookupLayer = GDALDatasetGetLayer(d.LookupDS, 0);
    }
    if (d.LookupLayer) return d.LookupLayer;
    StopInOrder(d);
    return d.Layer;
}

// The existing ids, ascending, read once with attributes and geometry
// left out.
const std::vector<int64_t>& Fids(Dataset& d) {
    if (d.Fids) return *d.Fids;
    OGRLayerH layer = LookupLayer(d);
    std::vector<int64_t> ids;
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    std::vector<std::string> names;
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i)
        names.push_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
    names.push_back("OGR_GEOMETRY");
    names.push_back("OGR_STYLE");
    std::vector<const char*> ignored;
    for (const auto& n : names) ignored.push_back(n.c_str());
    ignored.push_back(nullptr);
    OGR_L_SetIgnoredFields(layer, ignored.data());
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        ids.push_back(OGR_F_GetFID(f));
        OGR_F_Destroy(f);
    }
    OGR_L_SetIgnoredFields(layer, nullptr);
    OGR_L_ResetReading(layer);
    std::sort(ids.begin(), ids.end());
    d.Fids = std::move(ids);
    return *d.Fids;
}

// The id after last in file order (-1: none), read ahead from the layer;
// nothing when the file order cannot answer (last is not where the layer
// stands, or its ids do not ascend) and the id list must.
std::optional<int64_t> NextInOrder(Dataset& d, int64_t last) {
    if (!d.InOrder) return std::nullopt;
    if (last == -1 && d.SeqLast != -1) {  // a new pass from the start
        if (d.Ahead) OGR_F_Destroy(d.Ahead);
        d.Ahead = nullptr;
        d.AheadRead = false;
        d.SeqLast = -1;
        OGR_L_ResetReading(d.Layer);
    }
    if (last != d.SeqLast) return std::nullopt;
    if (!d.AheadRead) {
        CPLErrorReset();
        d.Ahead = OGR_L_GetNextFeature(d.Layer);
        d.AheadRead = true;
        // A record the driver cannot read ends its pass; the id list (with
        // the geometry left out) may go on past it.
        const bool failed = !d.Ahead && CPLGetLastErrorType() >= CE_Failure;
        if (failed || (d.Ahead && OGR_F_GetFID(d.Ahead) <= d.SeqLast)) {
            StopInOrder(d);
            return std::nullopt;
        }
    }
    return d.Ahead ? OGR_F_GetFID(d.Ahead) : -1;
}

std::shared_ptr<Feature> FindReadFeature(mitab_handle h) {
    auto f = FindFeature(h);
    if (!f || !f->Owner || f->Owner->Writing || !f->F) return nullptr;
    return f;
}

const Feature::Part* PartOf(const Feature& f, int32_t part) {
    if (part < 0 || part >= static_cast<int32_t>(f.Parts.size())) return nullptr;
    return &f.Parts[static_cast<size_t>(part)];
}

int32_t VertexCount(const Feature::Part& p) {
    return p.Geometry ? OGR_G_GetPointCount(p.Geometry) : static_cast<int32_t>(p.Points.size());
}

// Vertex v of the part; nothing outside it.
std::optional<TFloatPoint> VertexOf(const Feature& f, int32_t part, int32_t v) {
    const Feature::Part* p = PartOf(f, part);
    if (!p || v < 0 || v >= VertexCount(*p)) return std::nullopt;
    if (p->Geometry) return TFloatPoint{OGR_G_GetX(p->Geometry, v), OGR_G_GetY(p->Geometry, v)};
    return p->Points[static_cast<size_t>(v)];
}

// Whether the .map beside a classic (version 500) .tab counts text objects;
// true when that cannot be told.
bool MapMayHoldTexts(const std::string& tabPath) {
    std::filesystem::path map(tabPath);
    map.replace_extension(".map");
    std::ifstream in(map, std::ios::binary);
    unsigned char h[332];
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return true;
    const int version = h[260] | (h[261] << 8);
    const uint32_t texts = h[328] | (h[329] << 8) | (h[330] << 16) | (uint32_t{h[331]} << 24);
    return version != 500 || texts != 0;
}

// The layout of a .dat (dBase III) for reading its Char columns raw.
void ReadRawLayout(Dataset& d) {
    std::filesystem::path dat(d.Path);
    dat.replace_extension(".dat");
    std::ifstream in(dat, std::ios::binary);
    unsigned char h[32];
    if (!in.read(reinterpret_cast<char*>(h), 32)) return;
    const int64_t records = h[4] | (h[5] << 8) | (h[6] << 16) | (int64_t{h[7]} << 24);
    const int64_t headerLength = h[8] | (h[9] << 8);
    const int64_t recordLength = h[10] | (h[11] << 8);
    std::vector<Dataset::RawColumn> cols;
    int64_t offset = 1;  // after the deletion flag
    for (;;) {
        unsigned char f[32];
        if (!in.read(reinterpret_cast<char*>(f), 1)) return;
        if (f[0] == 0x0D) break;
        if (!in.read(reinterpret_cast<char*>(f) + 1, 31)) return;
        cols.push_back({offset, f[16]});
        offset += f[16];
    }
    if (offset > recordLength || cols.size() != d.Fields.size() || 32 * (cols.size() + 1) >= static_cast<size_t>(headerLength) + 1)
        return;
    d.RawColumns = std::move(cols);
    d.RawHeaderLength = headerLength;
    d.RawRecordLength = recordLength;
    d.RawRecordCount = records;
    d.RawDatPath = dat.string();
}

// The bytes of a Char column of record fid, trailing blanks and NULs cut;
// nothing when the record is not in the file.
std::optional<std::string> ReadRawText(const Dataset& d, int64_t fid, int32_t field) {
    if (fid < 1 || fid > d.RawRecordCount) return std::nullopt;
    const Dataset::RawColumn& c = d.RawColumns[static_cast<size_t>(field)];
    std::ifstream in(d.RawDatPath, std::ios::binary);
    in.seekg(d.RawHeaderLength + (fid - 1) * d.RawRecordLength + c.Offset);
    std::string bytes(static_cast<size_t>(c.Length), '\0');
    if (!in.read(bytes.data(), c.Length)) return std::nullopt;
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
    const size_t nul = bytes.find('\0');
    if (nul != std::string::npos) bytes.resize(nul);
    return bytes;
}

bool IsAscii(const char* text) {
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80) return false;
    return true;
}

std::string Pad(int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v < 0 ? 0 : v);
    return buf;
}

}  // namespace

mitab_handle mitab_c_open(const std::string& filename) {
    if (!MitabLoaded()) return 0;
    QuietErrors quiet;
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetH ds =
        GDALOpenEx(filename.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (!ds) return 0;
    auto d = std::make_shared<Dataset>();
    d->DS = ds;
    d->Path = filename;
    d->Layer = GDALDatasetGetLayer(ds, 0);
    if (!d->Layer) return 0;

    const HeaderInfo header = ReadHeaderInfo(filename);
    d->Charset = header.Charset.empty() ? "Neutral" : header.Charset;
    d->CodePage = CharSetList().Charset2CodePage(d->Charset);
    d->Recode = OGR_L_TestCapability(d->Layer, OLCStringsAsUTF8) != 0;
    if (d->CodePage == CP_UTF8 || d->CodePage == CP_UTF16LE) d->CodePage = 0;
    d->AsciiAsIs = !d->Recode || d->CodePage == 0 || CodePageKeepsAscii(d->CodePage);

    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(d->Layer);
    const int n = OGR_FD_GetFieldCount(defn);
    const bool headerFits = static_cast<int>(header.Fields.size()) == n;
    for (int i = 0; i < n; ++i) {
        OGRFieldDefnH fd = OGR_FD_GetFieldDefn(defn, i);
        FieldDef f;
        f.Name = FromGdalText(*d, OGR_Fld_GetNameRef(fd));
        if (headerFits) {
            f.Type = header.Fields[i].Type;
            f.Width = header.Fields[i].Width;
            f.Precision = header.Fields[i].Precision;
        } else {
            f.Type = TypeOfOgrField(fd);
            f.Width = OGR_Fld_GetWidth(fd);
            f.Precision = OGR_Fld_GetPrecision(fd);
        }
        d->Fields.push_back(std::move(f));
    }

    if (d->Recode && d->CodePage == 1255 && EndsWithNoCase(filename, ".tab")) ReadRawLayout(*d);
    if (EndsWithNoCase(filename, ".tab")) d->MayHoldTexts = MapMayHoldTexts(filename);

    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(d->Layer)) {
        char* mi = nullptr;
        if (OSRExportToMICoordSys(srs, &mi) == OGRERR_NONE && mi) d->CoordSys = mi;
        CPLFree(mi);
    }
    // The clause without its keyword.
    if (d->CoordSys.rfind("CoordSys ", 0) == 0) d->CoordSys = d->CoordSys.substr(9);
    return AddDataset(std::move(d));
}

std::string mitab_c_get_mif_coordsys(mitab_handle dataset) {
    auto d = FindReading(dataset);
    return d ? d->CoordSys : "";
}

std::string mitab_c_get_charset(mitab_handle dataset) {
    auto d = FindReading(dataset);
    return d ? d->Charset : "";
}

// A TAB table counts its records, deleted ones too (ids run from 1 to the
// count): the record count of its .dat header. A MIF has no deleted records.
int32_t mitab_c_get_feature_count(mitab_handle dataset) {
    auto d = FindReading(dataset);
    if (!d) return 0;
    QuietErrors quiet;
    if (!EndsWithNoCase(d->Path, ".tab")) {
        const int64_t n = OGR_L_GetFeatureCount(LookupLayer(*d), TRUE);
        return n < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    }
    // The driver's ids never pass the record count of the .dat header, so
    // the header alone answers; the list of ids (a pass over the table) only
    // when the header cannot be read.
    int64_t n = -1;
    {
        std::filesystem::path dat(d->Path);
        dat.replace_extension(".dat");
        std::ifstream in(dat, std::ios::binary);
        unsigned char h[8] = {};
        if (in.read(reinterpret_cast<char*>(h), 8))
            n = h[4] | (h[5] << 8) | (h[6] << 16) | (int64_t{h[7]} << 24);
    }
    if (n < 0) {
        const auto& ids = Fids(*d);
        n = ids.empty() ? 0 : std::max<int64_t>(static_cast<int64_t>(ids.size()), ids.back());
    }
    return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

int32_t mitab_c_get_field_count(mitab_handle dataset) {
    auto d = FindReading(dataset);
    return d ? static_cast<int32_t>(d->Fields.size()) : 0;
}

namespace {
const FieldDef* FieldOf(const std::shared_ptr<Dataset>& d, int32_t field) {
    if (!d || field < 0 || field >= static_cast<int32_t>(d->Fields.size())) return nullptr;
    return &d->Fields[static_cast<size_t>(field)];
}
}  // namespace

std::string mitab_c_get_field_name(mitab_handle dataset, int32_t field) {
    const FieldDef* f = FieldOf(FindReading(dataset), field);
    return f ? f->Name : "";
}

int32_t mitab_c_get_field_type(mitab_handle dataset, int32_t field) {
    const FieldDef* f = FieldOf(FindReading(dataset), field);
    return f ? f->Type : 0;
}

int32_t mitab_c_get_field_width(mitab_handle dataset, int32_t field) {
    const FieldDef* f = FieldOf(FindReading(dataset), field);
    return f ? f->Width : 0;
}

int32_t mitab_c_get_field_precision(mitab_handle dataset, int32_t field) {
    const FieldDef* f = FieldOf(FindReading(dataset), field);
    return f ? f->Precision : 0;
}

int32_t mitab_c_next_feature_id(mitab_handle dataset, int32_t last_feature_id) {
    auto d = FindReading(dataset);
    if (!d) return -1;
    QuietErrors quiet;
    if (const auto next = NextInOrder(*d, last_feature_id))
        return *next < 0 || *next > INT32_MAX ? -1 : static_cast<int32_t>(*next);
    const std::vector<int64_t>& ids = Fids(*d);
    auto it = std::upper_bound(ids.begin(), ids.end(), static_cast<int64_t>(last_feature_id));
    if (it == ids.end() || *it > INT32_MAX) return -1;
    return static_cast<int32_t>(*it);
}

mitab_handle mitab_c_read_feature(mitab_handle dataset, int32_t feature_id) {
    auto d = FindReading(dataset);
    if (!d || feature_id < 0) return 0;
    QuietErrors quiet;
    OGRFeatureH raw = nullptr;
    if (d->InOrder && d->Ahead && OGR_F_GetFID(d->Ahead) == feature_id) {
        raw = d->Ahead;  // the next in file order, read already
        d->Ahead = nullptr;
        d->AheadRead = false;
        d->SeqLast = feature_id;
    } else {
        OGRLayerH layer = LookupLayer(*d);
        raw = OGR_L_GetFeature(layer, feature_id);
        if (!raw) {
            // Some drivers (MIF) find no feature by id once a pass has reached
            // the end of the file; a feature the layer lists is sought again
            // from the start.
            const std::vector<int64_t>& ids = Fids(*d);
            if (!std::binary_search(ids.begin(), ids.end(), static_cast<int64_t>(feature_id))) return 0;
            OGR_L_ResetReading(layer);
            raw = OGR_L_GetFeature(layer, feature_id);
            if (!raw) return 0;
        }
    }
    auto f = std::make_shared<Feature>();
    f->Owner = d;
    f->F = raw;
    f->Kind = KindOf(*d, raw);
    if (OGRGeometryH g = OGR_F_GetGeometryRef(raw)) Flatten(g, f->Parts);
    return AddFeature(std::move(f));
}

int32_t mitab_c_get_type(mitab_handle feature) {
    auto f = FindReadFeature(feature);
    return f ? f->Kind : 0;
}

int32_t mitab_c_get_parts(mitab_handle feature) {
    auto f = FindReadFeature(feature);
    return f ? static_cast<int32_t>(f->Parts.size()) : 0;
}

int32_t mitab_c_get_vertex_count(mitab_handle feature, int32_t part) {
    auto f = FindReadFeature(feature);
    if (!f) return 0;
    const auto* p = PartOf(*f, part);
    return p ? VertexCount(*p) : 0;
}

double mitab_c_get_vertex_x(mitab_handle feature, int32_t part, int32_t vertex) {
    auto f = FindReadFeature(feature);
    const auto v = f ? VertexOf(*f, part, vertex) : std::nullopt;
    return v ? v->x : 0;
}

double mitab_c_get_vertex_y(mitab_handle feature, int32_t part, int32_t vertex) {
    auto f = FindReadFeature(feature);
    const auto v = f ? VertexOf(*f, part, vertex) : std::nullopt;
    return v ? v->y : 0;
}

int32_t mitab_c_get_vertices(mitab_handle feature, int32_t part, std::vector<TFloatPoint>& points) {
    points.clear();
    auto f = FindReadFeature(feature);
    const auto* p = f ? PartOf(*f, part) : nullptr;
    if (!p) return 0;
    if (!p->Geometry) {
        points = p->Points;
    } else if (const int n = OGR_G_GetPointCount(p->Geometry); n > 0) {
        // Straight from the geometry into the caller's array, x and y
        // interleaved as TFloatPoint holds them.
        points.resize(static_cast<size_t>(n));
        OGR_G_GetPoints(p->Geometry, &points[0].x, sizeof(TFloatPoint), &points[0].y, sizeof(TFloatPoint), nullptr, 0);
    }
    return static_cast<int32_t>(points.size());
}

double mitab_c_get_field_as_double(mitab_handle feature, int32_t field) {
    auto f = FindReadFeature(feature);
    if (!f || field < 0 || field >= OGR_F_GetFieldCount(f->F)) return 0;
    if (!OGR_F_IsFieldSetAndNotNull(f->F, field)) return 0;
    return OGR_F_GetFieldAsDouble(f->F, field);
}

std::string mitab_c_get_field_as_string(mitab_handle feature, int32_t field) {
    auto f = FindReadFeature(feature);
    if (!f || field < 0 || field >= OGR_F_GetFieldCount(f->F)) return "";
    if (!OGR_F_IsFieldSetAndNotNull(f->F, field)) return "";
    OGRFieldDefnH fd = OGR_F_GetFieldDefnRef(f->F, field);
    const OGRFieldType t = OGR_Fld_GetType(fd);
    if (t == OFTDate || t == OFTTime || t == OFTDateTime) {
        int y = 0, mo = 0, da = 0, h = 0, mi = 0, tz = 0;
        float s = 0;
        if (!OGR_F_GetFieldAsDateTimeEx(f->F, field, &y, &mo, &da, &h, &mi, &s, &tz)) return "";
        const int whole = static_cast<int>(std::floor(s));
        const int ms = std::min(999, static_cast<int>(std::lround((s - whole) * 1000)));
        const std::string date = Pad(y, 4) + Pad(mo, 2) + Pad(da, 2);
        const std::string time = Pad(h, 2) + Pad(mi, 2) + Pad(whole, 2) + Pad(ms, 3);
        if (t == OFTDate) return date;
        if (t == OFTTime) return time;
        return date + time;
    }
    if (t == OFTString) {
        const Dataset& d = *f->Owner;
        if (!d.RawColumns.empty() && d.Fields[static_cast<size_t>(field)].Type == TABFT_Char)
            if (auto raw = ReadRawText(d, OGR_F_GetFID(f->F), field)) return *raw;
        const char* text = OGR_F_GetFieldAsString(f->F, field);
        if (d.AsciiAsIs && IsAscii(text)) return text;
        return FromGdalText(d, text);
    }
    return OGR_F_GetFieldAsString(f->F, field);
}

}  // namespace tarnex
