// The hidden folders runs write their outputs in: one left by a run that was
// killed goes at the next run into that folder (and the log says so); the
// folder of a run still going, in another process or in this one, stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Join.h"
#include "output/Kelvane.StagedOutput.h"
#include "staging_holder.h"
#include "support/test_files.h"
#include "test_job_fixtures.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

class StagingLeftoverTest : public JobTest {
protected:
    std::string Out() const { return Path("out"); }
};

// Two runs into one folder in other processes; one is killed. The next run
// there (a spatial join) removes what the killed one left, and nothing else:
// a folder of the user's of such a name without a lock file stays, and
// gets none.
TEST_F(StagingLeftoverTest, TheNextRunRemovesWhatAKilledRunLeftAndNotALiveRunsFolder) {
    const fs::path folder = dir_;
    THolder killed(folder.string());
    THolder live(folder.string());
    ASSERT_FALSE(killed.Path.empty());
    ASSERT_FALSE(live.Path.empty());
    // The holder that came second found the first alive.
    ASSERT_TRUE(fs::exists(killed.Path + "/out.shp"));
    killed.Kill();
    ASSERT_TRUE(fs::exists(killed.Path + "/out.shp"));
    const fs::path unlocked = folder / (std::string(StagingFolderPrefix) + "a1B2c3");
    fs::create_directories(unlocked);
    tarnex::testfiles::WriteFileText((unlocked / "out.dbf").string(), "half written");
    // A link of that name is no folder of a run: what it leads to stays.
    const fs::path elsewhere = dir_ / "elsewhere", link = folder / (std::string(StagingFolderPrefix) + "LINK00");
    fs::create_directories(elsewhere);
    tarnex::testfiles::WriteFileText((elsewhere / "keep.shp").string(), "keep");
    fs::create_directory_symlink(elsewhere, link);

    std::vector<TPointRow> rows = {{"A", NW().Node2Coordinate(1)}, {"B", NW().Node2Coordinate(2)}};
    WritePointShp(dir_.string() + "/layers/points.shp", rows);
    TKelvaneSpatialJoin job(*ws_->Network);
    job.FTable = FolderTable(*ws_->Connection, "points.shp");
    job.FField = "ID";
    job.FOutput = Out();
    job.Run();
    ASSERT_EQ(job.FatalMessage(), "");
    ASSERT_EQ(job.Outcome(), TJobOutcome::joCompleted);
    EXPECT_TRUE(fs::exists(Out() + ".shp"));

    EXPECT_FALSE(fs::exists(killed.Path));
    EXPECT_EQ(tarnex::testfiles::ReadFileText((unlocked / "out.dbf").string()), "half written");
    EXPECT_FALSE(fs::exists(unlocked / StagingLockFile));
    EXPECT_TRUE(fs::exists(live.Path + "/out.shp"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(tarnex::testfiles::ReadFileText((elsewhere / "keep.shp").string()), "keep");
    ShutdownLog();
    const std::string log = LogText();
    EXPECT_NE(log.find(MsgRemovedStagingLeftover + killed.Path), std::string::npos) << log;
    EXPECT_EQ(log.find(unlocked.string()), std::string::npos) << log;
    EXPECT_EQ(log.find(live.Path), std::string::npos) << log;

    // The live run ends as a run does and leaves nothing.
    EXPECT_EQ(live.Finish(), 0);
    EXPECT_FALSE(fs::exists(live.Path));
    std::vector<std::string> hidden;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(StagingFolderPrefix, 0) == 0 && !fs::is_symlink(e.symlink_status()))
            hidden.push_back(e.path().filename().string());
    EXPECT_EQ(hidden, std::vector<std::string>{unlocked.filename().string()});
}

// A run of this process keeps its folder while another output of the same
// process into that folder begins.
TEST_F(StagingLeftoverTest, ARunOfThisProcessKeepsItsFolder) {
    TStagingFolder first(dir_.string());
    ASSERT_FALSE(first.Path().empty());
    tarnex::testfiles::WriteFileText(first.Path() + "/out.shp", "half written");
    {
        TStagingFolder second(dir_.string());
        ASSERT_FALSE(second.Path().empty());
        EXPECT_NE(second.Path(), first.Path());
    }
    EXPECT_TRUE(fs::exists(first.Path() + "/out.shp"));
}

}  // namespace
