/*
 * Reads and writes attribute tables in the .dbf format and in MapInfo .dat files, whose column
 * names and types come from the .tab file beside them. Opening a table turns its header into a
 * record count, a data offset, a record length and column positions, checked against the file's
 * size; later reads and writes compute byte offsets from these values. Reads share one stream
 * position and one column buffer, so a call overwrites what the one before left there. Writes pass
 * through range checks into a single routine that refuses a table opened for reading only. A
 * second class joins several tables with the same columns into one, numbers their records from 1
 * across the files and hands each read to the file that holds the record.
 */
#include "gis/tarnex_dbffiles.h"
#include "gis/tarnex_gisreader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "gis/tarnex_charset.h"
#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"

namespace tarnex {

namespace {

// Bytes a binary column of a .dat needs; 0 for text columns.
int32_t BinaryWidth(TGISField t) {
    // CheckLayout refuses a column narrower than this, which keeps the fixed-size reads inside the
    // column. ReadInteger and ReadFloat take 0 as "not a binary number". Dates and times also give
    // 0, so BinaryText tests their widths itself.
    switch (t) {
        case gfInteger: return 4;
        case gfSmallInt: return 2;
        case gfInt64:
        case gfFloat: return 8;
        default: return 0;
    }
}

// Trims characters with codes up to 32 at both ends.
std::string_view TrimBlanks(std::string_view s) {
    // The result is a view into s, so the text behind it must outlive it. The casts matter where
    // char is signed: without them bytes from 128 up would be negative and count as blanks.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

// The file with Path's folder and stem and the extension Ext, whose name may
// differ from it in letter case; "" when there is none.
std::string SiblingFile(const std::string& Path, const std::string& Ext) { return GISReaderSibling(Path, Ext); }

// from_chars takes no leading plus sign, so one is removed first: "+12" gives 12. Empty text, a
// lone "+", "12a" and numbers beyond 32 bits raise EConvertError.
int32_t StrToInt(std::string_view s) {
    std::string_view t = s;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    int32_t v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars reports success for "12a" and stops at the "a"; comparing ptr with the end is
    // what makes trailing text an error.
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
        throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

// The same rules as StrToInt with a 64-bit range. Whole numbers in decimal columns go through here
// so that they never pass through a double.
int64_t StrToInt64(std::string_view s) {
    std::string_view t = s;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
        throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

// from_chars ignores the locale: the decimal separator is the point, and "1,5" fails because
// parsing stops at the comma.
double StrToFloat(std::string_view s) {
    std::string_view t = s;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
        throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
    return v;
}

// The code page a .cpg file names. Our writers put the decimal number
// there; other programs also write names such as "UTF-8", "ANSI 1251" or
// "88592" (ISO 8859-2), which are read too. 0 when the text names none.
uint16_t ReadCpgFile(const std::string& Name) {
    // A file that cannot be opened leaves the line empty, which ends as 0 like any text that names
    // no code page; Open then takes the system's ANSI code page.
    std::ifstream in(Name, std::ios::binary);
    std::string line;
    std::getline(in, line);
    // A UTF-8 byte order mark is not a blank to TrimBlanks; left in place it would make every
    // comparison below fail.
    if (line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF &&
        static_cast<unsigned char>(line[1]) == 0xBB && static_cast<unsigned char>(line[2]) == 0xBF)
        line.erase(0, 3);
    std::string t = UpperCaseAscii(std::string(TrimBlanks(line)));
    // The whole text must be a number. The -1 for anything else fails the range tests below and so
    // becomes 0.
    auto number = [](std::string_view s) -> int64_t {
        int64_t v = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) ? -1 : v;
    };
    if (t == "UTF-8" || t == "UTF8") return CP_UTF8;
    // A prefix with nothing after it does not count as a match. "ANSI 1251" leaves "1251" and
    // gives 1251; a matching prefix followed by something else gives 0 at once.
    for (const char* prefix : {"ANSI ", "CP", "WINDOWS-"}) {
        const std::string_view p(prefix);
        if (t.size() > p.size() && t.compare(0, p.size(), p) == 0) {
            const int64_t v = number(TrimBlanks(std::string_view(t).substr(p.size())));
            return v > 0 && v <= 65535 ? static_cast<uint16_t>(v) : 0;
        }
    }
    // The forms with a separator must come before the bare "8859": with that one first, "8859-2"
    // would leave "-2" and be refused. "88592" leaves "2" and gives 28590 + 2 = 28592.
    for (const char* prefix : {"ISO-8859-", "ISO8859-", "ISO8859_", "ISO 8859-", "8859-", "8859_", "8859"}) {
        const std::string_view p(prefix);
        if (t.size() > p.size() && t.compare(0, p.size(), p) == 0) {
            const int64_t v = number(std::string_view(t).substr(p.size()));
            return v >= 1 && v <= 9 ? static_cast<uint16_t>(28590 + v) : 0;
        }
    }
    // What remains must be a plain decimal number such as "1251", within the 16 bits of the
    // result.
    const int64_t v = number(t);
    return v > 0 && v <= 65535 ? static_cast<uint16_t>(v) : 0;
}

// Compares prefixes only, so "CHAR (20)" matches without its width being parsed; the widths come
// from the .dat file's own descriptors in CheckLayout. The text must be in upper case, as ReadTab
// supplies it. An unknown type is read as text.
TGISField TabFieldType(std::string_view rest) {
    struct Entry {
        std::string_view Prefix;
        TGISField Type;
    };
    // DATETIME before DATE: the longer name first.
    static constexpr Entry kTypes[] = {
        {"CHAR", gfChar},         {"DATETIME", gfDateTime}, {"DATE", gfDate},
        {"TIME", gfTime},         {"SMALLINT", gfSmallInt}, {"INTEGER", gfInteger},
        {"LARGEINT", gfInt64},    {"FLOAT", gfFloat},       {"DECIMAL", gfDecimal},
        {"LOGICAL", gfLogical}};
    for (const auto& e : kTypes)
        if (rest.substr(0, e.Prefix.size()) == e.Prefix) return e.Type;
    return gfChar;
}

// Copies the bytes because p may have any alignment. No bytes are swapped, so the result is the
// little-endian value on a little-endian machine. The caller makes sure that sizeof(T) bytes are
// there.
template <typename T>
T GetLE(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Pads with zeros on the left and never cuts: 7 in two digits gives "07", while 12345 in four
// stays "12345".
void AppendDigits(std::string& out, int64_t v, int digits) {
    std::string t = std::to_string(v);
    if (static_cast<int>(t.size()) < digits) out.append(static_cast<size_t>(digits) - t.size(), '0');
    out += t;
}

// The text of a binary column of a MapInfo .dat: numbers in invariant
// notation, logicals as T or F, dates, times and date-times in the compact
// forms the writers take (8, 9 and 17 digits); "" for an empty date or time.
std::string BinaryText(TGISField Type, const uint8_t* b, size_t Width) {
    // A date takes four bytes: a 16-bit year, then the month and the day. E8 07 03 07 gives
    // "20240307". Only a date whose three parts are all zero counts as empty.
    auto date = [&](const uint8_t* p, std::string& out) {
        const int year = GetLE<int16_t>(p);
        if (year == 0 && p[2] == 0 && p[3] == 0) return false;
        AppendDigits(out, year, 4);
        AppendDigits(out, p[2], 2);
        AppendDigits(out, p[3], 2);
        return true;
    };
    // A time is a 32-bit count of milliseconds since midnight, and a negative one means no time.
    // 45296789 is 12 h, 34 min, 56 s and 789 ms and gives "123456789".
    auto time = [&](const uint8_t* p, std::string& out) {
        const int32_t ms = GetLE<int32_t>(p);
        if (ms < 0) return false;
        AppendDigits(out, ms / 3600000, 2);
        AppendDigits(out, ms / 60000 % 60, 2);
        AppendDigits(out, ms / 1000 % 60, 2);
        AppendDigits(out, ms % 1000, 3);
        return true;
    };
    std::string out;
    switch (Type) {
        case gfInteger: return std::to_string(GetLE<int32_t>(b));
        case gfSmallInt: return std::to_string(GetLE<int16_t>(b));
        case gfInt64: return std::to_string(GetLE<int64_t>(b));
        case gfFloat: return FloatToStrInvariant(GetLE<double>(b));
        case gfLogical: return b[0] ? "T" : "F";
        case gfDate:
            if (Width >= 4 && date(b, out)) return out;
            return {};
        case gfTime:
            if (Width >= 4 && time(b, out)) return out;
            return {};
        // The time follows the four date bytes. When the time is empty, the date digits already in
        // out are dropped, so the result is either all 17 digits or nothing.
        case gfDateTime:
            if (Width >= 8 && date(b, out) && time(b + 4, out)) return out;
            return {};
        default: return {};
    }
}
}  // namespace

// Returns how many leading bytes to keep so that at most Width remain and no character is split;
// the text itself is not changed. The steps below may look at the byte at Width, which exists
// because longer text is all that gets past the first test.
size_t DbfTextFit(std::string_view Bytes, size_t Width, uint16_t Codepage) {
    if (Bytes.size() <= Width) return Bytes.size();
    const auto b = [&](size_t i) { return static_cast<unsigned char>(Bytes[i]); };
    if (Codepage == CP_UTF8) {
        // b(n) is the first byte that would be cut off. While it is a continuation byte the cut
        // lies inside a character and moves back. With Width 4, 61 62 63 C3 A9 goes from 4 to 3,
        // dropping the two-byte character whole.
        size_t n = Width;
        while (n > 0 && (b(n) & 0xC0) == 0x80) --n;
        return n;
    }
    if (Codepage == CP_UTF16LE) {
        // Rounds down to whole two-byte units, so a width of 5 keeps 4 bytes. b(n - 1) is then the
        // high byte of the last unit kept.
        size_t n = Width & ~size_t{1};
        if (n >= 2 && b(n - 1) >= 0xD8 && b(n - 1) <= 0xDB) n -= 2;  // a high surrogate alone
        return n;
    }
    if (Codepage == 932 || Codepage == 936 || Codepage == 949 || Codepage == 950) {
        const auto lead = [&](unsigned char c) {
            return Codepage == 932 ? ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))
                                   : (c >= 0x81 && c <= 0xFE);
        };
        // The scan has to start at the beginning, because a second byte can have the value of a
        // lead byte and looking back from the cut would not tell them apart. With Width 3 in code
        // page 932, 83 65 83 83 keeps 2 bytes: the second pair would end at 4.
        size_t i = 0;
        while (i < Width) {
            const size_t len = lead(b(i)) ? 2 : 1;
            if (i + len > Width) break;
            i += len;
        }
        return i;
    }
    // Every other code page is treated as having one byte per character, so any cut will do.
    return Width;
}

// ---------------------------------------------------------------------------
// TDbfFile

TDbfFile::TDbfFile(const std::string& FileName, uint16_t ACodePage)
    : fFilename(FileName), fBuffer(512), fCodePage(ACodePage) {}

// Closes a table its owner left open, so that buffered writes still reach the file. A caller that
// needs to know whether they did must call Close first.
TDbfFile::~TDbfFile() {
    try {
        Close();
    } catch (...) {
        // A destructor never throws; Close reports the failure to callers that call it.
    }
}

void TDbfFile::Close() {
    if (!fBinFile) return;
    fOpen = false;
    // The stream leaves the object before it is flushed. If Flush throws, the table is already
    // closed, the local pointer still releases the file, and a second Close does nothing.
    std::unique_ptr<TVeskBufferedStream> f = std::move(fBinFile);
    f->Flush();
}

void TDbfFile::Flush() {
    if (fBinFile) fBinFile->Flush();
}

// Always throws. The checks in ReadTab and CheckLayout rely on that: the code after a call takes
// the tested value as good.
void TDbfFile::Damaged(const std::string& Why) const { throw Exception(DamageText(Why)); }

std::string TDbfFile::DamageText(const std::string& Why) const {
    return "Table file " + fFilename + " is damaged: " + Why;
}

// For damage that reading can work around. It returns only when the table is being read whole, and
// the caller must then put a usable value in place itself, as CheckLayout does with the record
// count.
void TDbfFile::Tolerate(const std::string& Why) {
    if (!fReadWhole) Damaged(Why);
    AddDamage(Why);
}

// Only the first message carries the file name; later ones are appended after "; " as bare
// reasons.
void TDbfFile::AddDamage(const std::string& Why) { fDamage = fDamage.empty() ? DamageText(Why) : fDamage + "; " + Why; }

// Settles the format from the extension, then the code page and, for a .dat, the column list, and
// last checks the layout. A table that is already open stays as it is, even if another mode is
// asked for. With any extension other than .dat or .dbf the call returns without an error and the
// table stays closed.
void TDbfFile::Open(bool ReadWrite, TDbfDamage OnDamage) {
    if (fOpen) return;
    const std::string ext = UpperCaseAscii(std::filesystem::path(fFilename).extension().string());
    if (ext == ".DAT")
        fDBFtype = TDBFtype::dat;
    else if (ext == ".DBF")
        fDBFtype = TDBFtype::dbf;
    else
        return;

    // Asks that others not write to the file meanwhile, because the counts and offsets are read
    // once here and kept until the table is opened again.
    const uint16_t mode = (ReadWrite ? fmOpenReadWrite : fmOpenRead) | fmShareDenyWrite;
    // Held in a local variable until the names and the code page are known, so an exception from
    // ReadTab releases the file and leaves the object without a stream.
    auto stream = std::make_unique<TVeskBufferedStream>(std::make_unique<TVeskFileStream>(fFilename, mode));

    int32_t tabFieldCount = -1;
    if (fDBFtype == TDBFtype::dat) {
        const std::string tab = SiblingFile(fFilename, ".tab");
        if (tab.empty()) throw Exception("Corresponding TAB file is missing for DAT file " + fFilename);
        ReadTab(tab);
        tabFieldCount = fFieldCount;
    } else if (fCodePage == 0) {
        // Reached only when the constructor was given code page 0. A .cpg file goes first, and the
        // language byte of the header counts only when there is no such file. If the source found
        // gives nothing, the system's ANSI code page is used. The result stays in fCodePage, so
        // opening the table again does not repeat the search.
        int32_t cp = 0;
        const std::string cpg = SiblingFile(fFilename, ".cpg");
        if (!cpg.empty()) {
            cp = ReadCpgFile(cpg);
        } else {
            // Byte 29 holds the language driver. A file too short to have it keeps 0 here and is
            // refused by CheckLayout, which needs 32 bytes.
            uint8_t driver = 0;
            if (stream->GetSize() >= 30) {
                stream->SetPosition(29);
                driver = stream->ReadByte();
            }
            cp = DbfLanguageDriverToCodePage(driver);
        }
        if (cp <= 0) cp = GetAnsiCodePage();
        fCodePage = static_cast<uint16_t>(cp);
    }
    // The stream and the damage mode must be in place before CheckLayout runs: it reads through
    // fBinFile, and Tolerate asks fReadWhole whether to throw. Reading whole is possible only for
    // a .dbf opened for reading.
    fBinFile = std::move(stream);
    fReadWrite = ReadWrite;
    fReadWhole = !ReadWrite && OnDamage == TDbfDamage::ReadWhole && fDBFtype == TDBFtype::dbf;
    fDamage.clear();
    try {
        CheckLayout(fBinFile->GetSize(), tabFieldCount);
    } catch (const Exception& e) {
        // A layout that failed half-way leaves columns and counts behind, so they are cleared in
        // both outcomes. When reading whole, the stream stays, this message replaces any collected
        // so far, and the table opens with no columns and no records.
        fFields.clear();
        fFieldCount = 0;
        fRecordCount = 0;
        if (!fReadWhole) {
            fBinFile.reset();
            throw;
        }
        // No column can be trusted: the layer keeps its shapes, without fields.
        fDamage = e.what();
    } catch (...) {
        // Whatever is not an Exception, such as std::bad_alloc, is passed on in either damage
        // mode.
        fBinFile.reset();
        fFields.clear();
        fFieldCount = 0;
        fRecordCount = 0;
        throw;
    }
    // Set last, so that a failed Open leaves a table that counts as closed.
    fOpen = true;
}

// Takes the character set, the native type and the column names and types from the .tab text.
// Lines are put in upper case, which the keyword tests and FindField depend on. The search ends
// with the column list, so a character set or type line counts only when it stands before it.
void TDbfFile::ReadTab(const std::string& TabName) {
    std::ifstream in(TabName, std::ios::binary);
    if (!in) throw EFOpenError("Cannot open file \"" + TabName + "\".");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(UpperCaseAscii(std::string(TrimBlanks(std::string_view(text).substr(start, end - start)))));
        // CR LF counts as one line end. Taken as two it would put an empty line after each line,
        // and the column definitions would no longer be the lines right after the count.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }

    fFields.clear();
    fFieldCount = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("!CHARSET", 0) == 0) {
            // "!CHARSET" has 8 characters and a separator follows, so the name starts at 9. Its
            // code page replaces the one given to the constructor.
            const std::string name(TrimBlanks(line.size() > 9 ? std::string_view(line).substr(9) : ""));
            fCodePage = CharSetList().Charset2CodePage(name);
        }
        // This type has wider header and descriptor fields, which CheckLayout reads at other
        // offsets, so it must be known before that runs.
        if (line.rfind("TYPE NATIVEX", 0) == 0) fDBFtype = TDBFtype::datx;
        const size_t at = line.find("FIELDS");
        if (at == std::string::npos) continue;
        // Skips the six letters and the blank after them: "FIELDS 3" leaves "3". A line that ends
        // earlier gives empty text, and StrToInt raises.
        const size_t from = at + 6 + 1;
        const int32_t count = StrToInt(from < line.size() ? std::string_view(line).substr(from) : "");
        if (count < 0) Damaged(Format("the TAB file declares %d fields", {count}));
        // The definitions are lines i + 1 to i + count, and the last of them must exist: with i =
        // 6 and count = 3 at least 10 lines are needed. The test for a negative count has to come
        // first, since the cast would turn it into a huge number.
        if (i + static_cast<size_t>(count) >= lines.size())
            Damaged(Format("the TAB file declares %d fields but describes fewer", {count}));
        for (int32_t k = 0; k < count; ++k) {
            const std::string& def = lines[i + 1 + static_cast<size_t>(k)];
            // The name ends at the first blank and the type follows; a line without a blank is a
            // name alone and becomes a text column.
            const size_t blank = def.find(' ');
            Tdbffield f;
            f.Name = def.substr(0, blank);
            f.FieldType = blank == std::string::npos
                              ? gfChar
                              : TabFieldType(TrimBlanks(std::string_view(def).substr(blank + 1)));
            fFields.push_back(std::move(f));
        }
        fFieldCount = count;
        break;
    }
}

