// The ODBC adapter. Through the SQLite ODBC driver (libsqliteodbc, no server
// needed) on a file made in the test: bound parameters, long values read in
// pieces, blobs as bytes, and a second statement while one is open. Against
// a real server only when a data source is given in the environment:
//   KELVANE_ODBC_TEST_DSN (and KELVANE_ODBC_TEST_UID, KELVANE_ODBC_TEST_PWD);
//   KELVANE_ODBC_TEST_MSSQL_TABLE additionally imports that SQL Server table.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "db/tarnex_db.h"
#include "gis/tarnex_init.h"
#include "import/tarnex_importsql.h"
#include "support/expect_throw.h"
#include "support/test_files.h"

namespace tarnex {
namespace {

// An unset variable and one set to an empty text look the same to the caller, so a single empty()
// test covers both. The null pointer of an unset one is swapped for "" because a std::string may
// not be built from null.
std::string Env(const char* Name) {
    const char* v = std::getenv(Name);
    return v ? v : "";
}

// Each test gets its own file with three rows: plain values, a row that is NULL but for its key,
// and a row whose text and blob are 20000 long. The rows are written with sqlite3 itself and that
// handle is closed before the adapter connects, so the adapter is never needed to make the data it
// is tested on.
class OdbcSqlite : public testfiles::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        file = Path("t.sqlite");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "create table t (id integer primary key, s text, b blob, r double);"
                               "insert into t values (1, 'one', x'00ff10', 0.125);"
                               "insert into t values (2, null, null, null);"
                               "insert into t values (3, printf('%.*c', 20000, 'x'), zeroblob(20000), -2.5);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        p.Driver = "SQLite3";
        p.Connection.Database = file;
        // Any EDatabaseError raised by connecting skips the test. A skip in SetUp also keeps the
        // test body from running, where con_ would still be null.
        try {
            con_ = ConnectODBC(p);
        } catch (const EDatabaseError& e) {
            GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed: " << e.what();
        }
    }
    std::string file;
    // Kept after the connect so that a test can open the same file again in a new session.
    TOdbcConnectParams p;
    std::unique_ptr<TDbConnection> con_;
};

TEST_F(OdbcSqlite, ReadOnlySessionsKeepNoChange) {
    con_->Execute("delete from t where id = ?", {"1"});
    {
        auto q = con_->Open("select count(*) from t");
        ASSERT_TRUE(q->Next());
        EXPECT_EQ(q->AsInteger(0), 2);  // seen inside the session ...
    }
    // The query went with its block, so nothing still uses the connection when it ends here. This
    // must come before the second connect, which would otherwise look at the file while the delete
    // is still pending.
    con_.reset();
    auto again = ConnectODBC(p);
    auto q = again->Open("select count(*) from t");
    ASSERT_TRUE(q->Next());
    EXPECT_EQ(q->AsInteger(0), 3);  // ... but rolled back at its end
}

TEST_F(OdbcSqlite, RowsParametersAndLongValues) {
    // The parameter is bound as text, but SQLite compares it as a number because id is an integer
    // column, so all three rows match.
    auto q = con_->Open("select id, s, b, r from t where id >= ? order by id", {"1"});
    ASSERT_EQ(q->FieldCount(), 4);
    EXPECT_EQ(q->FieldName(1), "s");
    ASSERT_TRUE(q->Next());
    EXPECT_EQ(q->AsInteger(0), 1);
    // Numbers fetched as numbers and written with a decimal point.
    EXPECT_EQ(q->AsFloat(3), 0.125);
    // 0.125 is a power of two, exact in binary, so both the number and its text can be compared
    // without a tolerance.
    EXPECT_EQ(q->AsText(3), "0.125");
    EXPECT_EQ(q->AsText(1), "one");
    EXPECT_EQ(q->AsBytes(2), (std::vector<uint8_t>{0, 0xff, 0x10}));
    // A second statement while the first is open gets its own connection.
    auto other = con_->Open("select count(*) from t where s = ? or s is ?", {"it's", std::nullopt});
    ASSERT_TRUE(other->Next());
    // No s equals "it's", and "s is ?" with a NULL parameter matches row 2 alone, which makes 1.
    // With "=" a NULL would match nothing.
    EXPECT_EQ(other->AsInteger(0), 1);
    // The first query goes on from row 1 to row 2: the statement opened in between has not moved
    // or closed its cursor.
    ASSERT_TRUE(q->Next());
    EXPECT_TRUE(q->IsNull(1));
    EXPECT_TRUE(q->IsNull(2));
    EXPECT_TRUE(q->IsNull(3));
    ASSERT_TRUE(q->Next());
    // The columns are read in the order 3, 1, 2. ODBC drivers need not hand out the columns of a
    // row in any order but left to right, so the adapter has to make this possible itself.
    EXPECT_EQ(q->AsText(3), "-2.5");
    EXPECT_EQ(q->AsText(1), std::string(20000, 'x'));
    EXPECT_EQ(q->AsBytes(2), std::vector<uint8_t>(20000, 0));
    EXPECT_FALSE(q->Next());
    ExpectThrowMessage<EDatabaseError>([&] { q->AsText(0); }, "No current row");
    const std::string m = MessageOf<EDatabaseError>([&] { con_->Open("select * from no_such_table"); });
    // rfind from position 0 succeeds only at the very start, so this checks the prefix and leaves
    // the driver's own wording open.
    EXPECT_EQ(m.rfind("ODBC: ", 0), 0u) << m;
}

