// For real, as two users, in a folder every user writes to (mode 1777, as
// /tmp): what another user put there is never followed, finished nor
// removed by this user's run, though this user (root here) could. A journal
// of that user's that may move the output the run puts in place refuses the
// run, saying whose it is and what to do; one of another output is left
// alone and the run goes on, also where locks are refused; a hidden
// folder of that user's stays. The log says what was left alone and whose
// it is. Needs root, which plants as user nobody.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "output_move_fixture.h"
#include "watched_run.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

class OutputOtherUserTest : public OutputMoveTest {
protected:
    void SetUp() override {
        OutputMoveTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
        AppFolder();
        shared_ = tarnex::testfiles::MakeTempDir("kelvane_shared");
        ASSERT_FALSE(shared_.empty());
        ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
        static int32_t waits;
        OutputMoveWaitHook = [] { ++waits; };
    }
    void TearDown() override {
        std::error_code ec;
        if (!shared_.empty()) fs::remove_all(shared_, ec);
        OutputMoveTest::TearDown();
    }
    // Runs APlant as user nobody: false when the process cannot become it.
    bool AsNobody(const std::function<void()>& APlant) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            APlant();
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::string shared_;
};

struct TForeignCase {
    const char* Name;
    // Plants, as the other user, in the shared folder; the file it names.
    void (*Plant)(const std::string& AShared, const std::string& AOwner);
    const char* Planted;
    // The output the run puts in place.
    const char* Output;
    bool LocksRefused;
    bool Refused;
};

// What the other user plants, with the owner text AOwner (a run that ended).
void PlantRemovals(const std::string& AShared, const std::string& AOwner) {
    WriteFiles(AShared, {{OutputMoveJournal, "kelvane output move 2\nowner " + AOwner + "\nfrom " +
                                                 StagingFolderPrefix + "Gone00\nremove roads.shp\nremove roads.shx\n"
                                                 "remove roads.dbf\nremove roads.prj\nend\n"}});
}

void PlantLakesRemoval(const std::string& AShared, const std::string& AOwner) {
    WriteFiles(AShared, {{OutputMoveJournal, "kelvane output move 2\nowner " + AOwner + "\nfrom " +
                                                 StagingFolderPrefix + "Gone00\nremove lakes.shp\nend\n"}});
}

void PlantMove(const std::string& AShared, const std::string& AOwner) {
    const std::string stage = std::string(StagingFolderPrefix) + "Plant2";
    fs::create_directories(AShared + "/" + stage);
    WriteFiles(AShared + "/" + stage, {{"roads.shp", "the other user's shp"}, {StagingOwnerFile, AOwner + "\n"}});
    WriteFiles(AShared, {{OutputMoveJournal, "kelvane output move 2\nowner " + AOwner + "\nfrom " + stage +
                                                 "\nmove roads.shp\nend\n"}});
}

void PlantFolder(const std::string& AShared, const std::string& AOwner) {
    const std::string stage = AShared + "/" + StagingFolderPrefix + "Plant3";
    fs::create_directories(stage);
    WriteFiles(stage, {{"roads.shp", "the other user's shp"}, {StagingOwnerFile, AOwner + "\n"}});
}

TEST_F(OutputOtherUserTest, WhatAnotherUserPutInASharedFolderIsNeverFollowed) {
    const std::string ended = EndedOwnerText();
    const std::vector<TForeignCase> cases = {
        {"a journal that removes the output's files, its hidden folder gone", PlantRemovals, OutputMoveJournal, "roads",
         false, true},
        {"a journal that moves the other user's file over the output's", PlantMove, OutputMoveJournal, "roads", false,
         true},
        {"a journal of another output", PlantRemovals, OutputMoveJournal, "lakes", false, false},
        {"a journal of another output where locks are refused", PlantRemovals, OutputMoveJournal, "lakes", true, false},
        {"a hidden folder whose owner file names a run that ended", PlantFolder, ".kelvane-output-Plant3", "roads",
         false, false},
    };
    for (const TForeignCase& c : cases) {
        SCOPED_TRACE(c.Name);
        OutputLockCall = c.LocksRefused ? RefuseLocks : ::flock;
        for (const auto& e : fs::directory_iterator(shared_)) fs::remove_all(e.path());
        WriteFiles(shared_, Earlier);
        WriteFiles(shared_, {{"other.shp", "other"}});
        if (!AsNobody([&] { c.Plant(shared_, ended); })) GTEST_SKIP() << "cannot become user nobody (65534)";
        const auto before = EntriesOf(shared_);
        const std::string planted = shared_ + "/" + c.Planted;

        std::string error;
        try {
            WriteStagedOutput(shared_ + "/" + c.Output, tarnex::gfSHP, [](const std::string& APath) {
                WriteFiles(fs::path(APath).parent_path().string(),
                           {{fs::path(APath).filename().string() + ".shp", "new shp"},
                            {fs::path(APath).filename().string() + ".dbf", "new dbf"}});
            });
        } catch (const tarnex::Exception& e) {
            error = e.what();
        }
        auto expected = before;
        if (c.Refused) {
            EXPECT_NE(error.find(planted + ", which belongs to user nobody"), std::string::npos) << error;
            EXPECT_NE(error.find("Ask that user, or an administrator, to remove " + planted), std::string::npos)
                << error;
        } else {
            EXPECT_EQ(error, "");
            if (std::string(c.Output) == "roads") {
                for (const auto& [name, bytes] : Earlier) expected.erase(name);
            }
            expected[std::string(c.Output) + ".shp"] = "new shp";
            expected[std::string(c.Output) + ".dbf"] = "new dbf";
        }
        EXPECT_EQ(EntriesOf(shared_), expected);
        ShutdownLog();
        const std::string log = LogText();
        fs::remove(AppFolder() + "/Kelvane2.log");
        if (!c.Refused) {
            EXPECT_NE(log.find(MsgLeftAlone + planted + ", which belongs to user nobody"), std::string::npos) << log;
        }
    }
}

// Where the folder's journal is another user's (of another output), a run
// puts its output in place with a journal of its own; killed at each step
// of that move, the next run's look leaves the earlier output or the new
// one, whole, and the other user's journal as it was.
TEST_F(OutputOtherUserTest, AKillAtAnyStepOfAMoveWithAJournalOfItsOwnLeavesTheEarlierOrTheNewOutput) {
    const std::string ended = EndedOwnerText();
    bool sawNew = false;
    int32_t step = 1;
    for (;; ++step) {
        for (const auto& e : fs::directory_iterator(shared_)) fs::remove_all(e.path());
        WriteFiles(shared_, Earlier);
        if (!AsNobody([&] { PlantLakesRemoval(shared_, ended); })) GTEST_SKIP() << "cannot become user nobody (65534)";
        const std::string planted = tarnex::testfiles::ReadFileText(shared_ + "/" + OutputMoveJournal);
        if (!KilledAt(step, [&] { WriteNew(shared_); })) break;
        RemoveStagingLeftovers(shared_);
        TFiles got = FolderContent(shared_);
        EXPECT_EQ(got[OutputMoveJournal], planted) << "killed at step " << step;
        got.erase(OutputMoveJournal);
        EXPECT_TRUE(got == Earlier || got == New) << "killed at step " << step << ": " << ::testing::PrintToString(got);
        sawNew = sawNew || got == New;
    }
    // The journal, four moves, two removals, the journal's removal.
    EXPECT_EQ(step, 9);
    EXPECT_TRUE(sawNew);
}

}  // namespace
