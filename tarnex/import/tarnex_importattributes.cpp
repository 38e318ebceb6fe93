/*
 * Turns one table column, or the values a handler delivers, into a file with one entry per link,
 * for attribute words and limit bytes. A column goes from ReadColumn, which picks the CSV or dBase
 * reader, into TColumnValues, then through a range check into an array whose slot 0 is unused.
 * CheckRecordCount compares its length with the network before it is written. ImportColumn wraps
 * this path and ImportEvents the handler path; both remove the target file when something throws.
 */
#include "import/tarnex_importattributes.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_dbffiles.h"
#include "import/tarnex_importattributes_input.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_csvfiles.h"
#include "network/tarnex_networkfiles.h"

namespace tarnex {

namespace importattributes_detail {

namespace {

// A non-empty name wins over the index, and an unknown name is an error instead of falling back to
// the index. The range is 0-based: with 5 fields, index 5 is refused.
int32_t FindDbfField(const TDbfFiles& dbf, int32_t fieldindex, const std::string& fieldname) {
    int32_t field = fieldindex;
    if (!fieldname.empty()) {
        field = dbf.FindField(fieldname);
        if (field < 0) throw EFieldNameNotFound(Format("Field %s not found", {fieldname}));
    }
    if (field < 0 || field >= dbf.FieldCount())
        throw EInvalidFieldIndex(Format("Field %d not valid - should be 0..%d", {field, dbf.FieldCount() - 1}));
    return field;
}

// Appends one value per record to the vector that matches Kind. A false result means cancelled:
// Values then may hold only part of the column and must not be written.
bool ReadCsv(TImportAttributes& Owner, int32_t fieldindex, TValueKind Kind, TColumnValues& Values) {
    if (Kind == TValueKind::Float) throw EInvalidParameter("Comma-separated input holds no floating-point column");
    TCSVFiles csv(0);
    csv.Add(Owner.Files());
    csv.Open();
    Owner.SetProgressMaxValue(static_cast<double>(csv.Size()));
    while (!csv.Eof()) {
        if (Owner.Cancelled()) return false;
        if (Kind == TValueKind::Integer) {
            int64_t v = 0;
            csv.Read(fieldindex, v);
            Values.Integers.push_back(v);
        } else {
            std::string s;
            csv.Read(fieldindex, s);
            Values.Texts.push_back(std::move(s));
        }
        Owner.ProgressExecute(static_cast<double>(csv.Position()));
    }
    // Catches a cancel made during the progress call for the last record, after which the test in
    // the loop is not reached.
    return !Owner.Cancelled();
}

bool ReadDbf(TImportAttributes& Owner, int32_t fieldindex, const std::string& fieldname, TValueKind Kind,
             TColumnValues& Values) {
    TDbfFiles dbf(Owner.CodepageDbf());
    dbf.Add(Owner.Files());
    dbf.Open();
    const int32_t field = FindDbfField(dbf, fieldindex, fieldname);
    Tdbffield info;
    dbf.FieldInfo(field, info);
    Values.DbfWidth = info.Width;
    const int32_t count = dbf.RecordCount();
    Owner.SetProgressMaxValue(count);
    switch (Kind) {
        case TValueKind::Integer: Values.Integers.reserve(static_cast<size_t>(count)); break;
        case TValueKind::Float: Values.Floats.reserve(static_cast<size_t>(count)); break;
        case TValueKind::Text: Values.Texts.reserve(static_cast<size_t>(count)); break;
    }
    for (int32_t r = 1; r <= count; ++r) {
        switch (Kind) {
            case TValueKind::Integer: Values.Integers.push_back(dbf.ReadInteger(field, r)); break;
            case TValueKind::Float: Values.Floats.push_back(dbf.ReadFloat(field, r)); break;
            case TValueKind::Text: Values.Texts.push_back(dbf.ReadString(field, r)); break;
        }
        Owner.ProgressExecute(r);
        if (Owner.Cancelled()) return false;
    }
    return true;
}

}  // namespace

void CheckCodePage(uint16_t CodePage) {
    if (CodePage != 0 && !IsKnownCodePage(CodePage)) throw EConvertError(Format("Invalid code page %d", {CodePage}));
}

bool ReadColumn(TImportAttributes& Owner, TFileKind fk, int32_t fieldindex, const std::string& fieldname,
                TValueKind Kind, TColumnValues& Values) {
    if (Owner.Files().empty()) throw EFileMissing("Cannot find input file to import.");
    if (fk == fkDBF) CheckCodePage(Owner.CodepageDbf());
    if (fk == fkCSV) return ReadCsv(Owner, fieldindex, Kind, Values);
    return ReadDbf(Owner, fieldindex, fieldname, Kind, Values);
}

// -1 means there is no network yet, which is kept apart from a network with 0 links. The path is a
// plain join, so Directory has to end in a separator.
int32_t NetworkLinkCount(const std::string& Directory) {
    std::error_code ec;
    if (!std::filesystem::exists(Directory + ConfigFileName, ec)) return -1;
    return ReadConfigFile(Directory).LinkCount;
}

// Without a network any count passes. Testing links >= 0 first also keeps -1 from turning into a
// huge size_t. With 1000 links, 999 records throw.
void CheckRecordCount(const std::string& Directory, size_t Count) {
    const int32_t links = NetworkLinkCount(Directory);
    if (links >= 0 && Count != static_cast<size_t>(links))
        throw EInvalidParameter(Format("The table has %s records, but the network has %d links",
                                       {std::to_string(Count), links}));
}

void RemoveFile(const std::string& Path) { std::remove(Path.c_str()); }

}  // namespace importattributes_detail

using namespace importattributes_detail;

namespace {

// Reads one column of the tables and hands it to Write when every record
// was read. The file at Path is removed when the column is incomplete or
// anything throws; the progress is reset either way.
template <typename WriteColumn>
void ImportColumn(TImportAttributes& Self, const std::string& Path, TFileKind fk, int32_t fieldindex,
                  const std::string& fieldname, TValueKind Kind, const WriteColumn& Write) {
    // Write runs inside the try, so a failed range or count check removes the file as well. That
    // includes a file from an earlier run, even if reading failed before anything new was written.
    try {
        TColumnValues column;
        if (ReadColumn(Self, fk, fieldindex, fieldname, Kind, column)) {
            Write(column);
        } else {
            RemoveFile(Path);
        }
    } catch (...) {
        RemoveFile(Path);
        Self.ProgressExecuteZero();
        throw;
    }
    Self.ProgressExecuteZero();
}

// The integers of a column as 1-based values of type T; Message when one
// does not fit in T.
template <typename T>
std::vector<T> CheckedValues(const std::vector<int64_t>& Integers, const char* Message) {
    std::vector<T> values(1, 0);
    values.reserve(Integers.size() + 1);
    for (int64_t v : Integers) {
        // Checked before the cast, which would wrap: 65536 as uint16_t would be stored as 0. For
        // uint8_t the highest value let through is 255.
        if (v < 0 || v > std::numeric_limits<T>::max()) throw EOutOfRange(Message);
        values.push_back(static_cast<T>(v));
    }
    return values;
}

// Reads the values of Read's events, checks their count against the network
// and hands them to Write; the file at Path is removed when anything throws.
template <typename T, typename Event, typename WriteValues>
void ImportEvents(TImportAttributes& Self, const std::string& Path, const Event& Read, const WriteValues& Write) {
    try {
        std::vector<T> values(1, 0);  // 1-based, as the network's writers take them
        // Needs no range check like that in CheckedValues: the handler sets a T directly, so the
        // value already fits.
        ReadEvents(Self, Read, values, [](int32_t, const T&) {});
        CheckRecordCount(Self.Directory(), values.size() - 1);
        Write(values);
    } catch (...) {
        RemoveFile(Path);
        throw;
    }
}

}  // namespace

TImportAttributes::TImportAttributes() : FCodePageCSV(static_cast<uint16_t>(GetAnsiCodePage())) {}

void TImportAttributes::Add(const std::string& filename) { ffiles.push_back(filename); }

void TImportAttributes::AddFiles(const std::vector<std::string>& files) {
    ffiles.insert(ffiles.end(), files.begin(), files.end());
}

void TImportAttributes::Clear() { ffiles.clear(); }

void TImportAttributes::SetLimitFileIndex(int32_t Value) {
    // The index selects the file through LimitFileName, so it is checked here once rather than in
    // each Execute method.
    if (Value < 1 || Value > 9) throw Exception("Limit file index should be 1..9");
    FLimitFileIndex = Value;
}

void TImportAttributes::SetRoadNameFileIndex(int32_t Value) {
    if (Value < 1 || Value > 99) throw Exception("Roadname file index should be 1..99");
    FRoadNameFileIndex = Value;
}

// ---- attribute.bin --------------------------------------------------------

namespace {

// Words[0] is not used: the network's writer takes 1-based arrays.
void WriteAttributes(const std::string& Directory, int64_t Key, const TWordArray& Words) {
    // Words must hold at least slot 0, since size() - 1 on an empty array would wrap round. Both
    // paths to this call start from a one-element vector.
    WriteAttributeFile(Directory, Words, static_cast<int32_t>(Words.size() - 1), Key);
}

}  // namespace

// ResetCancelled comes first, or a cancel left over from an earlier step would stop this one too.
// CheckDirectory stands outside ImportColumn, so an exception from it removes no file.
void TImportAttributes::ExecuteAttribute(int32_t fieldindex, const std::string& fieldname, TFileKind fk) {
    ResetCancelled();
    CheckDirectory();
    ImportColumn(*this, Directory() + AttributeFileName, fk, fieldindex, fieldname, TValueKind::Integer,
                 [&](const TColumnValues& column) {
                     const TWordArray words = CheckedValues<uint16_t>(column.Integers, "Attribute value out of range");
                     CheckRecordCount(Directory(), words.size() - 1);
                     WriteAttributes(Directory(), EncryptionKey(), words);
                 });
}

void TImportAttributes::ExecuteAttributeEvent() {
    if (!fRead1) return;
    CheckDirectory();
    // The path given here serves only to remove the file on failure; WriteAttributes gets its
    // target from Directory separately, so both must mean the same file.
    ImportEvents<uint16_t>(*this, Directory() + AttributeFileName, fRead1,
                           [&](const TWordArray& words) { WriteAttributes(Directory(), EncryptionKey(), words); });
}

// ---- limit<N>.bin ---------------------------------------------------------

namespace {

void WriteLimits(const std::string& Directory, int32_t FileNumber, int64_t Key, const std::vector<uint8_t>& Limits) {
    WriteLimitFile(Directory, FileNumber, Limits, static_cast<int32_t>(Limits.size() - 1), Key);
}

// Trunc((value - c) * f) as a byte. The result is checked as a double
// before it becomes an integer: NaN, infinities and huge values have no
// integer, and Trunc gives 0..255 exactly for -1 < x < 256.
uint8_t ScaledLimit(double value, double c, double f) {
    const double x = (value - c) * f;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused.
    // With c = 5 and f = 0.5, 104 gives 49.5 and is stored as 49, while 600 gives 297.5 and
    // throws.
    if (!(x > -1.0 && x < 256.0)) throw EOutOfRange("Limit value out of range");
    return static_cast<uint8_t>(std::trunc(x));
}

}  // namespace

void TImportAttributes::ExecuteLimit(int32_t fieldindex, const std::string& fieldname, TFileKind fk, double Lconstant,
                                     double Lfactor) {
    ResetCancelled();
    // A NaN factor or constant thus reaches ScaledLimit, which refuses the first record; the
    // integer path would silently ignore it.
    const bool rescale = !(Lfactor == 1) || !(Lconstant == 0);  // NaN rescales
    // Thrown before ImportColumn is entered, so an existing limit file stays. ReadCsv delivers no
    // floats, which rescaling needs.
    if (rescale && fk == fkCSV) throw Exception("Factor or constant can not be applied to CSV format");
    CheckDirectory();
    // The kind asked for decides which vector is filled, and the callback must read the same one:
    // Floats when rescaling, otherwise Integers.
    ImportColumn(*this, Directory() + LimitFileName(FLimitFileIndex), fk, fieldindex, fieldname,
                 rescale ? TValueKind::Float : TValueKind::Integer, [&](const TColumnValues& column) {
                     std::vector<uint8_t> limits;
                     if (rescale) {
                         limits.assign(1, 0);
                         limits.reserve(column.Count() + 1);
                         for (double v : column.Floats) limits.push_back(ScaledLimit(v, Lconstant, Lfactor));
                     } else {
                         limits = CheckedValues<uint8_t>(column.Integers, "Limit value out of range");
                     }
                     CheckRecordCount(Directory(), limits.size() - 1);
                     WriteLimits(Directory(), FLimitFileIndex, EncryptionKey(), limits);
                 });
}

void TImportAttributes::ExecuteLimitEvent() {
    if (!fRead2) return;
    CheckDirectory();
    // No factor or constant applies on this path: the handler has to deliver the finished byte.
    ImportEvents<uint8_t>(*this, Directory() + LimitFileName(FLimitFileIndex), fRead2,
                          [&](const std::vector<uint8_t>& limits) {
                              WriteLimits(Directory(), FLimitFileIndex, EncryptionKey(), limits);
                          });
}

}  // namespace tarnex
