// The SQL Server and Oracle kinds' import threads through a recording
// session (no such servers run here): the statements each run sends with
// the table addressed in its schema, the restart without the external id
// (a debug line for SQL Server, a warning for Oracle), a report that cannot
// be written ("Error Creating Report" for SQL Server), the further limit
// run, and the schema the network keeps.
#include <gtest/gtest.h>

#include <filesystem>

#include "Kelvane.Connection.MSSQL.h"
#include "Kelvane.Connection.Oracle.h"
#include "import/importsql_test_util.h"
#include "import_thread_support.h"
#include "network/tarnex_networkmove.h"
#include "support/recording_session.h"

namespace kelvane_test {
namespace {

namespace fs = std::filesystem;
using tarnex::fakedb::TRecordingSession;
using tarnex::fakedb::TResult;
using TParams = std::vector<std::optional<std::string>>;

// As the value of an ODBC PWD entry it is awkward: the semicolon ends an entry and the closing
// brace ends a braced value, so a search for a simple word would not find it whole.
const std::string Secret = "s3;cr}et'\"x";

// The statements of one kind's import of a two-row table whose text column
// "ext" repeats and whose numeric column "speed" fits a limit file.
struct TKindStatements {
    // Each member is the full text of one statement, and the session's answers are keyed by that
    // text, so a change in the importer's SQL has to be made here too. Both tables below fill the
    // struct by position, and as all of these are strings, two swapped entries would still
    // compile.
    std::string Table, Count, Catalog, GeoColumn, Column, Key, Srs, Ext, SpeedRange, MainGeometry, MainSpeed;
    // The bound values the table lookup must come with, schema first and table second.
    TParams TableParams;
    std::vector<std::string> Extra;  // further statements of the geometry run (Oracle's vertex count)
};

// The session handed to the import; the test keeps the recording after the
// import has dropped its session.
class TSharedSession final : public tarnex::TDbConnection {
public:
    // The import owns and destroys this wrapper, while the shared pointer keeps the recording
    // alive for the test's checks.
    explicit TSharedSession(std::shared_ptr<TRecordingSession> S) : fS(std::move(S)) {}
    void Execute(const std::string& Sql, const TParams& Params) override { fS->Execute(Sql, Params); }
    std::unique_ptr<tarnex::TDbQuery> Open(const std::string& Sql, const TParams& Params, int32_t Fetch) override {
        return fS->Open(Sql, Params, Fetch);
    }

private:
    std::shared_ptr<TRecordingSession> fS;
};

// Make puts a connector into the connection, and the import thread calls it for every session it
// needs. Each call builds a fresh recording session, lets the test script its answers and appends
// it to sessions_, so the position there is the order of the runs: main run, restart, further
// limit.
class SqlKindThreadTest : public ImportThreadTest {
protected:
    // Every import session the thread asks for records into sessions_.
    template <class T>
    T& Make(const std::string& ASchema, const std::string& AName,
            const std::function<void(TRecordingSession&)>& AAnswers) {
        auto c = std::make_unique<T>();
        c->SetServer("dbhost");
        c->SetDatabase("gis");
        c->SetUser("kelvane");
        c->SetPassword(Secret);
        // The answers are scripted when the import asks for a session, not when Make is called, so
        // whatever the test's function captures by reference has to live until the import is over.
        c->SetConnector([this, AAnswers](const TKelvaneConnectionSQL&) -> std::unique_ptr<tarnex::TDbConnection> {
            // The number passed is that of the session about to be made, counted from 1, so a test
            // can change the disk between two runs.
            if (BeforeSession) BeforeSession(static_cast<int32_t>(sessions_.size()) + 1);
            auto s = std::make_shared<TRecordingSession>();
            AAnswers(*s);
            sessions_.push_back(s);
            return std::make_unique<TSharedSession>(s);
        });
        // There is no server to list tables from, so the entry is added by hand and marked as a
        // selected SQL table.
        TKelvaneTablePtr t = c->AddTable(AName);
        t->Schema = ASchema;
        t->TableType = ttSQLTable;
        t->Selected = true;
        // The typed reference is taken before the pointer moves into conn_, which only knows the
        // base class.
        T& ref = *c;
        conn_ = std::move(c);
        return ref;
    }
    // It scripts the answers both kinds need. The geometry column and coordinate system queries
    // are left to each test, because their result columns differ between the kinds.
    static void Answer(TRecordingSession& s, const TKindStatements& k, const std::vector<uint8_t>& A,
                       const std::vector<uint8_t>& B, const std::vector<std::string>& GeometryColumns,
                       const std::function<tarnex::fakedb::TRow(const std::vector<uint8_t>&)>& Geometry) {
        s.On(k.Table, [k](const TParams& p) {
            TResult r{{"owner", "table_name"}, {}};
            // The row comes back only for the exact schema and table. For other values the result
            // is empty, as if the table did not exist, so a wrong schema makes the import fail.
            if (p == k.TableParams) r.rows.push_back({*p[0], *p[1]});
            return r;
        });
        // This count has to agree with the two geometry rows and two speed rows given below.
        s.On(k.Count, TResult{{""}, {{"2"}}});
        s.On(k.Catalog, TResult{{""}, {}});
        // SQL Server's type query reads the data type only, Oracle's the stored name first.
        const bool named = k.Column.rfind("select column_name", 0) == 0;
        s.On(k.Column, [named](const TParams& p) {
            TResult r{named ? std::vector<std::string>{"column_name", "data_type"} : std::vector<std::string>{"data_type"},
                      {}};
            // The third bound value is the field's name. It is compared with its case, lower for
            // SQL Server and upper for Oracle, and a field not named here gives no row, as a
            // missing column would.
            const std::string f = *p[2];
            const char* type = f == "ext" ? "varchar" : f == "EXT" ? "VARCHAR2" : f == "speed" ? "int"
                               : f == "SPEED"                        ? "NUMBER"
                                                                     : nullptr;
            if (type && named) r.rows.push_back({f, std::string(type)});
            if (type && !named) r.rows.push_back({std::string(type)});
            return r;
        });
        s.On(k.Key, TResult{{"column_name"}, {{"id"}}});
        // One distinct value among two filled rows out of two, with "a" as both lowest and
        // highest, says that the ids repeat, which sets off the restart.
        s.On(k.Ext, TResult{{"", "", "", "", ""}, {{"1", "2", "2", "a", "a"}}});
        // The lowest value is 30, the highest 50, and no row is null, in line with the two rows of
        // the speed query.
        s.On(k.SpeedRange, TResult{{"", "", ""}, {{"30", "50", "0"}}});
        // Each kind lays out its geometry row differently, so the caller turns the raw bytes into
        // cells.
        TResult main{GeometryColumns, {Geometry(A), Geometry(B)}};
        s.On(k.MainGeometry, main);
        TResult speed{{"speed"}, {{"30"}, {"50"}}};
        s.On(k.MainSpeed, speed);
        for (const auto& e : k.Extra) s.On(e, TResult{{""}, {{"2"}}});
    }
    // The texts are joined in session order, so a test can look for a statement without knowing
    // which run sent it.
    std::vector<std::string> Texts() const {
        std::vector<std::string> all;
        for (const auto& s : sessions_)
            for (const auto& t : s->Texts()) all.push_back(t);
        return all;
    }
    std::string Staging() const { return net_ + "/" + tarnex::NetworkStagingFolder; }

