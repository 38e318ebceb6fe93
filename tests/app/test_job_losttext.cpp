// IDs that the output's code page (1252, the network's) cannot hold: the jobs
// still write them in that code page, "?" for what it lacks, and say in
// their result note and the log how many values of which field lost
// characters and the first as the table held it, also where no hidden
// folder can be made beside the output and the job writes in place.
// MIF-UTF8 keeps them and says nothing. What the note says is checked against the output read back.
#include <gtest/gtest.h>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "Kelvane.BatchJobs.Join.h"
#include "Kelvane.BatchJobs.Matrix.h"
#include "Kelvane.Log.h"
#include "foundation/tarnex_codepage.h"
#include "lost_text_checks.h"
#include "output/Kelvane.StagedOutput.h"
#include "test_job_fixtures.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

// "Ł", "ź", "Ω" and "ω" are not in code page 1252; "ü" is.
const std::vector<std::string> Ids = {"Łódź Ω 0", "Zürich", "Łódź Ω 1", "Kraków ω", "plain"};

class JobLostTextTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(tarnex::AnsiCodePage(), 1252);
        std::vector<TPointRow> rows;
        for (size_t i = 0; i < Ids.size(); ++i) {
            tarnex::TFloatPoint p = NW().Node2Coordinate(1 + static_cast<int32_t>(i * 23 % NW().NodeCount()));
            p.x += 0.00002 * static_cast<double>(i);
            rows.push_back({Ids[i], p});
        }
        // A .cpg saying UTF-8, as GIS tools write today.
        WritePointShp(dir_.string() + "/layers/utf8.shp", rows, false, "UTF-8");
        points_ = FolderTable(*ws_->Connection, "utf8.shp");
        ASSERT_TRUE(points_);
    }

    std::string Output(const std::string& AName) const { return dir_.string() + "/" + AName; }

    // The job ran whole, said the note in its result and the log.
    void ExpectSaid(TKelvaneThreadJob& AJob, const std::string& ADbf) {
        ASSERT_EQ(AJob.FatalMessage(), "");
        EXPECT_EQ(AJob.Outcome(), TJobOutcome::joCompleted);
        const std::string note = LostTextNoteFromOutput(ADbf, Ids);
        ASSERT_NE(note, "") << "the output holds no value that lost characters";
        EXPECT_NE(AJob.ResultNote().find(note), std::string::npos) << AJob.ResultNote() << "\nwanted\n" << note;
        ShutdownLog();
        EXPECT_NE(LogText().find(note), std::string::npos);
    }

    // The spatial join of the table by ID into AName, run.
    std::unique_ptr<TKelvaneSpatialJoin> Join(const std::string& AName, tarnex::TGISFormat AFormat) {
        auto job = std::make_unique<TKelvaneSpatialJoin>(*ws_->Network);
        job->FTable = points_;
        job->FField = "ID";
        job->FOutput = Output(AName);
        job->FOutputFormat = AFormat;
        job->Run();
        return job;
    }

    TKelvaneTablePtr points_;
};

TEST_F(JobLostTextTest, ASpatialJoinSaysWhatItsIdsLost) {
    const auto job = Join("join", tarnex::gfSHP);
    ExpectSaid(*job, job->FOutput + ".dbf");
    // The exact words, once: three IDs of five lost characters.
    EXPECT_EQ(job->ResultNote(),
              "3 values in field PointID lost characters the output's code page cannot hold; the first: Łódź Ω 0");
}

// As a folder where files can be made but folders cannot.
char* NoFolder(char*) {
    errno = EPERM;
    return nullptr;
}

TEST_F(JobLostTextTest, ASpatialJoinWrittenInPlaceSaysWhatItsIdsLost) {
    StagingFolderMakeCall = NoFolder;
    const auto job = Join("join", tarnex::gfSHP);
    StagingFolderMakeCall = ::mkdtemp;
    ExpectSaid(*job, job->FOutput + ".dbf");
}

TEST_F(JobLostTextTest, ADistanceMatrixSaysWhatItsIdsLost) {
    auto job = std::make_unique<TKelvaneDistanceMatrix>(*ws_->Network);
    job->FFromTable = points_;
    job->FFromField = "ID";
    job->FOutput = Output("matrix");
    job->Run();
    ExpectSaid(*job, job->FOutput + ".dbf");
}

TEST_F(JobLostTextTest, IsochronesSayWhatTheirIdsLost) {
    for (const int32_t method : {imLinkBased, imServiceArea}) {
        SCOPED_TRACE(method);
        auto job = std::make_unique<TKelvaneIsochrone>(*ws_->Network);
        job->FTable = points_;
        job->FField = "ID";
        job->FSteps.Add(1);
        job->FSteps.Add(2);
        job->FCalculation = method;
        job->FOutput = Output("iso" + std::to_string(method));
        job->Run();
        ExpectSaid(*job, job->FOutput + ".dbf");
    }
}

TEST_F(JobLostTextTest, MifUtf8KeepsTheIdsAndSaysNothing) {
    const auto job = Join("join8", tarnex::gfMIF8);
    ASSERT_EQ(job->FatalMessage(), "");
    EXPECT_EQ(job->ResultNote(), "");
    const auto layer = tarnex::gistest::ReadWithOgr(job->FOutput + ".mif");
    ASSERT_TRUE(layer.Opened) << layer.Error;
    ASSERT_EQ(layer.Features.size(), Ids.size());
    for (size_t i = 0; i < Ids.size(); ++i) EXPECT_EQ(layer.Features[i].Values[0], Ids[i]);
}

}  // namespace
