// The PostgreSQL kind's import thread against the private test cluster: the
// Monaco roads loaded by GDAL's PostgreSQL driver (as ogr2ogr does) into a
// schema off the search path, imported through the thread, must give the
// network files of the folder thread on roads.shp and of the library import;
// the external-id restart, cancel, the further limit files, a backend ended
// mid-import, passwords kept out of every text, and the isochrone job's
// set-up reading link k from row k of the imported table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "Kelvane.BatchJobs.h"
#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Connection.PostGre.h"
#include "Kelvane.Database.h"
#include "Kelvane.Network.Vehicle.h"
#include "Kelvane.Network.h"
#include "gdal_fixtures.h"
#include "hooked_progress_host.h"
#include "import/tarnex_importsql.h"
#include "import_thread_support.h"
#include "network/tarnex_network.h"
#include "support/postgres_server.h"

namespace kelvane_test {
namespace {

namespace fs = std::filesystem;
using tarnex::QuoteIdentifier;

// The value mixes a semicolon, a closing brace and both quote marks, characters that connection
// strings and SQL quoting treat specially, so a plain word cannot stand in for it in the password
// test.
const std::string Secret = "s3;cr}et'\"x";

// GoogleTest builds a new fixture object for each test, so the connections are per test, while the
// loaded roads table is kept for the whole suite through the static loaded_. Tests must therefore
// leave the table "roads" as they found it; those that change a table make their own.
class PostgreImportTest : public ImportThreadTest {
protected:
    // The process id keeps runs side by side on one server apart, and it is the same in every call
    // within a run, so the loading and the final drop name the same schema.
    static std::string Schema() { return "kit_" + std::to_string(::getpid()); }
    // This runs after the last test, when no fixture object and so no admin_ is left, hence the
    // session of its own. The early return also means the server is not asked for when nothing was
    // loaded.
    static void TearDownTestSuite() {
        if (!loaded_) return;
        auto admin = tarnex::ConnectPostgreSQL(*tarnex::pgtest::TestServer());
        admin->Execute("drop schema if exists " + QuoteIdentifier(Schema()) + " cascade");
        loaded_ = false;
    }
    // A skip raised in the base class only leaves the base's own SetUp, so it has to be checked
    // here before going on. The table is loaded by the first test that gets this far, and later
    // ones only open their admin session.
    void SetUp() override {
        ImportThreadTest::SetUp();
        if (IsSkipped()) return;
        REQUIRE_POSTGRES();
        server_ = *tarnex::pgtest::TestServer();
        admin_ = tarnex::ConnectPostgreSQL(server_);
        if (!loaded_) {
            // Process ids are reused, so a run that was broken off may have left a schema of this
            // name behind.
            admin_->Execute("drop schema if exists " + QuoteIdentifier(Schema()) + " cascade");
            admin_->Execute("create schema " + QuoteIdentifier(Schema()));
            Load("roads");
            loaded_ = true;
        }
    }
    void TearDown() override {
        conn_.reset();
        ImportThreadTest::TearDown();
    }
    // The Monaco roads as ATable of the test's schema (key ogc_fid in file order).
    void Load(const std::string& ATable) {
        const std::string pg = "PG:host=" + server_.Server + " dbname=" + server_.Database + " user=" + server_.Username;
        // A shapefile of lines can hold both single and multi-part ones, and PROMOTE_TO_MULTI lets
        // them share one geometry column type. The schema is given as a layer option because the
        // connection text above does not name it.
        const std::string err = Ogr2Ogr(MonacoFolder() + "/roads.shp", pg, "PostgreSQL",
                                        {"-nln", ATable, "-overwrite", "-lco", "SCHEMA=" + Schema(), "-lco",
                                         "GEOMETRY_NAME=geom", "-lco", "SPATIAL_INDEX=NONE", "-nlt", "PROMOTE_TO_MULTI"});
        ASSERT_EQ(err, "");
    }
    // Schema and table are quoted one by one; quoted together, the dot would become part of a
    // single name.
    std::string Q(const std::string& ATable) const { return QuoteIdentifier(Schema()) + "." + QuoteIdentifier(ATable); }
    // The connection, open, with ATable of the test's schema selected.
    TKelvaneConnectionPostgre& Connection(const std::string& ATable = "roads", const std::string& APassword = {},
                                          const std::string& ASchema = Schema()) {
        // Each call replaces the previous connection object, so a reference returned earlier
        // dangles after the next call. Tests that import twice go on with conn_ instead of calling
        // this again.
        conn_ = std::make_unique<TKelvaneConnectionPostgre>();
        conn_->SetSection("connection002");
        conn_->SetConnectionName("pg");
        conn_->SetServer(server_.Server);
        conn_->SetDatabase(server_.Database);
        conn_->SetUser(server_.Username);
        conn_->SetPassword(APassword);
        conn_->Open();
        // The checks here are EXPECT ones because the ASSERT macros return without a value, which
        // a function returning a reference cannot do.
        EXPECT_TRUE(conn_->Active()) << conn_->LastError();
        // Every entry is set, not just the wanted one, so exactly the matching tables stay
        // selected. The schema is compared as well, since the same table name may be listed from
        // two schemas.
        for (const auto& t : conn_->Tables()) t->Selected = t->Schema == ASchema && t->Name == ATable;
        EXPECT_TRUE(conn_->FirstTableSelected()) << ATable;
        return *conn_;
    }
    static size_t Count(const std::string& AText, const std::string& APart) {
        size_t n = 0;
        // The search goes on one character after each hit, so overlapping hits count too: "aa" is
        // found twice in "aaa". APart must not be empty, as an empty text is found at every
        // position.
        for (size_t at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1)) ++n;
        return n;
    }

