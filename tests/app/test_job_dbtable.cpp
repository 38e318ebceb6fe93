// The set-up's speed and duration fields of a network built from a database
// table: record k gives link k in the order the library's import numbered
// the links. A test connection kind serves the rows in shuffled order unless
// asked for the link order, so only a job that asks for it gets the right
// times; under scripts/with-postgres a real PostGIS table is imported by the
// library and read back in the order its clause gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "Kelvane.BatchJobs.h"
#include "db/tarnex_db.h"
#include "foundation/tarnex_format.h"
#include "import/tarnex_importsql.h"
#include "network/tarnex_network.h"
#include "support/postgres_server.h"
#include "test_job_fixtures.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

struct TRow {
    int32_t Key = 0;
    std::map<std::string, TKelvaneValue> Values;
};

class TRowDataset final : public TKelvaneDataset {
public:
    explicit TRowDataset(std::vector<TRow> ARows) : FRows(std::move(ARows)) {}
    void Open() override { FPos = 0; }
    void Next() override { ++FPos; }
    bool Eof() const override { return FPos >= FRows.size(); }
    void Close() override { Closed = true; }
    TKelvaneValue FieldByName(const std::string& AName) const override {
        const auto it = FRows[FPos].Values.find(AName);
        return it == FRows[FPos].Values.end() ? TKelvaneValue{} : it->second;
    }
    bool Closed = false;

private:
    std::vector<TRow> FRows;
    size_t FPos = 0;
};

// A database kind whose one table "roads" holds Rows in stored (shuffled)
// order; the link order is the key's, as the library's clause gives it for
// a table with a primary key.
class TRecordingSqlConnection final : public TKelvaneConnection {
public:
    TRecordingSqlConnection() {
        FConnectionClass = ccSQL;
        FConnectionType = ctPOSTGRE;
    }
    bool CheckMapCatalog() override { return false; }
    std::string Name() const override { return "recording"; }
    std::string Title() const override { return "Recording"; }
    bool LoadFromDialog(void*) override { return false; }
    void Open() override {
        FActive = true;
        RetrieveTables();
    }
    void RetrieveTables() override { AddTable("roads"); }
    void RetrieveCount(TKelvaneTable&) override {}
    void Scan(TKelvaneTable&) override {}
    std::unique_ptr<TKelvaneDataset> RetrieveTable(const std::string& AName, const std::string&) override {
        Calls.push_back("unordered " + AName);
        return std::make_unique<TRowDataset>(Rows);
    }
    std::unique_ptr<TKelvaneDataset> RetrieveTableInLinkOrder(const std::string& AName,
                                                              const std::string& ASchema) override {
        // A kind that cannot keep the order keeps the base's refusal.
        if (!KeepsLinkOrder) return TKelvaneConnection::RetrieveTableInLinkOrder(AName, ASchema);
        Calls.push_back("link order " + AName);
        std::vector<TRow> sorted = Rows;
        std::stable_sort(sorted.begin(), sorted.end(), [](const TRow& a, const TRow& b) { return a.Key < b.Key; });
        return std::make_unique<TRowDataset>(sorted);
    }
    std::vector<TRow> Rows;
    std::vector<std::string> Calls;
    bool KeepsLinkOrder = true;
};

class TPrepareJob final : public TKelvaneThreadJob {
public:
    using TKelvaneThreadJob::TKelvaneThreadJob;
    void ExecuteJob() override { PrepareCalculation(); }
};

class JobDatabaseTableTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        if (HasFatalFailure()) return;
        auto c = std::make_unique<TRecordingSqlConnection>();
        c->SetSection("connection002");
        conn_ = c.get();
        ws_->db.Connections().push_back(std::move(c));
        ws_->Network->Config().SetValue(NetSectionInfo, "Connection", 2);
        ws_->Network->Config().SetValue(NetSectionInfo, "Table", std::string("roads"));
        ws_->Vehicle->SpeedFile = ws_->WriteSpeedFile("km.spd", "Km", {});
        // One row per link, key = link number, the speed and duration the
        // link number gives, stored in shuffled order.
        for (int32_t k = 1; k <= NW().LinkCount(); ++k) {
            TRow r;
            r.Key = k;
            r.Values["kmh"] = static_cast<double>(Speed(k));
            r.Values["minutes"] = static_cast<double>(Minutes(k));
            conn_->Rows.push_back(r);
        }
        std::mt19937 rng(7);
        std::shuffle(conn_->Rows.begin(), conn_->Rows.end(), rng);
    }
    static int32_t Speed(int32_t k) { return 10 + k % 7 * 10; }
    static double Minutes(int32_t k) { return 0.5 + k % 5; }
    std::string Prepare() {
        TPrepareJob job(*ws_->Network);
        job.Run();
        return job.FatalMessage();
    }
    // Road-class time at 60 km/h.
    double ClassTime(int32_t k) { return NW().LinkLength(k) / 60.0 * 60.0; }

    TRecordingSqlConnection* conn_ = nullptr;
};