TEST_F(OdbcSqlite, NulCharactersAreRefusedNotCut) {
    using namespace std::string_literals;
    // Cut at the NUL, the statement would end in "where 1" and count all three rows instead of
    // none. The s suffix matters: a plain literal turned into a string would itself stop at the
    // NUL, and the test would check nothing.
    ExpectThrowMessage<EDatabaseError>([&] { con_->Open("select count(*) from t where 1\0 and 0"s); },
                                       "ODBC: a statement may not contain a NUL character");
    ExpectThrowMessage<EDatabaseError>([&] { con_->Open("select count(*) from t where s = ?", {"a\0b"s}); },
                                       "ODBC: a parameter may not contain a NUL character");
}

TEST(OdbcConnect, NulInTheConnectionStringIsRefused) {
    // Cut at the NUL, the string would lose whatever follows it unseen.
    using namespace std::string_literals;
    TOdbcConnectParams p;
    // With a driver that does not exist, the expected message can come only from a check made
    // before the driver is looked up.
    p.Driver = "NoSuchDriver";
    p.Connection.Password = "pass\0word"s;
    ExpectThrowMessage<EDatabaseError>([&] { ConnectODBC(p); },
                                       "ODBC: a connection string may not contain a NUL character");
    // The overload that takes a finished connection string has to make the same check.
    ExpectThrowMessage<EDatabaseError>([&] { ConnectODBC("Driver=NoSuchDriver;PWD=a\0b"s); },
                                       "ODBC: a connection string may not contain a NUL character");
}

TEST(OdbcConnect, ConnectionStringBracesValuesThatNeedIt) {
    TOdbcConnectParams p;
    p.DSN = "roads";
    p.Driver = "ignored when a DSN is given";
    p.Connection.Database = "a;Driver={evil}";
    p.Extra = {{"TDS_Version", "7.4"}};
    // The DSN wins and the driver is left out. The database value holds a semicolon and braces, so
    // it is wrapped in braces and its one closing brace doubled: "{evil}" ends as "{evil}}" and
    // then comes the closing brace of the whole value. "7.4" needs none of this and stays bare.
    EXPECT_EQ(OdbcConnectionString(p), "DSN=roads;Database={a;Driver={evil}}};TDS_Version=7.4;");
    // Braces can protect a value but not a keyword, so a keyword with "=" in it is refused.
    p.Extra = {{"Bad=Key", "1"}};
    ExpectThrowMessage<EDatabaseError>([&] { OdbcConnectionString(p); }, "ODBC: invalid keyword Bad=Key");
    ExpectThrowMessage<EDatabaseError>([&] { ConnectODBC(TOdbcConnectParams{}); },
                                       "ODBC: no data source or driver given");
}

TEST(OdbcServer, ConnectsToTheGivenDataSource) {
    const std::string dsn = Env("KELVANE_ODBC_TEST_DSN");
    if (dsn.empty())
        GTEST_SKIP() << "KELVANE_ODBC_TEST_DSN is not set: no SQL Server or Oracle data source to test against";
    TOdbcConnectParams p;
    p.DSN = dsn;
    p.Connection.Username = Env("KELVANE_ODBC_TEST_UID");
    p.Connection.Password = Env("KELVANE_ODBC_TEST_PWD");
    auto con = ConnectODBC(p);
    const std::string table = Env("KELVANE_ODBC_TEST_MSSQL_TABLE");
    // Without a table name the test is over once the connect has succeeded without raising.
    if (table.empty()) return;
    Initialize();
    const std::string dir = testfiles::MakeTempDir();
    TImportSQL imp;
    imp.SetDirectory(dir);
    imp.ExecuteMSSQL(*con, table, true, "", "", "", "", "", "");
    EXPECT_GT(imp.LinkCount(), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnex
