// The jobs behind a host that runs them on a worker thread and serves their
// reports on the calling thread, as the window does: cancel, prompts through
// Synchronize, a failing worker, and the calculator's own threads inside.
// Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "Kelvane.BatchJobs.Join.h"
#include "Kelvane.BatchJobs.Matrix.h"
#include "isochrone/tarnex_drivetimelinks.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_calc.h"
#include "test_job_fixtures.h"
#include "test_job_handover_host.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

// Installs host_ as the progress host for the whole test and writes a shapefile of twelve points,
// opened as points_, for the jobs to run on.
class JobThreadsTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        // A failed ASSERT in JobTest::SetUp returns only from that function, so without this check
        // the steps below would go on with an unfinished setup.
        if (HasFatalFailure()) return;
        SetProgressHost(&host_);
        std::vector<TPointRow> rows;
        // The points take nodes 1, 14, 27 and so on up to 144 (1 + 11 * 13), and the IDs P0 to P11
        // all differ, as LoadSL requires.
        for (int32_t i = 0; i < 12; ++i) rows.push_back({"P" + std::to_string(i), NW().Node2Coordinate(1 + i * 13)});
        WritePointShp(dir_.string() + "/layers/pts.shp", rows);
        points_ = FolderTable(*ws_->Connection, "pts.shp");
    }
    void TearDown() override {
        // host_ is a member of the fixture and is destroyed with it, so the pointer to it is
        // withdrawn first.
        SetProgressHost(nullptr);
        JobTest::TearDown();
    }
    THandOverHost host_;
    TKelvaneTablePtr points_;
};

TEST_F(JobThreadsTest, AJoinStopsAtTheCancelOfTheCallingThread) {
    // Of the twelve rows, the cancel at report 5 leaves four done and eight untouched; the four
    // stay in the written file, and no sixth report follows.
    host_.CancelAtReport = 5;
    TKelvaneSpatialJoin job(*ws_->Network);
    job.FTable = points_;
    job.FField = "ID";
    job.FOutput = dir_.string() + "/join";
    job.Run();
    EXPECT_EQ(job.FatalMessage(), "");
    EXPECT_TRUE(job.FCancel);
    EXPECT_EQ(host_.Reports, 5);
    // The first report comes before the first row.
    EXPECT_EQ(tarnex::gistest::ReadWithOgr(job.FOutput + ".shp").Features.size(), 4u);
}

TEST_F(JobThreadsTest, AMatrixRunsToTheEndAndLogs) {
    TKelvaneDistanceMatrix job(*ws_->Network);
    job.FFromTable = points_;
    job.FFromField = "ID";
    job.FOutput = dir_.string() + "/matrix";
    // The IDs are loaded before Run; false means that they repeat, and the ASSERT then ends the
    // test without a run.
    ASSERT_TRUE(job.LoadSL());
    job.Run();
    EXPECT_EQ(job.FatalMessage(), "");
    EXPECT_FALSE(job.FCancel);
    EXPECT_GT(host_.Reports, 0);
    EXPECT_NE(LogText().find("File Generated: " + job.FOutput), std::string::npos);
}

// A worker's refusal shows no box from the worker, nor through it while
// the progress dialog is up: it is kept for the page to say afterwards.
TEST_F(JobThreadsTest, TheRefusalOfAWorkerIsKeptForTheCallingThread) {
    // Links count from 1. With bit 15 set on all of them and UseSkipLinkBit on, no link is left to
    // search, which brings about the refusal expected below.
    for (int32_t l = 1; l <= NW().LinkCount(); ++l) NW().AttributeSetBit(l, 15, true);
    V().UseSkipLinkBit = true;
    // A default-constructed id stands for no thread, so a MessageBox call from whichever thread
    // changes it and the last check fails.
    std::thread::id shownOn;
    struct TThreadPrompts final : Prompts {
        std::thread::id& On;
        explicit TThreadPrompts(std::thread::id& AOn) : On(AOn) {}
        TModalResult MessageBox(const std::string&, const std::string&, TMsgDlgType, TMsgDlgButtons) override {
            On = std::this_thread::get_id();
            return TModalResult::mrOK;
        }
        std::optional<std::string> InputQuery(const std::string&, const std::string&, const std::string&) override {
            return std::nullopt;
        }
        std::optional<std::string> SelectFolder(const std::string&, const std::string&) override { return std::nullopt; }
        std::optional<std::string> SelectSaveFile(const std::string&, const std::string&, const std::string&,
                                                  const std::string&) override {
            return std::nullopt;
        }
        std::optional<std::string> SelectOpenFile(const std::string&, const std::string&, const std::string&) override {
            return std::nullopt;
        }
        bool ShellOpen(const std::string&) override { return false; }
    } prompts(shownOn);
    SetPrompts(&prompts);
    TKelvaneSpatialJoin job(*ws_->Network);
    job.FTable = points_;
    job.FField = "ID";
    job.FOutput = dir_.string() + "/none";
    job.Run();
    // prompts is a local of this test, so the fixture's own are put back before it goes out of
    // scope.
    SetPrompts(&prompts_);
    EXPECT_EQ(job.FatalMessage(), "");
    EXPECT_EQ(job.Outcome(), TJobOutcome::joRefused);
    EXPECT_EQ(job.RefusalMessage(), "All links are skipped in search process");
    EXPECT_EQ(host_.Synchronized, 0);
    EXPECT_EQ(shownOn, std::thread::id());
}

// The calculator's workers inside the job's worker; then a failing body.
TEST_F(JobThreadsTest, CalculatorWorkersInsideAndAFailingWorker) {
    // Writes its shapefile first and throws afterwards, so even the failing run leaves output to
    // count. PrepareCalculation has to come before FCalc is dereferenced.
    struct TIsoJob final : TKelvaneThreadJob {
        using TKelvaneThreadJob::TKelvaneThreadJob;
        void ExecuteJob() override {
            PrepareCalculation();
            tarnex::TIntegerList nodes;
            for (int32_t n = 1; n <= FNW->NodeCount(); n += 13) nodes.Add(n);
            tarnex::TStepList steps;
            steps.Add(1.0f);
            tarnex::IsoLinkDriveTime(*FCalc, Output, tarnex::gfSHP, nodes, {}, steps, nullptr);
            if (Fail) throw std::runtime_error("failed after the output");
        }
        std::string Output;
        bool Fail = false;
    };
    for (const bool fail : {false, true}) {
        TIsoJob job(*ws_->Network);
        job.FThreads = 8;
        job.Output = dir_.string() + (fail ? "/iso_fail" : "/iso");
        job.Fail = fail;
        job.Run();
        // The exception does not leave Run: its text becomes FatalMessage, and the features
        // written before the throw are still there.
        EXPECT_EQ(job.FatalMessage(), fail ? "failed after the output" : "");
        EXPECT_GT(tarnex::gistest::ReadWithOgr(job.Output + ".shp").Features.size(), 0u);
    }
}

}  // namespace
