// PostgreSQL through libpq. Settings go to PQconnectdbParams one by one, so a
// value can never change the meaning of another. Queries run as a
// server-side cursor fetched in batches: rows are read forward only, memory
// stays bounded, and other statements may run while a cursor is open.
#include <libpq-fe.h>

#include <atomic>
#include <memory>

#include "db/tarnex_db.h"

namespace tarnex {

namespace {

// bytea
constexpr Oid ByteaOid = 17;

struct TResultFree {
    void operator()(PGresult* R) const { PQclear(R); }
};
using TResult = std::unique_ptr<PGresult, TResultFree>;

std::string ServerMessage(PGconn* Con, PGresult* R) {
    std::string m = R ? PQresultErrorMessage(R) : PQerrorMessage(Con);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m.empty() ? std::string("PostgreSQL: unknown failure") : m;
}

// libpq reads statements and text parameters up to their first NUL: a value
// holding one would be cut silently and mean something else.
void CheckNoNul(const std::string& Sql, const std::vector<std::optional<std::string>>& Params) {
    if (Sql.find('\0') != std::string::npos)
        throw EDatabaseError("PostgreSQL: a statement may not contain a NUL character");
    for (const auto& p : Params)
        if (p && p->find('\0') != std::string::npos)
            throw EDatabaseError("PostgreSQL: a parameter may not contain a NUL character");
}

TResult Run(PGconn* Con, const std::string& Sql, const std::vector<std::optional<std::string>>& Params) {
    CheckNoNul(Sql, Params);
    std::vector<const char*> values;
    values.reserve(Params.size());
    for (const auto& p : Params) values.push_back(p ? p->c_str() : nullptr);
    TResult r(PQexecParams(Con, Sql.c_str(), static_cast<int>(values.size()), nullptr,
                           values.empty() ? nullptr : values.data(), nullptr, nullptr, 0));
    const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw EDatabaseError(ServerMessage(Con, r.get()));
    return r;
}

class TPgQuery : public TDbQuery {
public:
    TPgQuery(PGconn* Con, std::string Cursor, bool OwnTransaction, int32_t FetchSize)
        : fCon(Con), fCursor(std::move(Cursor)), fOwnTransaction(OwnTransaction), fFetchSize(FetchSize) {
        Fetch();
        for (int i = 0; i < PQnfields(fBatch.get()); ++i) fNames.emplace_back(PQfname(fBatch.get(), i));
    }
    ~TPgQuery() override {
        // Failures here only mean the connection is gone; nothing to report.
        TResult(PQexec(fCon, ("CLOSE " + fCursor).c_str()));
        // A query only reads: whatever its statement did is undone with it.
        if (fOwnTransaction) TResult(PQexec(fCon, "ROLLBACK"));
    }

    bool Next() override {
        if (fRow + 1 < fRows) {
            ++fRow;
            return true;
        }
        if (fRows < fFetchSize) {
            fRow = fRows;
            return false;
        }
        Fetch();
        if (fRows == 0) return false;
        fRow = 0;
        return true;
    }
    int32_t FieldCount() const override { return static_cast<int32_t>(fNames.size()); }
    const std::string& FieldName(int32_t Index) const override {
        CheckField(Index);
        return fNames[static_cast<size_t>(Index)];
    }
    bool IsNull(int32_t Index) const override {
        CheckCell(Index);
        return PQgetisnull(fBatch.get(), fRow, Index) != 0;
    }
    std::string AsText(int32_t Index) const override {
        CheckCell(Index);
        return std::string(PQgetvalue(fBatch.get(), fRow, Index),
                           static_cast<size_t>(PQgetlength(fBatch.get(), fRow, Index)));
    }
    std::vector<uint8_t> AsBytes(int32_t Index) const override {
        CheckCell(Index);
        const char* v = PQgetvalue(fBatch.get(), fRow, Index);
        if (PQftype(fBatch.get(), Index) == ByteaOid) {
            size_t n = 0;
            unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
            if (!raw) throw EDatabaseError("Field " + fNames[static_cast<size_t>(Index)] + " holds no valid bytes");
            std::vector<uint8_t> r(raw, raw + n);
            PQfreemem(raw);
            return r;
        }
        const int len = PQgetlength(fBatch.get(), fRow, Index);
        return std::vector<uint8_t>(v, v + len);
    }

private:
    void Fetch() {
        fBatch = Run(fCon, "FETCH FORWARD " + std::to_string(fFetchSize) + " FROM " + fCursor, {});
        fRows = PQntuples(fBatch.get());
        fRow = -1;
    }
    void CheckField(int32_t Index) const {
        if (Index < 0 || Index >= FieldCount())
            throw EDatabaseError("Field index " + std::to_string(Index) + " out of range");
    }
    void CheckCell(int32_t Index) const {
        CheckField(Index);
        if (fRow < 0 || fRow >= fRows) throw EDatabaseError("No current row");
    }

