/*
 * Reads the fields and records of SHP and TAB files, and keeps .spd files in step with the road
 * classes found in a folder's attribute file. Scan uses a short-lived reader to describe the file
 * and logs a failure instead of raising it. Open makes a separate reader that stays in FGISReader,
 * through which Next, Eof and the Field methods walk the records until Close. The attribute parser
 * collects the distinct classes and passes them to a link object, which loads and saves the .spd
 * file.
 */
#include "Kelvane.FileParser.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "Kelvane.Connection.h"
#include "Kelvane.Link.h"
#include "Kelvane.Log.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_io.h"
#include "foundation/tarnex_textfilereader.h"

namespace kelvane {

using namespace tarnex;
namespace fs = std::filesystem;

std::string GISFieldTypeStr(TGISField AType, int32_t AWidth, int32_t ADecimals) {
    switch (AType) {
        // Only text and decimal types carry their size: width 20 gives "Char(20)", and width 10
        // with 2 decimals gives "Decimal(10,2)".
        case gfChar: return "Char(" + std::to_string(AWidth) + ")";
        case gfInteger: return "Integer";
        case gfSmallInt: return "Smallint";
        case gfDecimal: return "Decimal(" + std::to_string(AWidth) + "," + std::to_string(ADecimals) + ")";
        case gfFloat: return "Float";
        case gfDate: return "Date";
        case gfLogical: return "Logical";
        case gfTime: return "Time";
        case gfDateTime: return "DateTime";
        case gfInt64: return "";
    }
    // Reached only by a value outside the listed types; the switch has no default, so a compiler
    // can warn when a new type is left out.
    return "";
}

// The Z and M variants lie 10 and 20 above the plain code: 5 is Polygon, 15 PolygonZ, 25 PolygonM.
// An unknown code gives an empty string.
std::string SHPTypeStr(uint8_t AShapeType) {
    switch (AShapeType) {
        case 0: return "Null Shape";
        case 1: return "Point";
        case 3: return "PolyLine";
        case 5: return "Polygon";
        case 8: return "MultiPoint";
        case 11: return "PointZ";
        case 13: return "PolyLineZ";
        case 15: return "PolygonZ";
        case 18: return "MultiPointZ";
        case 21: return "PointM";
        case 23: return "PolyLineM";
        case 25: return "PolygonM";
        case 28: return "MultiPointM";
        case 31: return "MultiPatch";
        default: return "";
    }
}

std::string TABTypeStr(TTABObjectType AType) {
    switch (AType) {
        case toMixedTypes: return "Error / Mixed Types";
        case toPoints: return "Points";
        case toLines: return "Lines";
        case toRegions: return "Regions";
    }
    return "";
}

namespace {

// The field type of the model for a GIS field type. 64-bit integers (TAB
// LARGEINT) are numbers too, so they are offered in the numeric pick lists.
TKelvaneFieldType ModelFieldType(TGISField t) {
    switch (t) {
        case gfChar: return ftChar;
        case gfInteger: return ftInteger;
        case gfSmallInt: return ftSmallInt;
        case gfDecimal: return ftDecimal;
        case gfFloat: return ftFloat;
        case gfDate: return ftDate;
        case gfLogical: return ftLogical;
        case gfTime: return ftTime;
        case gfDateTime: return ftDateTime;
        case gfInt64: return ftInteger;
    }
    // A value outside the listed types is treated as text.
    return ftChar;
}

// Last write and creation (birth where the file system records it, else
// the last status change) of a file; false when it does not exist.
bool FileTimes(const std::string& path, TDateTime& written, TDateTime& created) {
    struct statx stx {};
    // Flags of 0 follow a symbolic link, so the times are those of the file it points to.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_CTIME | STATX_BTIME, &stx) != 0) return false;
    const auto at = [](const struct statx_timestamp& t) {
        return TDateTime(std::chrono::duration_cast<TDateTime::duration>(std::chrono::seconds(t.tv_sec) +
                                                                         std::chrono::nanoseconds(t.tv_nsec)));
    };
    written = at(stx.stx_mtime);
    // The call can succeed without a birth time, so the mask has to be checked before that field
    // is used.
    created = (stx.stx_mask & STATX_BTIME) ? at(stx.stx_btime) : at(stx.stx_ctime);
    return true;
}

}  // namespace

std::string TableDamageNote(const std::string& ADamage) {
    return ADamage + "; the records it does not hold read as empty";
}

// ---- TKelvaneFileParser ----------------------------------------------------------

TKelvaneFileParser::TKelvaneFileParser(std::string AFile, TKelvaneTable* ATable)
    : FFileName(std::move(AFile)), FTable(ATable) {}

TKelvaneFileParser::~TKelvaneFileParser() = default;

void TKelvaneFileParser::Next() {
    // The object type is kept because FieldIsPoint needs it after the read. Without a reader the
    // call does nothing.
    if (FGISReader) FLastObject = FGISReader->ReadNext();
}

void TKelvaneFileParser::Close() { FGISReader.reset(); }

// Takes ownership of the reader and places it on the first record, so a caller handles the current
// record before its first Next.
void TKelvaneFileParser::StartReading(std::unique_ptr<TGISReader> AReader) {
    FGISReader.reset();
    // The choice of fields must reach the reader before first() reads a record, or that record
    // would be read without it.
    if (FValueFields) AReader->ReadValuesOf(*FValueFields);
    FLastObject = AReader->first();
    // Stored only once the first read has succeeded; if that throws, the parser stays closed.
    FGISReader = std::move(AReader);
}

// False also when nothing is open, so a loop on Eof needs a successful Open before it.
bool TKelvaneFileParser::Eof() const { return FGISReader ? FGISReader->Eof() : false; }

// The base class has no files to compare and reports no change; the SHP and TAB parsers override
// this.
bool TKelvaneFileParser::CheckTimeStamp(TDateTime) const { return true; }

TFieldValue TKelvaneFileParser::FieldByIndex(int32_t Index) const {
    // An index out of range, or a closed parser, gives an empty value instead of an error.
    if (!FGISReader || Index < 0 || Index >= static_cast<int32_t>(FGISReader->FieldValues().size())) return {};
    return FGISReader->FieldValues()[static_cast<size_t>(Index)];
}

TFloatPoint TKelvaneFileParser::FieldP() const { return FGISReader ? FGISReader->P : TFloatPoint{}; }

bool TKelvaneFileParser::FieldIsPoint() const {
    // Checks the end and the null shape as well as the type, so that FieldP is taken only from a
    // record that really has a point.
    return FGISReader && !FGISReader->Eof() && FLastObject == tarnex::otPoint && !FGISReader->NullShape;
}

TFloatPointArray TKelvaneFileParser::FieldL() const { return FGISReader ? FGISReader->L : TFloatPointArray{}; }

std::string TKelvaneFileParser::GetProp(const std::string& Key) const {
    for (const auto& [k, v] : FProp)
        if (k == Key) return v;
    // An unknown key looks the same as a key stored with an empty value.
    return {};
}

void TKelvaneFileParser::SetProp(const std::string& Key, const std::string& Value) {
    for (auto& [k, v] : FProp)
        if (k == Key) {
            // Replacing in place keeps each key single and in its first position.
            v = Value;
            return;
        }
    FProp.emplace_back(Key, Value);
}

// Replaces the table's field list with the reader's, numbered from 0 in the reader's order. A
// parser made without a table skips this.
void TKelvaneFileParser::FillTable(const TGISReader& AReader) {
    if (!FTable) return;
    FTable->ClearFields();
    int32_t number = 0;
    for (const TFieldInfo& fi : AReader.FieldInfo()) {
        TKelvaneField& f = FTable->AddField();
        f.Number = number++;
        f.Name = fi.Name;
        f.FieldType = ModelFieldType(fi.FieldType);
        f.SetWidth(fi.Width);
        f.Decimals = fi.decimals;
        f.FieldTypeStr = GISFieldTypeStr(fi.FieldType, fi.Width, fi.decimals);
    }
    // This is the reader's full count; the SHP scan lowers it afterwards by the deleted records.
    FTable->SetRecordCount(AReader.Count());
}

// True only when every listed sibling exists and none is newer than the stamp; a time equal to the
// stamp still passes.
bool TKelvaneFileParser::CheckFiles(const std::vector<std::string>& AExtensions, TDateTime ADateStamp) const {
    for (const std::string& ext : AExtensions) {
        const std::string file = GISReaderSibling(FFileName, ext);
        TDateTime written, created;
        if (file.empty() || !FileTimes(file, written, created)) return false;
        // The creation time counts too: a file copied into place may keep an old write time, yet
        // its creation time shows that it is new here.
        if (written > ADateStamp || created > ADateStamp) return false;
    }
    return true;
}

// ---- SHP ------------------------------------------------------------------------------

void TKelvaneFileParserSHP::Scan() {
    // Nothing of an earlier scan stays: the file may have been damaged since.
    FHeaderRead = false;
    // 0 is also the code of a real "Null Shape" file, so FHeaderRead is what tells a failed scan
    // from such a file.
    FShapeType = 0;
    FGoodForPointInput = false;
    FPRJ.clear();
    FTableDamage.clear();
    if (FTable) {
        FTable->ClearFields();
        FTable->SetRecordCount(0);
    }
    try {
        {
            // The inner block closes the reader before the .prj file is looked at.
            TGISReaderSHP reader(FFileName);
            FillTable(reader);
            FShapeType = reader.ShapeType();
            FHeaderRead = true;
            FKnownCodePage = reader.KnownCodePage();
            FGoodForPointInput = true;
            // The records a walk gives: those marked deleted are skipped.
            const int32_t deleted = reader.DeletedCount();
            // With 1000 records of which 12 are marked deleted, the table shows 988.
            if (FTable) FTable->SetRecordCount(reader.Count() - deleted);
            // Swallows a failure of the log itself; otherwise it would land in the outer catch and
            // cut the scan short.
            const auto warn = [](const std::string& text) {
                try {
                    GetLog().LogWarning("SHP Scan: " + text);
                } catch (...) {
                }
            };
            if (deleted > 0) warn(Format("%d records marked deleted in %s are skipped", {deleted, FFileName}));
            // A damaged .dbf still gives the shapes and its whole records.
            FTableDamage = reader.TableDamage();
            if (!FTableDamage.empty()) warn(TableDamageNote(FTableDamage));
            if (!reader.IndexDamage().empty()) warn(reader.IndexDamage() + "; only the records it holds are read");
        }
        // The projection is optional: without a .prj file FPRJ stays empty. An error while reading
        // it is logged, but the fields and flags set above remain.
        const std::string prj = GISReaderSibling(FFileName, ".prj");
        if (!prj.empty()) {
            TTextFileReader r(prj, CP_UTF8);
            FPRJ = r.ReadLine();
        }
    } catch (const std::exception& e) {
        // Logging may throw as well, and nothing derived from std::exception may leave Scan from
        // here.
        try {
            GetLog().LogError(std::string("SHP Scan: ") + e.what());
        } catch (...) {
        }
    }
}

void TKelvaneFileParserSHP::Open() {
    // The old reader goes first, so a constructor that throws leaves the parser closed and not on
    // the earlier file.
    FGISReader.reset();
    auto r = std::make_unique<TGISReaderSHP>(FFileName);
    // Taken before the reader is moved away, and renewed here because the file may have changed
    // since the scan.
    FTableDamage = r->TableDamage();
    StartReading(std::move(r));
}

bool TKelvaneFileParserSHP::CheckTimeStamp(TDateTime ADateStamp) const {
    return CheckFiles({".shp", ".shx", ".dbf"}, ADateStamp);
}

// ---- TAB ------------------------------------------------------------------------------

void TKelvaneFileParserTAB::Scan() {
    try {
        TGISReaderTAB reader(FFileName);
        FillTable(reader);
        // Open walks the file with the MITAB reader, not the one used here, so the table is good
        // for input only if that reader can handle it.
        FGoodForPointInput = reader.CompatibleWithMITAB();
        FObjectType = reader.TABObjectType();
        FCoordSys = reader.CoordSys();
    } catch (const std::exception& e) {
        try {
            GetLog().LogError(std::string("TAB Scan: ") + e.what());
        } catch (...) {
        }
    }
}

void TKelvaneFileParserTAB::Open() {
    FGISReader.reset();
    // The values and the first record come from StartReading, as for SHP.
    StartReading(std::make_unique<TGISReaderMITAB>(FFileName));
}

bool TKelvaneFileParserTAB::CheckTimeStamp(TDateTime ADateStamp) const {
    return CheckFiles({".tab", ".map", ".id", ".dat"}, ADateStamp);
}

// ---- TKelvaneAttribParser ---------------------------------------------------------------

TKelvaneAttribParser::TKelvaneAttribParser(const std::string& APath)
    : FFileName((fs::path(APath) / AttributeFileName).string()) {
    // Fails now, as the caller expects, when the file is missing.
    TVeskFileStream probe(FFileName, fmOpenRead | fmShareDenyWrite);
}

TKelvaneAttribParser::~TKelvaneAttribParser() = default;

// The error code overload makes an unreadable or missing folder answer false instead of throwing.
bool TKelvaneAttribParser::Exists(const std::string& APath) {
    std::error_code ec;
    return fs::is_regular_file(fs::path(APath) / AttributeFileName, ec);
}

// Treats the file as 2-byte words and collects the distinct values of the low five bits of each
// word's first byte. An odd last byte is ignored.
void TKelvaneAttribParser::ParseRoadClass() {
    TVeskFileStream f(FFileName, fmOpenRead | fmShareDenyWrite);
    const int64_t words = f.GetSize() / 2;
    std::array<bool, 32> seen{};
    std::vector<uint8_t> buf;
    constexpr int64_t Chunk = 1 << 16;
    for (int64_t done = 0; done < words;) {
        // Reading 65536 words at a time limits the buffer to 131072 bytes whatever the file size,
        // and keeps the byte count within int32_t.
        const int64_t n = std::min(Chunk, words - done);
        buf.resize(static_cast<size_t>(n * 2));
        f.ReadBuffer(buf.data(), static_cast<int32_t>(n * 2));
        // The mask limits the index to 0 to 31, the size of seen: a byte of 0x65 marks class 5.
        for (int64_t i = 0; i < n; ++i) seen[buf[static_cast<size_t>(2 * i)] & 0x1F] = true;
        done += n;
    }
    // Classes already in the list are not added twice, so parsing again leaves no duplicates.
    for (uint16_t c = 0; c < 32; ++c)
        if (seen[c] && std::find(FUniqueList.begin(), FUniqueList.end(), c) == FUniqueList.end())
            FUniqueList.push_back(c);
    std::sort(FUniqueList.begin(), FUniqueList.end());
}

void TKelvaneAttribParser::UpdateSPD(const std::string& APath, const std::string& AFile) {
    // The attribute file is read first; if it is missing or unreadable, this throws before the
    // .spd file is touched.
    TKelvaneAttribParser attrib(APath);
    attrib.ParseRoadClass();
    auto link = std::make_unique<TKelvaneLink>(APath, AFile);
    try {
        link->Load();
    } catch (const std::exception& e) {
        // A failed load is shown and logged but does not stop the update, which goes on with a
        // fresh link object.
        GetPrompts().ShowError(ErrorLoadingSPD);
        try {
            GetLog().LogError(std::string(ErrorLoadingSPD) + e.what());
        } catch (...) {
        }
        // Start afresh: what was read before the failure is dropped.
        link = std::make_unique<TKelvaneLink>(APath, AFile);
    }
    // Runs after Load, so the classes are applied to what the file already held, or to an empty
    // start after a failure.
    link->LoadFrom(attrib);
    link->Save();
}

std::string TKelvaneAttribParser::CreateDefaultSPD(const std::string& APath) {
    UpdateSPD(APath, DefaultSpeedFile);
    return DefaultSpeedFile;
}

// Updates each .spd file of the folder and returns the one to use, or an empty string when there
// is none.
std::string TKelvaneAttribParser::LoopSPD(const std::string& APath) {
    std::string result;
    for (const std::string& file : ListFilesWithExtension(APath, "spd")) {
        UpdateSPD(APath, file);
        // Once the default file is found it stays the result; without it, each file replaces the
        // one before and the last in name order wins.
        if (result.empty() || !SameTextNoCase(result, DefaultSpeedFile)) result = file;
    }
    return result;
}

// AExt comes without its dot and matches in either case: "spd" finds "Roads.SPD".
std::vector<std::string> ListFilesWithExtension(const std::string& AFolder, const std::string& AExt) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(AFolder, ec), end;
    // A folder that cannot be opened gives an empty list, and an error midway ends the loop with
    // the names found so far.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // hidden
        // Kept apart from ec, so that one entry that cannot be examined is skipped without ending
        // the listing.
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        const std::string ext = it->path().extension().string();
        // The length test comes first: it also rules out an empty extension, for which substr(1)
        // would throw.
        if (ext.size() != AExt.size() + 1 || !SameTextAscii(std::string_view(ext).substr(1), AExt)) continue;
        names.push_back(name);
    }
    // Directory order is unspecified; sorting gives callers such as LoopSPD a steady order.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return CompareTextNoCase(a, b) < 0; });
    return names;
}

}  // namespace kelvane