// Fills the counts, offsets and columns from the header and makes sure that the descriptors lie in
// the header, the columns in the record and the records in the file. Reads and writes depend on
// these limits. Damage to the layout itself throws; a wrong record count goes through Tolerate and
// is replaced.
void TDbfFile::CheckLayout(int64_t FileSize, int32_t TabFieldCount) {
    if (FileSize < 32) Damaged(Format("%d bytes are too few for a table header", {FileSize}));
    uint8_t head[32];
    fBinFile->SetPosition(0);
    fBinFile->ReadBuffer(head, 32);

    int64_t count = 0;
    // Here the record count has 64 bits and the two sizes 32; in the other formats they have 32
    // and 16 bits, which limits header and record to 65535 bytes. The column count of a MapInfo
    // table comes from its .tab file.
    if (fDBFtype == TDBFtype::datx) {
        fRecordCount = GetLE<int64_t>(head + 4);
        fStartOfData = GetLE<uint32_t>(head + 12);
        fRecordLength = GetLE<uint32_t>(head + 16);
        count = TabFieldCount;
    } else {
        fRecordCount = GetLE<int32_t>(head + 4);
        fStartOfData = GetLE<uint16_t>(head + 8);
        fRecordLength = GetLE<uint16_t>(head + 10);
        if (fDBFtype == TDBFtype::dat) {
            count = TabFieldCount;
        } else {
            // 33 is the 32-byte header and one end mark. Header lengths of 96 and 97 both give two
            // descriptors, since (96 - 32) / 32 and (97 - 32) / 32 are both 2.
            if (fStartOfData < 33) Damaged(Format("header length %d is below 33", {fStartOfData}));
            // Every whole descriptor the header has room for; the 0x0D that
            // ends them is cut at below. Some writers leave it out, the
            // header then ending right after the last descriptor.
            count = (fStartOfData - 32) / 32;
        }
    }
    // A negative count is read as the whole records the file holds.
    const bool negativeCount = fRecordCount < 0;
    // The count stays negative until the layout is known, because its replacement needs the data
    // offset and the record length.
    if (negativeCount) Tolerate(Format("negative record count %d", {fRecordCount}));
    if (fStartOfData > FileSize)
        Damaged(Format("the records start at %d, beyond the end of the file (%d bytes)", {fStartOfData, FileSize}));
    // Together with the test before it this keeps the descriptors inside the file, so a wild
    // column count can neither ask for a huge buffer below nor read past the end.
    if (32 + 32 * count > fStartOfData)
        Damaged(Format("%d field descriptors do not fit a header of %d bytes", {count, fStartOfData}));

    std::vector<uint8_t> desc(static_cast<size_t>(32 * count));
    if (count > 0) {
        fBinFile->SetPosition(32);
        fBinFile->ReadBuffer(desc.data(), static_cast<int32_t>(desc.size()));
    }
    if (fDBFtype == TDBFtype::dbf) {
        // The descriptors end at 0x0D or at the header's end; a header with
        // room after the 0x0D (Visual FoxPro keeps 263 bytes there) has fewer
        // fields than its length says.
        for (int64_t k = 0; k < count; ++k)
            if (desc[static_cast<size_t>(32 * k)] == 0x0D) {
                count = k;
                break;
            }
        // Only a .dbf builds its columns here. A MapInfo table already has names and types from
        // ReadTab and takes just widths and decimals from the descriptors.
        fFields.assign(static_cast<size_t>(count), Tdbffield{});
        const uint16_t cp = fCodePage;
        for (int64_t k = 0; k < count; ++k) {
            const uint8_t* d = desc.data() + 32 * k;
            // A name has up to 11 bytes and ends at the first zero; without a zero all 11 belong
            // to it.
            const size_t len = static_cast<size_t>(std::find(d, d + 11, 0) - d);
            std::string raw(reinterpret_cast<const char*>(d), len);
            // Names are ASCII in practice; others are decoded with the table's code page.
            bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
            Tdbffield& f = fFields[static_cast<size_t>(k)];
            // Upper case is what FindField compares with. In a UTF-16 table the name's bytes are
            // kept without decoding.
            f.Name = UpperCaseAscii(ascii || cp == CP_UTF16LE ? raw : CodePageToUtf8(raw, cp));
            // The types of a .dbf are letters, and numbers of both kinds are stored as text. A
            // letter not listed here is read as text.
            switch (d[11]) {
                case 'C': f.FieldType = gfChar; break;
                case 'D': f.FieldType = gfDate; break;
                case 'N':
                case 'F': f.FieldType = gfDecimal; break;
                case 'L': f.FieldType = gfLogical; break;
                default: f.FieldType = gfChar; break;
            }
        }
    }
    fFieldCount = static_cast<int32_t>(count);

    // Widths and positions, each column inside the record.
    int64_t pos = fDBFtype == TDBFtype::datx ? (count - 1) / 8 + 2 : 1;
    // pos leaves byte 0 of the record to the deletion mark that IsDeleted reads. In the datx
    // layout the columns start one byte later for each group of eight columns begun: 8 columns
    // start at 7 / 8 + 2 = 2, 9 columns at 8 / 8 + 2 = 3.
    size_t widest = 0;
    for (int64_t k = 0; k < count; ++k) {
        const uint8_t* d = desc.data() + 32 * k;
        Tdbffield& f = fFields[static_cast<size_t>(k)];
        if (fDBFtype == TDBFtype::datx) {
            f.Width = GetLE<int32_t>(d + 16);
            f.decimals = GetLE<int32_t>(d + 20);
        } else {
            f.Width = d[16];
            f.decimals = d[17];
        }
        // A binary column must hold its whole value and a logical one at least a byte, because
        // BinaryText reads these without testing the width again.
        if (f.Width < 0 || f.Width < BinaryWidth(f.FieldType) || (f.FieldType == gfLogical && f.Width < 1))
            Damaged(Format("field %d has the width %d", {k, f.Width}));
        f.Pos = static_cast<uint32_t>(pos);
        pos += f.Width;
        // pos has 64 bits, so adding 32-bit widths does not wrap before the comparison.
        if (pos > fRecordLength)
            Damaged(Format("field %d ends at byte %d of a record of %d bytes", {k, pos, fRecordLength}));
        widest = std::max(widest, static_cast<size_t>(f.Width));
        if (f.FieldType == gfDecimal) {
            // The limits are the largest values the column's characters can show, with one digit
            // less below zero for the minus sign. Width 8 with 2 decimals gives 99999.99 and
            // -9999.99; width 4 without decimals gives 9999 and -999.
            const double W = f.Width, dec = f.decimals;
            if (f.decimals > 0) {
                f.Max = std::pow(10.0, W - dec - 1) - std::pow(10.0, -dec);
                f.Min = -(std::pow(10.0, W - dec - 2) - std::pow(10.0, -dec));
            } else {
                f.Max = std::pow(10.0, W) - 1;
                f.Min = -(std::pow(10.0, W - 1) - 1);
            }
        }
    }
    const int64_t available = FileSize - fStartOfData;  // the bytes any record can come from
    // The record count stays 0 in either case: a strict opening fails, and a table read whole is
    // empty and carries the message.
    if (fRecordCount == 0 && fRecordLength > 0 && fDBFtype == TDBFtype::dbf) {
        // A header that counts no records before whole ones (a writer that
        // never came back to count them): what they hold is not read, but
        // said. The end-of-file mark after the records is none.
        int64_t after = available;
        if (after > 0) {
            fBinFile->SetPosition(FileSize - 1);
            if (fBinFile->ReadByte() == 0x1A) --after;
        }
        // With records of 10 bytes and 31 bytes after the header, the last of them 0x1A, 30 bytes
        // remain and 3 records are reported.
        const int64_t whole = after / fRecordLength;
        if (whole > 0)
            Tolerate(Format("its header counts 0 records, but %s %s it",
                            {CountText(whole, "whole record", "whole records"), whole == 1 ? "follows" : "follow"}));
    }
    if (fRecordCount > 0 || negativeCount) {
        // Also keeps the division below from dividing by zero.
        if (fRecordLength < 1) Damaged(Format("%d records of length 0", {fRecordCount}));
        const int64_t whole = available / fRecordLength;
        // The negative count has been reported already and is simply replaced; one that is too
        // large is reported here and cut. With 1010 bytes of records of 20 bytes each, a count of
        // 100 becomes 50, and the last 10 bytes belong to no record. A count below what the file
        // holds is accepted.
        if (negativeCount) {
            fRecordCount = whole;
        } else if (fRecordCount > whole) {
            Tolerate(Format("%d records of %d bytes from offset %d need more than the file's %d bytes",
                            {fRecordCount, fRecordLength, fStartOfData, FileSize}));
            fRecordCount = whole;
        }
    }
    // Reads and writes stay within the records, which lie within the file:
    // no column can need more buffer than the file holds after the header,
    // whatever width its descriptor claims (an empty table reads nothing).
    fBuffer.assign(static_cast<size_t>(std::max<int64_t>(std::min<int64_t>(static_cast<int64_t>(widest), available), 8)), 0);
}

