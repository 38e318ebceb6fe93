// The SQL Server and Oracle connections (and the parts every database kind
// shares) through a recording session: the statements they send with their
// bound values, the type maps, damaged catalog rows, and connection
// failures whose reason is shown without the password.
#include <gtest/gtest.h>

#include "Kelvane.Config.h"
#include "Kelvane.Connection.MSSQL.h"
#include "Kelvane.Connection.Oracle.h"
#include "Kelvane.Connection.PostGre.h"
#include "Kelvane.Database.h"
#include "Kelvane.Factory.Connection.h"
#include "app_test_support.h"
#include "support/recording_session.h"
#include "support/test_files.h"

using namespace kelvane;
using namespace kelvane_test;
using tarnex::fakedb::TRecordingSession;
using tarnex::fakedb::TResult;
using tarnex::fakedb::TRow;

namespace {

// The semicolon, closing brace and both kinds of quote are characters that connection strings use
// as delimiters. A redaction that stops at the first of them leaves part of this value visible, so
// the tests can tell a full removal from a partial one.
const std::string Secret = "s3;cr}et'\"x";

// Written out in full because the tests compare the sent text as a whole. The two placeholders
// take the type names geometry and geography, so a column of either type yields a table row.
const std::string MssqlTables =
    "select * from information_schema.columns where DATA_TYPE = ? or DATA_TYPE = ? "
    "order by TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION";
const std::string MssqlFields =
    "select * from information_schema.columns where table_schema = ? and table_name = ? order by ordinal_position";
const std::string MssqlMapCatalog = "select * from information_schema.tables where table_name = ?";
const std::string OracleTables = "select * from user_tab_columns where DATA_TYPE = ? order by TABLE_NAME, COLUMN_ID";
const std::string OracleFields = "select * from user_tab_columns where table_name = ? order by column_id";
// The owner is the first placeholder and the table name the second; the Oracle test checks the
// bound values in that order.
const std::string OracleMapCatalog = "select * from sys.all_tables where owner = ? and table_name = ?";

// A test calls Make for a connection, then Attach, then registers results on the returned session,
// and opens the connection last. The catalog statements go out during Open, so their results have
// to be registered by then.
class SqlConnection : public DebugAppTest {
protected:
    // Hands the session to the connection on Open; the test keeps a view of it.
    TRecordingSession& Attach(TKelvaneConnectionSQL& c) {
        // The unique_ptr sits inside a shared_ptr so that the lambda below stays copyable and its
        // copies share one session. Capturing the unique_ptr itself would make the lambda
        // move-only.
        auto s = std::make_shared<std::unique_ptr<TRecordingSession>>(std::make_unique<TRecordingSession>());
        // Moving the unique_ptr later hands over ownership but leaves the session object where it
        // is, so this reference stays good. It lasts only as long as the new owner keeps the
        // session alive.
        TRecordingSession& view = **s;
        c.SetConnector([s](const TKelvaneConnectionSQL&) -> std::unique_ptr<tarnex::TDbConnection> {
            // After the first call the inner pointer is null. A second connect therefore fails
            // with a database error instead of handing out a null session.
            if (!*s) throw tarnex::EDatabaseError("the session was used already");
            return std::move(*s);
        });
        return view;
    }
    // Each kind gets the same settings, with Secret as the password, so that any message or log
    // text can be searched for it. The user name matters too: the Oracle key lookup is expected to
    // bind it in upper case as the owner.
    template <class T>
    std::unique_ptr<T> Make() {
        auto c = std::make_unique<T>();
        c->SetConnectionName("db");
        c->SetServer("dbhost");
        c->SetDatabase("gis");
        c->SetUser("kelvane");
        c->SetPassword(Secret);
        return c;
    }
};

}  // namespace

