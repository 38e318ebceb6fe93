// A batch job whose output folder another program is putting its output in
// (kelvane_staging_holder, holding the folder's lock): the window says that
// the run waits for it, and a cancel pressed meanwhile ends the run there.
// Before the first record that is a cancelled run: the earlier output of the
// name stays byte for byte. A cancel that a run had taken before it waits
// (after records) still puts its records in place once the other program is
// done.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "Kelvane.BatchJobs.Join.h"
#include "hooked_progress_host.h"
#include "output/Kelvane.OutputMove.h"
#include "output/Kelvane.OutputWait.h"
#include "staging_holder.h"
#include "support/test_files.h"
#include "test_job_fixtures.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;
using TFiles = std::map<std::string, std::string>;

// What the lock-wait hook does: the user presses Cancel as the run begins
// to wait (when sPress), and the other program then ends its put-in-place.
HookedProgressHost* sWindow = nullptr;
THolder* sHolder = nullptr;
bool sPress = false;
int32_t sWaits = 0;

// The points of from.shp.
constexpr int32_t FromPoints = 12;

void PressCancelThenLetGo() {
    ++sWaits;
    if (sPress) sWindow->CancelPressed = true;
    if (sHolder && sHolder->Running()) sHolder->Finish();
}

class JobCancelWaitingTest : public SpreadPointsJobTest {
protected:
    void SetUp() override {
        SpreadPointsJobTest::SetUp();
        if (HasFatalFailure()) return;
        NewWindow();
        OutputLockWaitHook = PressCancelThenLetGo;
    }
    void TearDown() override {
        OutputLockWaitHook = nullptr;
        sHolder = nullptr;
        sWindow = nullptr;
        holder_.reset();
        SetProgressHost(&host_.Host);
        SpreadPointsJobTest::TearDown();
    }

    std::string Out() const { return dir_.string() + "/out"; }

    // A window not yet used; the user presses nothing unless told.
    void NewWindow() {
        window_ = std::make_unique<HookedProgressHost>();
        sWindow = window_.get();
        sPress = false;
        sWaits = 0;
    }

    std::unique_ptr<TKelvaneThreadJob> Join(int32_t ARecords = 0) {
        if (ARecords > 0) {
            WriteSpreadPoints("many.shp", ARecords);
            from_ = FolderTable(*ws_->Connection, "many.shp");
        }
        auto job = std::make_unique<TKelvaneSpatialJoin>(*ws_->Network);
        job->FTable = from_;
        job->FField = "ID";
        job->FOutput = Out();
        return job;
    }
    std::unique_ptr<TKelvaneIsochrone> Isochrone(int32_t AMethod) {
        auto job = std::make_unique<TKelvaneIsochrone>(*ws_->Network);
        job->FTable = from_;
        job->FField = "ID";
        job->FSteps.Add(2);
        job->FCalculation = AMethod;
        job->FOutput = Out();
        return job;
    }

    // Another program takes the output folder's lock now, and lets it go
    // when the run begins to wait for it.
    void OtherProgramPutsInPlace() {
        holder_ = std::make_unique<THolder>(dir_.string(), THolder::hFolderLock);
        ASSERT_EQ(holder_->Path, dir_.string());
        sHolder = holder_.get();
    }

    // ARun with the window of this test, which a cancel can be pressed in.
    void RunInWindow(TKelvaneThreadJob& AJob) {
        SetProgressHost(window_.get());
        AJob.Run();
        SetProgressHost(&host_.Host);
    }

    // The window said that the run waits, read the cancel under that text,
    // and then said again what it said before.
    void ExpectWaitSaid() const {
        const auto& t = window_->Texts;
        const auto at = std::find(t.begin(), t.end(), MsgWaitingForOtherMove);
        ASSERT_NE(at, t.end()) << ::testing::PrintToString(t);
        const std::string before = at == t.begin() ? ExecutingText : *(at - 1);
        ASSERT_NE(at + 1, t.end());
        EXPECT_EQ(*(at + 1), before);
    }

    std::unique_ptr<HookedProgressHost> window_;
    std::unique_ptr<THolder> holder_;
};

// Every job with an output to make: the user cancels while it waits to make
// its hidden folder, before its first record.
struct TWaitCase {
    const char* Name;
    std::function<std::unique_ptr<TKelvaneThreadJob>()> Job;
    const char* Stem;
};

TEST_F(JobCancelWaitingTest, ACancelWhileWaitingBeforeTheFirstRecordKeepsTheEarlierOutput) {
    const std::vector<TWaitCase> cases = {
        {"spatial join", [this] { return Join(); }, "out"},
        {"distance matrix", [this] { return MatrixJob(Out()); }, "out"},
        {"isochrone link-based (+)", [this] { return Isochrone(imLinkBased); }, "out"},
        {"isochrone alpha shapes", [this] { return Isochrone(imAlphaShape); }, "out"},
        {"isochrone link-based (*)", [this] { return Isochrone(imLinkBasedPerRecord); }, "out_P1"},
    };
    for (const TWaitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.is_regular_file()) fs::remove(e.path());
        std::unique_ptr<TKelvaneThreadJob> whole = c.Job();
        whole->Run();
        ASSERT_EQ(whole->FatalMessage(), "");
        ASSERT_EQ(whole->Outcome(), TJobOutcome::joCompleted);
        const TFiles before = OutputFiles(dir_.string(), c.Stem);
        ASSERT_GE(before.size(), 2u);

        NewWindow();
        sPress = true;
        OtherProgramPutsInPlace();
        std::unique_ptr<TKelvaneThreadJob> job = c.Job();
        RunInWindow(*job);
        EXPECT_EQ(sWaits, 1);
        EXPECT_EQ(job->FatalMessage(), "");
        EXPECT_TRUE(job->FCancel);
        EXPECT_EQ(job->Outcome(), TJobOutcome::joCancelled);
        EXPECT_EQ(OutputFiles(dir_.string(), c.Stem), before);
        EXPECT_EQ(Leftovers(dir_.string()), std::vector<std::string>{});
        ExpectWaitSaid();
        // The cancel was read under the waiting text.
        ASSERT_FALSE(window_->ReportTexts.empty());
        EXPECT_EQ(window_->ReportTexts.back(), MsgWaitingForOtherMove);
    }
}