    static inline bool loaded_ = false;
    tarnex::TDbConnectParams server_;
    // A session apart from the importer's, through which tests change or drop tables and end the
    // importer's backend from outside.
    std::unique_ptr<tarnex::TDbConnection> admin_;
    std::unique_ptr<TKelvaneConnectionPostgre> conn_;
};

TEST_F(PostgreImportTest, GivesTheNetworkOfTheFolderThreadAndOfTheLibrary) {
    TImportParams p = Params();
    p.Attribute = "car";
    p.Roadname = "name";
    p.Limit1Field = "kmh";
    p.Limit3Field = "maxspeed";
    ASSERT_TRUE(Connection().Import(nullptr, p)) << Log();
    // The import writes the schema of the selected entry back into the caller's parameters, which
    // is what a network has to remember to find its table again.
    EXPECT_EQ(p.Schema, Schema());
    EXPECT_TRUE(host_.Host.Last.RemainingTimeStarted);
    EXPECT_TRUE(host_.Host.Last.ShowCancel);

    // The folder thread on the same roads as a shapefile.
    const std::string src = Path("src"), folderNet = Path("folder");
    CopyMonacoRoads(src, {".shp", ".shx", ".dbf", ".prj", ".cpg"});
    fs::create_directories(folderNet);
    TKelvaneConnectionFolder folder;
    folder.SetPath(src);
    folder.RetrieveTables();
    folder.Tables().Locate("roads.shp")->Selected = true;
    // The copy is taken after the first import, so both threads get the same field names; only the
    // folder changes, to keep the two outputs apart.
    TImportParams fp = p;
    fp.Path = folderNet;
    ASSERT_TRUE(folder.Import(nullptr, fp));

    // The library's import of the table, called directly.
    const std::string libNet = Path("lib");
    fs::create_directories(libNet);
    tarnex::TImportSQL lib;
    lib.SetDirectory(libNet + "/");
    lib.ExecutePostGIS(server_, Schema(), "roads", true, "car", "name", "", "kmh", "", "");
    // The limit index stays set on the object, so it is changed between the two calls: the first
    // builds the network with kmh in limit1.bin, the second adds only maxspeed as limit3.bin.
    lib.SetLimitFileIndex(3);
    lib.ExecutePostGIS(server_, Schema(), "roads", false, "", "", "", "maxspeed", "", "");

    for (const char* f : {"coord.bin", "link.bin", "node.bin", "length.bin", "coord3.bin", "coord3i.bin",
                          "spatialindex.bin", "attribute.bin", "roadname01.bin", "roadnumber01.bin", "limit1.bin",
                          "limit3.bin"}) {
        const auto mine = tarnex::testfiles::ReadFileBytes(net_ + "/" + f);
        // Without this check, a file that is empty on both sides would pass the comparisons below
        // as equal.
        EXPECT_FALSE(mine.empty()) << f;
        EXPECT_TRUE(mine == tarnex::testfiles::ReadFileBytes(folderNet + "/" + f)) << f << " differs from the folder's";
        EXPECT_TRUE(mine == tarnex::testfiles::ReadFileBytes(libNet + "/" + f)) << f << " differs from the library's";
    }
    EXPECT_TRUE(Has("network_report.txt"));
    // No second limit field was given, so its number stays unused, and the staging folder must be
    // gone after a successful import.
    EXPECT_FALSE(Has("limit2.bin") || Has(".tarnex_import_staging"));
    const std::string log = Log();
    // Both imports write to the same log, the PostgreSQL one at debug level and the folder one at
    // info level, so the two lines show that each of them reached its end.
    EXPECT_NE(log.find("DEBUG    : Import Completed Successfully"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO     : Import Completed Successfully"), std::string::npos) << log;  // the folder's
}

TEST_F(PostgreImportTest, RepeatedTextIdsRestartOnceWithoutThem) {
    TImportParams p = Params();
    p.ExternalIdStr = "highway";
    ASSERT_TRUE(Connection().Import(nullptr, p)) << Log();
    // The field is cleared in the caller's own parameters, so what is kept afterwards describes
    // the import that was really done.
    EXPECT_EQ(p.ExternalIdStr, "");
    EXPECT_TRUE(Has("link.bin") && Has("network_report.txt"));
    EXPECT_FALSE(Has("index1.bin"));
    EXPECT_TRUE(prompts_.Records.empty());
    const std::string log = Log();
    // The restart runs without the field and cannot fail on it again, so a second line would mean
    // that the import had looped.
    EXPECT_EQ(Count(log, "WARNING  : ExternalId Field is not unique, import process will be restarted without it"), 1u)
        << log;
    EXPECT_NE(log.find("DEBUG    : Import Completed Successfully"), std::string::npos) << log;
}

TEST_F(PostgreImportTest, CancelInTheMainRunLeavesTheFolderAsItWas) {
    TImportParams first = Params();
    // The first import fills limit 1 from another field than the canceled one does, so any file
    // let through by the second run would alter the snapshot.
    first.Limit1Field = "car";
    ASSERT_TRUE(Connection().Import(nullptr, first));
    const auto before = FolderSnapshot(net_);
    // The cancel comes at the second progress report, so the import has already started work when
    // it is stopped.
    host_.Host.CancelAtReport = 2;
    TImportParams p = Params();
    p.Limit1Field = "kmh";
    p.Limit2Field = "kmh";
    p.Avoid1Field = "car";
    EXPECT_FALSE(conn_->Import(nullptr, p));
    EXPECT_TRUE(FolderSnapshot(net_) == before);
    EXPECT_TRUE(prompts_.Records.empty());
    const std::string log = Log();
    EXPECT_NE(log.find("DEBUG    : Import Canceled"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "Report Created"), 1u) << log;  // the first import's only
}

TEST_F(PostgreImportTest, AThirdLimitWithoutASecondWritesLimitFileThreeOnly) {
    TImportParams p = Params();
    // The number of a limit file follows the parameter it came from, not how many limits are
    // given, so a lone third limit is not moved down to limit1.bin.
    p.Limit3Field = "kmh";
    ASSERT_TRUE(Connection().Import(nullptr, p));
    EXPECT_TRUE(Has("limit3.bin"));
    EXPECT_FALSE(Has("limit1.bin") || Has("limit2.bin") || Has("limit4.bin"));
}

TEST_F(PostgreImportTest, ABackendEndedMidImportFailsClearlyAndChangesNothing) {
    TImportParams first = Params();
    ASSERT_TRUE(Connection().Import(nullptr, first));
    const auto before = FolderSnapshot(net_);
    // At the first report where the importer reads the table, its backend
    // (the one session holding a lock on the table) is ended.
    HookedProgressHost hooked;
    int32_t ended = 0;
    const std::string table = Q("roads");
    hooked.OnReport = [&](int32_t) {
        // Reports that come before the importer has locked the table find no row and leave ended
        // at 0, so the next report tries again; after the first hit the hook does nothing.
        if (ended > 0) return;
        // The name goes through regclass, which reads it as an identifier, hence the quoted form.
        // One backend may hold several lock modes on the table and so give several rows, which is
        // why the test asks for more than 0 and not for exactly 1.
        auto q = admin_->Open(
            "select pg_terminate_backend(l.pid) from pg_locks l where l.relation = $1::regclass and l.pid <> "
            "pg_backend_pid()",
            {table});
        while (q->Next()) ++ended;
    };
    SetProgressHost(&hooked);
    TImportParams p = Params();
    p.Attribute = "car";
    const bool ok = conn_->Import(nullptr, p);
    // The usual host is put back before any check, because hooked is a local object and a failing
    // ASSERT would return with the thread's host still pointing at it.
    SetProgressHost(&host_.Host);
    EXPECT_GT(ended, 0);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(FolderSnapshot(net_) == before);
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_NE(prompts_.Records[0].Text, "");
    EXPECT_NE(Log().find("EXCEPTION: "), std::string::npos);
}

TEST_F(PostgreImportTest, NoTextEverHoldsThePassword) {
    // A table whose name holds the password, dropped before its import.
    const std::string name = "roads " + Secret;
    admin_->Execute("create table " + Q(name) + " (id int primary key, geom geometry(LineString, 4326))");
    TKelvaneConnectionPostgre& c = Connection(name, Secret);
    // The table has to exist while the connection lists its tables and be gone when the import
    // reads it, so the order of these steps makes the failure.
    admin_->Execute("drop table " + Q(name));
    TImportParams p = Params();
    EXPECT_FALSE(c.Import(nullptr, p));
    // A user the server does not know, with the password.
    TKelvaneConnectionPostgre other;
    other.SetServer(server_.Server);
    other.SetDatabase(server_.Database);
    other.SetUser("no_such_user_kit");
    other.SetPassword(Secret);
    // This connection is not opened first, so it has no listing and the entry is added by hand;
    // the failure then comes from the import's own login.
    TKelvaneTablePtr t = other.AddTable("roads");
    t->Schema = Schema();
    t->Selected = true;
    EXPECT_FALSE(other.Import(nullptr, p));
    // A connection that fails with the password.
    other.Open();
    EXPECT_FALSE(other.Active());
    ASSERT_GE(prompts_.Records.size(), 3u);
    for (const auto& r : prompts_.Records) {
        // A text must still say something once the secret is taken out; blanking the whole message
        // would not do.
        EXPECT_NE(r.Text, "");
        EXPECT_EQ(r.Text.find(Secret), std::string::npos) << r.Text;
    }
    const std::string log = Log();
    EXPECT_NE(log.find("EXCEPTION: "), std::string::npos);
    EXPECT_EQ(log.find(Secret), std::string::npos) << log;
}

TEST_F(PostgreImportTest, OneNameInTwoSchemasImportsTheEntrysOwnTable) {
    const std::string other = Schema() + "_b";
    const std::string table = QuoteIdentifier(other) + ".roads";
    admin_->Execute("drop schema if exists " + QuoteIdentifier(other) + " cascade");
    admin_->Execute("create schema " + QuoteIdentifier(other));
    admin_->Execute("create table " + table + " (id int primary key, geom geometry(LineString, 4326))");
    admin_->Execute("insert into " + table +
                    " values (1, 'SRID=4326;LINESTRING(7.40 43.70, 7.41 43.71)'), "
                    "(2, 'SRID=4326;LINESTRING(7.41 43.71, 7.42 43.70)')");
    TImportParams p = Params();
    // The result is kept and the schema dropped before the ASSERT, so a failed import does not
    // leave the second schema on the server.
    const bool ok = Connection("roads", {}, other).Import(nullptr, p);
    admin_->Execute("drop schema " + QuoteIdentifier(other) + " cascade");
    ASSERT_TRUE(ok) << Log();
    EXPECT_EQ(p.Schema, other);
    tarnex::TNetwork nw;
    nw.SetDirectory(net_ + "/");
    nw.Open(false, false, false, 0);
    // Only the table in the second schema has two rows, so the link count tells which of the two
    // "roads" was read.
    EXPECT_EQ(nw.LinkCount(), 2);
    nw.Close();
}

// ---- the isochrone job's set-up on a network of the table -------------------------------

class TPrepareJob final : public TKelvaneThreadJob {
public:
    using TKelvaneThreadJob::TKelvaneThreadJob;
    // The job stops after its set-up, so the link times it computed can be read from the network
    // without a calculation following.
    void ExecuteJob() override { PrepareCalculation(); }
};

TEST_F(PostgreImportTest, TheJobReadsLinkKFromRowKAfterTheTableIsRewritten) {
    Load("roads_speed");
    // A speed per row that its key gives, so row k's value is known.
    admin_->Execute("alter table " + Q("roads_speed") + " add column speed integer");
    // The speeds run from 10 to 70 and are never 0: key 1 gives 20, key 6 gives 70, key 7 gives 10
    // and key 8 gives 20 again. Neighbouring rows differ, so reading a wrong row shows up in the
    // time.
    admin_->Execute("update " + Q("roads_speed") + " set speed = 10 + ogc_fid % 7 * 10");
    const auto speed = [](int32_t k) { return 10 + k % 7 * 10; };
    TImportParams p = Params();
    p.Attribute = "car";
    auto conn = std::make_unique<TKelvaneConnectionPostgre>();
    // The unique_ptr is handed to the database further down; the object itself does not move, so
    // this pointer stays valid for as long as the database holds it.
    TKelvaneConnectionPostgre* c = conn.get();
    conn_.reset();
    c->SetSection("connection002");
    c->SetServer(server_.Server);
    c->SetDatabase(server_.Database);
    c->SetUser(server_.Username);
    c->Open();
    ASSERT_TRUE(c->Active()) << c->LastError();
    for (const auto& t : c->Tables()) t->Selected = t->Schema == Schema() && t->Name == "roads_speed";
    ASSERT_TRUE(c->Import(nullptr, p));

    // The table rewritten with its odd rows first. After a truncate the rows are stored in the
    // order they are inserted, so a scan without an order gives another order whatever
    // autovacuum did in between (an update in place may land in freed slots of the same page).
    const std::string copy = Q("roads_speed_copy");
    admin_->Execute("create table " + copy + " as select * from " + Q("roads_speed"));
    admin_->Execute("truncate " + Q("roads_speed"));
    // False sorts before true, so the keys are stored as 1, 3, 5 and so on, with the even ones
    // after them. Read in stored order, link 2 would get the speed of key 3, 40 instead of 30.
    admin_->Execute("insert into " + Q("roads_speed") + " select * from " + copy +
                    " order by ogc_fid % 2 = 0, ogc_fid");
    admin_->Execute("drop table " + copy);
    {
        // The query has no order on purpose, to see the stored one. Row 1 still holds key 1, but
        // row 2 holds key 3 and counts as moved.
        auto q = admin_->Open("select ogc_fid from " + Q("roads_speed") + " limit 3000");
        int32_t k = 0, moved = 0;
        while (q->Next()) moved += q->AsInteger(0) != ++k;
        ASSERT_GT(moved, 0) << "the table's physical order did not change";
    }

    TKelvaneDatabase db;
    db.Connections().push_back(std::move(conn));
    TKelvaneNetwork net(&db);
    net.FolderPath = net_;
    // The number 2 leads to the connection whose section was set to "connection002" above; the two
    // must agree.
    net.Config().SetValue(NetSectionInfo, "Connection", 2);
    net.Config().SetValue(NetSectionInfo, "Table", std::string("roads_speed"));
    net.Config().SetValue(NetSectionInfo, "Schema", p.Schema);
    net.Attributes = true;
    tarnex::TNetwork& nw = net.Network();
    nw.SetDirectory(net_ + "/");
    nw.Open(true, false, true, 0);
    TKelvaneVehicle* v = net.NewVehicle();
    v->Name = "car";
    v->SetActive(true);
    // The file gives the unit but no speeds of its own, so the times can only come from the
    // table's speed field.
    tarnex::testfiles::WriteFileText(net_ + "/km.spd", "[Setup]\r\nSpeedUnits=Km\r\n[SPEED_VALUE]\r\n");
    v->SpeedFile = "km.spd";
    v->UseSpeedField = true;
    v->SpeedField = "speed";
    TPrepareJob job(net);
    job.Run();
    ASSERT_EQ(job.FatalMessage(), "");
    int32_t checked = 0;
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        const double len = nw.LinkLength(k);
        if (len == 0) continue;
        // Length in km over speed in km/h, times 60, gives minutes: 1 km on link 3, at 40 km/h,
        // takes 1.5. The tolerance below is relative, so long and short links are held to the same
        // precision.
        const double expected = len / speed(k) * 60.0;
        ASSERT_NEAR(nw.GetTime(0, k), expected, expected * 2e-6) << "link " << k;
        ++checked;
    }
    // This keeps the loop from passing on skipped links alone, and takes the check well past the
    // rows looked at above.
    EXPECT_GT(checked, 5000);
    nw.Close();
}

}  // namespace
}  // namespace kelvane_test