TEST_F(SqlConnection, MssqlStatementsBindValuesAndQuoteNames) {
    auto c = Make<TKelvaneConnectionMSSQL>();
    TRecordingSession& s = Attach(*c);
    s.On(MssqlTables, TResult{{"TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE"},
                              {{"dbo", "roads", "geom", "geometry"},
                               {"sales", "roads", "shape", "geography"},
                               {"dbo", "a]b", "g", "geometry"}}});
    // One row is enough for MapCatalog() to be true; the Oracle test registers an empty result for
    // the same check and expects false.
    s.On(MssqlMapCatalog, TResult{{"TABLE_NAME"}, {{"MAPINFO_MAPCATALOG"}}});
    s.On("select count(*) as recordcount from [sales].[roads]", TResult{{"recordcount"}, {{"42"}}});
    // Inside square brackets a closing bracket is escaped by doubling it, so the name a]b is sent
    // as [a]]b]. Without the doubling the name would end after the a.
    s.On("select count(*) as recordcount from [dbo].[a]]b]", TResult{{"recordcount"}, {{"7"}}});
    // The second row has a NULL name. AsString is expected to turn it into empty text, which gives
    // "2/" in the list read below.
    s.On("select * from [sales].[roads]", TResult{{"id", "name"}, {{"1", "Main"}, {"2", std::nullopt}}});
    c->Open();
    ASSERT_TRUE(c->Active()) << c->LastError();
    EXPECT_TRUE(c->MapCatalog());
    ASSERT_EQ(c->Tables().size(), 3u);
    // Sorted by lower-cased name: "a]b", then the two roads in catalog order.
    EXPECT_EQ(c->Tables()[0]->Name, "a]b");
    // Both tables are called roads, so only the schema and the geometry column tell them apart.
    // Their order follows the catalog rows, dbo before sales.
    EXPECT_EQ(c->Tables()[1]->Schema, "dbo");
    EXPECT_EQ(c->Tables()[1]->GeoField, "geom");
    EXPECT_EQ(c->Tables()[2]->Schema, "sales");
    EXPECT_EQ(c->Tables()[2]->GeoField, "shape");
    // The count of 42 is registered for [sales].[roads] alone, so this also shows that the schema
    // is part of the statement.
    EXPECT_EQ(c->Tables()[2]->RecordCount(true), 42);
    EXPECT_EQ(c->Tables()[0]->RecordCount(true), 7);

    // The two fields are added by hand instead of through Scan, so no column query is sent and the
    // statement list checked below stays at five.
    TKelvaneTable& sales = *c->Tables()[2];
    TKelvaneField& id = sales.AddField();
    id.Name = "id";
    TKelvaneField& name = sales.AddField();
    name.Name = "name";
    std::vector<std::string> read;
    for (sales.Open(); !sales.Eof(); sales.Next())
        read.push_back(sales.GetFieldByName("id").AsString() + "/" + sales.GetFieldByName("name").AsString());
    sales.Close();
    EXPECT_EQ(read, (std::vector<std::string>{"1/Main", "2/"}));

    // The whole list is compared, in order, so an extra, missing or repeated statement fails here
    // as well as a changed text. The session is read before Close, while the connection still
    // holds it.
    EXPECT_EQ(s.Texts(), (std::vector<std::string>{MssqlTables, MssqlMapCatalog,
                                                   "select count(*) as recordcount from [sales].[roads]",
                                                   "select count(*) as recordcount from [dbo].[a]]b]",
                                                   "select * from [sales].[roads]"}));
    // Index 0 is the table query and index 1 the map catalog query, as in the list above. The
    // values arrive as parameters and are not part of the text.
    EXPECT_EQ(s.Statements()[0].params,
              (std::vector<std::optional<std::string>>{"geometry", "geography"}));
    EXPECT_EQ(s.Statements()[1].params, (std::vector<std::optional<std::string>>{"MAPINFO_MAPCATALOG"}));
    c->Close();
    const std::string log = DebugLog();
    EXPECT_NE(log.find("Connected to MS SQL Server at dbhost"), std::string::npos);
    EXPECT_NE(log.find("Closed Connection "), std::string::npos);
}