// The spatial join wrote all its rows and waits to put them in place: a
// cancel then keeps the earlier output whole too.
TEST_F(JobCancelWaitingTest, ACancelWhileTheJoinWaitsToPutItsRowsInPlaceKeepsTheEarlierOutput) {
    std::unique_ptr<TKelvaneThreadJob> whole = Join();
    whole->Run();
    ASSERT_EQ(whole->Outcome(), TJobOutcome::joCompleted);
    const TFiles before = OutputFiles(dir_.string(), "out");

    // The other program begins its put-in-place as the join reports its
    // last row.
    const int32_t reports = FromPoints + 1;
    window_->OnReport = [&](int32_t AReport) {
        if (AReport == reports) OtherProgramPutsInPlace();
    };
    sPress = true;
    std::unique_ptr<TKelvaneThreadJob> job = Join();
    RunInWindow(*job);
    EXPECT_EQ(sWaits, 1);
    EXPECT_EQ(job->FatalMessage(), "");
    EXPECT_EQ(job->Outcome(), TJobOutcome::joCancelled);
    EXPECT_EQ(OutputFiles(dir_.string(), "out"), before);
    EXPECT_EQ(Leftovers(dir_.string()), std::vector<std::string>{});
    ExpectWaitSaid();
}

// A cancel read after the join's third row leaves rows undone: the three
// rows replace the earlier output once the other program is done, as
// without it.
TEST_F(JobCancelWaitingTest, ACancelAfterTheFirstRecordPutsTheRowsInPlaceAfterTheWait) {
    std::unique_ptr<TKelvaneThreadJob> whole = Join();
    whole->Run();
    ASSERT_EQ(whole->Outcome(), TJobOutcome::joCompleted);
    const TFiles before = OutputFiles(dir_.string(), "out");

    // Report 1 comes before the first row, report 4 after the third.
    window_->OnReport = [&](int32_t AReport) {
        if (AReport != 4) return;
        window_->CancelPressed = true;
        OtherProgramPutsInPlace();
    };
    std::unique_ptr<TKelvaneThreadJob> job = Join();
    RunInWindow(*job);
    EXPECT_EQ(sWaits, 1);
    EXPECT_EQ(job->FatalMessage(), "");
    EXPECT_EQ(job->Outcome(), TJobOutcome::joPartial);
    EXPECT_NE(OutputFiles(dir_.string(), "out"), before);
    const auto rows = tarnex::gistest::ReadWithOgr(Out() + ".shp");
    ASSERT_TRUE(rows.Opened) << rows.Error;
    EXPECT_EQ(rows.Features.size(), 3u);
    EXPECT_EQ(Leftovers(dir_.string()), std::vector<std::string>{});
    ExpectWaitSaid();
}

// A run of one output per record cancelled while the third waits: the two
// put in place stay, the third's earlier file too, and the run is partial.
TEST_F(JobCancelWaitingTest, ACancelWhileAPerRecordOutputWaitsKeepsTheOutputsBeforeIt) {
    std::unique_ptr<TKelvaneIsochrone> job = Isochrone(imLinkBasedPerRecord);
    // Each record reports once before its output is put in place; the
    // locating's reports come before.
    const int32_t locating = [&] {
        HookedProgressHost counting;
        SetProgressHost(&counting);
        Isochrone(imLinkBasedPerRecord)->Run();
        SetProgressHost(&host_.Host);
        return static_cast<int32_t>(counting.ReportTexts.size()) - FromPoints;
    }();
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename().string().rfind("out_", 0) == 0) fs::remove(e.path());
    tarnex::testfiles::WriteFileText(Out() + "_P3.shp", "earlier shp");
    tarnex::testfiles::WriteFileText(Out() + "_P3.dbf", "earlier dbf");

    window_->OnReport = [&](int32_t AReport) {
        if (AReport == locating + 3) OtherProgramPutsInPlace();
    };
    sPress = true;
    RunInWindow(*job);
    EXPECT_EQ(sWaits, 1);
    EXPECT_EQ(job->FatalMessage(), "");
    EXPECT_EQ(job->Outcome(), TJobOutcome::joPartial);
    EXPECT_EQ(job->Generated(), (std::vector<std::string>{Out() + "_P1", Out() + "_P2"}));
    EXPECT_EQ(OutputFiles(dir_.string(), "out_P3"), (TFiles{{"out_P3.shp", "earlier shp"}, {"out_P3.dbf", "earlier dbf"}}));
    EXPECT_FALSE(OutputFiles(dir_.string(), "out_P2").empty());
    EXPECT_TRUE(OutputFiles(dir_.string(), "out_P4").empty());
    EXPECT_EQ(Leftovers(dir_.string()), std::vector<std::string>{});
    ExpectWaitSaid();
}

}  // namespace