    PGconn* fCon;
    std::string fCursor;
    bool fOwnTransaction;
    int32_t fFetchSize;
    TResult fBatch;
    int fRows = 0;
    int fRow = -1;
    std::vector<std::string> fNames;
};

class TPgConnection : public TDbConnection {
public:
    explicit TPgConnection(const TDbConnectParams& P) {
        // Every value points into P or into a literal: both outlive the call.
        std::vector<const char*> keys, values;
        auto add = [&](const char* k, const char* v) {
            if (!*v) return;
            keys.push_back(k);
            values.push_back(v);
        };
        for (const std::string* v : {&P.Server, &P.Port, &P.Database, &P.Username, &P.Password})
            if (v->find('\0') != std::string::npos)
                throw EDatabaseError("PostgreSQL: a connection setting may not contain a NUL character");
        add("host", P.Server.c_str());
        add("port", P.Port.c_str());
        add("dbname", P.Database.c_str());
        add("user", P.Username.c_str());
        add("password", P.Password.c_str());
        add("application_name", "tarnex");
        // An unreachable server fails after this many seconds, not the system's minutes.
        add("connect_timeout", "10");
        keys.push_back(nullptr);
        values.push_back(nullptr);
        // expand_dbname 0: a value is never parsed as a connection string.
        fCon = PQconnectdbParams(keys.data(), values.data(), 0);
        if (!fCon) throw EDatabaseError("PostgreSQL: out of memory while connecting");
        if (PQstatus(fCon) != CONNECTION_OK) {
            // libpq's message names host, port and user but never the password.
            const std::string m = ServerMessage(fCon, nullptr);
            PQfinish(fCon);
            fCon = nullptr;
            throw EDatabaseError(m);
        }
        // Server notices (such as "table does not exist, skipping") are not
        // failures; the library writes nothing to the terminal of its own.
        PQsetNoticeProcessor(fCon, [](void*, const char*) {}, nullptr);
        TResult(PQexec(fCon, "SET client_encoding TO 'UTF8'"));
    }
    ~TPgConnection() override {
        if (fCon) PQfinish(fCon);
    }

    void Execute(const std::string& Sql, const std::vector<std::optional<std::string>>& Params) override {
        Run(fCon, Sql, Params);
    }

    std::unique_ptr<TDbQuery> Open(const std::string& Sql, const std::vector<std::optional<std::string>>& Params,
                                   int32_t FetchSize) override {
        if (FetchSize < 1) FetchSize = 1;
        CheckNoNul(Sql, Params);
        // A cursor lives in a transaction: open one when the caller has none.
        const bool own = PQtransactionStatus(fCon) == PQTRANS_IDLE;
        if (own) Run(fCon, "BEGIN", {});
        const std::string cursor = "tarnex_cursor_" + std::to_string(++fCursorCount);
        try {
            Run(fCon, "DECLARE " + cursor + " NO SCROLL CURSOR FOR " + Sql, Params);
            return std::make_unique<TPgQuery>(fCon, cursor, own, FetchSize);
        } catch (...) {
            if (own) TResult(PQexec(fCon, "ROLLBACK"));
            throw;
        }
    }

private:
    PGconn* fCon = nullptr;
    int64_t fCursorCount = 0;
};

}  // namespace

std::unique_ptr<TDbConnection> ConnectPostgreSQL(const TDbConnectParams& Params) {
    return std::make_unique<TPgConnection>(Params);
}

}  // namespace tarnex
