// The database kinds' import thread, driven through a test kind whose
// importer call reads the Monaco roads GeoPackage with the same database
// importer (no server needed): the external-id restart, the report, the
// further limit runs, cancel and failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Kelvane.ImportThread.h"
#include "Kelvane.Log.h"
#include "foundation/tarnex_exceptions.h"
#include "import/tarnex_importsql.h"
#include "import_thread_support.h"

namespace kelvane_test {
namespace {

namespace fs = std::filesystem;

// Runs the SQL import thread on a GeoPackage file, so that its control flow can be checked without
// a database server. The connection's Import builds a thread on the stack and runs it; the thread
// calls back into Call for each importer run. Call notes its arguments in the connection's Calls,
// runs the optional BeforeCall hook, and only then reads the file. The tests set the hook or the
// cancel point, import, and compare Calls, the changed parameters, the network folder and the log
// with what they expect.
struct TCallRecord {
    bool Geography;
    std::string ExternalId, Limit;
    int32_t LimitFileIndex;
};

// Declared ahead because the thread keeps a reference to the connection, while the connection's
// Import creates the thread.
class GpkgConnection;

class GpkgThread final : public TKelvaneThreadSQL {
public:
    GpkgThread(GpkgConnection& AConnection, const TImportParams& AParams);

protected:
    void Call(tarnex::TImportSQL& AImporter, bool AGeography, const std::string& AAttribute,
              const std::string& ARoadname, const std::string& AExternalId, const std::string& ALimit,
              const std::string& AZFrom, const std::string& AZTo) override;

private:
    // The same object the base class holds as its connection, kept under its concrete type so that
    // Call can reach File, Calls and BeforeCall.
    GpkgConnection& FGpkg;
};

class GpkgConnection final : public TKelvaneConnection {
public:
    bool CheckMapCatalog() override { return false; }
    std::string Name() const override { return "gpkgtest"; }
    std::string Title() const override { return "GeoPackage test"; }
    bool LoadFromDialog(void*) override { return false; }
    void RetrieveTables() override {}
    void RetrieveCount(TKelvaneTable&) override {}
    std::unique_ptr<TKelvaneDataset> RetrieveTable(const std::string&, const std::string&) override { return nullptr; }
    void Scan(TKelvaneTable&) override {}
    // AParams goes both ways: the tests read the ExternalIdStr and Schema that the run left in it.
    bool Import(void*, TImportParams& AParams) override {
        GpkgThread thread(*this, AParams);
        return RunImportThread(thread, AParams, true);
    }

    // Must be set before Import, since Call hands it to the importer.
    std::string File;
    std::vector<TCallRecord> Calls;
    // Called before each importer call (number from 1); may throw.
    std::function<void(int32_t)> BeforeCall;
};

GpkgThread::GpkgThread(GpkgConnection& AConnection, const TImportParams& AParams)
    : TKelvaneThreadSQL(AConnection, AParams), FGpkg(AConnection) {}

void GpkgThread::Call(tarnex::TImportSQL& AImporter, bool AGeography, const std::string& AAttribute,
                      const std::string& ARoadname, const std::string& AExternalId, const std::string& ALimit,
                      const std::string& AZFrom, const std::string& AZTo) {
    // Recorded before the hook and the importer, so a call that throws still counts. The hook's
    // number is the size after this push, so it starts from 1 again once a test clears Calls.
    FGpkg.Calls.push_back({AGeography, AExternalId, ALimit, AImporter.LimitFileIndex()});
    if (FGpkg.BeforeCall) FGpkg.BeforeCall(static_cast<int32_t>(FGpkg.Calls.size()));
    AImporter.ExecuteGeoPackage(FGpkg.File, FConnection.FirstTableSelected()->Name, AGeography, AAttribute,
                                ARoadname, AExternalId, ALimit, AZFrom, AZTo);
}

class SqlThreadTest : public ImportThreadTest {
protected:
    void SetUp() override {
        ImportThreadTest::SetUp();
        // A skip in the base SetUp only returns from that function, so the rest has to be left out
        // here.
        if (IsSkipped()) return;
        conn_.File = MonacoFolder() + "/roads.gpkg";
        TKelvaneTablePtr t = conn_.AddTable("roads");
        t->Schema = "main";
        // Call takes the table's name from FirstTableSelected, so one table has to be selected.
        t->Selected = true;
    }
    static size_t Count(const std::string& AText, const std::string& APart) {
        size_t n = 0;
        // The search moves on by one character, so overlapping matches count too: "aa" is found
        // twice in "aaa".
        for (size_t at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1)) ++n;
        return n;
    }

