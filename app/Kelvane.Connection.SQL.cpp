/*
 * Runs the part of a database connection that is the same for each kind: it opens one session,
 * puts the kind's questions to it and turns the rows into tables and fields. Open makes the
 * session and then calls the base class, which calls back RetrieveTables; Scan and RetrieveCount
 * fill in a single table later, on demand. Record cursors share ownership of the session, so one
 * handed out earlier can still read after Close. Exceptions from catalog questions and cursors are
 * raised again as EDatabaseError with redacted text.
 */
#include "Kelvane.Connection.SQL.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "Kelvane.Config.h"
#include "Kelvane.ImportThread.h"
#include "Kelvane.Log.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_utf16.h"

namespace kelvane {

using tarnex::EDatabaseError;
using tarnex::TDbQuery;

// ---- redaction -------------------------------------------------------------------------

namespace {

// The end of a keyword's value starting at i: braced ("}}" inside), quoted,
// or up to ";" or a blank.
size_t ValueEnd(const std::string& s, size_t i) {
    if (i < s.size() && s[i] == '{') {
        for (size_t j = i + 1; j < s.size(); ++j) {
            if (s[j] != '}') continue;
            // Both braces of a pair are stepped over, so in "{a}}b};x" the pair at 2 and 3 is
            // passed and the brace at 5 ends the value, giving 6.
            if (j + 1 < s.size() && s[j + 1] == '}') {
                ++j;
                continue;
            }
            return j + 1;
        }
        // An unclosed brace claims the rest of the text, so a message cut short shows no part of
        // the value.
        return s.size();
    }
    if (i < s.size() && (s[i] == '\'' || s[i] == '"')) {
        const char q = s[i];
        for (size_t j = i + 1; j < s.size(); ++j) {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value. If it is the last character, j runs past the end and the whole rest counts as
            // value.
            if (s[j] == '\\') {
                ++j;
                continue;
            }
            if (s[j] == q) return j + 1;
        }
        return s.size();
    }
    // At ";" or at the end of the text this returns i itself, which the caller takes as an empty
    // value.
    size_t j = i;
    while (j < s.size() && s[j] != ';' && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    return j;
}

}  // namespace

std::string RedactSecrets(const std::string& AText, const std::string& APassword) {
    std::string s = AText;
    // The password is masked wherever it stands, also outside a keyword. An empty one would match
    // at every position, hence the check; the search resumes behind the three asterisks, so a
    // password made of asterisks cannot match its own mask again.
    if (!APassword.empty())
        for (size_t at = s.find(APassword); at != std::string::npos; at = s.find(APassword, at + 3))
            s.replace(at, APassword.size(), "***");
    // The copy has the length of s, so an offset found in it holds in s too. Each later
    // replacement is made in both strings to keep them aligned.
    std::string lower = s;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const std::string key : {"password", "pwd"}) {
        for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
            // A whole keyword, then "=" (blanks allowed around it).
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(lower[at - 1])) || lower[at - 1] == '_')) continue;
            size_t i = at + key.size();
            while (i < s.size() && s[i] == ' ') ++i;
            // Without "=" the word is ordinary prose, as in "password authentication failed", and
            // the text stays.
            if (i >= s.size() || s[i] != '=') continue;
            ++i;
            while (i < s.size() && s[i] == ' ') ++i;
            // For "PWD={a;b};UID=x" the value starts at 4 and ends at 9, which leaves
            // "PWD=***;UID=x".
            const size_t end = ValueEnd(s, i);
            if (end == i) continue;
            s.replace(i, end - i, "***");
            lower.replace(i, end - i, "***");
        }
    }
    return s;
}

// ---- the record cursor ----------------------------------------------------------------

namespace {

// Reads one query row by row. It keeps its own copy of the password because it may outlive the
// connection object whose messages it has to redact.
class TSQLDataset final : public TKelvaneDataset {
public:
    TSQLDataset(std::shared_ptr<tarnex::TDbConnection> Db, std::string Sql, std::string Password)
        : fDb(std::move(Db)), fSql(std::move(Sql)), fPassword(std::move(Password)) {}

