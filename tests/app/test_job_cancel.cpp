// A cancel that a batch job reads before it has written anything: the run
// ends as cancelled with nothing written, and the output of an earlier run
// of the same name stays byte for byte. Each job places the points of its
// tables on the network as a step of its own first, so that the user's
// cancel there is read before any file is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "Kelvane.BatchJobs.Join.h"
#include "Kelvane.BatchJobs.Matrix.h"
#include "support/test_files.h"
#include "test_job_fixtures.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

// The 1-based number of the first report made under the step AText (the
// first step of that text that reported); 0 when there is none.
int32_t FirstReportUnder(const TSynchronousProgressHost::TRecord& ARecord, const std::string& AText) {
    int32_t before = 0;
    for (const TSynchronousProgressHost::TStep& s : ARecord.Steps) {
        if (s.Text == AText && s.Reports > 0) return before + 1;
        before += s.Reports;
    }
    return 0;
}

class JobCancelTest : public SpreadPointsJobTest {
protected:
    void SetUp() override {
        SpreadPointsJobTest::SetUp();
        if (HasFatalFailure()) return;
        V().OffRoadSpeed = 5;
    }

    std::string Out() const { return dir_.string() + "/out"; }
    void Check(const struct TCancelCase& c);

    std::unique_ptr<TKelvaneThreadJob> Join() {
        auto job = std::make_unique<TKelvaneSpatialJoin>(*ws_->Network);
        job->FTable = from_;
        job->FField = "ID";
        job->FOutput = Out();
        return job;
    }
    std::unique_ptr<TKelvaneThreadJob> Isochrone(int32_t AMethod) {
        auto job = std::make_unique<TKelvaneIsochrone>(*ws_->Network);
        job->FTable = from_;
        job->FField = "ID";
        job->FSteps.Add(2);
        job->FSteps.Add(4);
        job->FCalculation = AMethod;
        job->FOutput = Out();
        return job;
    }

};

// One job twice: a run to its end writes the output; a run cancelled at the
// first report of the step AStep leaves it as it was and is cancelled, not
// partial.
struct TCancelCase {
    const char* Name;
    std::function<std::unique_ptr<TKelvaneThreadJob>()> Job;
    bool OffRoad;
    std::string Step;  // the cancel comes at this step's first report
    std::string Stem;  // the output's file name without extension
    tarnex::TGISFormat Format = tarnex::gfSHP;
};

void JobCancelTest::Check(const TCancelCase& c) {
    V().UseOffRoad = c.OffRoad;
    host_.Host.CancelAtReport = 0;
    std::unique_ptr<TKelvaneThreadJob> whole = c.Job();
    whole->FOutputFormat = c.Format;
    whole->Run();
    ASSERT_EQ(whole->FatalMessage(), "");
    ASSERT_EQ(whole->Outcome(), TJobOutcome::joCompleted);
    const int32_t at = FirstReportUnder(host_.Host.Last, c.Step);
    ASSERT_GT(at, 0) << "no report under " << c.Step;
    const auto before = OutputFiles(dir_.string(), c.Stem);
    ASSERT_GE(before.size(), 2u);

    host_.Host.CancelAtReport = at;
    std::unique_ptr<TKelvaneThreadJob> job = c.Job();
    job->FOutputFormat = c.Format;
    job->Run();
    host_.Host.CancelAtReport = 0;
    EXPECT_EQ(job->FatalMessage(), "");
    EXPECT_TRUE(job->FCancel);
    EXPECT_EQ(job->Outcome(), TJobOutcome::joCancelled);
    // (The matrix output reports once more as it ends.)
    EXPECT_LE(host_.Host.Last.Reports, at + 1);
    EXPECT_EQ(OutputFiles(dir_.string(), c.Stem), before);
    EXPECT_EQ(Leftovers(dir_.string()), std::vector<std::string>{});
    EXPECT_TRUE(host_.Host.Last.Closed);
    for (const auto& [name, bytes] : before) fs::remove(dir_.string() + "/" + name);
}

// Every job, before it writes anything: at the step that places the points
// on the network, and the matrix also at its first row (the library's row
// loop reports before the first row).
TEST_F(JobCancelTest, ACancelBeforeAnyOutputLeavesTheEarlierOutputAsItWas) {
    const std::vector<TCancelCase> cases = {
        {"matrix on the network, locating", [this] { return MatrixJob(Out()); }, false, MsgLocatingPoints, "out"},
        {"matrix off-road, locating", [this] { return MatrixJob(Out()); }, true, MsgLocatingPoints, "out"},
        {"matrix on the network, first row", [this] { return MatrixJob(Out()); }, false, ExecutingText, "out"},
        {"matrix off-road, first row", [this] { return MatrixJob(Out()); }, true, ExecutingText, "out"},
        // A format of two files.
        {"matrix as MIF, first row", [this] { return MatrixJob(Out()); }, false, ExecutingText, "out", tarnex::gfMIF},
        {"spatial join", [this] { return Join(); }, false, ExecutingText, "out"},
        {"isochrone link-based (+)", [this] { return Isochrone(imLinkBased); }, false, MsgLocatingNodes, "out"},
        {"isochrone link-based (*)", [this] { return Isochrone(imLinkBasedPerRecord); }, false, MsgLocatingPoints,
         "out_P1"},
        {"isochrone simple (*)", [this] { return Isochrone(imSimplePerRecord); }, false, MsgLocatingPoints, "out_P1"},
    };
    for (const TCancelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Check(c);
    }
}

}  // namespace
