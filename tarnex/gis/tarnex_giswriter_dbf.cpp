/*
 * Writes a dBase table: a header with one descriptor per field, then records of fixed width.
 * StartHeader writes a header with gaps, which AddField fills with descriptors and, at the last
 * field, the record length; Close adds the record count. Objects go through PrepareRecord, which
 * builds the record in FRecord, and then CommitRecord, which writes it. FDBFPos marks the end of
 * the records independently of where the stream stands. Files opened through CreateOutput are
 * remembered so that Drop can delete them.
 */
#include "gis/tarnex_giswriter_dbf.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/tarnex_codepage.h"
#include "gis/tarnex_dbffiles.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"

namespace tarnex {

namespace {

// A number in invariant notation, the whole text.
bool ParseNumber(std::string_view s, double& v) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // The number must fill the whole text, so even a trailing blank fails. from_chars also reads
    // "inf" and "nan", which isfinite turns away.
    return ec == std::errc() && ptr == s.data() + s.size() && std::isfinite(v);
}

// Text must not be longer than Width, or the subtraction wraps around; callers check this first.
// "42" in width 6 becomes four blanks and 42.
void PutRightAligned(uint8_t* Dest, size_t Width, std::string_view Text) {
    std::memset(Dest, ' ', Width - Text.size());
    std::memcpy(Dest + (Width - Text.size()), Text.data(), Text.size());
}

}  // namespace

TGISWriterDBF::TGISWriterDBF() = default;
TGISWriterDBF::~TGISWriterDBF() = default;

std::unique_ptr<TVeskStream> TGISWriterDBF::CreateOutput(const std::string& Name, bool Buffered) {
    auto file = std::make_unique<TVeskFileStream>(Name, fmCreate);
    // Remembered only after the file was created, so a failed creation does not put someone else's
    // file on the list for deletion.
    RememberFile(Name);
    if (!Buffered) return file;
    return std::make_unique<TVeskBufferedStream>(std::move(file));
}

void TGISWriterDBF::RememberFile(const std::string& Name) {
    for (const auto& f : FCreatedFiles)
        if (f == Name) return;
    FCreatedFiles.push_back(Name);
}

void TGISWriterDBF::DeleteCreatedFiles() noexcept {
    for (const auto& f : FCreatedFiles) std::remove(f.c_str());
    FCreatedFiles.clear();
}

int64_t TGISWriterDBF::DBFPosition() const { return FDBFPos; }

void TGISWriterDBF::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    // The header length is a 16-bit number: 32 bytes per field plus 33.
    if (NumFields < 0 || NumFields > 2046)
        throw EOutOfRange(Format("A dBase table holds 0 to 2046 fields, not %d", {NumFields}));
    TGISWriter::StartHeader(NumFields, ObjectTypes);
    FNumRec = 0;
    // The deletion flag takes the first byte of each record.
    FTotalWidth = 1;
    FNames = TShortFieldNames(10, FCodepage == 0 ? CP_UTF8 : FCodepage);
    FOutDBF = CreateOutput(FileName + ".dbf", true);

    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const size_t headerLength = 32 * static_cast<size_t>(NumFields) + 33;
    std::vector<uint8_t> head(headerLength, 0);
    head[0] = 3;
    head[1] = static_cast<uint8_t>(tm.tm_year & 0xFF);  // years since 1900
    head[2] = static_cast<uint8_t>(tm.tm_mon + 1);
    head[3] = static_cast<uint8_t>(tm.tm_mday);
    // Low byte first: ten fields make 353 bytes, stored as 0x61, 0x01.
    head[8] = static_cast<uint8_t>(headerLength & 0xFF);
    head[9] = static_cast<uint8_t>(headerLength >> 8);
    // The record length is otherwise written by AddField with the last field, which does not
    // happen in a table without fields.
    if (NumFields == 0) head[10] = 1;  // the record is the deletion flag alone
    head[29] = CodePageToDbfLanguageDriver(FCodepage);
    head[headerLength - 1] = 0x0D;
    FOutDBF->WriteBuffer(head.data(), static_cast<int32_t>(head.size()));
    FDBFPos = static_cast<int64_t>(headerLength);

    // The language driver byte names only some code pages in a way other
    // readers understand (GDAL does not know the drivers of 1250, 1255,
    // 1256 or 862 that the table gives first), so the code page also goes
    // into a .cpg beside the table. A .cpg of an earlier table of this
    // name would mislead readers of this one and goes when there is none.
    const std::string cpg = FileName + ".cpg";
    if (FCodepage != 0)
        WriteSideFile(cpg, std::to_string(FCodepage));
    else
        std::remove(cpg.c_str());
}

