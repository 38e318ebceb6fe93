// TGISWriterMFAL: records handed to the MFAL library as MI_OBJ with a TAB
// separated attribute text.
#include "gis/tarnex_giswriter_mfal.h"

#include <cstring>

#include "gis/tarnex_charset.h"
#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"

namespace tarnex {

namespace {

// Maps the writer's column types to the codes stored in MI_ATTRDEF. A value outside the listed
// types falls through the switch and is declared like gfChar.
constexpr uint8_t MfalFieldType(TGISField f) {
    switch (f) {
        case gfChar: return 1;
        case gfInteger: return 3;
        case gfSmallInt: return 4;
        case gfDecimal: return 2;
        case gfFloat: return 8;
        case gfDate: return 5;
        case gfLogical: return 6;
        case gfTime: return 37;
        case gfDateTime: return 38;
        case gfInt64: return 39;
    }
    return 1;
}

// The byte is compared as unsigned: with a signed char the bytes of non-ASCII UTF-8 letters would
// be negative and count as control characters. A comma needs no quotes because TAB is the
// separator.
bool NeedsQuotes(const std::string& v) {
    for (char c : v) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || c == '"') return true;
    }
    return false;
}

}  // namespace

TGISWriterMFAL::TGISWriterMFAL() : TGISWriterMFAL(MfalLibrary()) {}

// A null library is accepted here; StartHeader is what refuses it.
TGISWriterMFAL::TGISWriterMFAL(std::shared_ptr<TMfalLibrary> Library) : FLibrary(std::move(Library)) {}

// TId is still set only if Close has not released the table. Exceptions are swallowed because one
// leaving a destructor would end the program.
TGISWriterMFAL::~TGISWriterMFAL() {
    try {
        if (TId != 0 && FLibrary) FLibrary->CloseTable(TId);
    } catch (...) {
    }
}

// Quotes inside a quoted value are doubled: the values 5 and 6" pipe become 5, a TAB and "6""
// pipe". An empty value among several stays empty between its TABs, but a lone empty value is
// written as a pair of quotes so that the text is not empty.
std::string TGISWriterMFAL::TabSeparated(const std::string& Attrib) {
    const std::vector<std::string> values = SplitCommaList(Attrib);
    if (values.size() == 1 && values[0].empty()) return "\"\"";
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += '\t';
        const std::string& v = values[i];
        if (!NeedsQuotes(v)) {
            out += v;
            continue;
        }
        out += '"';
        for (char c : v) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

void TGISWriterMFAL::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    TGISWriterTAB::StartHeader(NumFields, ObjectTypes);
    if (!FLibrary) {
        // Taken back before raising, so that the writer does not count as open without a library
        // behind it.
        Fopen = false;
        throw EFCreateError(Format("Cannot create file \"%s\". %s", {FileName + ".tab", "The MFAL library is not loaded"}));
    }
    // One zeroed slot per declared column; AddField fills them in order and takes the size of this
    // vector as the sign that the last column has come.
    Fields.assign(static_cast<size_t>(NumFields), MI_ATTRDEF{});
    FieldIndex = 0;
    TId = 0;
    // Without fields no last field arrives to create the table.
    if (NumFields == 0) CreateTable();
}

void TGISWriterMFAL::AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                              uint8_t decimals) {
    TGISWriterTAB::AddField(FieldName, Field, Width, decimals);
    MI_ATTRDEF& f = Fields[static_cast<size_t>(FieldIndex)];
    f.fieldtype = MfalFieldType(Field);
    MfalFieldName(f.name, StringToCodePage(FieldName, 1252));
    f.width = Width;
    f.decPlaces = decimals;
    f.bIndexed = 0;
    ++FieldIndex;
    // With three declared fields the third call makes FieldIndex 3 and creates the table, so
    // CoordSys and the code page must be set before that call.
    if (FieldIndex == static_cast<int32_t>(Fields.size())) CreateTable();
}

// Turns the collected columns into a table. The projection is derived from the CoordSys text
// first, because CreateTable takes it as an argument, and the character set is chosen before the
// table exists. A TId of 0 means there is no table, and the object methods then return without
// writing a record.
void TGISWriterMFAL::CreateTable() {
    if (!FLibrary) return;
    std::vector<uint8_t> projection(MfalProjectionBufferSize, 0);
    FLibrary->CoordSysToProjection(StringToCodePage(CoordSys, 1252), projection.data());
    FLibrary->SetCharset(CharSetList().CodePage2ID(FCodepage));
    TId = FLibrary->CreateTable(StringToCodePage(FileName + ".tab", 1252), Fields.data(),
                                static_cast<int32_t>(Fields.size()), projection.data(), 5);
    // Nothing would be written: say so instead of writing nothing.
    if (TId == 0)
        throw EFCreateError(
            Format("Cannot create file \"%s\". %s", {FileName + ".tab", "The MFAL library could not create the table"}));
}

// Appends whatever miobject and attrib_tab hold at this moment, so callers fill both first and
// make sure that TId is not 0. Arrays that miobject points to must still be alive here.
void TGISWriterMFAL::WriteRecord() {
    int64_t value = 0;
    FLibrary->AppendRecord(TId, attrib_tab, &miobject, &value);
    RecordWritten();
    CheckFileSize();
}

MI_CPEN TGISWriterMFAL::CurrentPen() const {
    MI_CPEN pen{};
    pen.width = static_cast<int16_t>(Pen.Width);
    pen.pat = Pen.pattern;
    pen.style = 2;
    pen.color = static_cast<int32_t>(SwapColorRB(Pen.Color));
    return pen;
}

void TGISWriterMFAL::AddPoint(double X, double Y, const std::string& Attrib) {
    if (TId == 0) return;
    miobject.objtype = MfalObjPoint;
    miobject.point.pnt = {X, Y};
    miobject.point.symbol.code = static_cast<int16_t>(Symbol.Shape);
    miobject.point.symbol.color = static_cast<int32_t>(SwapColorRB(Symbol.Color));
    miobject.point.symbol.pointsize = static_cast<int16_t>(Symbol.Size);
    // The check stands before the encoding and the append, so if it raises no record is written.
    CheckTextFits(Attrib, EncodedCodepage());
    attrib_tab = EncodeText(TabSeparated(Attrib));
    WriteRecord();
}

void TGISWriterMFAL::WriteObjectHeader(int32_t NumParts, const std::string& Attrib) {
    TGISWriterTAB::WriteObjectHeader(NumParts, Attrib);
    if (TId == 0) return;
    CheckTextFits(Attrib, EncodedCodepage());
    // Kept in the member until the last WriteSection appends the record, because geometry and
    // attributes go to the library in one call.
    attrib_tab = EncodeText(TabSeparated(Attrib));
    // An object without parts gets no WriteSection call, so its record is written at once, without
    // geometry.
    if (NumParts == 0) {
        miobject.objtype = MfalObjNone;
        WriteRecord();
        return;
    }
    // WriteSection increments before use, so the first part gets index 0.
    Fpartsindex = -1;
    if (NumParts > 1 || FObjectTypes == otRegion) {
        mipolys.assign(static_cast<size_t>(NumParts), MI_POLY{});
        // This only grows, so the point buffers of earlier objects are reused.
        if (pointsM.size() < static_cast<size_t>(NumParts)) pointsM.resize(static_cast<size_t>(NumParts));
    }
}

void TGISWriterMFAL::WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) {
    TGISWriterTAB::WriteSection(Index, SegList);
    if (TId == 0) return;
    const MI_CPEN pen = CurrentPen();
    const size_t n = static_cast<size_t>(SegList.Count);
    if (FObjectTypes == otPline && FNumParts == 1) {
        // A single part of exactly two points is stored as a line object; with any other count it
        // becomes a polyline.
        if (n == 2) {
            miobject.objtype = MfalObjLine;
            miobject.line.lbeg = {SegList.Pnt[0].x, SegList.Pnt[0].y};
            miobject.line.lend = {SegList.Pnt[1].x, SegList.Pnt[1].y};
            miobject.line.pen = pen;
        } else {
            // The points are copied to a member because miobject keeps only a pointer to them.
            FLinePoints.resize(n);
            for (size_t i = 0; i < n; ++i) FLinePoints[i] = {SegList.Pnt[i].x, SegList.Pnt[i].y};
            miobject.objtype = MfalObjPline;
            miobject.pline.points = SegList.Count;
            miobject.pline.bSmooth = 0;
            miobject.pline.pen = pen;
            miobject.pline.data = FLinePoints.data();
        }
        WriteRecord();
        return;
    }
    // Regions and polylines of several parts (and the odd object of another
    // kind): collected part by part, written after the last one.
    ++Fpartsindex;
    const auto k = static_cast<size_t>(Fpartsindex);
    // WriteObjectHeader does not size mipolys for a single part that is not a region, so it is
    // done here. Both vectors reach full size at the first part, before any address is taken.
    if (mipolys.size() < static_cast<size_t>(FNumParts)) mipolys.resize(static_cast<size_t>(FNumParts));
    if (pointsM.size() < mipolys.size()) pointsM.resize(mipolys.size());
    // Each part has its own buffer: pPnts must stay valid until the record is written, and a
    // shared buffer would be overwritten by the next part.
    std::vector<DPNT>& pts = pointsM[k];
    pts.resize(n);
    for (size_t i = 0; i < n; ++i) pts[i] = {SegList.Pnt[i].x, SegList.Pnt[i].y};
    mipolys[k].points = SegList.Count;
    mipolys[k].noOfHOles = 0;
    mipolys[k].pPnts = pts.data();
    // Of three parts, indexes 0 and 1 return here and index 2 goes on to write the record. The pen
    // and brush used are therefore those set when the last part arrives.
    if (Fpartsindex + 1 != FNumParts) return;
    if (FObjectTypes == otRegion) {
        miobject.objtype = MfalObjRegion;
        miobject.region.regions = FNumParts;
        miobject.region.pen = pen;
        miobject.region.brush.pat = Brush.pattern;
        miobject.region.brush.forecolor = static_cast<int32_t>(SwapColorRB(Brush.fg_color));
        miobject.region.brush.backcolor = static_cast<int32_t>(SwapColorRB(Brush.bg_color));
        miobject.region.brush.transparent = 0;
        miobject.region.data = mipolys.data();
    } else {
        miobject.objtype = MfalObjMultiPline;
        miobject.multipline.plines = FNumParts;
        miobject.multipline.bSmooth = 0;
        miobject.multipline.pen = pen;
        miobject.multipline.data = mipolys.data();
    }
    WriteRecord();
}

void TGISWriterMFAL::Close() {
    TGISWriterTAB::Close();
    if (TId != 0 && FLibrary) FLibrary->CloseTable(TId);
    // Clearing the id keeps a second Close or the destructor from closing the same table again.
    TId = 0;
}

}  // namespace tarnex