    // It is empty unless a test sets it, and the connector checks for that before calling.
    std::function<void(int32_t)> BeforeSession;
    std::unique_ptr<TKelvaneConnectionSQL> conn_;
    std::vector<std::shared_ptr<TRecordingSession>> sessions_;
};

// The order by [id] in the last two queries follows from the key answer "id". The speeds are read
// in a later run than the geometry, so only the same order pairs speed k with link k.
const TKindStatements Mssql = {
    "select table_schema from information_schema.tables where table_schema = ? and table_name = ?",
    "select count(*) from [sales].[roads]",
    "select 1 from information_schema.tables where table_schema = 'mapinfo' and table_name = 'mapinfo_mapcatalog'",
    "select data_type, column_name from information_schema.columns where table_schema = ? and table_name = ? and "
    "data_type in ('geography', 'geometry') order by ordinal_position",
    "select data_type from information_schema.columns where table_schema = ? and table_name = ? and column_name = ?",
    "select k.column_name from information_schema.table_constraints c join information_schema.key_column_usage k "
    "on k.constraint_schema = c.constraint_schema and k.constraint_name = c.constraint_name where "
    "c.constraint_type = 'PRIMARY KEY' and c.table_schema = ? and c.table_name = ? order by k.ordinal_position",
    "select well_known_text, authorized_spatial_reference_id from sys.spatial_reference_systems where "
    "spatial_reference_id = ?",
    "select count(distinct [ext]), count([ext]), count(*), min([ext]), max([ext]) from [sales].[roads]",
    "select min([speed]), max([speed]), count(*) - count([speed]) from [sales].[roads]",
    "select [geom] from [sales].[roads] order by [id]",
    "select [speed] from [sales].[roads] order by [id]",
    {"sales", "roads"},
    {}};

TEST_F(SqlKindThreadTest, MssqlRestartsQuietlyAddressesTheSchemaAndSurvivesAFailedReport) {
    tarnex::importtest::TMSSQLValue v;
    // The two lines share the point 7.41, 43.71, so they make a small connected network.
    const auto a = v.Build({{7.40f, 43.70f}, {7.41f, 43.71f}}), b = v.Build({{7.41f, 43.71f}, {7.42f, 43.70f}});
    auto& c = Make<TKelvaneConnectionMSSQL>("sales", "roads", [&](TRecordingSession& s) {
        Answer(s, Mssql, a, b, {"geom"}, [](const std::vector<uint8_t>& g) {
            return tarnex::fakedb::TRow{tarnex::fakedb::Bytes(g)};
        });
        s.On(Mssql.GeoColumn, TResult{{"data_type", "column_name"}, {{"geometry", "geom"}}});
        // No row means that the coordinate system has no definition on the server, and the import
        // has to manage without one.
        s.On(Mssql.Srs, TResult{{"well_known_text", "authorized_spatial_reference_id"}, {}});
    });
    // The report cannot be written while a folder holds its name; the
    // further limit run's session takes it away again.
    BeforeSession = [&](int32_t n) {
        if (n == 2) fs::create_directories(Staging() + "/network_report.txt");
        if (n == 3) fs::remove_all(Staging() + "/network_report.txt");
    };
    TImportParams p = Params();
    p.ExternalIdStr = "ext";
    p.Limit2Field = "speed";
    ASSERT_TRUE(c.Import(nullptr, p)) << (prompts_.Records.empty() ? "" : prompts_.Records[0].Text);
    EXPECT_EQ(p.ExternalIdStr, "");
    EXPECT_EQ(p.Schema, "sales");
    // Main run, restart and second limit take one session each; the failed report neither ends the
    // import nor costs another session.
    ASSERT_EQ(sessions_.size(), 3u);
    EXPECT_EQ(sessions_[0]->Statements()[0].sql, Mssql.Table);
    EXPECT_EQ(sessions_[0]->Statements()[0].params, Mssql.TableParams);
    const auto texts = Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), Mssql.MainGeometry), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), Mssql.MainSpeed), texts.end());
    EXPECT_TRUE(Has("link.bin") && Has("limit2.bin"));
    // The report is missing because its name was taken when it was to be written, and it is not
    // tried again once the name is free.
    EXPECT_FALSE(Has("network_report.txt") || Has("limit1.bin") || Has("index1.bin"));
    const std::string log = Log();
    EXPECT_NE(log.find("DEBUG    : ExternalId Field is not unique, import process will be restarted without it"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("DEBUG    : Error Creating Report"), std::string::npos) << log;
    EXPECT_NE(log.find("DEBUG    : Import Completed Successfully"), std::string::npos) << log;
    // For SQL Server the restart is only a debug line, so no warning may show up anywhere in the
    // log.
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    EXPECT_EQ(log.find(Secret), std::string::npos) << log;
}

