// A batch job that fails (an error from wherever it comes) after its writer
// has made the output's files but before the first record leaves the output
// of an earlier run of the same name byte for byte; one that fails after
// writing records puts them in place and says so with the error.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Join.h"
#include "foundation/tarnex_format.h"
#include "gdal_fixtures.h"
#include "hooked_progress_host.h"
#include "support/test_files.h"
#include "test_job_fixtures.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

using TJobMaker = std::function<std::unique_ptr<TKelvaneThreadJob>()>;

class JobFailureTest : public SpreadPointsJobTest {
protected:
    std::string Out() const { return dir_.string() + "/out"; }

    std::unique_ptr<TKelvaneSpatialJoin> Join(const TKelvaneTablePtr& ATable) {
        auto job = std::make_unique<TKelvaneSpatialJoin>(*ws_->Network);
        job->FTable = ATable;
        job->FField = "ID";
        job->FOutput = Out();
        return job;
    }

    // Runs the job to its end in AFormat; the files it wrote.
    std::map<std::string, std::string> RunWhole(const TJobMaker& AJob, tarnex::TGISFormat AFormat) {
        std::unique_ptr<TKelvaneThreadJob> job = AJob();
        job->FOutputFormat = AFormat;
        job->Run();
        EXPECT_EQ(job->FatalMessage(), "");
        EXPECT_EQ(job->Outcome(), TJobOutcome::joCompleted);
        return OutputFiles(dir_.string(), "out");
    }

    // Runs the job in AFormat with the fault at the report where AFailWhen
    // first holds; the job, ended.
    std::unique_ptr<TKelvaneThreadJob> RunFailing(const TJobMaker& AJob, tarnex::TGISFormat AFormat,
                                                  const std::function<bool()>& AFailWhen) {
        std::unique_ptr<TKelvaneThreadJob> job = AJob();
        job->FOutputFormat = AFormat;
        HookedProgressHost fault;
        bool failed = false;
        fault.OnReport = FailOnceWhen(AFailWhen, failed);
        SetProgressHost(&fault);
        job->Run();
        SetProgressHost(&host_.Host);
        EXPECT_TRUE(failed) << "the run made no report where it should fail";
        return job;
    }
};

struct TFailCase {
    const char* Name;
    TJobMaker Job;
    tarnex::TGISFormat Format = tarnex::gfSHP;
};

// The matrix reports between making its files and its first row; in a
// format of several files and in one of two. (The isochrone methods begin
// their files after the searches and write without a report; what any
// output does after such a failure is tested in test_output_move.cpp.)
TEST_F(JobFailureTest, AFailureBeforeTheFirstRecordLeavesTheEarlierOutputAsItWas) {
    const std::vector<TFailCase> cases = {
        {"matrix", [this] { return MatrixJob(Out()); }},
        {"matrix as MIF", [this] { return MatrixJob(Out()); }, tarnex::gfMIF},
    };
    for (const TFailCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto before = RunWhole(c.Job, c.Format);
        ASSERT_GE(before.size(), 2u);
        const auto job = RunFailing(c.Job, c.Format, [this] { return OutputBegun(dir_.string(), "out"); });
        EXPECT_EQ(job->Outcome(), TJobOutcome::joFailed);
        EXPECT_EQ(job->FatalMessage(), FaultMessage);
        EXPECT_EQ(job->ResultNote(), "");
        EXPECT_EQ(OutputFiles(dir_.string(), "out"), before);
        EXPECT_EQ(Leftovers(dir_.string()), std::vector<std::string>{});
        for (const auto& [name, bytes] : before) fs::remove(dir_.string() + "/" + name);
    }
}

// The spatial join searches at once after making its files: points in
// another projection than the network's fail the first search.
TEST_F(JobFailureTest, AJoinOfPointsInAnotherProjectionLeavesTheEarlierOutputAsItWas) {
    const auto before = RunWhole([this] { return Join(from_); }, tarnex::gfSHP);
    ASSERT_GE(before.size(), 3u);
    WritePointShp(dir_.string() + "/layers/metres.shp", {{"A", tarnex::TFloatPoint{735000, 4845000}}});
    const auto job = Join(FolderTable(*ws_->Connection, "metres.shp"));
    job->Run();
    EXPECT_EQ(job->Outcome(), TJobOutcome::joFailed);
    EXPECT_NE(job->FatalMessage().find("are not valid degree coordinates"), std::string::npos) << job->FatalMessage();
    EXPECT_EQ(OutputFiles(dir_.string(), "out"), before);
    EXPECT_EQ(Leftovers(dir_.string()), std::vector<std::string>{});
}

// A join failing at its fourth point (in another projection) after three
// rows: those rows are the output, and the error box and the log say that
// they were kept.
TEST_F(JobFailureTest, AFailureAfterRecordsPutsThemInPlaceAndSaysSo) {
    RunWhole([this] { return Join(from_); }, tarnex::gfSHP);
    std::vector<TPointRow> rows;
    for (int32_t k = 1; k <= 3; ++k) rows.push_back({"D" + std::to_string(k), NW().Node2Coordinate(k)});
    rows.push_back({"M4", tarnex::TFloatPoint{735000, 4845000}});
    WritePointShp(dir_.string() + "/layers/mixed.shp", rows);
    const auto job = Join(FolderTable(*ws_->Connection, "mixed.shp"));
    job->Run();
    EXPECT_EQ(job->Outcome(), TJobOutcome::joFailed);
    EXPECT_NE(job->FatalMessage().find("are not valid degree coordinates"), std::string::npos) << job->FatalMessage();
    EXPECT_EQ(job->ResultNote(), tarnex::Format(MsgKeptAfterFailureNote, {Out()}));
    const auto kept = tarnex::gistest::ReadWithOgr(Out() + ".shp");
    ASSERT_TRUE(kept.Opened) << kept.Error;
    ASSERT_EQ(kept.Features.size(), 3u);
    EXPECT_EQ(kept.Features[2].Values[0], "D3");
    EXPECT_EQ(Leftovers(dir_.string()), std::vector<std::string>{});
    ShutdownLog();
    EXPECT_NE(LogText().find(MsgKeptAfterFailure + Out()), std::string::npos) << LogText();
}

}  // namespace