    // The query runs here, not in the constructor, and the first row is fetched at once. Eof is
    // therefore right before any call of Next, and an empty result starts at its end.
    void Open() override {
        Guard([&] {
            fQuery = fDb->Open(fSql, {}, 500);
            fEof = !fQuery->Next();
        });
    }
    void Next() override {
        if (!fQuery || fEof) return;
        Guard([&] { fEof = !fQuery->Next(); });
    }
    bool Eof() const override { return !fQuery || fEof; }
    void Close() override {
        fQuery.reset();
        fEof = true;
    }
    TKelvaneValue FieldByName(const std::string& AName) const override {
        if (!fQuery || fEof) return {};
        // A column the query does not have reads like NULL. Other values come back as text
        // whatever the column's type, and the field converts them when asked.
        const int32_t i = fQuery->FindField(AName);
        if (i < 0 || fQuery->IsNull(i)) return {};
        return fQuery->AsText(i);
    }

private:
    template <class F>
    void Guard(F&& f) {
        // A failure drops the query and puts the cursor at its end, so a loop on Eof stops even
        // when the caller swallows the exception.
        try {
            f();
        } catch (const std::exception& e) {
            fQuery.reset();
            fEof = true;
            throw EDatabaseError(RedactSecrets(e.what(), fPassword));
        }
    }

    std::shared_ptr<tarnex::TDbConnection> fDb;
    std::string fSql;
    std::string fPassword;
    // Declared after fDb and so destroyed before it: the query goes before the session it reads
    // from.
    std::unique_ptr<TDbQuery> fQuery;
    bool fEof = true;
};

}  // namespace

// ---- TKelvaneConnectionSQL -----------------------------------------------------------

TKelvaneConnectionSQL::TKelvaneConnectionSQL() { FConnectionClass = ccSQL; }

TKelvaneConnectionSQL::~TKelvaneConnectionSQL() = default;

void TKelvaneConnectionSQL::RegisterConfig(TKelvaneConfig& AConfig) {
    TKelvaneConnection::RegisterConfig(AConfig);
    for (const char* k : {"server", "database", "user"})
        AConfig.RegisterKey("connection", k, nctString, std::string(), false);
    AConfig.RegisterKey("connection", "password", nctString, std::string(), true);
}

// Raises when no dialog is registered under the kind's name.
bool TKelvaneConnectionSQL::LoadFromDialog(void* AParent) { return GetConnectionDialog(Name())(AParent, *this); }

void TKelvaneConnectionSQL::LoadFromConfig(TKelvaneConfig& AConfig, const std::string& ASection) {
    // The base call stores the section in FSection, which is where SaveToConfig later writes.
    TKelvaneConnection::LoadFromConfig(AConfig, ASection);
    FServer = VarToStr(AConfig.GetValueTemplate(ASection, "server", "connection"));
    FDatabase = VarToStr(AConfig.GetValueTemplate(ASection, "database", "connection"));
    FUser = VarToStr(AConfig.GetValueTemplate(ASection, "user", "connection"));
    FPassword = VarToStr(AConfig.GetValueTemplate(ASection, "password", "connection"));
}

void TKelvaneConnectionSQL::SaveToConfig(TKelvaneConfig& AConfig) {
    TKelvaneConnection::SaveToConfig(AConfig);
    AConfig.SetValueTemplate(FSection, "server", "connection", FServer);
    AConfig.SetValueTemplate(FSection, "database", "connection", FDatabase);
    AConfig.SetValueTemplate(FSection, "user", "connection", FUser);
    AConfig.SetValueTemplate(FSection, "password", "connection", FPassword);
}