// Oracle reaches the attributes of an object column, such as SDO_GTYPE, only through a table
// alias, hence the t. The constant has to stand above the statements built from it, since
// constants in one source file are initialised in order.
const std::string OracleRef = "\"KELVANE\".\"ROADS\" t";
const TKindStatements Oracle = {
    "select owner, table_name from all_tables where owner = ? and table_name = ?",
    "select count(*) from " + OracleRef,
    "select 1 from all_tables where owner = 'MAPINFO' and table_name = 'MAPINFO_MAPCATALOG'",
    "select column_name from all_tab_columns where owner = ? and table_name = ? and data_type = 'SDO_GEOMETRY'",
    "select column_name, data_type from all_tab_columns where owner = ? and table_name = ? and column_name = ?",
    "select c.column_name from all_constraints k join all_cons_columns c on c.owner = k.owner and c.constraint_name "
    "= k.constraint_name where k.constraint_type = 'P' and k.owner = ? and k.table_name = ? order by c.position",
    "select srid, wktext from mdsys.cs_srs where srid = ?",
    "select count(distinct \"EXT\"), count(\"EXT\"), count(*), min(\"EXT\"), max(\"EXT\") from " + OracleRef,
    "select min(\"SPEED\"), max(\"SPEED\"), count(*) - count(\"SPEED\") from " + OracleRef,
    "select t.\"GEOM\".SDO_GTYPE, t.\"GEOM\".SDO_SRID, SDO_UTIL.TO_WKBGEOMETRY(t.\"GEOM\") from " + OracleRef +
        " order by \"id\"",
    "select \"SPEED\" from " + OracleRef + " order by \"id\"",
    {"KELVANE", "ROADS"},
    {"select max(SDO_UTIL.GETNUMVERTICES(t.\"GEOM\")) from " + OracleRef}};