// Column numbers start at 0, record numbers at 1. Of several columns with the same name the first
// is found, and a closed table gives -1.
int32_t TDbfFile::FindField(const std::string& Fieldname) const {
    if (!fOpen) return -1;
    const std::string name = UpperCaseAscii(Fieldname);
    for (int32_t i = 0; i < fFieldCount; ++i)
        if (fFields[static_cast<size_t>(i)].Name == name) return i;
    return -1;
}

// Copies the column's description; when it returns false, Result is unchanged.
bool TDbfFile::FieldInfo(int32_t FieldNum, Tdbffield& Result) const {
    if (!fOpen || FieldNum < 0 || FieldNum >= fFieldCount) return false;
    Result = fFields[static_cast<size_t>(FieldNum)];
    return true;
}

bool TDbfFile::IsDeleted(int64_t RecNum) {
    if (!fOpen || RecNum < 1 || RecNum > fRecordCount) return false;
    // The mark is the first byte of the record. With data at 97 and records of 20 bytes, record 3
    // is looked up at 97 + 2 * 20 = 137.
    fBinFile->SetPosition(fStartOfData + (RecNum - 1) * fRecordLength);
    return fBinFile->ReadByte() == '*';
}

// The caller must have checked the address. The column then fits fBuffer, because that is sized
// for the widest column, or for all the data in the file if that is smaller. The content lasts
// until the next use of the buffer.
void TDbfFile::ReadField(int32_t FieldNum, int64_t RecNum) {
    const Tdbffield& f = fFields[static_cast<size_t>(FieldNum)];
    fBinFile->SetPosition(FieldOffset(FieldNum, RecNum));
    fBinFile->ReadBuffer(fBuffer.data(), f.Width);
}