void TGISWriterDBF::WriteSideFile(const std::string& Name, const std::string& Content) {
    auto out = CreateOutput(Name, false);
    if (!Content.empty()) out->WriteBuffer(Content.data(), static_cast<int32_t>(Content.size()));
}

void TGISWriterDBF::AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                             uint8_t decimals) {
    if (Width == 255) Width = 254;
    char letter = 'C';
    uint8_t w = Width, d = 0;
    // The fixed widths hold the longest values: 11 characters for -2147483648, 6 for -32768, 20
    // for the smallest 64-bit integer. Date and time widths equal the lengths of their compact
    // texts, and times are stored as character fields.
    switch (Field) {
        case gfChar: break;
        case gfInteger: letter = 'N', w = 11; break;
        case gfSmallInt: letter = 'N', w = 6; break;
        case gfDecimal: letter = 'N', d = decimals; break;
        case gfFloat:
            letter = 'N';
            w = Width == 0 ? 20 : Width;
            d = decimals == 0 ? 8 : decimals;
            break;
        case gfDate: letter = 'D', w = 8; break;
        case gfLogical: letter = 'L', w = 1; break;
        case gfTime: w = 9; break;
        case gfDateTime: w = 17; break;
        case gfInt64: letter = 'N', w = 20; break;
    }
    // Tested before the base call counts the field, and before the sum is narrowed to 16 bits.
    // Beside the flag byte, 258 fields of width 254 fit (65533 bytes) and a 259th raises.
    if (FWrittenFields < FNumFields && FTotalWidth + w > 65535)
        throw EOutOfRange(Format("A dBase record holds at most 65535 bytes; field %s would make it %d",
                                 {FieldName, FTotalWidth + w}));
    TGISWriter::AddField(FieldName, Field, Width, decimals);
    TFieldInfo& info = FFieldInfo[static_cast<size_t>(FWrittenFields)];
    // Replaces the width the caller asked for with the one in the table, because PrepareRecord
    // steps through the record by these widths.
    info.Width = w;
    info.decimals = d;
    if (!FOutDBF) return;

    uint8_t desc[32] = {};
    const std::string name = FNames.Add(EncodeText(FieldName));
    // The type letter sits at byte 11, so a name may take 10 bytes and the zero after it ends it.
    std::memcpy(desc, name.data(), name.size());
    desc[11] = static_cast<uint8_t>(letter);
    desc[16] = w;
    desc[17] = d;
    // The general header fills the first 32 bytes, so field n, counted from 1, starts at 32 * n.
    FOutDBF->SetPosition(32 * static_cast<int64_t>(FWrittenFields));
    FOutDBF->WriteBuffer(desc, 32);
    FTotalWidth = static_cast<uint16_t>(FTotalWidth + w);
    if (FWrittenFields == FNumFields) {
        FOutDBF->SetPosition(10);
        FOutDBF->WriteUInt16(FTotalWidth);
        // Back to the end of the header, where the first record belongs; otherwise it would
        // overwrite the descriptors.
        FOutDBF->SetPosition(32 * static_cast<int64_t>(FNumFields) + 33);
    }
}

void TGISWriterDBF::RaiseTooWide(const TFieldInfo& Info, const std::string& Value) const {
    throw EOutOfRange(Format("Value %s does not fit the field %s of width %d",
                             {Value, Info.Name, static_cast<int32_t>(Info.Width)}));
}

