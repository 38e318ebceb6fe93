// SQLite through libsqlite3. The file is opened read-only and never created,
// so an import can neither change nor make a database; one statement per
// call, every value bound as a parameter.
#include <sqlite3.h>

#include <cmath>
#include <memory>

#include "db/tarnex_db.h"

namespace tarnex {

namespace {

std::string Message(sqlite3* Db) { return std::string("SQLite: ") + sqlite3_errmsg(Db); }

// Owns the prepared statement but only borrows the connection, so each query must be destroyed
// before its TSqliteConnection: sqlite3_close refuses to close while a statement is still
// unfinalized.
class TSqliteQuery : public TDbQuery {
public:
    // The names are copied because SQLite's own strings last no longer than the statement.
    TSqliteQuery(sqlite3* Db, sqlite3_stmt* Stmt) : fDb(Db), fStmt(Stmt) {
        for (int i = 0; i < sqlite3_column_count(fStmt); ++i) {
            const char* n = sqlite3_column_name(fStmt, i);
            fNames.emplace_back(n ? n : "");
        }
    }
    ~TSqliteQuery() override { sqlite3_finalize(fStmt); }

    bool Next() override {
        // Stepping a finished statement again would restart it from the first row, so the end is
        // remembered here.
        if (fDone) return false;
        const int rc = sqlite3_step(fStmt);
        if (rc == SQLITE_ROW) {
            fHasRow = true;
            return true;
        }
        // Set before the throw, so that after a failure too Next() returns false and reading a
        // cell raises "No current row".
        fDone = true;
        fHasRow = false;
        if (rc != SQLITE_DONE) throw EDatabaseError(Message(fDb));
        return false;
    }
    int32_t FieldCount() const override { return static_cast<int32_t>(fNames.size()); }
    const std::string& FieldName(int32_t Index) const override {
        CheckField(Index);
        return fNames[static_cast<size_t>(Index)];
    }
    bool IsNull(int32_t Index) const override { return Type(Index) == SQLITE_NULL; }
    std::string AsText(int32_t Index) const override {
        CheckCell(Index);
        const unsigned char* t = sqlite3_column_text(fStmt, Index);
        // The text call must come before sqlite3_column_bytes: it may convert the value, and the
        // length then counts the converted text. An integer 42 becomes "42" with length 2.
        return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(fStmt, Index)))
                 : std::string();
    }
    std::vector<uint8_t> AsBytes(int32_t Index) const override {
        CheckCell(Index);
        const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(fStmt, Index));
        return b ? std::vector<uint8_t>(b, b + sqlite3_column_bytes(fStmt, Index)) : std::vector<uint8_t>();
    }
    // Stored numbers are taken as they are: their text form would round a
    // double to 15 digits.
    int64_t AsInteger(int32_t Index) const override {
        switch (Type(Index)) {
            case SQLITE_INTEGER:
                return sqlite3_column_int64(fStmt, Index);
            case SQLITE_FLOAT: {
                const double d = sqlite3_column_double(fStmt, Index);
                // Only a whole number inside the int64_t range is cast: 3.0 gives 3, while 2.5 or
                // 1e19 goes on to the base class, as do text, blobs and NULL.
                if (d == std::trunc(d) && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
                break;
            }
            default:
                break;
        }
        return TDbQuery::AsInteger(Index);
    }
    double AsFloat(int32_t Index) const override {
        const int t = Type(Index);
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return sqlite3_column_double(fStmt, Index);
        return TDbQuery::AsFloat(Index);
    }

private:
    int Type(int32_t Index) const {
        CheckCell(Index);
        return sqlite3_column_type(fStmt, Index);
    }
    void CheckField(int32_t Index) const {
        if (Index < 0 || Index >= FieldCount())
            throw EDatabaseError("Field index " + std::to_string(Index) + " out of range");
    }
    void CheckCell(int32_t Index) const {
        CheckField(Index);
        if (!fHasRow) throw EDatabaseError("No current row");
    }

    sqlite3* fDb;
    sqlite3_stmt* fStmt;
    bool fHasRow = false, fDone = false;
    std::vector<std::string> fNames;
};

class TSqliteConnection : public TDbConnection {
public:
    explicit TSqliteConnection(const std::string& FileName) {
        // Not a URI: the name is a file name and nothing else.
        const int rc = sqlite3_open_v2(FileName.c_str(), &fDb, SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite hands out a handle even when opening fails, except when memory runs out. The
            // message is copied before the close, which has to happen here because a throwing
            // constructor never reaches the destructor.
            const std::string m = fDb ? std::string(sqlite3_errmsg(fDb)) : std::string("out of memory");
            sqlite3_close(fDb);
            fDb = nullptr;
            throw EDatabaseError("SQLite: cannot open " + FileName + ": " + m);
        }
        sqlite3_extended_result_codes(fDb, 1);
    }
    ~TSqliteConnection() override { sqlite3_close(fDb); }

    void Execute(const std::string& Sql, const std::vector<std::optional<std::string>>& Params) override {
        // Preparing and binding change nothing yet; the statement does its work while it is
        // stepped, so it is run to the end and its rows are dropped.
        auto q = Open(Sql, Params, 1);
        while (q->Next()) {
        }
    }

    std::unique_ptr<TDbQuery> Open(const std::string& Sql, const std::vector<std::optional<std::string>>& Params,
                                   int32_t) override {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(fDb, Sql.c_str(), static_cast<int>(Sql.size()), &st, &tail) != SQLITE_OK)
            throw EDatabaseError(Message(fDb));
        // The query takes over st before the checks below, so each throw also finalizes it. A null
        // st is harmless here: it has no columns, and finalizing it does nothing.
        auto q = std::make_unique<TSqliteQuery>(fDb, st);
        // A second statement after the first would be ignored silently.
        for (const char* p = tail; p && p < Sql.c_str() + Sql.size(); ++p)
            if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
                throw EDatabaseError("SQLite: only one statement may be run at a time");
        // Blank or comment-only text prepares without an error but yields no statement.
        if (!st) throw EDatabaseError("SQLite: empty statement");
        // SQLite would read an unbound parameter as NULL without complaint, so the counts must
        // match. The count is the highest parameter number: a lone ?3 asks for three values.
        if (static_cast<int>(Params.size()) != sqlite3_bind_parameter_count(st))
            throw EDatabaseError("SQLite: the statement takes " + std::to_string(sqlite3_bind_parameter_count(st)) +
                                 " parameters, not " + std::to_string(Params.size()));
        for (size_t i = 0; i < Params.size(); ++i) {
            const int k = static_cast<int>(i) + 1;
            // Parameters are numbered from 1, so Params[0] binds to 1. SQLITE_TRANSIENT makes
            // SQLite copy the text, since the caller's Params may be gone before Next() steps. An
            // absent value binds NULL, an empty string binds empty text.
            const int rc = Params[i] ? sqlite3_bind_text(st, k, Params[i]->c_str(), static_cast<int>(Params[i]->size()),
                                                         SQLITE_TRANSIENT)
                                     : sqlite3_bind_null(st, k);
            if (rc != SQLITE_OK) throw EDatabaseError(Message(fDb));
        }
        return q;
    }

private:
    sqlite3* fDb = nullptr;
};

}  // namespace

// A missing file raises here, but SQLite reads the content later: a file that is no database may
// fail only at the first statement.
std::unique_ptr<TDbConnection> ConnectSQLite(const std::string& FileName) {
    return std::make_unique<TSqliteConnection>(FileName);
}

}  // namespace tarnex