// Returns the column as UTF-8 text without blanks at its ends, and "" for an address that is not
// valid.
std::string TDbfFile::ReadString(int32_t FieldNum, int64_t RecNum) {
    if (!ValidAddress(FieldNum, RecNum)) return {};
    ReadField(FieldNum, RecNum);
    const Tdbffield& f = fFields[static_cast<size_t>(FieldNum)];
    const size_t width = static_cast<size_t>(f.Width);
    const uint8_t* b = fBuffer.data();
    // In a MapInfo table every type but text and decimal is binary. A .dbf stores its dates and
    // logicals as characters, so they take the text path below.
    if (fDBFtype != TDBFtype::dbf && f.FieldType != gfChar && f.FieldType != gfDecimal)
        return BinaryText(f.FieldType, b, width);
    if (fCodePage == CP_UTF16LE) {
        if (width < 2 || (b[0] == 0 && b[1] == 0)) return {};
        // Counts two-byte units up to a zero one. Looking for a single zero byte would end the
        // text after its first ASCII letter, stored as 41 00 for "A". An odd last byte is ignored.
        size_t units = 0;
        while (units < width / 2 && (b[2 * units] != 0 || b[2 * units + 1] != 0)) ++units;
        const std::string text = CodePageToUtf8(
            std::string_view(reinterpret_cast<const char*>(b), 2 * units), CP_UTF16LE);
        return std::string(TrimBlanks(text));
    }
    size_t len = width;
    while (len > 0 && b[len - 1] == ' ') --len;
    // WriteString ends short text with a zero and leaves the bytes behind it, so whatever follows
    // the first zero is old: "Ulm" written over "Berlin" leaves "Ulm", a zero and "in", and must
    // read as "Ulm".
    len = static_cast<size_t>(std::find(b, b + len, 0) - b);
    const std::string_view bytes(reinterpret_cast<const char*>(b), len);
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 128; });
    if (ascii) return std::string(TrimBlanks(bytes));
    return std::string(TrimBlanks(CodePageToUtf8(bytes, fCodePage)));
}

