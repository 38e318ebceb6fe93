/*
 * Writes a layer as a pair of text files: geometry in the .mif and one attribute line per object
 * in the .mid. The two are matched only by order, so each object must add exactly one entry to
 * both. AddField collects the column lines, and the last declared field makes WriteHeader open the
 * files and write the header, which is why code page and CoordSys must be set before it. Objects
 * are then composed in fBuf and flushed to the .mif. Close finishes both files, and Drop also
 * deletes them.
 */
#include "gis/tarnex_giswriter_mif.h"

#include <cstdio>

#include "gis/tarnex_charset.h"
#include "foundation/tarnex_format.h"
#include "gis/tarnex_textfilewriter.h"

namespace tarnex {

namespace {
// MIF needs "Version 900" for these column types.
bool NeedsVersion900(TGISField f) { return f == gfTime || f == gfDateTime || f == gfInt64; }

// Width and decimals matter only to Char and Decimal: a decimal of width 10 with 2 places gives "
// Decimal(10,2)". The leading blank separates the type from the column name that AddField puts in
// front.
std::string ColumnTypeText(TGISField Field, uint8_t Width, uint8_t decimals) {
    switch (Field) {
        case gfChar: return " Char(" + std::to_string(Width) + ")";
        case gfInteger: return " Integer";
        case gfSmallInt: return " Smallint";
        case gfDecimal:
            return " Decimal(" + std::to_string(Width) + "," + std::to_string(decimals) + ")";
        case gfFloat: return " Float";
        case gfDate: return " Date";
        case gfLogical: return " Logical";
        case gfTime: return " Time";
        case gfDateTime: return " DateTime";
        case gfInt64: return " LargeInt";
    }
    throw EInvalidFieldType(Format("Invalid field type %d", {static_cast<int>(Field)}));
}

// The result is ignored, so a file that is missing or cannot be deleted raises nothing.
void RemoveFile(const std::string& name) { std::remove(name.c_str()); }
}  // namespace

// Exchanges the red and blue bytes and keeps green and the top byte, since MapInfo colours have
// red in the high position. 0x0080FF becomes 0xFF8000, printed as 16744448. Applying it twice
// gives the original value back.
uint32_t MIFColor(uint32_t Color) {
    return (Color & 0xFF00FF00u) | ((Color & 0xFFu) << 16) | ((Color >> 16) & 0xFFu);
}

TGISWriterMIF::TGISWriterMIF() = default;

TGISWriterMIF::~TGISWriterMIF() = default;

void TGISWriterMIF::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    TGISWriter::StartHeader(NumFields, ObjectTypes);
    fields.clear();
    fNames.Clear();
    // Nothing else would create the files of a layer without columns.
    if (NumFields <= 0) WriteHeader();
}

void TGISWriterMIF::AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                             uint8_t decimals) {
    // MapInfo character columns hold at most 254 characters. The cut comes before the base call,
    // so the recorded width and the column line agree.
    if (Width == 255) Width = 254;
    const std::string name = fNames.Add(FieldName);
    TGISWriter::AddField(FieldName, Field, Width, decimals);
    fields.push_back("  " + name + ColumnTypeText(Field, Width, decimals));
    // Must come before WriteHeader, because the version is the first line of the file and cannot
    // be changed once later columns are known.
    if (NeedsVersion900(Field)) fVersion = 900;
    if (FWrittenFields == FNumFields) WriteHeader();
}

void TGISWriterMIF::WriteHeader() {
    // Replaces a 900 set by AddField, so a Unicode layer with a Time column is still written as
    // version 1520.
    if (FCodepage == 65001 || FCodepage == 1200) fVersion = 1520;
    FOutMIF = std::make_unique<TTextFileWriter>(FileName + ".mif", FCodepage, true);
    // Set between the two openings, so that Drop also removes the .mif when opening the .mid
    // fails.
    fFilesCreated = true;
    // No byte-order mark in the .mid: readers such as GDAL take it for part of
    // the first value. The .mif keeps it; its CharSet line names the encoding.
    FOutMID = std::make_unique<TTextFileWriter>(FileName + ".mid", FCodepage, false);
    auto& mif = *FOutMIF;
    mif.writeln("Version " + std::to_string(fVersion));
    const std::string charset = CharSetList().CodePage2Charset(FCodepage);
    if (!charset.empty()) mif.writeln("CharSet \"" + charset + "\"");
    // The .mid lines are the callers' comma lists written unchanged, so the delimiter has to be a
    // comma.
    mif.writeln("Delimiter \",\"");
    if (!CoordSys.empty() && FObjectTypes != otNone) mif.writeln(CoordSys);
    mif.writeln("Columns " + std::to_string(FNumFields));
    for (const auto& line : fields) mif.writeln(line);
    mif.writeln("Data");
}