    GpkgConnection conn_;
};

TEST_F(SqlThreadTest, RepeatedTextIdsRestartOnceWithoutThem) {
    TImportParams p = Params();
    p.ExternalIdStr = "highway";
    p.Limit1Field = "kmh";
    ASSERT_TRUE(conn_.Import(nullptr, p));
    EXPECT_EQ(p.ExternalIdStr, "");
    EXPECT_EQ(p.Schema, "main");
    // The refused call and its restart. Limit1 adds no third call, because the main run writes it
    // along with the geography.
    ASSERT_EQ(conn_.Calls.size(), 2u);
    EXPECT_EQ(conn_.Calls[0].ExternalId, "highway");
    EXPECT_EQ(conn_.Calls[1].ExternalId, "");
    EXPECT_TRUE(conn_.Calls[1].Geography);
    EXPECT_TRUE(Has("link.bin") && Has("limit1.bin") && Has("network_report.txt"));
    EXPECT_FALSE(Has("index1.bin"));
    EXPECT_TRUE(host_.Host.Last.RemainingTimeStarted);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "WARNING  : ExternalId Field is not unique, import process will be restarted without it"), 1u)
        << log;
    EXPECT_NE(log.find("DEBUG    : Report Created"), std::string::npos);
    EXPECT_NE(log.find("DEBUG    : Import Completed Successfully"), std::string::npos);
}

TEST_F(SqlThreadTest, AFailureNamingTheIdFieldDoesNotRestart) {
    TImportParams first = Params();
    ASSERT_TRUE(conn_.Import(nullptr, first));
    const auto before = FolderSnapshot(net_);
    // Cleared, and the hook set, only after the first import has succeeded: the count below is
    // then the second import's alone, and the snapshot holds a whole network.
    conn_.Calls.clear();
    // A full disk whose message happens to hold the field's name.
    conn_.BeforeCall = [](int32_t) { throw tarnex::EWriteError("No space left on device writing id index"); };
    TImportParams p = Params();
    p.ExternalIdStr = "id";
    EXPECT_FALSE(conn_.Import(nullptr, p));
    EXPECT_EQ(conn_.Calls.size(), 1u);
    EXPECT_EQ(p.ExternalIdStr, "id");
    EXPECT_TRUE(FolderSnapshot(net_) == before);
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "No space left on device writing id index");
    const std::string log = Log();
    EXPECT_EQ(log.find("restarted without it"), std::string::npos) << log;
    EXPECT_NE(log.find("EXCEPTION: EWriteError : No space left on device"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "Report Created"), 1u);  // the first import's only
}

TEST_F(SqlThreadTest, AnIdFieldStillUnusableAfterTheRestartFails) {
    // Throws on each call, so the second fails as well, though the first failure has already used
    // up the one restart.
    conn_.BeforeCall = [](int32_t) { throw tarnex::EExternalIdField("Field highway has duplicate values"); };
    TImportParams p = Params();
    p.ExternalIdStr = "highway";
    EXPECT_FALSE(conn_.Import(nullptr, p));
    EXPECT_EQ(conn_.Calls.size(), 2u);
    // The hook threw before the importer ran in both calls, so no link file was made.
    EXPECT_FALSE(Has("link.bin"));
}

TEST_F(SqlThreadTest, OnlyTheChosenFurtherLimitsRun) {
    TImportParams p = Params();
    p.Limit3Field = "kmh";
    ASSERT_TRUE(conn_.Import(nullptr, p));
    // The main run, then one run for limit 3; the limits left empty cost no call.
    ASSERT_EQ(conn_.Calls.size(), 2u);
    EXPECT_FALSE(conn_.Calls[1].Geography);
    EXPECT_EQ(conn_.Calls[1].Limit, "kmh");
    EXPECT_EQ(conn_.Calls[1].LimitFileIndex, 3);
    EXPECT_TRUE(Has("limit3.bin"));
    EXPECT_FALSE(Has("limit1.bin") || Has("limit2.bin") || Has("limit4.bin"));
}

TEST_F(SqlThreadTest, CancelInTheMainRunStopsEverything) {
    TImportParams first = Params();
    // Another field than the second import's Limit1, so that files replaced by the cancelled run
    // would show up in the snapshot.
    first.Limit1Field = "car";
    ASSERT_TRUE(conn_.Import(nullptr, first));
    const auto before = FolderSnapshot(net_);
    conn_.Calls.clear();
    // Set after the first import, which has to run to its end.
    host_.Host.CancelAtReport = 2;
    TImportParams p = Params();
    p.Limit1Field = "kmh";
    // A further limit, which would need a run after the main one; the single call below shows that
    // the cancel kept it from starting.
    p.Limit2Field = "kmh";
    p.Avoid1Field = "car";
    EXPECT_FALSE(conn_.Import(nullptr, p));
    EXPECT_EQ(conn_.Calls.size(), 1u);
    EXPECT_TRUE(FolderSnapshot(net_) == before);
    // A cancel is not reported as an error, whereas the write failure above gives one prompt.
    EXPECT_TRUE(prompts_.Records.empty());
    const std::string log = Log();
    EXPECT_NE(log.find("DEBUG    : Import Canceled"), std::string::npos) << log;
    // The log spans both imports, so the one report is the first import's.
    EXPECT_EQ(Count(log, "Report Created"), 1u);
}

}  // namespace
}  // namespace kelvane_test