TEST_F(SqlConnection, OracleStatementsBindValuesAndQuoteNames) {
    auto c = Make<TKelvaneConnectionOracle>();
    TRecordingSession& s = Attach(*c);
    // The second row comes out as the first table: compared in lower case, "o'neil" sorts before
    // "roads".
    s.On(OracleTables, TResult{{"TABLE_NAME", "COLUMN_NAME"}, {{"ROADS", "GEOM"}, {"O'NEIL", "SHAPE"}}});
    s.On(OracleMapCatalog, TResult{{"OWNER"}, {}});
    // Oracle names are quoted with double quotes, where an apostrophe needs no escape and goes
    // through unchanged. The heading is in upper case although the statement's alias is in lower
    // case, and the count must still be found.
    s.On("select count(*) as recordcount from \"O'NEIL\"", TResult{{"RECORDCOUNT"}, {{"3"}}});
    // Registered as a function so that the bound values are checked at the moment the statement
    // runs. The apostrophe arrives as it is, because a bound value needs no quoting.
    s.On(OracleFields, [](const std::vector<std::optional<std::string>>& p) {
        EXPECT_EQ(p, (std::vector<std::optional<std::string>>{"O'NEIL"}));
        return TResult{{"COLUMN_NAME", "DATA_TYPE", "DATA_LENGTH"}, {{"ID", "NUMBER", "22"}}};
    });
    c->Open();
    ASSERT_TRUE(c->Active()) << c->LastError();
    EXPECT_FALSE(c->MapCatalog());
    ASSERT_EQ(c->Tables().size(), 2u);
    TKelvaneTable& t = *c->Tables()[0];
    EXPECT_EQ(t.Name, "O'NEIL");
    // user_tab_columns lists the tables of the connected user and has no owner column, so the
    // schema stays empty and the count statement above names the table without one.
    EXPECT_EQ(t.Schema, "");
    EXPECT_EQ(t.GeoField, "SHAPE");
    EXPECT_EQ(t.RecordCount(true), 3);
    t.Scan();
    ASSERT_EQ(t.Fields().size(), 1u);
    EXPECT_EQ(s.Statements()[1].params, (std::vector<std::optional<std::string>>{"MAPINFO", "MAPINFO_MAPCATALOG"}));
    EXPECT_EQ(s.Statements()[0].params, (std::vector<std::optional<std::string>>{"SDO_GEOMETRY"}));
    EXPECT_NE(DebugLog().find("Connected to Oracle Server at dbhost"), std::string::npos);
}

namespace {
// One catalog row and the field type it must give. The numbers are held as text, as a session
// returns them, and nullopt stands for a NULL column.
struct TTypeCase {
    const char* Kind;
    const char* DataType;
    std::optional<std::string> Precision, Scale, Length, Udt;
    const char* Expected;
};
}  // namespace