// The entry (the user's own table, no schema) is imported from the
// connected user's schema, not looked up in every schema.
TEST_F(SqlKindThreadTest, OracleImportsTheUsersOwnTableAndRestartsWithAWarning) {
    // The entry has no schema and the user is "kelvane", so the import must take the user's name
    // in upper case as the owner; with another owner the table lookup comes back empty.
    auto& c = Make<TKelvaneConnectionOracle>("", "ROADS", [&](TRecordingSession& s) {
        Answer(s, Oracle, tarnex::importtest::WkbLine({{7.40f, 43.70f}, {7.41f, 43.71f}}),
               tarnex::importtest::WkbLine({{7.41f, 43.71f}, {7.42f, 43.70f}}), {"GTYPE", "SRID", "WKB"},
               [](const std::vector<uint8_t>& g) {
                   // The cells follow the order of the main query: geometry type, where 2002 is
                   // Oracle's two-dimensional line, then SRID, then the WKB bytes.
                   return tarnex::fakedb::TRow{"2002", "0", tarnex::fakedb::Bytes(g)};
               });
        s.On(Oracle.GeoColumn, TResult{{"column_name"}, {{"GEOM"}}});
        s.On(Oracle.Srs, TResult{{"srid", "wktext"}, {}});
    });
    TImportParams p = Params();
    p.ExternalIdStr = "EXT";
    p.Limit2Field = "SPEED";
    ASSERT_TRUE(c.Import(nullptr, p)) << (prompts_.Records.empty() ? "" : prompts_.Records[0].Text);
    EXPECT_EQ(p.ExternalIdStr, "");
    // The schema is written back although the entry had none, so the network names the owner
    // outright.
    EXPECT_EQ(p.Schema, "KELVANE");
    ASSERT_EQ(sessions_.size(), 3u);
    // The later runs have to look up the same owner as the first, even though the parameters were
    // changed in between.
    for (const auto& s : sessions_) {
        EXPECT_EQ(s->Statements()[0].sql, Oracle.Table);
        EXPECT_EQ(s->Statements()[0].params, Oracle.TableParams);
    }
    EXPECT_TRUE(Has("link.bin") && Has("limit2.bin") && Has("network_report.txt"));
    const std::string log = Log();
    EXPECT_NE(log.find("WARNING  : ExternalId Field is not unique, import process will be restarted without it"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("DEBUG    : Report Created"), std::string::npos) << log;
}

// A failure of the main run that is not the external id's: no restart, no
// report, the reason shown without the password.
TEST_F(SqlKindThreadTest, AFailureShowsItsReasonWithoutThePassword) {
    auto& c = Make<TKelvaneConnectionMSSQL>("sales", "roads", [&](TRecordingSession& s) {
        s.On(Mssql.Table, [](const TParams&) -> TResult {
            // The text imitates a driver that repeats its connection string, which puts the
            // password in the middle of an otherwise useful message.
            throw tarnex::EDatabaseError("Login failed; PWD=" + Secret + ";UID=kelvane");
        });
    });
    TImportParams p = Params();
    p.ExternalIdStr = "ext";
    EXPECT_FALSE(c.Import(nullptr, p));
    // A second session would mean that this failure had been taken for a repeated id and the
    // import started again.
    EXPECT_EQ(sessions_.size(), 1u);
    EXPECT_EQ(p.ExternalIdStr, "ext");
    ASSERT_EQ(prompts_.Records.size(), 1u);
    // The reason has to survive the masking, so this check and the next belong together: one asks
    // for the message, the other for the password's absence.
    EXPECT_NE(prompts_.Records[0].Text.find("Login failed"), std::string::npos);
    EXPECT_EQ(prompts_.Records[0].Text.find(Secret), std::string::npos) << prompts_.Records[0].Text;
    EXPECT_FALSE(Has("link.bin"));
    const std::string log = Log();
    EXPECT_EQ(log.find(Secret), std::string::npos) << log;
    // The bare word covers both "Report Created" and "Error Creating Report", so the report step
    // must not have been reached at all.
    EXPECT_EQ(log.find("Report"), std::string::npos) << log;
}

}  // namespace
}  // namespace kelvane_test