std::string TDbfFile::DecimalText(int32_t FieldNum, int64_t RecNum) {
    // The address is the caller's to check. The text returned is a copy, so it survives the next
    // use of fBuffer.
    ReadField(FieldNum, RecNum);
    const auto* b = reinterpret_cast<const char*>(fBuffer.data());
    const std::string_view text =
        TrimBlanks(std::string_view(b, static_cast<size_t>(fFields[static_cast<size_t>(FieldNum)].Width)));
    // GDAL and shapelib fill a number without a value with asterisks: it
    // reads as an empty column.
    if (!text.empty() && text.find_first_not_of('*') == std::string_view::npos) return {};
    return std::string(text);
}

// Returns 0 for an address that is not valid and raises for a type that holds no number.
int64_t TDbfFile::ReadInteger(int32_t FieldNum, int64_t RecNum) {
    if (!ValidAddress(FieldNum, RecNum)) return 0;
    const Tdbffield& f = fFields[static_cast<size_t>(FieldNum)];
    if (f.FieldType == gfDecimal) {
        const std::string text = DecimalText(FieldNum, RecNum);
        // Parsed as an integer because a double is exact only up to 2 to the power 53:
        // 9007199254740993 would come back as 9007199254740992.
        if (f.decimals == 0) return StrToInt64(text);
        const double r = RoundHalfEven(StrToFloat(text));
        // The limits are -2^63, which fits, and 2^63, which does not. The condition is negated so
        // that NaN, for which every comparison is false, raises as well instead of reaching the
        // cast.
        if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
            throw EConvertError("'" + text + "' is not a valid integer value");
        return static_cast<int64_t>(r);
    }
    if (BinaryWidth(f.FieldType) == 0) throw Exception("Field type is not supported");
    fBinFile->SetPosition(FieldOffset(FieldNum, RecNum));
    switch (f.FieldType) {
        case gfInteger: return fBinFile->ReadInt32();
        case gfSmallInt: return fBinFile->ReadInt16();
        case gfInt64: return fBinFile->ReadInt64();
        // Only gfFloat is left here: the BinaryWidth test above has turned away the types that are
        // not binary numbers.
        default: {
            const double r = RoundHalfEven(fBinFile->ReadDouble());
            if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
                throw EConvertError("Invalid floating point operation");
            return static_cast<int64_t>(r);
        }
    }
}