TEST_F(SqlConnection, TypeMapsOfTheThreeKinds) {
    using O = std::optional<std::string>;
    const O n;
    // Lengths are expected to fit one byte: 300 gives 300 - 256 = 44, and -1 gives 255. A type
    // without a mapping becomes Char, with length 0 even where the row has one, as for Oracle's
    // DATE with 7. The same name can differ by kind: numeric(10,2) is Float for mssql and
    // Decimal(10,2) for postgre. Upper-case VARCHAR maps like varchar.
    const TTypeCase cases[] = {
        {"mssql", "numeric", O("10"), O("2"), n, n, "Float"},
        {"mssql", "decimal", O("10"), O("2"), n, n, "Decimal(10,2)"},
        {"mssql", "nvarchar", n, n, O("-1"), n, "Char(255)"},
        {"mssql", "varchar", n, n, O("300"), n, "Char(44)"},
        {"mssql", "VARCHAR", n, n, O("20"), n, "Char(20)"},
        {"mssql", "char", n, n, n, n, "Char(0)"},
        {"mssql", "tinyint", n, n, n, n, "Smallint"},
        {"mssql", "bigint", n, n, n, n, "Integer"},
        {"mssql", "float", n, n, n, n, "Float"},
        {"mssql", "geometry", n, n, n, n, "Geometry"},
        {"mssql", "geography", n, n, n, n, "Geography"},
        {"mssql", "datetime", n, n, n, n, "Char(0)"},
        {"mssql", "int identity", n, n, n, n, "Char(0)"},
        {"oracle", "DATE", n, n, O("7"), n, "Char(0)"},
        {"oracle", "FLOAT", n, n, O("22"), n, "Char(0)"},
        {"oracle", "NUMBER", n, n, O("22"), n, "Integer"},
        {"oracle", "BINARY_DOUBLE", n, n, O("8"), n, "Float"},
        {"oracle", "NVARCHAR2", n, n, O("80"), n, "Char(80)"},
        {"oracle", "SDO_GEOMETRY", n, n, O("1"), n, "Geometry"},
        {"postgre", "timestamp without time zone", n, n, n, n, "Time"},
        {"postgre", "numeric", O("10"), O("2"), n, n, "Decimal(10,2)"},
        {"postgre", "numeric", n, n, n, n, "Decimal(0,0)"},
        {"postgre", "character varying", n, n, O("300"), n, "Char(44)"},
        {"postgre", "\"char\"", n, n, O("1"), n, "Char(1)"},
        {"postgre", "USER-DEFINED", n, n, n, O("GEOGRAPHY"), "Geography"},
        {"postgre", "USER-DEFINED", n, n, n, O("hstore"), "Char(0)"},
        {"postgre", "boolean", n, n, n, n, "Logical"},
        {"postgre", "interval", n, n, n, n, "Char(0)"},
    };
    for (const auto& k : cases) {
        // Each case builds its own connection and session, so neither fields nor registered
        // results carry over from the case before.
        std::unique_ptr<TKelvaneConnectionSQL> c;
        std::string fieldsSql, tablesSql, mapSql;
        TResult tables;
        if (std::string(k.Kind) == "mssql") {
            c = Make<TKelvaneConnectionMSSQL>();
            tablesSql = MssqlTables, fieldsSql = MssqlFields, mapSql = MssqlMapCatalog;
            // A single catalog row gives a single table, which lets the checks below use index 0
            // for each kind.
            tables = {{"TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"}, {{"dbo", "t", "g"}}};
        } else if (std::string(k.Kind) == "oracle") {
            c = Make<TKelvaneConnectionOracle>();
            tablesSql = OracleTables, fieldsSql = OracleFields, mapSql = OracleMapCatalog;
            tables = {{"TABLE_NAME", "COLUMN_NAME"}, {{"T", "G"}}};
        } else {
            c = Make<TKelvaneConnectionPostgre>();
            // The sort is by position because the two halves of the union name their third column
            // differently. PostgreSQL numbers its placeholders $1 and $2 where the other two kinds
            // use question marks.
            tablesSql =
                "select f_table_schema, f_table_name, f_geometry_column from geometry_columns union all "
                "select f_table_schema, f_table_name, f_geography_column from geography_columns order by 1, 2, 3";
            fieldsSql = "select * from information_schema.columns where table_schema = $1 and table_name = $2 "
                        "order by ordinal_position";
            mapSql = "select * from information_schema.tables where table_schema = $1 and table_name = $2";
            tables = {{"f_table_schema", "f_table_name", "f_geometry_column"}, {{"public", "t", "g"}}};
        }
        TRecordingSession& s = Attach(*c);
        s.On(tablesSql, tables);
        s.On(mapSql, TResult{{"x"}, {}});
        const bool oracle = std::string(k.Kind) == "oracle";
        // Oracle's row has a length but no precision, scale or udt_name, so those members of an
        // Oracle case are not used. For the other kinds udt_name decides what USER-DEFINED means:
        // GEOGRAPHY gives Geography, and hstore gives Char(0). Oracle's headings are in lower case
        // here and in upper case in the Oracle test, so columns must be found in either case.
        s.On(fieldsSql, TResult{oracle ? std::vector<std::string>{"column_name", "data_type", "data_length"}
                                       : std::vector<std::string>{"column_name", "data_type", "numeric_precision",
                                                                  "numeric_scale", "character_maximum_length",
                                                                  "udt_name"},
                                {oracle ? TRow{"f", k.DataType, k.Length}
                                        : TRow{"f", k.DataType, k.Precision, k.Scale, k.Length, k.Udt}}});
        c->Open();
        ASSERT_EQ(c->Tables().size(), 1u) << c->LastError();
        // The field query is sent by Scan, not by Open, so the type map is not exercised until
        // this call.
        c->Tables()[0]->Scan();
        ASSERT_EQ(c->Tables()[0]->Fields().size(), 1u);
        EXPECT_EQ(c->Tables()[0]->Fields()[0]->FieldTypeStr, k.Expected) << k.Kind << " " << k.DataType;
    }
}