void TKelvaneConnectionSQL::Open() {
    // A connection that is already open skips this block and only lists its tables again.
    if (!FActive || !FDb) {
        FLastError.clear();
        try {
            // A connector that was set takes the place of the kind's own Connect. No session from
            // either counts as a failure.
            FDb = FConnector ? FConnector(*this) : Connect();
            if (!FDb) throw EDatabaseError("No database session");
        } catch (const std::exception& e) {
            FDb.reset();
            FActive = false;
            std::string reason = Redact(e.what());
            if (reason.empty()) reason = "the connection failed";
            // Nothing is raised for a failed connect, so callers have to look at Active or the
            // last error.
            Failed(reason, "Could not connect to " + Redact(FServer) + ": " + reason, EDatabaseError(reason));
            return;
        }
        // Must be set before the base Open, which returns at once on an inactive connection.
        FActive = true;
        try {
            GetLog().LogDebug(ConnectedText() + Redact(FServer));
        } catch (...) {
        }
    }
    try {
        TKelvaneConnection::Open();
        FMapCatalog = CheckMapCatalog();
    } catch (const std::exception&) {
        // Never shown as open without the tables it could not list.
        std::string missing;
        // Asked before Close, because Ask needs the session that Close releases. A failure of this
        // question is ignored in favour of the first one.
        try {
            missing = SpatialCatalogMissing();
        } catch (const std::exception&) {
        }
        Close();
        // The inner handler has ended by now, so this raises the listing failure again and not one
        // from SpatialCatalogMissing.
        if (missing.empty()) throw;
        Failed(missing, missing, EDatabaseError(missing));
    }
}

void TKelvaneConnectionSQL::Close() {
    TKelvaneConnection::Close();
    // Only this object's share of the session is dropped. A second Close finds none and logs
    // nothing.
    if (FDb) {
        FDb.reset();
        try {
            GetLog().LogDebug("Closed Connection ");
        } catch (...) {
        }
    }
}

void TKelvaneConnectionSQL::Ask(const TSQLQuestion& AQuestion, const std::function<void(const TDbQuery&)>& AEach) {
    // Checked for each question, since Close and a failed connect both leave no session.
    if (!FDb) throw EDatabaseError("Not connected to " + Redact(FServer));
    try {
        std::unique_ptr<TDbQuery> q = FDb->Open(AQuestion.Sql, AQuestion.Params, 500);
        while (q->Next()) AEach(*q);
    } catch (const std::exception& e) {
        // Exceptions thrown by AEach arrive here as well and lose their own type.
        throw EDatabaseError(Redact(e.what()));
    }
}

std::optional<std::string> TKelvaneConnectionSQL::Cell(const TDbQuery& ARow, const char* AColumn) {
    const int32_t i = ARow.FindField(AColumn);
    if (i < 0 || ARow.IsNull(i)) return std::nullopt;
    return ARow.AsText(i);
}

int64_t TKelvaneConnectionSQL::Number(const TDbQuery& ARow, const char* AColumn) {
    const int32_t i = ARow.FindField(AColumn);
    // Zero also stands for NULL and for a missing column; use Cell where the difference matters.
    if (i < 0 || ARow.IsNull(i)) return 0;
    return ARow.AsInteger(i);
}

bool TKelvaneConnectionSQL::IsOneOf(const std::string& AType, std::initializer_list<const char*> ANames) {
    for (const char* n : ANames)
        if (SameTextNoCase(AType, n)) return true;
    return false;
}

bool TKelvaneConnectionSQL::CheckMapCatalog() {
    int rows = 0;
    Ask(MapCatalogQuestion(), [&](const TDbQuery&) { ++rows; });
    return rows == 1;
}

void TKelvaneConnectionSQL::LogWarning(const std::string& AText) const {
    try {
        GetLog().LogWarning(Redact(AText));
    } catch (...) {
    }
}

TKelvaneTablePtr TKelvaneConnectionSQL::AddSQLTable(const std::string& AName, const std::string& ASchema) {
    try {
        GetLog().LogDebug("Add File: " + Redact(AName));
    } catch (...) {
    }
    for (const auto& t : FTables)
        if (t->Name == AName && t->Schema == ASchema) {
            t->Retrieved = true;
            return t;
        }
    // The table gets the shared link and not a pointer to the connection, so it may outlive the
    // connection.
    auto t = std::make_shared<TKelvaneTable>(FLink, AName);
    t->Schema = ASchema;
    t->Retrieved = true;
    FTables.push_back(t);
    return t;
}