// The .mif writer exists from WriteHeader until Close, so its presence is the test. The two
// messages tell a caller who has not added all fields from one using a closed or unstarted writer.
void TGISWriterMIF::CheckObjectsAllowed() const {
    if (FOutMIF) return;
    if (Fopen && FWrittenFields < FNumFields)
        throw Exception("You are trying to add objects before all fields has been added");
    throw Exception("The MIF writer is not open");
}

// One call per object, and the only place where this writer counts a record.
void TGISWriterMIF::WriteMidLine(const std::string& Attrib) {
    CheckTextFits(Attrib, FCodepage);
    FOutMID->writeln(Attrib);
    RecordWritten();
}

void TGISWriterMIF::AppendXY(double X, double Y) {
    fBuf += FloatToStrInvariant(X);
    fBuf += ' ';
    fBuf += FloatToStrInvariant(Y);
}

// A pen equal to the default is left out to keep the file small. Width 2, pattern 2 and colour
// 0x0000FF give Pen(2,2,16711680). The line end is spelled out because fBuf goes through write,
// not writeln.
void TGISWriterMIF::AppendPenClause() {
    if (Pen == DefaultPen) return;
    fBuf += "    Pen(" + std::to_string(Pen.Width) + "," + std::to_string(Pen.pattern) + "," +
            std::to_string(MIFColor(Pen.Color)) + ")\r\n";
}

void TGISWriterMIF::AppendBrushClause() {
    if (Brush == DefaultBrush) return;
    fBuf += "    Brush(" + std::to_string(Brush.pattern) + "," +
            std::to_string(MIFColor(Brush.fg_color)) + "," +
            std::to_string(MIFColor(Brush.bg_color)) + ")\r\n";
}

void TGISWriterMIF::AppendSymbolClause() {
    if (Symbol == DefaultSymbol) return;
    fBuf += "    Symbol(" + std::to_string(Symbol.Shape) + "," +
            std::to_string(MIFColor(Symbol.Color)) + "," + std::to_string(Symbol.Size) + ")\r\n";
}

// Emptying the buffer here matters because the object methods append to it without clearing it
// first.
void TGISWriterMIF::FlushObject() {
    FOutMIF->write(fBuf);
    fBuf.clear();
}

void TGISWriterMIF::AddPoint(double X, double Y, const std::string& Attrib) {
    if (FObjectTypes != otPoint) return;
    CheckObjectsAllowed();
    fBuf += "Point ";
    AppendXY(X, Y);
    fBuf += "\r\n";
    if (!CompactMIF) AppendSymbolClause();
    FlushObject();
    WriteMidLine(Attrib);
}

// On a writer not declared for polylines the line is ignored, with nothing added to either file.
void TGISWriterMIF::AddLine(double X1, double Y1, double X2, double Y2, const std::string& Attrib) {
    if (FObjectTypes != otPline) return;
    CheckObjectsAllowed();
    fBuf += "Line ";
    AppendXY(X1, Y1);
    fBuf += ' ';
    AppendXY(X2, Y2);
    fBuf += "\r\n";
    if (!CompactMIF) AppendPenClause();
    FlushObject();
    WriteMidLine(Attrib);
}

void TGISWriterMIF::AddLine2(const TFloatPoint& P1, const TFloatPoint& P2, const std::string& Attrib) {
    AddLine(P1.x, P1.y, P2.x, P2.y, Attrib);
}

void TGISWriterMIF::WriteObjectHeader(int32_t NumParts, const std::string& Attrib) {
    CheckObjectsAllowed();
    // A point object's one section must be checked before its .mid line
    // goes out, or the two files would disagree.
    if (FObjectTypes == otPoint && NumParts > 1)
        throw Exception("Point objects must have one part of one point");
    TGISWriter::WriteObjectHeader(NumParts, Attrib);
    // The object still needs an entry in the .mif, or every later attribute line would belong to
    // the wrong geometry.
    if (NumParts == 0 || FObjectTypes == otNone) {
        fBuf += "None\r\n";
        FlushObject();
    }
    // The attribute line goes out with the header, not after the last part, so WriteSection
    // touches only the .mif.
    WriteMidLine(Attrib);
}

void TGISWriterMIF::WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) {
    if (FObjectTypes == otPoint && SegList.Count > 1)
        throw Exception("Point objects must have one part of one point");
    TGISWriter::WriteSection(Index, SegList);
    if (FObjectTypes == otNone || FNumParts == 0) return;  // written as "None"
    if (FWrittenParts > FNumParts)
        throw Exception("More sections than the object declared");
    // The base call above has already counted this part, so the first one is number 1, not 0.
    const bool first = FWrittenParts == 1;
    const bool last = FWrittenParts == FNumParts;
    const auto& p = SegList.Pnt;
    if (FObjectTypes == otPoint) {
        fBuf += "Point ";
        AppendXY(p[0].x, p[0].y);
        fBuf += "\r\n";
        if (!CompactMIF) AppendSymbolClause();
        FlushObject();
        return;
    }
    // A single part of two points takes the short Line form, the same as AddLine writes.
    if (first && FObjectTypes == otPline && FNumParts == 1 && SegList.Count == 2) {
        fBuf += "Line ";
        AppendXY(p[0].x, p[0].y);
        fBuf += ' ';
        AppendXY(p[1].x, p[1].y);
        fBuf += "\r\n";
    } else {
        // Only the first part writes the keyword; every part then writes its point count and
        // points. One part of three points starts "Pline 3", while parts of three and two points
        // give "Pline multiple 2", then "3" with its points and "2" with its points.
        if (first) {
            if (FObjectTypes == otRegion)
                fBuf += "Region " + std::to_string(FNumParts) + "\r\n";
            else if (FNumParts >= 2)
                fBuf += "Pline multiple " + std::to_string(FNumParts) + "\r\n";
            else
                fBuf += "Pline ";  // the point count completes the line
        }
        fBuf += std::to_string(SegList.Count);
        fBuf += "\r\n";
        for (int32_t i = 0; i < SegList.Count; ++i) {
            AppendXY(p[i].x, p[i].y);
            fBuf += "\r\n";
        }
    }
    // Style clauses apply to the whole object and follow its last part; written earlier they would
    // stand between the parts.
    if (last && !CompactMIF) {
        if (FObjectTypes == otRegion) AppendBrushClause();
        AppendPenClause();
    }
    FlushObject();
}

void TGISWriterMIF::Close() {
    TGISWriter::Close();
    if (!Fopen) return;
    // Cleared before the files are closed, so a later Close or Drop does not try again after a
    // failure.
    Fopen = false;
    // Both files are closed even when the first fails; the first error wins.
    std::exception_ptr failure;
    for (auto* out : {&FOutMIF, &FOutMID}) {
        if (!*out) continue;
        try {
            (*out)->Close();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        // Runs after a failed close as well, so neither writer outlives this call and
        // CheckObjectsAllowed refuses further objects.
        out->reset();
    }
    if (failure) std::rethrow_exception(failure);
}

void TGISWriterMIF::Drop() {
    // The files are discarded, so a failure to flush them does not matter.
    try {
        Close();
    } catch (const std::exception&) {
    }
    // Only files this writer made: a writer that never got its header must
    // not delete what someone else left under the same name.
    if (!fFilesCreated) return;
    // Close has released both files by now, which platforms that refuse to delete open files
    // require.
    RemoveFile(FileName + ".mif");
    RemoveFile(FileName + ".mid");
}

TGISWriterMIF8::TGISWriterMIF8() {
    // Past the setter, which a MIF8 writer ignores.
    FCodepage = 65001;
}

// Refuses every code page, so the UTF-8 set in the constructor stays and WriteHeader writes
// version 1520.
bool TGISWriterMIF8::AcceptsCodepage(uint16_t) const { return false; }

}  // namespace tarnex