TEST_F(SqlConnection, DamagedCatalogRowsGiveClearErrorsOrAreSkipped) {
    auto c = Make<TKelvaneConnectionMSSQL>();
    TRecordingSession& s = Attach(*c);
    // Four rows leave two tables. The one without a name and the one whose name holds bytes that
    // cannot occur in UTF-8 are skipped; a missing schema or geometry column becomes empty text
    // and the table is kept. The last name contains the password, so that log lines quoting the
    // name can be checked.
    s.On(MssqlTables, TResult{{"TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"},
                              {{"dbo", std::nullopt, "g"},
                               {std::nullopt, "noschema", "g"},
                               {"dbo", std::string("bad\xff\xfe name"), "g"},
                               {"dbo", "roads " + Secret, std::nullopt}}});
    s.On(MssqlMapCatalog, TResult{{"x"}, {}});
    // The row without a name is skipped with a log line and a NULL length is accepted. The length
    // "many" in the last row is what stops the scan.
    s.On(MssqlFields, TResult{{"column_name", "data_type", "character_maximum_length"},
                              {{std::nullopt, "int", std::nullopt},
                               {"ok", "varchar", std::nullopt},
                               {"broken", "varchar", "many"}}});
    s.On("select count(*) as recordcount from [roads " + Secret + "]", TResult{{"recordcount"}, {{std::nullopt}}});
    c->Open();
    ASSERT_TRUE(c->Active());
    ASSERT_EQ(c->Tables().size(), 2u);
    EXPECT_EQ(c->Tables()[0]->Name, "noschema");
    EXPECT_EQ(c->Tables()[0]->Schema, "");
    TKelvaneTable& t = *c->Tables()[1];
    EXPECT_EQ(t.GeoField, "");
    // A length that is no number stops the scan with the database error.
    try {
        t.Scan();
        // Reached only if Scan returns normally; the catch below would not see that case.
        ADD_FAILURE() << "a length that is no number was read";
    } catch (const tarnex::EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()).find(Secret), std::string::npos) << e.what();
    }
    // A scan that was stopped halfway must not leave the table marked as scanned.
    EXPECT_FALSE(t.Scanned);
    // A NULL count is an error too, never a number made up.
    EXPECT_THROW(c->RetrieveCount(*c->Tables()[0]), tarnex::EDatabaseError);
    const std::string log = DebugLog();
    EXPECT_NE(log.find("Skipping a spatial table without a name in the catalog"), std::string::npos);
    EXPECT_NE(log.find("Skipping a spatial table whose name is not UTF-8"), std::string::npos);
    // The table is called "roads " followed by the password, so the log shows *** in its place.
    EXPECT_NE(log.find("Skipping a column of roads *** without a usable name"), std::string::npos);
    EXPECT_EQ(log.find(Secret), std::string::npos);
}

