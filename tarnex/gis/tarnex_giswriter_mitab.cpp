// TGISWriterMITAB: a classic TAB table written through the MITAB binding.
#include <charconv>
#include <filesystem>
#include <span>

#include "gis/bindings/mitab.h"
#include "gis/tarnex_charset.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_giswriter_tab.h"

namespace tarnex {

namespace {

// Parses one Bounds item. from_chars ignores the locale, skips no leading space and takes no plus
// sign, and the whole item must be used up: "12.5" gives 12.5, while "12.5x" and an empty item
// raise EConvertError.
double BoundsNumber(const std::string& item) {
    double v = 0;
    const char* end = item.data() + item.size();
    const auto r = std::from_chars(item.data(), end, v);
    if (item.empty() || r.ec != std::errc() || r.ptr != end)
        throw EConvertError(Format("'%s' is not a valid floating point value", {item}));
    return v;
}

}  // namespace

TGISWriterMITAB::~TGISWriterMITAB() {
    // An exception must not leave a destructor, hence the catch. The feature goes before the table
    // it was created in.
    try {
        if (FFH != 0) mitab_c_destroy_feature(FFH);
        FFH = 0;
        if (FMH != 0) mitab_c_close(FMH);
        FMH = 0;
    } catch (...) {
    }
}

// Creates the table, so AddField and the object methods have a handle to work on. Each failure to
// get a table clears Fopen before it raises, which makes a later Close return before it touches
// the library.
void TGISWriterMITAB::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    TGISWriterTAB::StartHeader(NumFields, ObjectTypes);
    FMH = 0;
    const std::string tab = FileName + ".tab";
    if (!MitabLoaded()) {
        Fopen = false;
        throw EFCreateError(Format("Cannot create file \"%s\". %s", {tab, "The MITAB library is not loaded"}));
    }
    // The keyword is looked for in an upper-cased copy, but the position found is applied to
    // CoordSys itself, so upper-casing must keep byte positions.
    const size_t p = UpperCaseAscii(CoordSys).find("BOUNDS");
    if (p == std::string::npos) {
        FMH = mitab_c_create(tab, "tab", EncodeText(CoordSys), 0, 0, 0, 0);
    } else {
        std::string tail = CoordSys.substr(p);
        // Turns the two bracketed pairs into one comma list: "Bounds (-10, -20) (30, 40)" becomes
        // "Bounds ,-10, -20  ,30, 40 ". Item 0 is then the keyword and items 1 to 4 are xmin,
        // ymin, xmax and ymax, so fewer than five items means an incomplete clause.
        for (char& c : tail) {
            if (c == '(') c = ',';
            else if (c == ')') c = ' ';
        }
        const std::vector<std::string> items = SplitCommaList(tail);
        if (items.size() < 5)
            throw EConvertError(Format("Invalid Bounds in the coordinate system: %s", {CoordSys}));
        const double xmin = BoundsNumber(items[1]), ymin = BoundsNumber(items[2]);
        const double xmax = BoundsNumber(items[3]), ymax = BoundsNumber(items[4]);
        // The library gets the projection text without its Bounds clause and takes the limits in
        // the order north, south, east, west.
        FMH = mitab_c_create(tab, "tab", EncodeText(CoordSys.substr(0, p)), ymax, ymin, xmax, xmin);
    }
    if (FMH == 0) {
        // Nothing would be written: say so instead of writing nothing.
        Fopen = false;
        throw EFCreateError(Format("Cannot create file \"%s\". %s", {tab, "The MITAB library could not create the table"}));
    }
    mitab_c_set_charset(FMH, CharSetList().CodePage2Charset(FCodepage));
}

void TGISWriterMITAB::AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                               uint8_t decimals) {
    // Refused before the base class registers the field, so the field list and the table's columns
    // stay in step.
    if (Field == gfInt64) throw Exception("Int64 are not supported for MITAB format");
    if (Width == 255) Width = 254;
    TGISWriterTAB::AddField(FieldName, Field, Width, decimals);
    // The library numbers its field types from 1, so the order of the TGISField values has to
    // match the order of its type codes.
    if (FMH != 0) mitab_c_add_field(FMH, EncodeText(FieldName), static_cast<int32_t>(Field) + 1, Width, decimals, 0, 0);
}

void TGISWriterMITAB::AddObject(int32_t NumParts, bool multiPolygon, const std::string& Attrib) {
    if (FObjectTypes == otRegion && NumParts > MaxRegionParts)
        throw Exception("No more than " + std::to_string(MaxRegionParts) + " parts");
    TGISWriterTAB::AddObject(NumParts, multiPolygon, Attrib);
}

// Ends the current object. FFH returns to 0 so that neither the next object nor Close destroys the
// same feature again; the size check comes last because it relies on the record count.
void TGISWriterMITAB::WriteFeature() {
    mitab_c_write_feature(FMH, FFH);
    mitab_c_destroy_feature(FFH);
    FFH = 0;
    CheckFileSize();
}

// Starts an object: creates its feature and sets attributes and style. With parts to come the
// feature stays open in FFH until WriteSection or AddPoint completes it.
void TGISWriterMITAB::WriteObjectHeader(int32_t NumParts, const std::string& Attrib) {
    TGISWriterTAB::WriteObjectHeader(NumParts, Attrib);
    if (FMH == 0) return;
    // Checked before anything of the object exists, so a wrong value count
    // leaves no feature behind and counts no record.
    SplitAttributes(Attrib);
    CheckTextFits(Attrib, EncodedCodepage());
    if (FFH != 0) mitab_c_destroy_feature(FFH);  // an object left incomplete
    FFH = 0;
    RecordWritten();
    // A table without geometry gets attribute-only features whatever part count the caller gives,
    // so the object is written at the end of this method.
    if (FObjectTypes == otNone) NumParts = 0;
    int32_t kind = TABFC_NoGeom;
    if (NumParts != 0) {
        if (FObjectTypes == otPline) kind = TABFC_Polyline;
        else if (FObjectTypes == otPoint) kind = TABFC_Point;
        else if (FObjectTypes == otRegion) kind = TABFC_Region;
    }
    FFH = mitab_c_create_feature(FMH, kind);
    if (FFH == 0) return;
    for (int32_t i = 1; i <= FNumFields; ++i) {
        std::string value = EncodeText(FSL[i - 1]);
        // FFieldInfo counts fields from 1, while FSL and the library count from 0. A true logical
        // value is sent as "T" however the caller spelled it.
        if (FFieldInfo[i].FieldType == gfLogical && IsTrueText(FSL[i - 1])) value = "T";
        mitab_c_set_field(FFH, i - 1, value);
    }
    // MapInfo pen widths run from 1 to 7 in pixels and from 11 up in points. Widths 8 to 10 have
    // no meaning there, so the feature keeps the pen the library gave it.
    if (Pen.Width < 8 || Pen.Width > 10)
        mitab_c_set_pen(FFH, Pen.Width, Pen.pattern, static_cast<int32_t>(SwapColorRB(Pen.Color)));
    if (FObjectTypes == otRegion)
        mitab_c_set_brush(FFH, static_cast<int32_t>(SwapColorRB(Brush.fg_color)),
                          static_cast<int32_t>(SwapColorRB(Brush.bg_color)), Brush.pattern, 1);
    // No section will follow an object without parts, so nothing else would write it.
    if (NumParts == 0) WriteFeature();
}

void TGISWriterMITAB::WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) {
    TGISWriterTAB::WriteSection(Index, SegList);
    if (FMH == 0 || FObjectTypes == otNone) return;
    const size_t n = static_cast<size_t>(SegList.Count);
    // The work arrays grow but do not shrink between sections, so the calls below pass spans of
    // exactly n values rather than the whole arrays.
    if (FX.size() < n) {
        FX.resize(n);
        FY.resize(n);
    }
    for (size_t i = 0; i < n; ++i) {
        FX[i] = SegList.Pnt[i].x;
        FY[i] = SegList.Pnt[i].y;
    }
    if (FFH == 0) return;
    // FWrittenParts already counts this section, so the first part is number 0. A region section
    // with a negative Index passes its number negated: the third section gives -2 instead of 2.
    int32_t part = FWrittenParts - 1;
    if (FObjectTypes == otRegion && Index < 0) part = 1 - FWrittenParts;
    mitab_c_set_points(FFH, part, SegList.Count, std::span<const double>(FX.data(), n),
                       std::span<const double>(FY.data(), n));
    // The last announced part completes the object.
    if (FWrittenParts == FNumParts) WriteFeature();
}

// Bypasses WriteSection: a header for one part leaves the feature open, and the point and its
// symbol are set here before it is written.
void TGISWriterMITAB::AddPoint(double X, double Y, const std::string& Attrib) {
    if (FMH == 0 || FObjectTypes != otPoint) return;
    WriteObjectHeader(1, Attrib);
    if (FFH == 0) return;
    const double x[1] = {X}, y[1] = {Y};
    mitab_c_set_points(FFH, 0, 1, x, y);
    mitab_c_set_symbol(FFH, Symbol.Shape, Symbol.Size, static_cast<int32_t>(SwapColorRB(Symbol.Color)));
    WriteFeature();
}

void TGISWriterMITAB::Close() {
    TGISWriterTAB::Close();
    if (!Fopen) return;
    FX = {};
    FY = {};
    // An object still waiting for sections is discarded, not written.
    if (FFH != 0) mitab_c_destroy_feature(FFH);
    FFH = 0;
    // The table is closed before its files are removed below, since the library holds them until
    // then.
    mitab_c_close(FMH);
    FMH = 0;
    if (FObjectTypes == otNone) {
        // A table without geometry keeps only .tab and .dat.
        std::error_code ec;
        std::filesystem::remove(FileName + ".map", ec);
        std::filesystem::remove(FileName + ".id", ec);
    }
    Fopen = false;
}

}  // namespace tarnex
