// The PostgreSQL connection against the private test cluster: the tables,
// schemas, geometry columns, fields, type texts, widths and counts it shows
// must equal what the test reads from the catalog itself, for tables in
// schemas off the search path, one name in two schemas, names differing in
// case or holding a quote and a blank, a view, and a password that must
// never reach the log or an error text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "Kelvane.Connection.PostGre.h"
#include "app_test_support.h"
#include "support/postgres_server.h"

using namespace kelvane;
using namespace kelvane_test;
using tarnex::QuoteIdentifier;

namespace {

// Holds a semicolon, a closing brace and both kinds of quote, characters with a meaning in
// connection strings or in SQL, so careless quoting shows up as a failed connection or statement.
const std::string Secret = "s3;cr}et'\"x";

// Two connections work side by side: admin_ builds the tables and reads the catalog as the
// reference, and conn_ is the one under test. The tables live in two schemas that belong to this
// process.
class PostgreConnection : public DebugAppTest {
protected:
    void SetUp() override {
        DebugAppTest::SetUp();
        REQUIRE_POSTGRES();
        admin_ = tarnex::ConnectPostgreSQL(*tarnex::pgtest::TestServer());
        // The process id keeps test processes that share the server out of each other's schemas.
        const std::string tag = std::to_string(::getpid());
        a_ = "kc_" + tag + "_Main";  // mixed case, off the search path
        b_ = "kc_" + tag + "_other";
        // Clears schemas left behind by an earlier run that happened to have the same process id,
        // since create schema would fail on them.
        Drop();
        for (const auto& s : {a_, b_}) admin_->Execute("create schema " + QuoteIdentifier(s));
    }
    void TearDown() override {
        // The tested connection goes first, so that no session of it still holds locks on the
        // tables when their schemas are dropped.
        conn_.reset();
        // admin_ is null when SetUp ended before connecting, and TearDown runs even then.
        if (admin_) Drop();
        if (admin_ && !own_database_.empty())
            admin_->Execute("drop database if exists " + QuoteIdentifier(own_database_) + " with (force)");
        DebugAppTest::TearDown();
    }
    // Cascade takes the tables, views and types along; if exists lets SetUp call this before
    // anything has been made.
    void Drop() {
        for (const auto& s : {a_, b_}) admin_->Execute("drop schema if exists " + QuoteIdentifier(s) + " cascade");
    }
    // Quotes schema and name separately. Quoting the joined text would make a single identifier
    // with a dot in it, and leaving the quotes out would fold Main to main.
    std::string Q(const std::string& schema, const std::string& name) {
        return QuoteIdentifier(schema) + "." + QuoteIdentifier(name);
    }
    // Returns the connection set up but not opened. A further call replaces conn_, which ends the
    // life of any reference handed out before. An empty database name means the shared test
    // database.
    TKelvaneConnectionPostgre& Connection(const std::string& password = {}, const std::string& database = {}) {
        const auto p = *tarnex::pgtest::TestServer();
        conn_ = std::make_unique<TKelvaneConnectionPostgre>();
        conn_->SetConnectionName("pg");
        conn_->SetServer(p.Server);
        conn_->SetDatabase(database.empty() ? p.Database : database);
        conn_->SetUser(p.Username);
        conn_->SetPassword(password);
        return *conn_;
    }
    // (schema, name, geometry column) of the spatial tables in our schemas, as the catalog has them.
    std::set<std::tuple<std::string, std::string, std::string>> CatalogTables() {
        std::set<std::tuple<std::string, std::string, std::string>> r;
        // Both halves of the union reuse $1 and $2, so two values are enough. A row stands for a
        // spatial column, which is why the column name is part of the tuple.
        auto q = admin_->Open(
            "select f_table_schema, f_table_name, f_geometry_column from geometry_columns "
            "where f_table_schema in ($1, $2) union all "
            "select f_table_schema, f_table_name, f_geography_column from geography_columns "
            "where f_table_schema in ($1, $2)",
            {a_, b_});
        while (q->Next()) r.insert({q->AsText(0), q->AsText(1), q->AsText(2)});
        return r;
    }
    int64_t Count(const std::string& schema, const std::string& name) {
        auto q = admin_->Open("select count(*) from " + Q(schema, name));
        // The row has to be fetched before it can be read; count(*) returns exactly one, even for
        // an empty table.
        q->Next();
        return q->AsInteger(0);
    }