TEST_F(SqlConnection, AFailedConnectShowsTheReasonWithoutThePassword) {
    // A driver that echoes its connection string, as some ODBC drivers do.
    auto c = Make<TKelvaneConnectionMSSQL>();
    // Filled with the same server, database, user and password as Make gives the connection, so
    // the thrown text looks like an echo of the real connection string.
    tarnex::TOdbcConnectParams p;
    p.Driver = "FreeTDS";
    p.Connection = {"dbhost", "", "gis", "kelvane", Secret};
    const std::string cs = tarnex::OdbcConnectionString(p);
    // Without PWD= in the string, the position comparison further down would compare npos with
    // npos and pass without checking anything.
    ASSERT_NE(cs.find("PWD="), std::string::npos);
    c->SetConnector([cs](const TKelvaneConnectionSQL&) -> std::unique_ptr<tarnex::TDbConnection> {
        // The password appears twice, once inside the connection string in that string's own
        // quoting and once bare, so the message needs both the keyword rule and the search for the
        // password itself.
        throw tarnex::EDatabaseError("[FreeTDS] Login failed for " + cs + " (password=" + Secret + ")");
    });
    c->Open();
    EXPECT_FALSE(c->Active());
    EXPECT_TRUE(c->Tables().empty());
    EXPECT_NE(c->LastError().find("Login failed"), std::string::npos);
    EXPECT_EQ(c->LastError().find(Secret), std::string::npos) << c->LastError();
    // Equal positions mean that the first PWD= is directly followed by the stars.
    EXPECT_EQ(c->LastError().find("PWD=***"), c->LastError().find("PWD="));
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
    EXPECT_NE(prompts_.Records[0].Text.find("Login failed"), std::string::npos);
    EXPECT_EQ(prompts_.Records[0].Text.find(Secret), std::string::npos) << prompts_.Records[0].Text;
    const std::string log = DebugLog();
    EXPECT_NE(log.find("Login failed"), std::string::npos);
    EXPECT_EQ(log.find(Secret), std::string::npos);
    // The quoted form doubles the closing brace, so a search for the whole password cannot find it
    // there. Looking for the part after the brace catches a redaction that stopped too early.
    EXPECT_EQ(log.find("et'\"x"), std::string::npos);
}

// No connector is set here, so Open goes through the connections' own way of connecting. The
// wording depends on the machine, so for each kind the test asks only for some reason and for the
// absence of the password.
TEST_F(SqlConnection, RealDriversFailWithAReasonAndNoPassword) {
    // Nothing listens at these addresses; Oracle has no driver installed here.
    std::vector<std::unique_ptr<TKelvaneConnectionSQL>> kinds;
    kinds.push_back(Make<TKelvaneConnectionPostgre>());
    kinds.back()->SetServer(Path("no-server"));
    kinds.push_back(Make<TKelvaneConnectionMSSQL>());
    kinds.back()->SetServer("127.0.0.1");
    kinds.push_back(Make<TKelvaneConnectionOracle>());
    for (auto& c : kinds) {
        c->Open();
        EXPECT_FALSE(c->Active()) << c->Name();
        EXPECT_NE(c->LastError(), "") << c->Name();
        EXPECT_EQ(c->LastError().find(Secret), std::string::npos) << c->LastError();
    }
    // The special message is expected only where no Oracle driver is installed; on a machine with
    // one, the general checks in the loop still apply. Index 2 is the Oracle connection, from the
    // order of the push_back calls.
    if (TKelvaneConnectionOracle::FindOracleDriver(TKelvaneConnectionOracle::InstalledOdbcDrivers()).empty()) {
        EXPECT_NE(kinds[2]->LastError().find("Oracle is not available"), std::string::npos) << kinds[2]->LastError();
    }
    // One prompt for each of the three failed connections.
    EXPECT_EQ(prompts_.Records.size(), 3u);
    for (const auto& r : prompts_.Records) EXPECT_EQ(r.Text.find(Secret), std::string::npos) << r.Text;
    EXPECT_EQ(DebugLog().find(Secret), std::string::npos);
}