// Both an address that is not valid and a decimal column without a value read as 0, so the result
// does not tell them from a stored 0.
double TDbfFile::ReadFloat(int32_t FieldNum, int64_t RecNum) {
    if (!ValidAddress(FieldNum, RecNum)) return 0;
    const Tdbffield& f = fFields[static_cast<size_t>(FieldNum)];
    if (f.FieldType == gfDecimal) {
        const std::string text = DecimalText(FieldNum, RecNum);
        return text.empty() ? 0 : StrToFloat(text);
    }
    if (BinaryWidth(f.FieldType) == 0) throw Exception("Field type is not supported");
    fBinFile->SetPosition(FieldOffset(FieldNum, RecNum));
    switch (f.FieldType) {
        case gfInteger: return fBinFile->ReadInt32();
        case gfSmallInt: return fBinFile->ReadInt16();
        // Beyond 2 to the power 53 the double may differ from the stored integer; ReadInteger
        // returns it exactly.
        case gfInt64: return static_cast<double>(fBinFile->ReadInt64());
        default: return fBinFile->ReadDouble();
    }
}

// --- writing ----------------------------------------------------------------

void TDbfFile::CheckWritable() const {
    if (!fReadWrite) throw EWriteError("Table file " + fFilename + " is open for reading only");
}

// Every change to the file goes through here, so this one check protects a table opened for
// reading. The address must be valid and Count no larger than the column's width, or the bytes
// would run into the next column.
void TDbfFile::WriteField(int32_t FieldNum, int64_t RecNum, const void* Data, int32_t Count) {
    CheckWritable();
    fBinFile->SetPosition(FieldOffset(FieldNum, RecNum));
    fBinFile->WriteBuffer(Data, Count);
}

void TDbfFile::PutLogical(int32_t FieldNum, int64_t RecNum, bool value) {
    // A .dbf holds a letter, a MapInfo table a byte of 1 or 0, which is what BinaryText expects
    // when reading it back.
    const uint8_t b = fDBFtype == TDBFtype::dbf ? (value ? 'T' : 'F') : (value ? 1 : 0);
    WriteField(FieldNum, RecNum, &b, 1);
}

void TDbfFile::PutDecimal(int32_t FieldNum, int64_t RecNum, double value) {
    const Tdbffield& f = fFields[static_cast<size_t>(FieldNum)];
    // Negated so that NaN is refused too.
    if (!(value >= f.Min && value <= f.Max)) throw Exception("Value is out of bounds");
    // The range leaves no room for the "0" before the point, so in narrow
    // columns (width - decimals < 3) a value in range can still need more
    // characters than the column has; cutting it would store another number.
    char text[800];
    // Writes the number out only to measure it. The decimals come from the file and are clamped to
    // what the buffer can take: a sign, up to 309 digits, the point and 400 decimals make 711
    // characters.
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                 std::clamp(f.decimals, 0, 400));
    const int64_t length = r.ec == std::errc() ? r.ptr - text : static_cast<int64_t>(sizeof text) + 1;
    // With width 4 and 2 decimals, -0.99 is within Min but needs the five characters "-0.99", so
    // it is refused here.
    if (length > f.Width) throw Exception("Value is out of bounds");
    FormatFloatToBuffer(fBuffer.data(), f.Width, f.decimals, value);
    WriteField(FieldNum, RecNum, fBuffer.data(), f.Width);
}

