// MITAB binding, writing: a new TAB (or MIF) table through GDAL's MapInfo
// driver. The layer is created when the first column or feature needs it,
// because the charset is set after the table is created and GDAL takes it
// only with the layer.
#include <cpl_string.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "gis/bindings/mitab.h"
#include "gis/bindings/mitab_internal.h"
#include "gis/tarnex_charset.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_giswriter.h"

namespace tarnex {

using namespace mitab_detail;

namespace {

// Digits only, exactly n of them from position p.
bool Digits(const std::string& s, size_t p, size_t n, int& out) {
    // The length test comes before out is touched, so a text that is too short leaves out as it
    // was. With "20240307", p = 4 and n = 2 the loop reads "03" and gives 3.
    if (p + n > s.size()) return false;
    out = 0;
    for (size_t i = p; i < p + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Looks at the whole text, also at characters behind the ones Digits reads: "120000x" has six good
// digits but fails here. An empty text passes, which does no harm because SetValue deals with
// empty values first.
bool AllDigits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Only the directory and the last extension go: "data/roads.v2.tab" gives "roads.v2".
std::string LayerName(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

// Creates the layer once and returns at once on later calls. From then on mitab_c_set_charset
// refuses, because the encoding went to GDAL with the layer. After a failure Layer stays null, so
// the next call tries again.
bool EnsureLayer(Dataset& d) {
    if (d.Layer) return true;
    if (!d.DS) return false;
    char** options = nullptr;
    const std::string encoding = GdalEncodingOfCodePage(d.CodePage);
    // CSLSetNameValue can move the list, so its result has to be assigned back. With neither
    // option set the list stays null, which CSLDestroy accepts.
    if (!encoding.empty()) options = CSLSetNameValue(options, "ENCODING", encoding.c_str());
    if (!d.Bounds.empty()) options = CSLSetNameValue(options, "BOUNDS", d.Bounds.c_str());
    d.Layer = GDALDatasetCreateLayer(d.DS, LayerName(d.Path).c_str(), d.Srs, wkbUnknown, options);
    CSLDestroy(options);
    if (!d.Layer) return false;
    // Set only once the layer exists, and true only when an ENCODING was passed with it.
    d.Recode = !encoding.empty();
    return true;
}

// Width of a pen: 1..10 pixels, above that tenths of a point over 10.
std::string PenWidthText(int32_t width) {
    // Zero and negative widths become 1 pixel. A width of 25 gives (25 - 10) / 10.0 = 1.5 points;
    // dividing by 10.0 and not by 10 keeps the fraction.
    if (width <= 10) return std::to_string(width < 1 ? 1 : width) + "px";
    return FloatToStrInvariant((width - 10) / 10.0) + "pt";
}

std::string ColorText(int32_t color) {
    char buf[8];
    // The mask leaves 24 bits, so at most six hex digits come out, and with "#" and the terminator
    // they fill the 8 bytes exactly. 255 gives "#0000ff".
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(color) & 0xFFFFFFu);
    return buf;
}

OGRGeometryH Ring(const std::vector<TFloatPoint>& pts) {
    OGRGeometryH r = OGR_G_CreateGeometry(wkbLinearRing);
    for (const auto& p : pts) OGR_G_AddPoint_2D(r, p.x, p.y);
    return r;
}

OGRGeometryH Line(const std::vector<TFloatPoint>& pts) {
    OGRGeometryH l = OGR_G_CreateGeometry(wkbLineString);
    for (const auto& p : pts) OGR_G_AddPoint_2D(l, p.x, p.y);
    return l;
}

// The first ring is the outer boundary, later ones are holes. AddGeometryDirectly takes ownership
// of each ring, so only the polygon is left for the caller to pass on or free.
OGRGeometryH Polygon(const std::vector<std::vector<TFloatPoint>>& rings) {
    OGRGeometryH poly = OGR_G_CreateGeometry(wkbPolygon);
    for (const auto& r : rings) OGR_G_AddGeometryDirectly(poly, Ring(r));
    return poly;
}

// The feature's geometry, nullptr when it has none.
OGRGeometryH BuildGeometry(const Feature& f) {
    // Groups is nested as groups, parts, points. The cases below read Groups[0][0] or Groups[0]
    // without further tests, so both levels are checked here.
    if (f.Groups.empty() || f.Groups[0].empty()) return nullptr;
    switch (f.Kind) {
        case TABFC_Point:
        case TABFC_FontPoint:
        case TABFC_CustomPoint: {
            const auto& pts = f.Groups[0][0];
            if (pts.empty()) return nullptr;
            OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(g, 0, pts[0].x, pts[0].y);
            return g;
        }
        case TABFC_MultiPoint: {
            OGRGeometryH g = OGR_G_CreateGeometry(wkbMultiPoint);
            for (const auto& p : f.Groups[0][0]) {
                OGRGeometryH pt = OGR_G_CreateGeometry(wkbPoint);
                OGR_G_SetPoint_2D(pt, 0, p.x, p.y);
                OGR_G_AddGeometryDirectly(g, pt);
            }
            return g;
        }
        case TABFC_Polyline: {
            const auto& lines = f.Groups[0];
            // A single part stays a simple line string; only two or more make a multi line string.
            if (lines.size() == 1) return Line(lines[0]);
            OGRGeometryH g = OGR_G_CreateGeometry(wkbMultiLineString);
            for (const auto& l : lines) OGR_G_AddGeometryDirectly(g, Line(l));
            return g;
        }
        case TABFC_Region: {
            // Each group is one polygon with its holes, as mitab_c_set_points collected them. Two
            // groups therefore give a multipolygon of two members.
            if (f.Groups.size() == 1) return Polygon(f.Groups[0]);
            OGRGeometryH g = OGR_G_CreateGeometry(wkbMultiPolygon);
            for (const auto& p : f.Groups) OGR_G_AddGeometryDirectly(g, Polygon(p));
            return g;
        }
        default: return nullptr;
    }
}

// A column value from the table's text forms; false when it is not one.
bool SetValue(Dataset& d, Feature& f, int32_t i, const std::string& value) {
    // The index is used unchecked here and in the OGR calls; mitab_c_set_field has tested it
    // against both column counts.
    const int32_t type = d.Fields[i].Type;
    if (value.empty()) {
        // An empty text clears the column whatever its type, so a value set earlier on the same
        // feature does not survive.
        OGR_F_UnsetField(f.F, i);
        return true;
    }
    int y = 0, mo = 0, da = 0, h = 0, mi = 0, s = 0, ms = 0;
    switch (type) {
        case TABFT_Char: OGR_F_SetFieldString(f.F, i, ToGdalText(d, value).c_str()); return true;
        // Every text that IsTrueText does not accept is stored as "F".
        case TABFT_Logical: OGR_F_SetFieldString(f.F, i, IsTrueText(value) ? "T" : "F"); return true;
        case TABFT_Date:
            // Exactly eight digits, year first: "20240307" gives 2024, 3, 7. Any other form leaves
            // the switch and goes to OGR as text.
            if (value.size() == 8 && AllDigits(value) && Digits(value, 0, 4, y) &&
                Digits(value, 4, 2, mo) && Digits(value, 6, 2, da)) {
                OGR_F_SetFieldDateTimeEx(f.F, i, y, mo, da, 0, 0, 0, 0);
                return true;
            }
            break;
        case TABFT_Time:
            if (value.size() >= 6 && AllDigits(value) && Digits(value, 0, 2, h) &&
                Digits(value, 2, 2, mi) && Digits(value, 4, 2, s)) {
                // Milliseconds need all three digits: "123456789" is 12:34:56.789, while with
                // seven or eight digits the extra ones are ignored.
                if (value.size() >= 9) Digits(value, 6, 3, ms);
                OGR_F_SetFieldDateTimeEx(f.F, i, 0, 0, 0, h, mi, s + ms / 1000.0f, 0);
                return true;
            }
            break;
        case TABFT_DateTime:
            if (value.size() >= 14 && AllDigits(value) && Digits(value, 0, 4, y) &&
                Digits(value, 4, 2, mo) && Digits(value, 6, 2, da) && Digits(value, 8, 2, h) &&
                Digits(value, 10, 2, mi) && Digits(value, 12, 2, s)) {
                // Same rule as for times: the milliseconds start at position 14, so they count
                // only from 17 digits on.
                if (value.size() >= 17) Digits(value, 14, 3, ms);
                OGR_F_SetFieldDateTimeEx(f.F, i, y, mo, da, h, mi, s + ms / 1000.0f, 0);
                return true;
            }
            break;
        default: break;
    }
    // Numbers, and dates in GDAL's own forms: OGR reads the text.
    OGR_F_SetFieldString(f.F, i, value.c_str());
    return true;
}

}  // namespace

// Tests the arguments, the directory and the projection before it removes or creates a file, so a
// call refused for one of these leaves an existing table untouched. Keep new checks above the
// removal. Returns 0 on failure.
mitab_handle mitab_c_create(const std::string& filename, const std::string& mif_or_tab,
                            const std::string& mif_projection, double north, double south,
                            double east, double west) {
    if (!MitabLoaded()) return 0;
    QuietErrors quiet;
    const bool mif = EndsWithNoCase(mif_or_tab, "mif");
    if (!mif && !EndsWithNoCase(mif_or_tab, "tab")) return 0;
    if (!EndsWithNoCase(filename, mif ? ".mif" : ".tab")) return 0;
    // Infinite values have to be caught here, since -inf < inf would pass the order test below and
    // end up in the bounds text.
    for (double v : {north, south, east, west})
        if (!std::isfinite(v)) return 0;
    // Four zeros mean that no bounds were given. Bounds then stays empty and EnsureLayer passes no
    // BOUNDS option.
    const bool defaultBounds = north == 0 && south == 0 && east == 0 && west == 0;
    if (!defaultBounds && !(west < east && south < north)) return 0;

    const std::filesystem::path path(filename);
    std::string dir = path.parent_path().string();
    // A bare file name has an empty parent path, which stands for the current directory.
    if (dir.empty()) dir = ".";
    if (!IsDirectoryWriteable(dir)) return 0;

    auto d = std::make_shared<Dataset>();
    d->Writing = true;
    d->Path = filename;
    if (!mif_projection.empty()) {
        d->Srs = OSRNewSpatialReference(nullptr);
        if (OSRImportFromMICoordSys(d->Srs, mif_projection.c_str()) != OGRERR_NONE) return 0;
    }
    // GDAL wants the lower left corner and then the upper right one, unlike the parameter order:
    // north 10, south 0, east 20, west 5 becomes "5,0,20,10".
    if (!defaultBounds)
        d->Bounds = FloatToStrInvariant(west) + "," + FloatToStrInvariant(south) + "," +
                    FloatToStrInvariant(east) + "," + FloatToStrInvariant(north);

    // A new table: what an earlier one left under this name goes.
    std::error_code ec;
    const std::vector<const char*> siblings =
        mif ? std::vector<const char*>{".mif", ".mid"}
            : std::vector<const char*>{".tab", ".map", ".dat", ".id", ".ind"};
    // The overload with an error code does not throw when a sibling is missing or cannot be
    // removed, and the code is not looked at.
    for (const char* ext : siblings)
        std::filesystem::remove(std::filesystem::path(filename).replace_extension(ext), ec);

    GDALDriverH drv = GDALGetDriverByName("MapInfo File");
    char** options = nullptr;
    options = CSLSetNameValue(options, "FORMAT", mif ? "MIF" : "TAB");
    // The zeros are raster size and band count, which a vector table does not have.
    d->DS = GDALCreate(drv, filename.c_str(), 0, 0, 0, GDT_Unknown, options);
    CSLDestroy(options);
    if (!d->DS) return 0;
    return AddDataset(std::move(d));
}

// Works only between mitab_c_create and the first column or feature. A refused name returns 0 and
// leaves the earlier choice in place.
int32_t mitab_c_set_charset(mitab_handle dataset, const std::string& charset) {
    auto d = FindDataset(dataset);
    if (!d || !d->Writing || d->Layer) return 0;
    // "Neutral" must match in exact case, unlike the names looked up below. Clearing all three
    // fields undoes an earlier choice.
    if (charset.empty() || charset == "Neutral") {
        d->Charset.clear();
        d->CodePage = 0;
        d->PatchCharset.clear();
        return 1;
    }
    const uint16_t cp = CharSetList().Charset2CodePage(charset);
    // 0 means an unknown name. The Unicode charsets do have rows in the table but are refused for
    // writing.
    if (cp == 0 || cp == CP_UTF8 || cp == CP_UTF16LE) return 0;
    // Stores the table's own spelling, so "windowslatin1" becomes "WindowsLatin1".
    d->Charset = CharSetList().CodePage2Charset(cp);
    d->CodePage = cp;
    // GDAL lacks this charset: bytes go through unchanged, the header names it.
    d->PatchCharset = GdalEncodingOfCodePage(cp).empty() ? d->Charset : "";
    return 1;
}

// Returns the zero-based index of the new column, which mitab_c_set_field takes, or -1 on failure.
// The first column also creates the layer and so fixes the charset.
int32_t mitab_c_add_field(mitab_handle dataset, const std::string& field_name, int32_t field_type,
                          int32_t width, int32_t precision, int32_t /*indexed*/,
                          int32_t /*unique*/) {
    auto d = FindDataset(dataset);
    if (!d || !d->Writing || field_name.empty()) return -1;
    if (field_type < TABFT_Char || field_type > TABFT_DateTime) return -1;
    QuietErrors quiet;
    if (!EnsureLayer(*d)) return -1;
    OGRFieldType t = OFTString;
    switch (field_type) {
        case TABFT_Integer:
        case TABFT_SmallInt: t = OFTInteger; break;
        case TABFT_Decimal:
        case TABFT_Float: t = OFTReal; break;
        case TABFT_Date: t = OFTDate; break;
        case TABFT_Time: t = OFTTime; break;
        case TABFT_DateTime: t = OFTDateTime; break;
        default: t = OFTString; break;
    }
    OGRFieldDefnH fd = OGR_Fld_Create(ToGdalText(*d, field_name).c_str(), t);
    // Clamped to 1..254: 0 becomes 1 and 300 becomes 254.
    if (field_type == TABFT_Char) OGR_Fld_SetWidth(fd, width < 1 ? 1 : (width > 254 ? 254 : width));
    if (field_type == TABFT_Logical) OGR_Fld_SetWidth(fd, 1);
    if (field_type == TABFT_Decimal) {
        // GDAL keeps at most width - 2 decimals; for a one-character column
        // that is -1, which leaves a table no reader opens. Such a column is
        // written two characters wide.
        if (width == 1) width = 2;
        OGR_Fld_SetWidth(fd, width);
        OGR_Fld_SetPrecision(fd, precision);
    }
    // TRUE lets the driver adjust a definition it cannot store exactly. The layer makes its own
    // copy, so fd is freed whether or not the call succeeds.
    const OGRErr err = OGR_L_CreateField(d->Layer, fd, TRUE);
    OGR_Fld_Destroy(fd);
    if (err != OGRERR_NONE) return -1;
    // Added only after GDAL accepted the column, which keeps the indexes of Fields and the layer
    // in step. The requested type is kept because OGR sees both Char and Logical as strings, and
    // SetValue must tell them apart.
    d->Fields.push_back({field_name, field_type, width, precision});
    return static_cast<int32_t>(d->Fields.size()) - 1;
}

mitab_handle mitab_c_create_feature(mitab_handle dataset, int32_t feature_type) {
    auto d = FindDataset(dataset);
    if (!d || !d->Writing) return 0;
    switch (feature_type) {
        case TABFC_NoGeom:
        case TABFC_Point:
        case TABFC_FontPoint:
        case TABFC_CustomPoint:
        case TABFC_Polyline:
        case TABFC_Region:
        case TABFC_MultiPoint: break;
        default: return 0;
    }
    QuietErrors quiet;
    if (!EnsureLayer(*d)) return 0;
    auto f = std::make_shared<Feature>();
    // The shared pointer keeps the Dataset object alive as long as the feature, even past
    // mitab_c_close.
    f->Owner = d;
    f->Kind = feature_type;
    f->F = OGR_F_Create(OGR_L_GetLayerDefn(d->Layer));
    if (!f->F) return 0;
    return AddFeature(std::move(f));
}

int32_t mitab_c_set_field(mitab_handle feature, int32_t field_index, const std::string& field_value) {
    auto f = FindFeature(feature);
    if (!f || !f->Owner || !f->Owner->Writing) return 0;
    Dataset& d = *f->Owner;
    if (field_index < 0 || field_index >= static_cast<int32_t>(d.Fields.size())) return 0;
    // SetValue uses one index for Fields and for the OGR feature, so it must be valid in both.
    if (field_index >= OGR_F_GetFieldCount(f->F)) return 0;
    return SetValue(d, *f, field_index, field_value) ? 1 : 0;
}

int32_t mitab_c_set_pen(mitab_handle feature, int32_t width, int32_t pattern, int32_t color) {
    auto f = FindFeature(feature);
    if (!f || !f->Owner || !f->Owner->Writing) return 0;
    // Only stores the text; mitab_c_write_feature hands it to OGR. Width 2, pattern 5 and color
    // 255 give PEN(w:2px,c:#0000ff,id:"mapinfo-pen-5").
    f->PenStyle = "PEN(w:" + PenWidthText(width) + ",c:" + ColorText(color) + ",id:\"mapinfo-pen-" +
                  std::to_string(pattern) + "\")";
    return 1;
}

int32_t mitab_c_set_brush(mitab_handle feature, int32_t fg_color, int32_t bg_color, int32_t pattern,
                          int32_t transparent) {
    auto f = FindFeature(feature);
    if (!f || !f->Owner || !f->Owner->Writing) return 0;
    f->BrushStyle = "BRUSH(fc:" + ColorText(fg_color);
    // A transparent brush is expressed by leaving out the background color, so bg_color is then
    // ignored.
    if (!transparent) f->BrushStyle += ",bc:" + ColorText(bg_color);
    f->BrushStyle += ",id:\"mapinfo-brush-" + std::to_string(pattern) + "\")";
    return 1;
}

int32_t mitab_c_set_symbol(mitab_handle feature, int32_t symbol_no, int32_t symbol_size,
                           int32_t symbol_color) {
    auto f = FindFeature(feature);
    if (!f || !f->Owner || !f->Owner->Writing) return 0;
    f->SymbolStyle = "SYMBOL(c:" + ColorText(symbol_color) + ",s:" + std::to_string(symbol_size) +
                     "pt,id:\"mapinfo-sym-" + std::to_string(symbol_no) + "\")";
    return 1;
}

int32_t mitab_c_set_points(mitab_handle feature, int32_t part, int32_t vertex_count,
                           std::span<const double> x, std::span<const double> y) {
    auto f = FindFeature(feature);
    if (!f || !f->Owner || !f->Owner->Writing) return 0;
    // The test for at least 1 comes first, so the casts to size_t never see a negative count.
    // Longer spans are fine; only the first vertex_count values are read.
    if (vertex_count < 1 || x.size() < static_cast<size_t>(vertex_count) ||
        y.size() < static_cast<size_t>(vertex_count))
        return 0;
    std::vector<TFloatPoint> pts(static_cast<size_t>(vertex_count));
    for (int32_t i = 0; i < vertex_count; ++i) pts[i] = {x[i], y[i]};
    switch (f->Kind) {
        case TABFC_Point:
        case TABFC_FontPoint:
        case TABFC_CustomPoint:
        case TABFC_MultiPoint:
            if (part != 0) return 0;
            f->Groups = {{std::move(pts)}};
            return 1;
        case TABFC_Polyline:
            // Part 0 starts over and drops all parts collected before.
            if (part == 0) {
                f->Groups = {{std::move(pts)}};
                return 1;
            }
            if (part < 0 || f->Groups.empty()) return 0;
            // Parts are appended in call order and the number is not used as an index: 0, 5, 2
            // gives three lines in that order.
            f->Groups[0].push_back(std::move(pts));
            return 1;
        case TABFC_Region:
            if (vertex_count < 3) return 0;
            if (part == 0) {
                f->Groups = {{std::move(pts)}};
                return 1;
            }
            if (f->Groups.empty()) return 0;
            // A negative part opens a new polygon, a positive one adds a hole to the latest
            // polygon. The calls 0, 1, -1, 1 give two polygons with one hole each.
            if (part < 0)
                f->Groups.push_back({std::move(pts)});
            else
                f->Groups.back().push_back(std::move(pts));
            return 1;
        default: return 0;
    }
}

int32_t mitab_c_write_feature(mitab_handle dataset, mitab_handle feature) {
    auto d = FindDataset(dataset);
    auto f = FindFeature(feature);
    // The feature must come from this very dataset, since its columns follow that layer's
    // definition.
    if (!d || !f || f->Owner != d || !d->Writing || !d->Layer) return 0;
    QuietErrors quiet;
    // The feature takes ownership of the geometry, and nullptr removes an earlier one. It is built
    // anew on each write, so points may change between writes.
    OGR_F_SetGeometryDirectly(f->F, BuildGeometry(*f));
    std::string style;
    for (const std::string* s : {&f->PenStyle, &f->BrushStyle, &f->SymbolStyle}) {
        if (s->empty()) continue;
        if (!style.empty()) style += ";";
        style += *s;
    }
    OGR_F_SetStyleString(f->F, style.empty() ? nullptr : style.c_str());
    // OGR stores the new row's id in the feature. Clearing it lets the same feature be written
    // again as another row.
    OGR_F_SetFID(f->F, OGRNullFID);
    return OGR_L_CreateFeature(d->Layer, f->F) == OGRERR_NONE ? 1 : 0;
}

void mitab_c_destroy_feature(mitab_handle feature) { RemoveFeature(feature); }

void mitab_c_close(mitab_handle dataset) {
    std::shared_ptr<Dataset> d = TakeDataset(dataset);
    if (!d) return;
    QuietErrors quiet;
    if (d->Writing) EnsureLayer(*d);  // an empty table still gets its files
    // Closing makes GDAL finish the files, so the header can be patched only after this.
    if (d->DS) GDALClose(d->DS);
    // Features may still hold this Dataset through Owner; the null pointers keep them from
    // reaching the closed handles.
    d->DS = nullptr;
    d->Layer = nullptr;
    if (d->Writing && !d->PatchCharset.empty()) PatchHeaderCharset(d->Path, d->PatchCharset);
}

}  // namespace tarnex