// Records read for a network come in the order the library's import
// numbered the links: the key's order, else (Oracle) the physical one.
TEST_F(SqlConnection, LinkOrderReadsFollowTheImportsOrder) {
    // Sorted by the column's position within the key, which can differ from its position in the
    // table.
    const std::string MssqlKey =
        "select k.column_name from information_schema.table_constraints c join information_schema.key_column_usage k "
        "on k.constraint_schema = c.constraint_schema and k.constraint_name = c.constraint_name where "
        "c.constraint_type = 'PRIMARY KEY' and c.table_schema = ? and c.table_name = ? order by k.ordinal_position";
    const std::string OracleKey =
        "select c.column_name from all_constraints k join all_cons_columns c on c.owner = k.owner and "
        "c.constraint_name = k.constraint_name where k.constraint_type = 'P' and k.owner = ? and k.table_name = ? "
        "order by c.position";
    // Three situations: a key of two columns, whose order b, a must be kept and not sorted by
    // name; an Oracle table without a key, which falls back to rowid; and an Oracle table with a
    // key and a schema. With an empty schema the owner bound is KELVANE, the user name in upper
    // case, while the select leaves the schema out.
    const struct {
        const char* Kind;
        std::string Schema, Table, KeyQ;
        TResult Keys;
        std::string Select;
        std::vector<std::optional<std::string>> KeyParams;
    } cases[] = {
        {"mssql", "sales", "roads", MssqlKey, TResult{{"column_name"}, {{"b"}, {"a"}}},
         "select * from [sales].[roads] t order by [b], [a]", {"sales", "roads"}},
        {"oracle", "", "ROADS", OracleKey, TResult{{"column_name"}, {}}, "select * from \"ROADS\" t order by t.rowid",
         {"KELVANE", "ROADS"}},
        {"oracle", "GIS", "ROADS", OracleKey, TResult{{"column_name"}, {{"ID"}}},
         "select * from \"GIS\".\"ROADS\" t order by \"ID\"", {"GIS", "ROADS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Select);
        std::unique_ptr<TKelvaneConnectionSQL> conn;
        if (std::string(c.Kind) == "mssql") conn = Make<TKelvaneConnectionMSSQL>();
        else conn = Make<TKelvaneConnectionOracle>();
        TRecordingSession& s = Attach(*conn);
        // The catalog results of both kinds are registered in each case, all without rows, so Open
        // succeeds with no tables. The read below takes the table and schema names directly.
        s.On(MssqlTables, TResult{{"TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"}, {}});
        s.On(MssqlMapCatalog, TResult{{"TABLE_NAME"}, {}});
        s.On(OracleTables, TResult{{"TABLE_NAME", "COLUMN_NAME"}, {}});
        s.On(OracleMapCatalog, TResult{{"OWNER"}, {}});
        s.On(c.KeyQ, c.Keys);
        // The ids run 2, 1 so that a read which sorted the rows itself would be noticed.
        s.On(c.Select, TResult{{"ID"}, {{"2"}, {"1"}}});
        conn->Open();
        ASSERT_TRUE(conn->Active()) << conn->LastError();
        auto ds = conn->RetrieveTableInLinkOrder(c.Table, c.Schema);
        std::vector<std::string> ids;
        for (ds->Open(); !ds->Eof(); ds->Next()) ids.push_back(std::get<std::string>(ds->FieldByName("ID")));
        ds->Close();
        EXPECT_EQ(ids, (std::vector<std::string>{"2", "1"}));
        // After the read the last statement is the select, so the one before it is the key query.
        EXPECT_EQ(s.Statements()[s.Statements().size() - 2].params, c.KeyParams);
    }
}

// Keywords match in any case and with spaces around the equals sign, but only as whole words:
// passwordless and mypwd stay. A value in quotes or braces is hidden as a whole, with }} taken as
// part of it, and an empty value gets no stars. A given password is replaced wherever it occurs,
// even twice or without a keyword.
TEST(RedactSecrets, HidesPasswordsAndConnectionKeywords) {
    const struct {
        std::string In, Password, Out;
    } cases[] = {
        {"plain text", "", "plain text"},
        {"Driver=FreeTDS;Server=h;UID=u;PWD={s3;cr}}et'\"x};Database=d", "", "Driver=FreeTDS;Server=h;UID=u;PWD=***;Database=d"},
        {"host=h password=abc user=u", "", "host=h password=*** user=u"},
        {"PASSWORD = 'a b' rest", "", "PASSWORD = *** rest"},
        {"pwd=x;passwordless=1", "", "pwd=***;passwordless=1"},
        {"table roads s3;cr}et'\"x here", Secret, "table roads *** here"},
        {"xxSECRETxxSECRET", "SECRET", "xx***xx***"},
        {"mypwd=1", "", "mypwd=1"},
        {"pwd=", "", "pwd="},
    };
    for (const auto& c : cases) EXPECT_EQ(RedactSecrets(c.In, c.Password), c.Out) << c.In;
}

TEST(OracleDriver, FoundByNameOrNotAvailable) {
    // The name must come back exactly as installed, version number included, and empty text means
    // that no driver matched.
    EXPECT_EQ(TKelvaneConnectionOracle::FindOracleDriver({"FreeTDS", "Oracle 21 ODBC driver", "SQLite3"}),
              "Oracle 21 ODBC driver");
    EXPECT_EQ(TKelvaneConnectionOracle::FindOracleDriver({"FreeTDS", "SQLite3"}), "");
}

// Writes a workspace with one section for each kind and loads it through the factory. The provider
// value chooses the class, and the password is stored scrambled and must come back unchanged.
TEST_F(SqlConnection, AWorkspaceLoadsItsDatabaseConnectionsWithTheirOldScrambledPasswords) {
    const std::string file = AppFolder() + "/Kelvane2.ini";
    tarnex::testfiles::WriteFileText(
        file, "[connection001]\r\nprovider=postgre\r\nconnectionname=PG\r\nserver=db1\r\ndatabase=gis\r\nuser=u\r\n"
              "password=" + EncryptValue(Secret) + "\r\n[connection002]\r\nprovider=mssql\r\nconnectionname=MS\r\n"
              "[connection003]\r\nprovider=oracle\r\nconnectionname=Ora\r\n");
    TKelvaneFactory factory;
    // The database creates its connections through this factory, so the kinds are registered
    // before LoadFromConfig meets the provider names.
    RegisterConnectionKinds(factory, GetConfig());
    TKelvaneDatabase::RegisterConfig(GetConfig());
    GetConfig().Attach(file, true);
    TKelvaneDatabase db(&factory);
    db.LoadFromConfig(GetConfig());
    ASSERT_EQ(db.Connections().size(), 3u);
    // Looks a connection up by name, so the test does not depend on the order in which the
    // sections were loaded. A missing name gives null, which the assertions check before the
    // pointer is used.
    auto named = [&](const std::string& n) -> TKelvaneConnection* {
        for (const auto& c : db.Connections())
            if (c->ConnectionName() == n) return c.get();
        return nullptr;
    };
    // The cast gives null both for a missing connection and for one of another class, so the next
    // line covers both.
    auto* pg = dynamic_cast<TKelvaneConnectionPostgre*>(named("PG"));
    ASSERT_NE(pg, nullptr);
    EXPECT_EQ(pg->ConnectionName(), "PG");
    EXPECT_EQ(pg->Server(), "db1");
    EXPECT_EQ(pg->Database(), "gis");
    EXPECT_EQ(pg->User(), "u");
    EXPECT_EQ(pg->Password(), Secret);
    ASSERT_NE(named("MS"), nullptr);
    EXPECT_EQ(named("MS")->ConnectionType(), ctMSSQL);
    ASSERT_NE(named("Ora"), nullptr);
    EXPECT_EQ(named("Ora")->ConnectionType(), ctOracle);
    // This connection is loaded but not yet open.
    EXPECT_FALSE(named("Ora")->Active());
}