// Stores the value in the column's own type and raises when it does not fit, so nothing is wrapped
// or cut. The caller has checked the address.
void TDbfFile::PutInteger(int32_t FieldNum, int64_t RecNum, int64_t value) {
    const Tdbffield& f = fFields[static_cast<size_t>(FieldNum)];
    switch (f.FieldType) {
        case gfInteger: {
            // Casting first and comparing after finds the overflow: 2147483648 becomes
            // -2147483648, which differs from value.
            const int32_t v = static_cast<int32_t>(value);
            if (v != value) throw Exception("Value is out of bounds");
            WriteField(FieldNum, RecNum, &v, 4);
            return;
        }
        case gfSmallInt: {
            if (value < -32768 || value > 32767) throw Exception("Value is out of bounds");
            const int16_t v = static_cast<int16_t>(value);
            WriteField(FieldNum, RecNum, &v, 2);
            return;
        }
        case gfDecimal: PutDecimal(FieldNum, RecNum, static_cast<double>(value)); return;
        case gfFloat: {
            const double v = static_cast<double>(value);
            WriteField(FieldNum, RecNum, &v, 8);
            return;
        }
        // Zero and negative numbers are stored as false.
        case gfLogical: PutLogical(FieldNum, RecNum, value > 0); return;
        case gfInt64: WriteField(FieldNum, RecNum, &value, 8); return;
        default: throw Exception("Field type is not supported");
    }
}

// Integer columns drop the fraction toward zero, so 2.9 is stored as 2. The range is tested before
// the cast, because converting a double outside the target's range is undefined; the negated tests
// stop NaN too.
void TDbfFile::PutFloat(int32_t FieldNum, int64_t RecNum, double value) {
    const Tdbffield& f = fFields[static_cast<size_t>(FieldNum)];
    switch (f.FieldType) {
        case gfInteger:
            if (!(value >= -2147483648.0 && value <= 2147483647.0)) throw Exception("Value is out of bounds");
            PutInteger(FieldNum, RecNum, static_cast<int64_t>(value));
            return;
        case gfSmallInt:
            if (!(value >= -32768.0 && value <= 32767.0)) throw Exception("Value is out of bounds");
            PutInteger(FieldNum, RecNum, static_cast<int64_t>(value));
            return;
        case gfInt64:
            if (!(value >= -9.2233720368547758e18 && value < 9.2233720368547758e18))
                throw Exception("Value is out of bounds");
            PutInteger(FieldNum, RecNum, static_cast<int64_t>(value));
            return;
        case gfDecimal: PutDecimal(FieldNum, RecNum, value); return;
        case gfFloat: WriteField(FieldNum, RecNum, &value, 8); return;
        case gfLogical: PutLogical(FieldNum, RecNum, value > 0); return;
        default: throw Exception("Field type is not supported");
    }
}

// An address that is not valid is ignored without an error, while a value or type that does not
// fit raises.
void TDbfFile::WriteInteger(int32_t FieldNum, int64_t RecNum, int32_t value) {
    if (ValidAddress(FieldNum, RecNum)) PutInteger(FieldNum, RecNum, value);
}

void TDbfFile::WriteFloat(int32_t FieldNum, int64_t RecNum, double value) {
    if (ValidAddress(FieldNum, RecNum)) PutFloat(FieldNum, RecNum, value);
}

// Going through WriteInteger lets number columns take a boolean as 1 or 0.
void TDbfFile::WriteBoolean(int32_t FieldNum, int64_t RecNum, bool value) {
    WriteInteger(FieldNum, RecNum, value ? 1 : 0);
}