TEST_F(JobDatabaseTableTest, SpeedAndDurationFieldsAreReadInLinkOrder) {
    const struct {
        const char* Name;
        bool Speed, MPH, Duration;
    } cases[] = {{"speed", true, false, false}, {"speed mph", true, true, false}, {"duration", false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        V().UseSpeedField = c.Speed;
        V().SpeedField = "kmh";
        V().SpeedFieldMPH = c.MPH;
        V().UseDurationField = c.Duration;
        V().DurationField = "minutes";
        conn_->Calls.clear();
        ASSERT_EQ(Prepare(), "");
        EXPECT_EQ(conn_->Calls, std::vector<std::string>{"link order roads"});
        int32_t checked = 0;
        for (int32_t k = 1; k <= NW().LinkCount(); ++k) {
            const double len = NW().LinkLength(k);
            if (len == 0) continue;
            const double expected =
                c.Duration ? Minutes(k) : len / (Speed(k) * (c.MPH ? tarnex::KmPerMile : 1.0)) * 60.0;
            ASSERT_NEAR(NW().GetTime(0, k), expected, expected * 2e-6) << "link " << k;
            ++checked;
        }
        EXPECT_GT(checked, 300);
    }
}

TEST_F(JobDatabaseTableTest, FewerRecordsKeepTheRoadClassTimeAndNullIsNoValue) {
    V().UseSpeedField = true;
    V().SpeedField = "kmh";
    std::erase_if(conn_->Rows, [](const TRow& r) { return r.Key > 100; });
    for (TRow& r : conn_->Rows)
        if (r.Key == 50) r.Values["kmh"] = TKelvaneValue{};
    ASSERT_EQ(Prepare(), "");
    for (const int32_t k : {10, 50, 101, NW().LinkCount()}) {
        if (NW().LinkLength(k) == 0) continue;
        const double expected = k <= 100 && k != 50 ? NW().LinkLength(k) / Speed(k) * 60.0 : ClassTime(k);
        EXPECT_NEAR(NW().GetTime(0, k), expected, expected * 2e-6) << "link " << k;
    }
}

TEST_F(JobDatabaseTableTest, BadValuesStopTheJobWithTheNetworksMessage) {
    const int32_t k = 20;
    ASSERT_NE(NW().LinkLength(k), 0);
    const struct {
        const char* Field;
        double Value;
        const char* Message;
    } cases[] = {
        {"kmh", 0, "Speed should be >0 (is 0.00)"},
        {"kmh", -5, "Speed should be >0 (is -5.00)"},
        {"kmh", std::nan(""), "Speed should be >0 (is NAN)"},
        {"minutes", 0, "Time should be >0 (is 0.00)"},
        {"minutes", -1, "Time should be >0 (is -1.00)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        const bool speed = std::string(c.Field) == "kmh";
        V().UseSpeedField = speed;
        V().SpeedField = "kmh";
        V().UseDurationField = !speed;
        V().DurationField = "minutes";
        auto rows = conn_->Rows;
        for (TRow& r : conn_->Rows)
            if (r.Key == k) r.Values[c.Field] = c.Value;
        EXPECT_EQ(Prepare(), c.Message);
        conn_->Rows = rows;
    }
    // A table with more records than the network has links.
    V().UseSpeedField = true;
    V().UseDurationField = false;
    TRow extra;
    extra.Key = NW().LinkCount() + 1;
    extra.Values["kmh"] = 50.0;
    conn_->Rows.push_back(extra);
    EXPECT_EQ(Prepare(), tarnex::Format("Link-ID must be <=%d: %d", {NW().LinkCount(), NW().LinkCount() + 1}));
}

// A kind that cannot keep the link order refuses rather than read rows
// into the wrong links.
TEST_F(JobDatabaseTableTest, AKindWithoutTheLinkOrderRefuses) {
    conn_->KeepsLinkOrder = false;
    V().UseSpeedField = true;
    V().SpeedField = "kmh";
    EXPECT_EQ(Prepare(), "The records of roads cannot be read in the order of the network's links");
}

// ---- the library's order clause on a real server ---------------------------------------

class ImportOrderPostGIS : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_POSTGRES();
        con_ = tarnex::ConnectPostgreSQL(*tarnex::pgtest::TestServer());
    }
    void TearDown() override {
        if (con_)
            for (const std::string& t : tables_) con_->Execute("DROP TABLE IF EXISTS " + t);
    }
    void Make(const std::string& Name, const std::string& Columns) {
        con_->Execute("DROP TABLE IF EXISTS " + Name);
        con_->Execute("CREATE TABLE " + Name + " (" + Columns + ")");
        tables_.push_back(Name);
    }
    std::unique_ptr<tarnex::TDbConnection> con_;
    std::vector<std::string> tables_;
};

