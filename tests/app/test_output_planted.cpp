// What an output folder may hold that no run of the program made there: a
// hidden folder whose owner or lock file is a named pipe, a link to a
// device, or larger than any owner file; a hidden folder that becomes a
// link once it was looked at; a claim that is a named pipe or a link. A run
// neither waits on it for good nor follows it: it puts its output in place
// (or, where the claim stops it, says at once what to remove), leaves the
// thing as it was, and says in the log what it left and why. Each run goes
// in a child that a watchdog ends should it hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "output_move_fixture.h"
#include "watched_run.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

class OutputPlantedTest : public OutputMoveTest {
protected:
    void SetUp() override {
        OutputMoveTest::SetUp();
        AppFolder();
    }
    void TearDown() override {
        if (writer_ >= 0) ::close(writer_);
        OutputMoveTest::TearDown();
    }
    // The log's text, then a new log.
    std::string TakeLog() {
        ShutdownLog();
        const std::string log = LogText();
        fs::remove(AppFolder() + "/Kelvane2.log");
        return log;
    }
    // The output folder's content beside the hidden folder AStage, which
    // the run leaves alone.
    TFiles OutputsBeside(const std::string& AStage) {
        TFiles got = FolderContent(folder_);
        got.erase(fs::path(AStage).filename().string());
        return got;
    }
    // The writing end of a named pipe a case made, held until the test ends.
    int writer_ = -1;
};

struct TPlantCase {
    const char* Name;
    // Makes the file AFile of a hidden folder.
    std::function<void(const std::string& AFile)> Plant;
    const char* File;
    const char* Said;
};

TEST_F(OutputPlantedTest, NothingAHiddenFolderHoldsHoldsUpTheRunOrIsFollowed) {
    const std::string ended = EndedOwnerText() + "\n";
    const auto fifo = [](const std::string& AFile) { ASSERT_EQ(::mkfifo(AFile.c_str(), 0600), 0); };
    const TPlantCase cases[] = {
        {"an owner file that is a named pipe", fifo, StagingOwnerFile, "it is a named pipe"},
        {"an owner file that is a named pipe, through which another process says its run ended",
         [&](const std::string& AFile) {
             fifo(AFile);
             writer_ = ::open(AFile.c_str(), O_RDWR | O_CLOEXEC);
             ASSERT_GE(writer_, 0);
             ASSERT_EQ(::write(writer_, ended.data(), ended.size()), static_cast<ssize_t>(ended.size()));
         },
         StagingOwnerFile, "it is a named pipe"},
        {"an owner file that is a link to /dev/zero",
         [](const std::string& AFile) { fs::create_symlink("/dev/zero", AFile); }, StagingOwnerFile, "it is a link"},
        {"an owner file larger than any, that begins with a run that ended",
         [&](const std::string& AFile) { WriteFiles(fs::path(AFile).parent_path(), {{StagingOwnerFile, ended + std::string(8192, ' ')}}); },
         StagingOwnerFile, "it is larger than any such file this program writes"},
        {"a lock file that is a named pipe", fifo, StagingLockFile, "it is no plain file"},
    };
    for (const TPlantCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Reset();
        const std::string stage = folder_ + "/" + StagingFolderPrefix + "Plant1";
        fs::create_directories(stage);
        WriteFiles(stage, {{"roads.shp", "half written"}});
        c.Plant(stage + "/" + c.File);
        const auto planted = EntriesOf(stage);

        const TWatched run = RunWatched([&] {
            WriteNew(folder_);
            ShutdownLog();
            return std::string();
        });
        EXPECT_EQ(run.Status, 0) << run.Said;
        EXPECT_EQ(EntriesOf(stage), planted);
        TFiles expected = New;
        expected["other.shp"] = "other";
        EXPECT_EQ(OutputsBeside(stage), expected);
        const std::string log = TakeLog();
        EXPECT_NE(log.find(MsgLeftAlone + stage + "/" + c.File + " and its folder: " + c.Said), std::string::npos)
            << log;
        if (writer_ >= 0) ::close(writer_);
        writer_ = -1;
    }
}