// Writes to text columns only; with any other type, or an address that is not valid, nothing
// happens.
void TDbfFile::WriteString(int32_t FieldNum, int64_t RecNum, const std::string& value) {
    if (!ValidAddress(FieldNum, RecNum)) return;
    const Tdbffield& f = fFields[static_cast<size_t>(FieldNum)];
    if (f.FieldType != gfChar) return;
    // Converted before measuring, because the width counts bytes: "é" takes one in code page 1252
    // and two in UTF-8.
    std::string bytes = StringToCodePage(value, fCodePage);
    const size_t width = static_cast<size_t>(f.Width);
    // Cut between characters: half a character would read back as another one.
    if (bytes.size() > width) bytes.resize(DbfTextFit(bytes, width, ResolveCodePage(fCodePage)));
    // Text that fills the column gets no terminator; ReadString then stops at the column's width.
    if (bytes.size() < width) {
        // A terminator; the rest of the column keeps its bytes. UTF-16 text
        // ends with a zero unit where it fits.
        bytes.push_back('\0');
        if (fCodePage == CP_UTF16LE && bytes.size() < width) bytes.push_back('\0');
    }
    WriteField(FieldNum, RecNum, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The common test of the array writers, made before the first record is touched.
void TDbfFile::CheckColumn(int32_t fieldnum, size_t Entries) const {
    if (!fOpen) throw Exception("Table file " + fFilename + " is not open");
    if (fieldnum < 0 || fieldnum >= fFieldCount)
        throw EInvalidFieldIndex(Format("Field %d not valid - should be 0..%d", {fieldnum, fFieldCount - 1}));
    // Entry i belongs to record i and entry 0 is not used, so n records take up to n + 1 entries.
    // A shorter array leaves the remaining records as they are.
    if (Entries > static_cast<uint64_t>(fRecordCount) + 1)
        throw EOutOfRange(Format("An array of %d entries does not fit the %d records of %s",
                                 {static_cast<int64_t>(Entries), fRecordCount, fFilename}));
    // Tested here as well as in WriteField, so that an array with nothing to write still fails on
    // a table opened for reading.
    CheckWritable();
}

// A value that does not fit its column raises in the middle of the loop, and the records before it
// stay written.
void TDbfFile::WriteIntegerArray(int32_t fieldnum, const TIntegerArray& value) {
    CheckColumn(fieldnum, value.size());
    const TGISField t = fFields[static_cast<size_t>(fieldnum)].FieldType;
    // A column whose type is not in this list stays unchanged, without an error.
    if (t != gfInteger && t != gfSmallInt && t != gfDecimal && t != gfFloat && t != gfLogical) return;
    for (size_t i = 1; i < value.size(); ++i) PutInteger(fieldnum, static_cast<int64_t>(i), value[i]);
}

// Follows the rules of WriteIntegerArray, but each value goes through PutFloat, so integer columns
// lose the fraction.
void TDbfFile::WriteCostArray(int32_t fieldnum, const TCostArray& value) {
    CheckColumn(fieldnum, value.size());
    const TGISField t = fFields[static_cast<size_t>(fieldnum)].FieldType;
    if (t != gfInteger && t != gfSmallInt && t != gfDecimal && t != gfFloat && t != gfLogical) return;
    for (size_t i = 1; i < value.size(); ++i) PutFloat(fieldnum, static_cast<int64_t>(i), value[i]);
}

void TDbfFile::WriteBitArray(int32_t fieldnum, const TBitArray& value) {
    // A size that is not positive counts as an empty array; cast directly, a negative one would
    // become huge and fail the size check.
    const size_t size = value.Size() > 0 ? static_cast<size_t>(value.Size()) : 0;
    CheckColumn(fieldnum, size);
    const TGISField t = fFields[static_cast<size_t>(fieldnum)].FieldType;
    if (t != gfInteger && t != gfSmallInt && t != gfDecimal && t != gfFloat && t != gfLogical) return;
    for (size_t i = 1; i < size; ++i) {
        const bool bit = value.GetBit(static_cast<int64_t>(i));
        if (t == gfFloat)
            PutFloat(fieldnum, static_cast<int64_t>(i), bit ? 1.0 : 0.0);
        else
            PutInteger(fieldnum, static_cast<int64_t>(i), bit ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// TDbfFiles

TDbfFiles::TDbfFiles(uint16_t ACodePage) : fCodePage(ACodePage) {}
TDbfFiles::~TDbfFiles() = default;

// Only notes the name. The file is first touched by Open, and the order of the calls decides how
// records are numbered.
void TDbfFiles::Add(const std::string& FileName) { fFiles.push_back(FileName); }

void TDbfFiles::Add(const std::vector<std::string>& Files) {
    fFiles.insert(fFiles.end(), Files.begin(), Files.end());
}

// Opens all the files for reading and may be called again, which starts afresh. Names and types
// must agree column by column; widths and decimals may differ, because each file reads by its own
// layout.
void TDbfFiles::Open(TDbfDamage OnDamage) {
    if (fFiles.empty()) throw Exception("No table files to open");
    fDbf.clear();
    fFirstRecord.clear();
    int64_t total = 0;
    for (const auto& name : fFiles) {
        auto f = std::make_unique<TDbfFile>(name, fCodePage);
        f->Open(false, OnDamage);
        // Notes the common number of each file's first record. Files with 3, 0 and 5 records give
        // 1, 4 and 4, and a total of 8.
        fFirstRecord.push_back(total + 1);
        total += f->RecordCount();
        fDbf.push_back(std::move(f));
    }
    // Record numbers are 32-bit in this class, so the total must fit before it is narrowed below.
    if (total > std::numeric_limits<int32_t>::max())
        throw EOutOfRange(Format("%d records are more than a table of several files can address", {total}));
    const TDbfFile& first = *fDbf.front();
    for (size_t i = 1; i < fDbf.size(); ++i) {
        const TDbfFile& other = *fDbf[i];
        const std::string tail = other.FileName() + " is not the same as the first";
        if (other.FieldCount() != first.FieldCount())
            throw EDifferentDBFFilesStructure("DBF files structure are different. Fields count of table " + tail);
        for (int32_t k = 0; k < first.FieldCount(); ++k) {
            Tdbffield a, b;
            first.FieldInfo(k, a);
            other.FieldInfo(k, b);
            if (a.Name != b.Name)
                throw EDifferentDBFFilesStructure("DBF files structure are different. Names in table " + tail);
            if (a.FieldType != b.FieldType)
                throw EDifferentDBFFilesStructure("DBF files structure are different. Fields types in table " + tail);
        }
    }
    fRecordCount = static_cast<int32_t>(total);
    fFieldCount = first.FieldCount();
}

// Collects the messages in the order of the files; files without damage add nothing.
std::vector<std::string> TDbfFiles::Damage() const {
    std::vector<std::string> out;
    for (const auto& f : fDbf)
        if (!f->Damage().empty()) out.push_back(f->Damage());
    return out;
}

// The first table answers for all, since Open has checked that the names agree. Before Open the
// result is -1.
int32_t TDbfFiles::FindField(const std::string& Fieldname) const {
    return fDbf.empty() ? -1 : fDbf.front()->FindField(Fieldname);
}

bool TDbfFiles::FieldInfo(int32_t FieldNum, Tdbffield& Result) const {
    return !fDbf.empty() && fDbf.front()->FieldInfo(FieldNum, Result);
}

// Turns a common record number into a file and the number within it. The pointer stays owned by
// fDbf; for a number outside the table it is null and Local is unchanged.
TDbfFile* TDbfFiles::Locate(int32_t RecNum, int64_t& Local) const {
    if (fDbf.empty() || RecNum < 1 || RecNum > fRecordCount) return nullptr;
    // The last file whose first record is at or before RecNum; empty files
    // share their first number with the next file and are passed over.
    auto it = std::upper_bound(fFirstRecord.begin(), fFirstRecord.end(), static_cast<int64_t>(RecNum));
    // With first records 1, 4 and 4, number 3 gives file 0 and local 3, and number 4 gives file 2
    // and local 1. The subtraction cannot go below 0, because the first entry is 1 and RecNum is
    // at least 1.
    const size_t i = static_cast<size_t>(it - fFirstRecord.begin()) - 1;
    Local = RecNum - fFirstRecord[i] + 1;
    return fDbf[i].get();
}

// A record number outside the table reads as 0, as in a single file.
double TDbfFiles::ReadFloat(int32_t FieldNum, int32_t RecNum) {
    int64_t local = 0;
    TDbfFile* f = Locate(RecNum, local);
    return f ? f->ReadFloat(FieldNum, local) : 0;
}

int64_t TDbfFiles::ReadInteger(int32_t FieldNum, int32_t RecNum) {
    int64_t local = 0;
    TDbfFile* f = Locate(RecNum, local);
    return f ? f->ReadInteger(FieldNum, local) : 0;
}

// Here a record number outside the table gives "".
std::string TDbfFiles::ReadString(int32_t FieldNum, int32_t RecNum) {
    int64_t local = 0;
    TDbfFile* f = Locate(RecNum, local);
    return f ? f->ReadString(FieldNum, local) : std::string();
}

}  // namespace tarnex
