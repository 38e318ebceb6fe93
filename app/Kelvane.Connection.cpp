/*
 * Gives tables of files and of databases one way to be listed, scanned and read. TableType decides
 * whether a table reads through a file parser it makes itself or through a dataset from its
 * connection. Records are walked with Open, Eof and Next; GetFieldByName copies the current value
 * into the field, whose conversion methods then read it. A connection keeps the table list, and
 * its tables reach back to it through a shared link that is emptied when the connection is
 * destroyed. A registry at the end maps the kinds of connections to their dialogs.
 */
#include "Kelvane.Connection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>

#include "Kelvane.Config.h"
#include "Kelvane.Log.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"

namespace kelvane {

using tarnex::EConvertError;
using tarnex::TFieldValue;

// ---- TKelvaneField ----------------------------------------------------------------

namespace {

// The cases follow the order of the alternatives in TFieldValue and have to change with it. Dates,
// times and date-times all share the last name.
const char* VariantTypeName(const TFieldValue& v) {
    switch (v.index()) {
        case 0: return "Null";
        case 1: return "Int64";
        case 2: return "Double";
        case 3: return "String";
        case 4: return "Boolean";
        default: return "Date";
    }
}

// Marked as not returning, so NumberOf may end in this call without giving a value.
[[noreturn]] void CannotConvert(const TFieldValue& v, const char* to) {
    throw EConvertError(std::string("Could not convert variant of type (") + VariantTypeName(v) + ") into type (" +
                        to + ")");
}

// The one way from a value to a number for the integer and floating conversions; "to" only names
// the target in the error. Null, dates and times are refused.
long double NumberOf(const TFieldValue& v, const char* to) {
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<long double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? -1 : 0;  // the runtime's True
    if (const auto* s = std::get_if<std::string>(&v)) {
        // Blanks at both ends are dropped, then the whole rest must be a number: " 12.5 " gives
        // 12.5, while "12,5", "12 m" and an empty text are refused.
        std::string t = *s;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        size_t b = 0;
        while (b < t.size() && t[b] == ' ') ++b;
        t = t.substr(b);
        double d = 0;
        const char* first = t.data();
        // from_chars does not accept a leading plus sign, so it is stepped over.
        if (!t.empty() && t[0] == '+') ++first;
        const auto r = std::from_chars(first, t.data() + t.size(), d);
        // Stopping before the end of the text means that something other than a number follows.
        if (!t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size()) return d;
    }
    CannotConvert(v, to);
}

}  // namespace

// Null becomes an empty text. Numbers, dates and times use the invariant formats, so the result
// does not depend on the user's regional settings.
std::string TKelvaneField::AsString() const {
    struct {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return tarnex::FloatToStrInvariant(d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(const tarnex::TGISDate& d) const {
            return tarnex::FormatDateInvariant(d.Year, d.Month, d.Day);
        }
        std::string operator()(const tarnex::TGISTime& t) const {
            return tarnex::FormatTimeInvariant(t.Hour, t.Minute, t.Second);
        }
        std::string operator()(const tarnex::TGISDateTime& t) const {
            return tarnex::FormatDateInvariant(t.Date.Year, t.Date.Month, t.Date.Day) + " " +
                   tarnex::FormatTimeInvariant(t.Time.Hour, t.Time.Minute, t.Time.Second);
        }
    } visit;
    return std::visit(visit, FValue);
}

int32_t TKelvaneField::AsInteger() const {
    const long double v = NumberOf(FValue, "Integer");
    // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4.
    const long double r = std::nearbyint(v);
    // The range is tested after rounding, so 2147483647.4 still fits and 2147483647.5 does not.
    if (r < INT32_MIN || r > INT32_MAX) CannotConvert(FValue, "Integer");
    return static_cast<int32_t>(r);
}

float TKelvaneField::AsSingle() const { return static_cast<float>(NumberOf(FValue, "Single")); }
double TKelvaneField::AsFloat() const { return static_cast<double>(NumberOf(FValue, "Double")); }
long double TKelvaneField::AsExtended() const { return NumberOf(FValue, "Extended"); }

// Case is ignored and the first match in list order wins. The list keeps ownership of the field;
// callers must expect null for an unknown name.
TKelvaneField* TKelvaneFields::Locate(const std::string& AName) const {
    for (const auto& f : *this)
        if (SameTextNoCase(f->Name, AName)) return f.get();
    return nullptr;
}

// ---- TKelvaneTable ------------------------------------------------------------------

TKelvaneTable::TKelvaneTable(std::shared_ptr<TConnectionLink> AConnection, std::string AName)
    : Name(std::move(AName)), FConnection(std::move(AConnection)) {}

TKelvaneTable::~TKelvaneTable() = default;

// With an empty FilePath this is just Name.
std::string TKelvaneTable::FileName() const { return (std::filesystem::path(FilePath) / Name).string(); }

// Made on first use and then kept. The parser gets the file name at that moment, so TableType,
// FilePath and Name must be set before; a database table gets null.
TKelvaneFileParser* TKelvaneTable::FileParser() {
    if (!FFileParser) {
        if (TableType == ttTABFile) FFileParser = std::make_unique<TKelvaneFileParserTAB>(FileName(), this);
        else if (TableType == ttSHPFile) FFileParser = std::make_unique<TKelvaneFileParserSHP>(FileName(), this);
    }
    return FFileParser.get();
}

// Does not create a parser: until one exists the answer is a default point.
tarnex::TFloatPoint TKelvaneTable::FieldP() const {
    return FFileParser ? FFileParser->FieldP() : tarnex::TFloatPoint{};
}

bool TKelvaneTable::FieldIsPoint() const { return FFileParser && FFileParser->FieldIsPoint(); }

TKelvaneTableObjectType TKelvaneTable::ObjectType() {
    // Answered first because a database table has no parser to ask.
    if (TableType == ttSQLTable) return totOther;
    TKelvaneFileParser* p = FileParser();
    if (TableType == ttTABFile) {
        switch (static_cast<TKelvaneFileParserTAB*>(p)->ObjectType()) {
            case tarnex::toPoints: return totPoint;
            case tarnex::toLines: return totLine;
            case tarnex::toRegions: return totRegion;
            default: return totOther;
        }
    }
    // The tens of a shapefile code tell variants of one shape apart, so 3, 13 and 23 are all
    // lines. A multipoint, 8, counts as points.
    switch (static_cast<TKelvaneFileParserSHP*>(p)->ShapeType()) {
        case 1: case 8: case 11: case 21: return totPoint;
        case 3: case 13: case 23: return totLine;
        case 5: case 15: case 25: return totRegion;
        default: return totOther;
    }
}

namespace {

// AStep of a file table, its unreadable value named with the table.
template <class TStep>
void ReadingFile(const TKelvaneTable& ATable, TStep&& AStep) {
    // Only an unreadable value is reworded here; other exceptions pass through unchanged.
    try {
        AStep();
    } catch (const tarnex::EFieldValueError& e) {
        throw tarnex::EConvertError(tarnex::Format(MsgUnreadableValue, {e.Record(), ATable.Name, e.Field(), e.Reason()}));
    }
}

}  // namespace

void TKelvaneTable::Open() {
    // The parser is kept between openings, so a choice of fields left by an earlier OpenReading
    // has to be lifted.
    if (TableType != ttSQLTable) FileParser()->SetValueFields(std::nullopt);
    OpenRecords();
}

// Names the table does not have are dropped silently. A database table ignores the list, as its
// dataset is asked for by table name only. For files an empty list is still a choice, unlike the
// nullopt that Open passes.
void TKelvaneTable::OpenReading(const std::vector<std::string>& AFields) {
    if (TableType != ttSQLTable) {
        std::vector<int32_t> numbers;
        for (const std::string& name : AFields)
            if (const int32_t k = FieldIndex(name); k >= 0) numbers.push_back(k);
        FileParser()->SetValueFields(std::move(numbers));
    }
    OpenRecords();
}

void TKelvaneTable::OpenRecords() {
    TKelvaneConnection* c = Connection();
    // Opening may fail without raising, as with a refused database login; the connection is then
    // still inactive when the records are asked for.
    if (c && !c->Active()) c->Open();
    if (TableType == ttSQLTable) {
        // Counting starts at 1 even when the table turns out to be empty, so Eof has to be checked
        // before the number is used.
        FDatasetRow = 1;
        if (!c) return;
        FDataset = c->RetrieveTable(Name, Schema);
        if (FDataset) FDataset->Open();
    } else {
        // Needs no connection, so a file table can be read after its connection is gone.
        ReadingFile(*this, [this] { FileParser()->Open(); });
    }
}

void TKelvaneTable::Next() {
    if (TableType == ttSQLTable) {
        if (FDataset) FDataset->Next();
        // Grows with each call, also past the last row.
        ++FDatasetRow;
    } else if (FFileParser) {
        ReadingFile(*this, [this] { FFileParser->Next(); });
    }
}

int32_t TKelvaneTable::RecordNumber() const {
    if (TableType == ttSQLTable) return FDatasetRow;
    return FFileParser ? FFileParser->RecordNumber() : 0;
}

bool TKelvaneTable::Eof() const {
    if (TableType == ttSQLTable) return FDataset ? FDataset->Eof() : true;
    // A table that was never opened is at its end, so a reading loop on it does nothing.
    return FFileParser ? FFileParser->Eof() : true;
}

void TKelvaneTable::Close() {
    if (TableType == ttSQLTable) {
        if (FDataset) FDataset->Close();
    } else if (FFileParser) {
        // The parser itself stays and is used again by the next Open.
        FFileParser->Close();
    }
}

void TKelvaneTable::Scan() {
    if (Scanned) return;
    // Setting Scanned is left to the connection, so without one the table remains unscanned.
    if (TKelvaneConnection* c = Connection()) c->Scan(*this);
}

int32_t TKelvaneTable::RecordCount(bool ACount) {
    // Zero doubles as "not counted yet", so an empty table is counted again on each call with
    // ACount. Without ACount the call never reaches the database or file.
    if (FRecordCount == 0 && ACount)
        if (TKelvaneConnection* c = Connection()) c->RetrieveCount(*this);
    return FRecordCount;
}

// Joins the connection's name and the lower-cased last part of the table's name:
// "C:\data\Roads.TAB" on a connection named "Main" gives "Main:roads.tab". Without a connection
// the text starts with the colon.
std::string TKelvaneTable::PickName() const {
    // Any file name is listed, even one holding characters that other
    // systems forbid in paths.
    const size_t cut = Name.find_last_of("\\/:");
    const std::string base = cut == std::string::npos ? Name : Name.substr(cut + 1);
    const TKelvaneConnection* c = Connection();
    return (c ? c->ConnectionName() : std::string()) + ":" + LowerCaseText(base);
}

// Gives the field's Number, by which the file parser reads, and not its position in the list; -1
// means there is no such field.
int32_t TKelvaneTable::FieldIndex(const std::string& AFieldName) const {
    const TKelvaneField* f = FFields.Locate(AFieldName);
    return f ? f->Number : -1;
}

// Returns the table's own field object filled with the current record's value. The next call for
// the same field overwrites it, and after Next it has to be fetched again. The fields must already
// be there, since an unknown name raises.
TKelvaneField& TKelvaneTable::GetFieldByName(const std::string& AName) {
    TKelvaneField* f = FFields.Locate(AName);
    if (!f) throw tarnex::EOutOfRange("Argument out of range");
    // The dataset is asked with the field's stored spelling, not with the caller's, which may
    // differ in case.
    if (TableType == ttSQLTable) f->FValue = FDataset ? FDataset->FieldByName(f->Name) : TFieldValue{};
    else f->FValue = FFileParser ? FFileParser->FieldByIndex(f->Number) : TFieldValue{};
    return *f;
}

// Each field is allocated by itself, so the returned reference stays valid while further fields
// are added.
TKelvaneField& TKelvaneTable::AddField() {
    FFields.push_back(std::make_unique<TKelvaneField>());
    return *FFields.back();
}

namespace {
bool IsNumeric(TKelvaneFieldType t) { return t == ftInteger || t == ftSmallInt || t == ftDecimal || t == ftFloat; }
bool IsText(TKelvaneFieldType t) { return t == ftChar; }
bool IsExcluded(TKelvaneFieldType t) { return t == ftGeometry || t == ftGeography; }
// Items and Fields run in parallel: entry 0 is the prompt and has a null field, so a caller that
// finds null knows nothing was picked.
void StartPickList(TFieldPickList& s, bool clear) {
    if (!clear) return;
    s.Items.assign(1, PickAField);
    s.Fields.assign(1, nullptr);
}
// Both lists grow together to keep their indexes aligned. The pointer refers to a field the table
// owns, so the list must not be used after that field is gone.
void AddPick(TFieldPickList& s, const TKelvaneField& f, const std::string& text) {
    s.Items.push_back(text);
    s.Fields.push_back(&f);
}
// The texts of a pick list filled by AFill, appended to AStrings (which
// starts again with "<pick a field>" when AClear is set).
template <class TFill>
void FillTexts(std::vector<std::string>& AStrings, bool AClear, TFill AFill) {
    TFieldPickList l;
    // The callers fill this list without clearing, so it holds field names only and the prompt is
    // added once, below.
    AFill(l);
    if (AClear) AStrings.assign(1, PickAField);
    AStrings.insert(AStrings.end(), l.Items.begin(), l.Items.end());
}
}  // namespace

void TKelvaneTable::FillNumericFields(TFieldPickList& AList, bool AClear) const {
    StartPickList(AList, AClear);
    for (const auto& f : FFields)
        if (IsNumeric(f->FieldType)) AddPick(AList, *f, f->Name);
}

void TKelvaneTable::FillStringFields(TFieldPickList& AList, bool AClear) const {
    StartPickList(AList, AClear);
    for (const auto& f : FFields)
        if (IsText(f->FieldType) && !IsExcluded(f->FieldType)) AddPick(AList, *f, f->Name);
}

void TKelvaneTable::FillNumericStringFields(TFieldPickList& AList, bool AClear, bool AShowAsterixString) const {
    StartPickList(AList, AClear);
    for (const auto& f : FFields) {
        if (IsExcluded(f->FieldType)) continue;
        // The mark is added to the shown text only. Whoever works from the text has to allow for
        // it, while the field pointer is unaffected.
        if (IsNumeric(f->FieldType)) AddPick(AList, *f, f->Name);
        else if (IsText(f->FieldType)) AddPick(AList, *f, AShowAsterixString ? f->Name + TextFieldMark : f->Name);
    }
}

void TKelvaneTable::FillNumericFields(std::vector<std::string>& AStrings, bool AClear) const {
    FillTexts(AStrings, AClear, [this](TFieldPickList& l) { FillNumericFields(l, false); });
}

void TKelvaneTable::FillStringFields(std::vector<std::string>& AStrings, bool AClear) const {
    FillTexts(AStrings, AClear, [this](TFieldPickList& l) { FillStringFields(l, false); });
}

void TKelvaneTable::FillNumericStringFields(std::vector<std::string>& AStrings, bool AClear,
                                            bool AShowAsterixString) const {
    FillTexts(AStrings, AClear,
              [this, AShowAsterixString](TFieldPickList& l) { FillNumericStringFields(l, false, AShowAsterixString); });
}

bool TKelvaneTable::IsEqual(const TKelvaneTable& ATable) const {
    const TKelvaneConnection* a = Connection();
    const TKelvaneConnection* b = ATable.Connection();
    // A missing connection counts as ID 0, as does one whose section has no digits.
    const int32_t ida = a ? a->ConnectionID() : 0;
    const int32_t idb = b ? b->ConnectionID() : 0;
    return ida == idb && SameTextNoCase(Name, ATable.Name);
}

// ---- TListTable ------------------------------------------------------------------------

TKelvaneTablePtr TListTable::Locate(const std::string& ATableName) const {
    for (const auto& t : *this)
        if (SameTextNoCase(t->Name, ATableName)) return t;
    return nullptr;
}

// Appends without clearing. On an empty list entry 0 is the prompt and table k stands at k + 1;
// without AUseObject the names come with null objects.
void TListTable::Fill(TTablePickList& AStrings, bool AUseObject) const {
    AStrings.Items.push_back(PickATable);
    AStrings.Objects.push_back(nullptr);
    for (const auto& t : *this) {
        AStrings.Items.push_back(t->PickName());
        AStrings.Objects.push_back(AUseObject ? t : nullptr);
    }
}

void TListTable::ClearRetrieveFlag() {
    for (auto& t : *this) t->Retrieved = false;
}

int TListTable::Compare(const TKelvaneTable& A, const TKelvaneTable& B) {
    const int c = LowerCaseText(A.Name).compare(LowerCaseText(B.Name));
    // Reduces the result to -1, 0 or 1, since compare promises only the sign.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TListTable::Sort() {
    // The lower-cased names once per table, not once per comparison.
    std::vector<std::pair<std::string, TKelvaneTablePtr>> keyed;
    keyed.reserve(size());
    // Moves the pointers out of the list, which holds empty entries until the last loop puts them
    // back in order.
    for (auto& t : *this) keyed.emplace_back(LowerCaseText(t->Name), std::move(t));
    // A stable sort, so names that differ only in case keep the order in which they were
    // retrieved.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) (*this)[i] = std::move(keyed[i].second);
}

// ---- TKelvaneConnection ------------------------------------------------------------------

TKelvaneConnection::TKelvaneConnection() : FLink(std::make_shared<TConnectionLink>()) { FLink->Connection = this; }

// Tables held elsewhere may outlive the connection. They share this link and find null in it
// instead of a pointer to a destroyed object.
TKelvaneConnection::~TKelvaneConnection() { FLink->Connection = nullptr; }

void TKelvaneConnection::RegisterConfig(TKelvaneConfig& AConfig) {
    AConfig.RegisterKey("connection", "provider", nctString, std::string(), false);
    AConfig.RegisterKey("connection", "connectionname", nctString, std::string(), false);
}

void TKelvaneConnection::LoadFromConfig(TKelvaneConfig& AConfig, const std::string& ASection) {
    FSection = ASection;
    FConnectionName = VarToStr(AConfig.GetValueTemplate(ASection, "connectionname", "connection"));
}

void TKelvaneConnection::SaveToConfig(TKelvaneConfig& AConfig) {
    AConfig.SetValueTemplate(FSection, "provider", "connection", Name());
    AConfig.SetValueTemplate(FSection, "connectionname", "connection", FConnectionName);
}

void TKelvaneConnection::Open() {
    // A derived class has to set FActive before it calls this, or no table is listed.
    if (!FActive) return;
    FTables.clear();
    RetrieveTables();
    FTables.Sort();
}

void TKelvaneConnection::Close() {
    FActive = false;
    FTables.clear();
}

void TKelvaneConnection::Refresh() {
    if (!FActive) return;
    // AddTable sets the flag again for each table it finds, so an entry that still lacks it
    // afterwards was not found this time.
    FTables.ClearRetrieveFlag();
    RetrieveTables();
    FTables.Sort();
}

std::unique_ptr<TKelvaneDataset> TKelvaneConnection::RetrieveTableInLinkOrder(const std::string& AName,
                                                                               const std::string&) {
    // The answer for kinds that do not override this; database connections do.
    throw tarnex::Exception("The records of " + AName + " cannot be read in the order of the network's links");
}

bool TKelvaneConnection::Import(void*, TImportParams&) {
    throw tarnex::Exception("A connection of the kind " + Name() + " cannot import a network");
}

TKelvaneTablePtr TKelvaneConnection::AddTable(const std::string& AName) {
    try {
        GetLog().LogDebug("Add File: " + AName);
    } catch (...) {
    }
    // Found without regard to case, so "Roads" and "roads" are one entry here. A known table keeps
    // its object, and with it its selection and scanned fields.
    TKelvaneTablePtr t = FTables.Locate(AName);
    if (!t) {
        t = std::make_shared<TKelvaneTable>(FLink, AName);
        FTables.push_back(t);
    }
    t->Retrieved = true;
    return t;
}

void TKelvaneConnection::UnSelectTables() {
    for (auto& t : FTables) t->Selected = false;
}

void TKelvaneConnection::Delete(TKelvaneConfig& AConfig) {
    // A connection that was never given a section has nothing stored to delete.
    if (!FSection.empty()) AConfig.DeleteSection(FSection);
}

// A decimal of width 10 with 2 decimals reads "Decimal(10,2)".
std::string TKelvaneConnection::FieldTypeToStr(const TKelvaneField& AField) {
    switch (AField.FieldType) {
        case ftChar: return "Char(" + std::to_string(AField.Width) + ")";
        case ftInteger: return "Integer";
        case ftSmallInt: return "Smallint";
        case ftDecimal: return "Decimal(" + std::to_string(AField.Width) + "," + std::to_string(AField.Decimals) + ")";
        case ftFloat: return "Float";
        case ftDate: return "Date";
        case ftLogical: return "Logical";
        case ftTime: return "Time";
        case ftDateTime: return "DateTime";
        case ftGeometry: return "Geometry";
        case ftGeography: return "Geography";
    }
    // Reached only by a value outside the listed types. With no default case, a compiler can warn
    // when a new type lacks its text.
    return {};
}

// The number is taken from the digits of the section name, so "connection12" gives 12. No digits,
// or a number too large for 32 bits, gives 0.
int32_t TKelvaneConnection::ConnectionID() const {
    const std::string d = KeepDigits(FSection);
    if (d.empty()) return 0;
    int32_t v = 0;
    const auto r = std::from_chars(d.data(), d.data() + d.size(), v);
    return r.ec == std::errc() ? v : 0;
}

// Keeps the reason, then logs, then shows AText as it stands, so callers have to redact all three
// beforehand. A failing log must not keep the message from the user.
void TKelvaneConnection::Failed(const std::string& AReason, const std::string& AText, const std::exception& ALogged) {
    FLastError = AReason;
    try {
        GetLog().LogException(ALogged);
    } catch (...) {
    }
    GetPrompts().ShowError(AText);
}

TKelvaneTablePtr TKelvaneConnection::FirstTableSelected() const {
    // List order decides between several selected tables, which is by name once the list was
    // sorted.
    for (const auto& t : FTables)
        if (t->Selected) return t;
    return nullptr;
}

// ---- dialogs -------------------------------------------------------------------------------

namespace {
// Built on first use, so a dialog can be registered during static initialization whatever the
// order of the source files.
std::map<std::string, TConnectionDialog>& Dialogs() {
    static std::map<std::string, TConnectionDialog> d;
    return d;
}
}  // namespace

void RegisterConnectionDialog(const std::string& AKind, TConnectionDialog ADialog) {
    // A second registration for the same kind replaces the first.
    Dialogs()[AKind] = std::move(ADialog);
}

void UnregisterConnectionDialog(const std::string& AKind) { Dialogs().erase(AKind); }

// The reference points into the registry and holds until that kind is unregistered; adding other
// kinds does not move it.
const TConnectionDialog& GetConnectionDialog(const std::string& AKind) {
    auto it = Dialogs().find(AKind);
    if (it == Dialogs().end()) throw tarnex::Exception("No dialog for connections of kind " + AKind);
    return it->second;
}

}  // namespace kelvane