// A hidden folder of a run that ended goes only when it shows it is one
// the program made for this user: its owner file names this user and the
// mode the folder was made with, which it still has. Any other stays whole
// and the log names it.
TEST_F(OutputPlantedTest, OnlyAFolderTheProgramMadeForThisUserIsALeftover) {
    const std::string ended = EndedOwnerText();
    const struct {
        const char* Name;
        std::string Owner;  // the owner file's text; empty: none
        mode_t Mode;
        const char* Said;  // "" when it goes
    } cases[] = {
        {"as a run makes it", ended + "\n" + StagingMakerText(::geteuid(), 0700) + "\n", 0700, ""},
        {"its mode changed since", ended + "\n" + StagingMakerText(::geteuid(), 0700) + "\n", 0755,
         "its mode is not the one its run made it with"},
        {"an owner file naming another user", ended + "\n" + StagingMakerText(::geteuid() + 1, 0700) + "\n", 0700,
         "its owner file names user"},
        {"an owner file that names no user", ended + "\n", 0700, "its owner file names no run of this program"},
        {"no owner file", "", 0700, "it holds no owner file of a run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Reset();
        const std::string stage = folder_ + "/" + StagingFolderPrefix + "Plant1";
        fs::create_directories(stage);
        WriteFiles(stage, {{"parcels.shp", "kept"}, {"parcels.dbf", "kept"}, {StagingLockFile, ""}});
        if (!c.Owner.empty()) WriteFiles(stage, {{StagingOwnerFile, c.Owner}});
        ASSERT_EQ(::chmod(stage.c_str(), c.Mode), 0);
        const TFiles planted = FolderContent(stage);
        WriteNew(folder_);
        const std::string log = TakeLog();
        if (*c.Said == 0) {
            EXPECT_FALSE(fs::exists(stage));
            EXPECT_NE(log.find(MsgRemovedStagingLeftover + stage), std::string::npos) << log;
        } else {
            EXPECT_EQ(FolderContent(stage), planted);
            EXPECT_NE(log.find(MsgLeftAlone + stage + ", named as the folder of a run: " + c.Said), std::string::npos)
                << log;
        }
    }
}

std::string sAside, sElsewhere;

// A hidden folder of a run that ended is put aside and a link to another
// folder put in its place just after the look found it a leftover: what
// the link leads to stays, and the log says that something else stands in
// the leftover's place.
TEST_F(OutputPlantedTest, AHiddenFolderSwappedForALinkOnceLookedAtIsNotFollowed) {
    Reset();
    const std::string stage = folder_ + "/" + StagingFolderPrefix + "Plant1";
    PlantStage(stage, EndedOwnerText(), {{"roads.shp", "half written"}});
    sElsewhere = Path("elsewhere");
    sAside = Path("aside");
    fs::create_directories(sElsewhere + "/sub");
    WriteFiles(sElsewhere, {{"keep.shp", "keep"}, {StagingOwnerFile, EndedOwnerText() + "\n"}});
    WriteFiles(sElsewhere + "/sub", {{"inner.shp", "inner"}});
    const auto elsewhere = EntriesOf(sElsewhere);
    LeftoverJudgedHook = [](const std::string& APath) {
        fs::rename(APath, sAside);
        fs::create_directory_symlink(sElsewhere, APath);
    };
    WriteNew(folder_);
    EXPECT_EQ(EntriesOf(sElsewhere), elsewhere);
    EXPECT_TRUE(fs::is_symlink(stage));
    TFiles expected = New;
    expected["other.shp"] = "other";
    EXPECT_EQ(OutputsBeside(stage), expected);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Could not remove the folder an interrupted run left behind: " + stage +
                       ": something else stands there now"),
              std::string::npos)
        << log;
}

// Where locks are refused, a killed run's journal whose claim is a named
// pipe, or a link to a device, stops the run at once, which says what to
// remove, and nothing changes.
TEST_F(OutputPlantedTest, WhereLocksAreRefusedAClaimThatIsNoPlainFileIsSaidAtOnce) {
    OutputLockCall = RefuseLocks;
    const std::string claim = folder_ + "/" + OutputMoveClaim;
    const TPlantCase cases[] = {
        {"a named pipe", [](const std::string& AFile) { ASSERT_EQ(::mkfifo(AFile.c_str(), 0600), 0); }, "",
         "a named pipe"},
        {"a link to /dev/zero", [](const std::string& AFile) { fs::create_symlink("/dev/zero", AFile); }, "",
         "a link"},
    };
    const std::string stage = std::string(StagingFolderPrefix) + "Plant1";
    for (const TPlantCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Reset();
        const std::string owner = EndedOwnerText();
        fs::create_directories(folder_ + "/" + stage);
        WriteFiles(folder_ + "/" + stage, {{"roads.shp", "planted shp"}, {StagingOwnerFile, owner + "\n"}});
        WriteFiles(folder_, {{OutputMoveJournal, "kelvane output move 2\nowner " + owner + "\nfrom " + stage +
                                                      "\nmove roads.shp\nend\n"}});
        c.Plant(claim);
        const auto before = EntriesOf(folder_);

        const TWatched run = RunWatched([&] {
            WriteNew(folder_);
            return std::string();
        });
        EXPECT_EQ(run.Status, 1) << run.Said;
        EXPECT_NE(run.Said.find(claim + " is " + c.Said + ", which no run of this program makes"), std::string::npos)
            << run.Said;
        EXPECT_NE(run.Said.find("remove " + claim), std::string::npos) << run.Said;
        EXPECT_EQ(EntriesOf(folder_), before);
    }
}

}  // namespace
