// ODBC through unixODBC: SQL Server with the FreeTDS driver, Oracle with an
// Oracle driver where the user has one. Statements are prepared and every
// value is bound as a parameter. Rows are read forward only, one at a time;
// a whole row is fetched into memory on Next(), because a driver may hand out
// each column only once.
//
// TDS serves one open result per connection, while the import asks the
// catalog a question with its main query still open; a statement opened
// while another is busy gets a connection of its own (same settings).
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include "db/tarnex_db.h"

namespace tarnex {

namespace {

// SQL Server's CLR types (geometry, geography) arrive as this binary kind.
constexpr SQLSMALLINT SqlSsUdt = -151;

std::string Diagnostics(SQLSMALLINT Type, SQLHANDLE Handle, const std::string& What) {
    std::string m;
    SQLCHAR state[6], text[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    for (SQLSMALLINT i = 1;
         SQLGetDiagRec(Type, Handle, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i) {
        if (!m.empty()) m += "; ";
        m += reinterpret_cast<const char*>(text);
    }
    return "ODBC: " + What + (m.empty() ? std::string() : ": " + m);
}

void Check(SQLRETURN Rc, SQLSMALLINT Type, SQLHANDLE Handle, const std::string& What) {
    if (Rc != SQL_SUCCESS && Rc != SQL_SUCCESS_WITH_INFO && Rc != SQL_NO_DATA)
        throw EDatabaseError(Diagnostics(Type, Handle, What));
}

// A driver may read a text only up to its first NUL and drop the rest
// unseen: refuse such a text before the driver gets it.
void RefuseNul(const std::string& V, const char* What) {
    if (V.find('\0') != std::string::npos)
        throw EDatabaseError(std::string("ODBC: ") + What + " may not contain a NUL character");
}

std::string Braced(const std::string& V) {
    // ODBC's escape: the value in braces, a closing brace doubled. Some
    // drivers keep the braces of a plain value, so only values that need
    // them get them.
    bool plain = !V.empty() && V.front() != ' ' && V.back() != ' ';
    for (char c : V)
        if (c == ';' || c == '{' || c == '}' || c == '=') plain = false;
    if (plain) return V;
    std::string r = "{";
    for (char c : V) {
        if (c == '}') r += '}';
        r += c;
    }
    return r + "}";
}

struct TEnv {
    SQLHENV h = SQL_NULL_HENV;
    TEnv() {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            throw EDatabaseError("ODBC: no driver manager environment");
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    ~TEnv() { SQLFreeHandle(SQL_HANDLE_ENV, h); }
};

// One driver connection; busy while a query reads from it.
struct TDbc {
    SQLHDBC h = SQL_NULL_HDBC;
    bool busy = false;
    bool readOnly = true;
    TDbc(SQLHENV Env, const std::string& Cs, bool ReadOnly) : readOnly(ReadOnly) {
        Check(SQLAllocHandle(SQL_HANDLE_DBC, Env, &h), SQL_HANDLE_ENV, Env, "no connection handle");
        // A hint for drivers that honour it: the import only reads.
        if (readOnly)
            SQLSetConnectAttr(h, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
        std::string cs = Cs;
        SQLCHAR out[1024];
        SQLSMALLINT outLen = 0;
        const SQLRETURN rc = SQLDriverConnect(h, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()),
                                              static_cast<SQLSMALLINT>(cs.size()), out, sizeof out, &outLen,
                                              SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) {
            // The driver's own words; they never repeat the password.
            const std::string m = Diagnostics(SQL_HANDLE_DBC, h, "cannot connect");
            SQLFreeHandle(SQL_HANDLE_DBC, h);
            throw EDatabaseError(m);
        }
        // Whatever a where clause might change is rolled back at the end.
        if (readOnly &&
            !SQL_SUCCEEDED(SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
            const std::string m = Diagnostics(SQL_HANDLE_DBC, h, "cannot open a transaction");
            SQLDisconnect(h);
            SQLFreeHandle(SQL_HANDLE_DBC, h);
            throw EDatabaseError(m);
        }
    }
    ~TDbc() {
        if (readOnly) SQLEndTran(SQL_HANDLE_DBC, h, SQL_ROLLBACK);
        SQLDisconnect(h);
        SQLFreeHandle(SQL_HANDLE_DBC, h);
    }
};

class TOdbcQuery : public TDbQuery {
public:
    TOdbcQuery(TDbc& Dbc, const std::string& Sql, const std::vector<std::optional<std::string>>& Params)
        : fDbc(Dbc), fParams(Params) {
        RefuseNul(Sql, "a statement");
        for (const auto& p : Params)
            if (p) RefuseNul(*p, "a parameter");
        Check(SQLAllocHandle(SQL_HANDLE_STMT, fDbc.h, &fStmt), SQL_HANDLE_DBC, fDbc.h, "no statement handle");
        fDbc.busy = true;
        try {
            std::string sql = Sql;
            Check(SQLPrepare(fStmt, reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size())),
                  SQL_HANDLE_STMT, fStmt, "cannot prepare");
            fLengths.assign(fParams.size(), 0);
            for (size_t i = 0; i < fParams.size(); ++i) {
                auto& p = fParams[i];
                fLengths[i] = p ? static_cast<SQLLEN>(p->size()) : SQL_NULL_DATA;
                Check(SQLBindParameter(fStmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                       SQL_VARCHAR, p ? std::max<SQLULEN>(1, p->size()) : 1, 0,
                                       p ? reinterpret_cast<SQLPOINTER>(p->data()) : nullptr,
                                       p ? static_cast<SQLLEN>(p->size()) : 0, &fLengths[i]),
                      SQL_HANDLE_STMT, fStmt, "cannot bind a parameter");
            }
            Check(SQLExecute(fStmt), SQL_HANDLE_STMT, fStmt, "statement failed");
            SQLSMALLINT n = 0;
            Check(SQLNumResultCols(fStmt, &n), SQL_HANDLE_STMT, fStmt, "no result");
            for (SQLSMALLINT c = 1; c <= n; ++c) {
                SQLCHAR name[256];
                SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                Check(SQLDescribeCol(fStmt, c, name, sizeof name, &nameLen, &type, &size, &digits, &nullable),
                      SQL_HANDLE_STMT, fStmt, "cannot describe a column");
                fNames.emplace_back(reinterpret_cast<const char*>(name));
                fKind.push_back(KindOf(type, digits));
            }
        } catch (...) {
            Release();
            throw;
        }
        fCells.resize(fNames.size());
        fNull.resize(fNames.size());
    }
    ~TOdbcQuery() override { Release(); }

    bool Next() override {
        if (fDone) return false;
        const SQLRETURN rc = SQLFetch(fStmt);
        if (rc == SQL_NO_DATA || fNames.empty()) {
            fDone = true;
            fHasRow = false;
            return false;
        }
        Check(rc, SQL_HANDLE_STMT, fStmt, "cannot fetch");
        for (size_t c = 0; c < fNames.size(); ++c) ReadCell(c);
        fHasRow = true;
        return true;
    }
    int32_t FieldCount() const override { return static_cast<int32_t>(fNames.size()); }
    const std::string& FieldName(int32_t Index) const override {
        CheckField(Index);
        return fNames[static_cast<size_t>(Index)];
    }
    bool IsNull(int32_t Index) const override {
        CheckCell(Index);
        return fNull[static_cast<size_t>(Index)];
    }
    std::string AsText(int32_t Index) const override {
        CheckCell(Index);
        const auto& b = fCells[static_cast<size_t>(Index)];
        return std::string(b.begin(), b.end());
    }
    std::vector<uint8_t> AsBytes(int32_t Index) const override {
        CheckCell(Index);
        return fCells[static_cast<size_t>(Index)];
    }

private:
    // Numbers are fetched as numbers and written with a decimal point here:
    // a driver's own text may follow the client's regional settings.
    enum class TKind { Text, Binary, Integer, Real };
    static TKind KindOf(SQLSMALLINT Type, SQLSMALLINT Digits) {
        switch (Type) {
            case SQL_BINARY:
            case SQL_VARBINARY:
            case SQL_LONGVARBINARY:
            case SqlSsUdt:
                return TKind::Binary;
            case SQL_BIT:
            case SQL_TINYINT:
            case SQL_SMALLINT:
            case SQL_INTEGER:
            case SQL_BIGINT:
                return TKind::Integer;
            case SQL_NUMERIC:
            case SQL_DECIMAL:
                return Digits == 0 ? TKind::Integer : TKind::Real;
            case SQL_REAL:
            case SQL_FLOAT:
            case SQL_DOUBLE:
                return TKind::Real;
            default:
                return TKind::Text;
        }
    }
    void ReadNumber(size_t c) {
        SQLLEN ind = 0;
        char text[64];
        if (fKind[c] == TKind::Integer) {
            SQLBIGINT v = 0;
            Check(SQLGetData(fStmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_SBIGINT, &v, sizeof v, &ind),
                  SQL_HANDLE_STMT, fStmt, "cannot read column " + fNames[c]);
            const auto r = std::to_chars(text, text + sizeof text, static_cast<int64_t>(v));
            fCells[c].assign(text, r.ptr);
        } else {
            double v = 0;
            Check(SQLGetData(fStmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_DOUBLE, &v, sizeof v, &ind),
                  SQL_HANDLE_STMT, fStmt, "cannot read column " + fNames[c]);
            // The shortest text that reads back as the same double.
            const auto r = std::to_chars(text, text + sizeof text, v);
            fCells[c].assign(text, r.ptr);
        }
        if (ind == SQL_NULL_DATA) {
            fNull[c] = true;
            fCells[c].clear();
        }
    }
    // The whole value in pieces: long texts and blobs come in several calls.
    void ReadCell(size_t c) {
        auto& cell = fCells[c];
        cell.clear();
        fNull[c] = false;
        if (fKind[c] == TKind::Integer || fKind[c] == TKind::Real) return ReadNumber(c);
        const bool binary = fKind[c] == TKind::Binary;
        const SQLSMALLINT target = binary ? SQL_C_BINARY : SQL_C_CHAR;
        const size_t terminator = binary ? 0 : 1;
        uint8_t buf[8192];
        for (;;) {
            SQLLEN ind = 0;
            const SQLRETURN rc =
                SQLGetData(fStmt, static_cast<SQLUSMALLINT>(c + 1), target, buf, sizeof buf, &ind);
            if (rc == SQL_NO_DATA) break;
            Check(rc, SQL_HANDLE_STMT, fStmt, "cannot read column " + fNames[c]);
            if (ind == SQL_NULL_DATA) {
                fNull[c] = true;
                break;
            }
            size_t got = sizeof buf - terminator;
            if (ind != SQL_NO_TOTAL && static_cast<size_t>(ind) < got) got = static_cast<size_t>(ind);
            cell.insert(cell.end(), buf, buf + got);
            if (rc == SQL_SUCCESS) break;
        }
    }
    void Release() {
        if (fStmt != SQL_NULL_HSTMT) {
            SQLFreeHandle(SQL_HANDLE_STMT, fStmt);
            fStmt = SQL_NULL_HSTMT;
        }
        fDbc.busy = false;
    }
    void CheckField(int32_t Index) const {
        if (Index < 0 || Index >= FieldCount())
            throw EDatabaseError("Field index " + std::to_string(Index) + " out of range");
    }
    void CheckCell(int32_t Index) const {
        CheckField(Index);
        if (!fHasRow) throw EDatabaseError("No current row");
    }

    TDbc& fDbc;
    SQLHSTMT fStmt = SQL_NULL_HSTMT;
    // Bound parameters must stay put until the statement has run.
    std::vector<std::optional<std::string>> fParams;
    std::vector<SQLLEN> fLengths;
    std::vector<std::string> fNames;
    std::vector<TKind> fKind;
    std::vector<std::vector<uint8_t>> fCells;
    std::vector<bool> fNull;
    bool fHasRow = false, fDone = false;
};

class TOdbcConnection : public TDbConnection {
public:
    TOdbcConnection(std::string Cs, bool ReadOnly) : fCs(std::move(Cs)), fReadOnly(ReadOnly) {
        RefuseNul(fCs, "a connection string");
        fDbcs.push_back(std::make_unique<TDbc>(fEnv.h, fCs, fReadOnly));
    }
    ~TOdbcConnection() override {
        // The string holds the password: wipe it before the memory is given back.
        for (char& c : fCs) c = '\0';
    }

    void Execute(const std::string& Sql, const std::vector<std::optional<std::string>>& Params) override {
        TOdbcQuery q(FreeDbc(), Sql, Params);
    }
    std::unique_ptr<TDbQuery> Open(const std::string& Sql, const std::vector<std::optional<std::string>>& Params,
                                   int32_t) override {
        return std::make_unique<TOdbcQuery>(FreeDbc(), Sql, Params);
    }

private:
    TDbc& FreeDbc() {
        for (auto& d : fDbcs)
            if (!d->busy) return *d;
        fDbcs.push_back(std::make_unique<TDbc>(fEnv.h, fCs, fReadOnly));
        return *fDbcs.back();
    }

    TEnv fEnv;
    std::string fCs;
    bool fReadOnly;
    // Declared after fEnv: freed before it.
    std::vector<std::unique_ptr<TDbc>> fDbcs;
};

}  // namespace

std::string OdbcConnectionString(const TOdbcConnectParams& P) {
    std::string cs;
    auto add = [&](const std::string& k, const std::string& v) {
        if (!v.empty()) cs += k + "=" + Braced(v) + ";";
    };
    if (!P.DSN.empty())
        add("DSN", P.DSN);
    else
        add("Driver", P.Driver);
    add("Server", P.Connection.Server);
    add("Port", P.Connection.Port);
    add("Database", P.Connection.Database);
    add("UID", P.Connection.Username);
    add("PWD", P.Connection.Password);
    for (const auto& [k, v] : P.Extra) {
        // A keyword is a plain word; a value cannot leave its braces.
        for (char c : k)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ' '))
                throw EDatabaseError("ODBC: invalid keyword " + k);
        add(k, v);
    }
    return cs;
}

std::unique_ptr<TDbConnection> ConnectODBC(const TOdbcConnectParams& Params) {
    if (Params.DSN.empty() && Params.Driver.empty()) throw EDatabaseError("ODBC: no data source or driver given");
    return std::make_unique<TOdbcConnection>(OdbcConnectionString(Params), Params.ReadOnly);
}

std::unique_ptr<TDbConnection> ConnectODBC(const std::string& ConnectionString, bool ReadOnly) {
    return std::make_unique<TOdbcConnection>(ConnectionString, ReadOnly);
}

}  // namespace tarnex