void TGISWriterDBF::FormatField(const TFieldInfo& Info, const std::string& Value, uint8_t* Dest) {
    const size_t width = Info.Width;  // Dest holds width blanks
    switch (Info.FieldType) {
        case gfChar: {
            const std::string bytes = EncodeText(Value);
            // Text that is too long is cut to what DbfTextFit allows, whereas a number that is too
            // wide raises.
            std::memcpy(Dest, bytes.data(), DbfTextFit(bytes, width, FCodepage == 0 ? CP_UTF8 : FCodepage));
            return;
        }
        case gfInteger:
        case gfSmallInt:
        case gfInt64: {
            // A text that is no number leaves the field empty (a null value
            // for dBase readers); a number wider than the field raises rather
            // than keeping its leading digits.
            double v;
            if (!ParseNumber(Value, v)) return;
            if (Value.size() > width) RaiseTooWide(Info, Value);
            // The text itself is stored, not the parsed number, which served only as a test.
            PutRightAligned(Dest, width, Value);
            return;
        }
        case gfDecimal:
        case gfFloat: {
            double v;
            if (!ParseNumber(Value, v)) return;
            // The fixed-point text of the numeric fields (FormatFloatToBuffer's
            // "%*.*f"), checked for its width before it is placed.
            const std::string text = Format("%.*f", {static_cast<int>(Info.decimals), v});
            // The decimals count towards the width: 1234.5 with two decimals is "1234.50", 7
            // characters, and raises in a field of width 6.
            if (text.size() > width) RaiseTooWide(Info, Value);
            PutRightAligned(Dest, width, text);
            return;
        }
        case gfLogical: Dest[0] = IsTrueText(Value) ? 'T' : 'F'; return;
        case gfDate:
        case gfTime:
        case gfDateTime:
            // A text of another length leaves the field blank instead of raising.
            if (Value.size() == width) std::memcpy(Dest, Value.data(), width);
            return;
    }
}

// Builds the complete record in memory before a byte is written, so a value that raises leaves the
// file and the record count unchanged.
void TGISWriterDBF::PrepareRecord(const std::string& Attrib) {
    if (!FOutDBF) throw Exception("The table " + FileName + ".dbf is not open");
    if (FWrittenFields < FNumFields)
        throw Exception("You are trying to add objects before all fields has been added");
    SplitAttributes(Attrib);
    CheckTextFits(Attrib, EncodedCodepage());
    // The blank in the first byte marks the record as not deleted; the fields start after it.
    FRecord.assign(FTotalWidth, ' ');
    auto* dest = reinterpret_cast<uint8_t*>(FRecord.data()) + 1;
    for (int32_t i = 1; i <= FNumFields; ++i) {
        const TFieldInfo& info = FFieldInfo[static_cast<size_t>(i)];
        FormatField(info, FSL[static_cast<size_t>(i - 1)], dest);
        dest += info.Width;
    }
}

void TGISWriterDBF::CommitRecord() {
    FOutDBF->WriteBuffer(FRecord.data(), static_cast<int32_t>(FRecord.size()));
    FDBFPos += static_cast<int64_t>(FRecord.size());
    ++FNumRec;
    RecordWritten();
    // The record that passes the limit is still written whole; the flag only reports it
    // afterwards.
    fFileIsFull = FDBFPos > FSizeLimit;
}

void TGISWriterDBF::WriteObjectHeader(int32_t NumParts, const std::string& Attrib) {
    TGISWriter::WriteObjectHeader(NumParts, Attrib);
    PrepareRecord(Attrib);
    CommitRecord();
}

void TGISWriterDBF::AddPoint(double /*X*/, double /*Y*/, const std::string& Attrib) {
    PrepareRecord(Attrib);
    CommitRecord();
}

void TGISWriterDBF::Close() {
    TGISWriter::Close();
    if (!FOutDBF) return;
    // Taking the stream out of the member makes a second Close return early, even if a write below
    // raises.
    std::unique_ptr<TVeskStream> out = std::move(FOutDBF);
    Fopen = false;
    // The end mark goes right after the last record; only then is the count placed in the header
    // at byte 4.
    out->SetPosition(FDBFPos);
    out->WriteByte(0x1A);
    out->SetPosition(4);
    out->WriteUInt32(FNumRec);
    // Flushed here, while a write error can still reach the caller.
    if (auto* buffered = dynamic_cast<TVeskBufferedStream*>(out.get())) buffered->Flush();
}

void TGISWriterDBF::Drop() {
    try {
        // Closing comes first so that the table's stream is released before its file is removed.
        Close();
    } catch (...) {
        // The files are deleted anyway; what could not be written does not matter.
    }
    DeleteCreatedFiles();
}

}  // namespace tarnex