void TKelvaneConnectionSQL::RetrieveTables() {
    // Entries are rebuilt, not updated: a pointer kept from before a Refresh still names the old
    // entry.
    FTables.clear();
    const TTableColumns c = TablesColumns();
    Ask(TablesQuestion(), [&](const TDbQuery& row) {
        const std::optional<std::string> name = Cell(row, c.Name);
        const std::string schema = c.Schema ? Cell(row, c.Schema).value_or(std::string()) : std::string();
        if (!name || name->empty()) {
            LogWarning("Skipping a spatial table without a name in the catalog");
            return;
        }
        if (!tarnex::IsValidUtf8(*name) || !tarnex::IsValidUtf8(schema)) {
            LogWarning("Skipping a spatial table whose name is not UTF-8");
            return;
        }
        // A table listed in two rows, as with two geometry columns, is one entry, and the later
        // row sets GeoField.
        TKelvaneTablePtr t = AddSQLTable(*name, schema);
        t->TableType = ttSQLTable;
        t->GeoField = Cell(row, c.GeoField).value_or(std::string());
    });
}

std::string TKelvaneConnectionSQL::QualifiedName(const std::string& AName, const std::string& ASchema) const {
    // Each part is quoted by itself, so a dot inside a name is not taken for the separator.
    return ASchema.empty() ? QuoteName(AName) : QuoteName(ASchema) + "." + QuoteName(AName);
}

void TKelvaneConnectionSQL::RetrieveCount(TKelvaneTable& ATable) {
    int64_t n = 0;
    Ask({"select count(*) as recordcount from " + QualifiedName(ATable.Name, ATable.Schema), {}},
        [&](const TDbQuery& row) { n = row.AsInteger(row.FieldIndex("recordcount")); });
    // The table stores 32 bits, so a count of 3000000000 is kept as 2147483647.
    ATable.SetRecordCount(static_cast<int32_t>(std::clamp<int64_t>(n, 0, std::numeric_limits<int32_t>::max())));
}

std::unique_ptr<TKelvaneDataset> TKelvaneConnectionSQL::RetrieveTable(const std::string& AName,
                                                                      const std::string& ASchema) {
    if (!FDb) throw EDatabaseError("Not connected to " + Redact(FServer));
    return std::make_unique<TSQLDataset>(FDb, "select * from " + QualifiedName(AName, ASchema), FPassword);
}

std::unique_ptr<TKelvaneDataset> TKelvaneConnectionSQL::RetrieveTableInLinkOrder(const std::string& AName,
                                                                                  const std::string& ASchema) {
    if (!FDb) throw EDatabaseError("Not connected to " + Redact(FServer));
    std::string order;
    try {
        // The clause is appended straight after the alias, so it has to bring its own leading
        // blank.
        order = LinkOrderBy(*FDb, ASchema, AName);
    } catch (const std::exception& e) {
        throw EDatabaseError(Redact(e.what()));
    }
    // Aliased "t": the clause may name the row's own address (t.rowid).
    return std::make_unique<TSQLDataset>(FDb, "select * from " + QualifiedName(AName, ASchema) + " t" + order,
                                         FPassword);
}

std::unique_ptr<tarnex::TDbConnection> TKelvaneConnectionSQL::ConnectorSession() const {
    return FConnector ? FConnector(*this) : nullptr;
}

bool TKelvaneConnectionSQL::Import(void*, TImportParams& AParams) {
    // The thread object belongs to this call and is destroyed when it returns.
    const std::unique_ptr<TKelvaneImportThread> thread = ImportThread(AParams);
    return RunImportThread(*thread, AParams, true);
}

void TKelvaneConnectionSQL::Scan(TKelvaneTable& ATable) {
    RetrieveFields(ATable);
    // Set only after the columns were read, so a scan that failed is tried again next time.
    ATable.Scanned = true;
}

void TKelvaneConnectionSQL::RetrieveFields(TKelvaneTable& ATable) {
    ATable.ClearFields();
    Ask(FieldsQuestion(ATable), [&](const TDbQuery& row) {
        const std::optional<std::string> name = Cell(row, "column_name");
        if (!name || name->empty() || !tarnex::IsValidUtf8(*name)) {
            LogWarning("Skipping a column of " + ATable.Name + " without a usable name in the catalog");
            return;
        }
        TKelvaneField& f = ATable.AddField();
        f.Name = *name;
        f.FieldType = ftChar;
        MapField(row, f);
        // Has to follow MapField, because the text is built from the type, width and decimals set
        // there.
        f.FieldTypeStr = FieldTypeToStr(f);
    });
}

}  // namespace kelvane