    // A database of the test's own, with PostGIS, dropped at its end: for
    // what lives in a fixed schema of every database, which the tests running
    // beside it in the shared database must not see.
    tarnex::TDbConnectParams OwnDatabase() {
        // The name is stored before the database is created, so that TearDown drops it even if a
        // later step throws.
        own_database_ = "kc_" + std::to_string(::getpid()) + "_own";
        admin_->Execute("drop database if exists " + QuoteIdentifier(own_database_) + " with (force)");
        admin_->Execute("create database " + QuoteIdentifier(own_database_));
        auto p = *tarnex::pgtest::TestServer();
        p.Database = own_database_;
        // Extensions belong to a single database, so this needs a connection to the new one;
        // admin_ is still in the shared database. The temporary connection ends with the
        // statement.
        tarnex::ConnectPostgreSQL(p)->Execute("create extension postgis");
        return p;
    }

    std::unique_ptr<tarnex::TDbConnection> admin_;
    std::unique_ptr<TKelvaneConnectionPostgre> conn_;
    std::string a_, b_;
    // Empty unless OwnDatabase was called; TearDown uses that to decide whether there is a
    // database to drop.
    std::string own_database_;
};

}  // namespace

TEST_F(PostgreConnection, TablesFieldsAndCountsEqualTheCatalog) {
    const std::string quoted = "o'Neil \"Ring\" road";
    admin_->Execute("create type " + Q(a_, "mood") + " as enum ('calm', 'busy')");
    admin_->Execute("create table " + Q(a_, "roads") +
                    " (id bigint primary key, geom geometry(LineString, 4326), ts timestamp, amount numeric(10,2), "
                    "label varchar(300), note text, flag boolean, day date, big bigint, mood " + Q(a_, "mood") +
                    ", small smallint, ratio double precision, tz timestamp with time zone, code \"char\")");
    // The amounts are 1.5, 3.0 and 4.5, and ts is left out so that it stays NULL; the cursor
    // checks below use both.
    admin_->Execute("insert into " + Q(a_, "roads") +
                    " (id, geom, amount, label) select g, ST_GeomFromText('LINESTRING(0 0,1 1)', 4326), g * 1.5, "
                    "'r' || g from generate_series(1, 3) g");
    admin_->Execute("create table " + Q(b_, "roads") + " (id int, geom geometry(LineString))");
    // Five rows against three in the other schema, so a count taken from the wrong roads table is
    // noticed.
    admin_->Execute("insert into " + Q(b_, "roads") + " select g, null from generate_series(1, 5) g");
    admin_->Execute("create table " + Q(a_, "MixedCase") + " (g geometry)");
    admin_->Execute("create table " + Q(a_, "mixedcase") + " (g geometry)");
    // Two rows here and none in MixedCase: if the connection lost the case of a name, one of the
    // two counts would be wrong.
    admin_->Execute("insert into " + Q(a_, "mixedcase") + " values (null), (null)");
    admin_->Execute("create table " + Q(a_, quoted) + " (shape geometry(Point))");
    admin_->Execute("insert into " + Q(a_, quoted) + " values (null)");
    admin_->Execute("create table " + Q(b_, "Geo Roads") + " (id int, track geography(LineString, 4326))");
    admin_->Execute("create view " + Q(a_, "long roads") + " as select * from " + Q(a_, "roads") + " where id > 1");

    TKelvaneConnectionPostgre& c = Connection();
    c.Open();
    ASSERT_TRUE(c.Active()) << c.LastError();
    EXPECT_EQ(c.LastError(), "");

    // Tables: one entry per schema and exact name, addressed through that entry.
    std::set<std::tuple<std::string, std::string, std::string>> listed;
    for (const auto& t : c.Tables()) {
        // The database is shared, so tables from schemas other than our two may be listed and are
        // not ours to judge.
        if (t->Schema != a_ && t->Schema != b_) continue;  // other tests' tables
        EXPECT_EQ(t->TableType, ttSQLTable);
        EXPECT_TRUE(listed.insert({t->Schema, t->Name, t->GeoField}).second) << t->Name << " listed twice";
        EXPECT_EQ(t->RecordCount(true), Count(t->Schema, t->Name)) << t->Schema << "." << t->Name;
    }
    const auto catalog = CatalogTables();
    // Five in the first schema (roads, MixedCase, mixedcase, the quoted name and the view) and two
    // in the other. The fixed number keeps two empty sets from passing as equal.
    EXPECT_EQ(catalog.size(), 7u);
    EXPECT_EQ(listed, catalog);

    // Compares schema and name exactly, because Locate ignores case and could return mixedcase for
    // MixedCase. The result is null if nothing matches.
    auto entry = [&](const std::string& schema, const std::string& name) {
        for (const auto& t : c.Tables())
            if (t->Schema == schema && t->Name == name) return t;
        return TKelvaneTablePtr();
    };

    // Fields of the main roads table against information_schema.
    TKelvaneTablePtr roads = entry(a_, "roads");
    ASSERT_TRUE(roads);
    roads->Scan();
    EXPECT_TRUE(roads->Scanned);
    // The label column is declared with 300 characters and shows 44, since the width wraps at 256.
    // Types without a length of their own, such as text and the enum, show as Char(0).
    const std::map<std::string, std::string> expectedType = {
        {"id", "Integer"},      {"geom", "Geometry"},    {"ts", "Time"},       {"amount", "Decimal(10,2)"},
        {"label", "Char(44)"},  {"note", "Char(0)"},     {"flag", "Logical"},  {"day", "Date"},
        {"big", "Integer"},     {"mood", "Char(0)"},     {"small", "Smallint"}, {"ratio", "Float"},
        {"tz", "Time"},         {"code", "Char(0)"}};
    // Sorting by ordinal_position puts the rows in the order of Fields(), so both can be walked
    // with one index.
    auto q = admin_->Open(
        "select column_name, coalesce(character_maximum_length, numeric_precision, 0), coalesce(numeric_scale, 0) "
        "from information_schema.columns where table_schema = $1 and table_name = $2 order by ordinal_position",
        {a_, "roads"});
    size_t i = 0;
    while (q->Next()) {
        ASSERT_LT(i, roads->Fields().size());
        const TKelvaneField& f = *roads->Fields()[i++];
        EXPECT_EQ(f.Name, q->AsText(0));
        EXPECT_EQ(f.Number, 0);
        EXPECT_EQ(f.FieldTypeStr, expectedType.at(f.Name)) << f.Name;
        // For integers the catalog reports a numeric precision, which would land in the same
        // column of the query, so widths are compared for character and decimal fields only.
        if (f.FieldType == ftChar || f.FieldType == ftDecimal) {
            // The cast cuts the catalog's 300 to 44, just as the field does.
            EXPECT_EQ(f.Width, static_cast<uint8_t>(q->AsInteger(1))) << f.Name;
        }
        if (f.FieldType == ftDecimal) { EXPECT_EQ(f.Decimals, q->AsInteger(2)); }
    }
    // The loop would end quietly if the table had more fields than the catalog has columns; this
    // check catches that.
    EXPECT_EQ(i, roads->Fields().size());
    EXPECT_EQ(i, expectedType.size());

    // The same name in the other schema has its own columns and rows.
    TKelvaneTablePtr other = entry(b_, "roads");
    ASSERT_TRUE(other);
    other->Scan();
    ASSERT_EQ(other->Fields().size(), 2u);
    EXPECT_EQ(other->Fields()[0]->FieldTypeStr, "Integer");
    EXPECT_EQ(other->RecordCount(true), 5);
    TKelvaneTablePtr geo = entry(b_, "Geo Roads");
    ASSERT_TRUE(geo);
    geo->Scan();
    ASSERT_EQ(geo->Fields().size(), 2u);
    EXPECT_EQ(geo->Fields()[1]->FieldTypeStr, "Geography");

    // Cursors read the entry's own table, whatever the search path.
    auto ids = [](TKelvaneTable& t) {
        std::vector<std::string> v;
        // Scan comes before reading because it loads the fields that GetFieldByName searches.
        t.Scan();
        for (t.Open(); !t.Eof(); t.Next()) v.push_back(t.GetFieldByName("id").AsString());
        t.Close();
        return v;
    };
    EXPECT_EQ(ids(*roads), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(ids(*other).size(), 5u);
    TKelvaneTablePtr view = entry(a_, "long roads");
    ASSERT_TRUE(view);
    EXPECT_EQ(ids(*view), (std::vector<std::string>{"2", "3"}));
    roads->Open();
    EXPECT_EQ(roads->GetFieldByName("amount").AsFloat(), 1.5);
    EXPECT_EQ(roads->GetFieldByName("ts").AsString(), "");  // NULL
    roads->Close();

    c.Close();
    EXPECT_FALSE(c.Active());
    EXPECT_TRUE(c.Tables().empty());
    const std::string log = DebugLog();
    EXPECT_NE(log.find("Connected to Postgre Server at " + c.Server()), std::string::npos);
    EXPECT_NE(log.find("Add File: " + quoted), std::string::npos);
    EXPECT_NE(log.find("Closed Connection "), std::string::npos);
}

TEST_F(PostgreConnection, MapCatalogIsFoundWhileItExists) {
    // MapInfo's catalog has a fixed name; made and dropped in the shared
    // database, it would change what imports running beside this test read.
    const tarnex::TDbConnectParams own = OwnDatabase();
    // A separate connection makes and drops the schema, so the tested one sees the change as
    // somebody else's.
    const auto owner = tarnex::ConnectPostgreSQL(own);
    TKelvaneConnectionPostgre& c = Connection({}, own.Database);
    c.Open();
    ASSERT_TRUE(c.Active()) << c.LastError();
    EXPECT_FALSE(c.MapCatalog());
    owner->Execute("create schema mapinfo");
    owner->Execute("create table mapinfo.mapinfo_mapcatalog (tablename varchar(32))");
    // The catalog is looked for when the connection opens, so the test closes and opens again
    // after each change before reading the flag.
    c.Close();
    c.Open();
    EXPECT_TRUE(c.MapCatalog());
    owner->Execute("drop schema mapinfo cascade");
    c.Close();
    c.Open();
    EXPECT_FALSE(c.MapCatalog());
}

TEST_F(PostgreConnection, APasswordInATableNameNeverReachesLogOrErrors) {
    // The password is part of the table name because the server quotes names in its messages,
    // which brings it into the log and error texts without any help from the connection settings.
    const std::string name = "roads " + Secret;
    admin_->Execute("create table " + Q(a_, name) + " (id int, geom geometry)");
    // The cluster trusts local users, so any password connects.
    TKelvaneConnectionPostgre& c = Connection(Secret);
    c.Open();
    ASSERT_TRUE(c.Active()) << c.LastError();
    TKelvaneTablePtr t;
    // The entry keeps the real name, which queries need; masking applies to log and error texts
    // alone.
    for (const auto& e : c.Tables())
        if (e->Schema == a_ && e->Name == name) t = e;
    ASSERT_TRUE(t);
    t->Scan();
    EXPECT_EQ(t->Fields().size(), 2u);
    // Dropped behind the connection's back after the scan, so that the count and the cursor below
    // fail with a message that names the table.
    admin_->Execute("drop table " + Q(a_, name));
    std::string error;
    try {
        c.RetrieveCount(*t);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // An empty text would mean that nothing was thrown, and the search for the password would then
    // prove nothing.
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find(Secret), std::string::npos) << error;
    EXPECT_NE(error.find("***"), std::string::npos) << error;
    try {
        t->Open();
        ADD_FAILURE() << "opened a dropped table";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).find(Secret), std::string::npos) << e.what();
    }
    c.Close();
    const std::string log = DebugLog();
    // The entry was logged, with the password replaced as a whole by three asterisks, so the
    // missing password below is not due to a missing line.
    EXPECT_NE(log.find("Add File: roads ***"), std::string::npos);
    EXPECT_EQ(log.find(Secret), std::string::npos);
}