// Rows inserted in shuffled order come back by key; without a key, in the
// physical order; the import numbers its links the same way.
TEST_F(ImportOrderPostGIS, ClauseGivesTheImportsLinkOrder) {
    Make("job_order_key", "b integer, a integer, kmh integer, geom geometry(LineString, 4326), primary key (a, b)");
    Make("job_order_nokey", "kmh integer, geom geometry(LineString, 4326)");
    EXPECT_EQ(tarnex::PostGISImportOrderBy(*con_, "public", "job_order_key"), " order by \"a\", \"b\"");
    EXPECT_EQ(tarnex::PostGISImportOrderBy(*con_, "public", "job_order_nokey"), " order by ctid");
    std::vector<int> keys(40);
    for (int i = 0; i < 40; ++i) keys[static_cast<size_t>(i)] = i + 1;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    for (const int k : keys) {
        const std::string line = "ST_GeomFromText('LINESTRING(" + std::to_string(5 + k * 0.001) + " 50," +
                                 std::to_string(5 + k * 0.001) + " 50.001)', 4326)";
        con_->Execute("INSERT INTO job_order_key VALUES (0, " + std::to_string(k) + ", " + std::to_string(k * 3) +
                      ", " + line + ")");
        con_->Execute("INSERT INTO job_order_nokey VALUES (" + std::to_string(k * 3) + ", " + line + ")");
    }
    for (const auto& [table, expected] :
         std::vector<std::pair<std::string, std::vector<int>>>{{"job_order_key", {}}, {"job_order_nokey", keys}}) {
        SCOPED_TRACE(table);
        std::vector<int> want = expected;
        if (want.empty())
            for (int i = 1; i <= 40; ++i) want.push_back(i);
        // The import's links, by their x, against the query's rows.
        const std::string folder = ::testing::TempDir() + "job_order_" + table + "/";
        std::filesystem::create_directories(folder);
        tarnex::TImportSQL imp;
        imp.SetDirectory(folder);
        imp.ExecutePostGIS(*tarnex::pgtest::TestServer(), table, true, "", "", "", "", "", "");
        tarnex::TNetwork nw;
        nw.SetDirectory(folder);
        nw.Open(false, false, false, 0);
        auto q = con_->Open("select kmh from " + table + tarnex::PostGISImportOrderBy(*con_, "public", table));
        std::vector<int> rows;
        while (q->Next()) rows.push_back(static_cast<int>(q->AsInteger(0)) / 3);
        EXPECT_EQ(rows, want);
        ASSERT_EQ(nw.LinkCount(), 40);
        for (int32_t l = 1; l <= 40; ++l) {
            const int fromX = static_cast<int>(std::lround((nw.Node2Coordinate(nw.Link2FromNode(l)).x - 5) / 0.001));
            EXPECT_EQ(fromX, rows[static_cast<size_t>(l - 1)]) << "link " << l;
        }
        nw.Close();
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
