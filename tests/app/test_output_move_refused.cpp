// Where the file system refuses locks, what a killed run leaves beside the
// outputs must not stop every later run: a journal left empty or cut before
// it named its run goes once no run that may have made it is there; a claim
// left so, and a journal of a run that nothing here can see (another
// machine) that has stood for longer than a move takes, are said at once,
// naming that file and saying to remove it; fresh ones are waited for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "output_move_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

int32_t sWaits = 0;

class OutputMoveRefusedTest : public OutputMoveTest {
protected:
    void SetUp() override {
        OutputMoveTest::SetUp();
        AppFolder();
        sWaits = 0;
        OutputMoveWaitHook = [] { ++sWaits; };
    }
    void TearDown() override {
        live_.reset();
        OutputMoveTest::TearDown();
    }
    std::string Claim() const { return folder_ + "/" + OutputMoveClaim; }
    // An earlier run's whole journal of owner AOwner moving its "roads.shp".
    void PlantJournal(const std::string& AOwner) {
        const std::string stage = std::string(StagingFolderPrefix) + "Plant1";
        fs::create_directories(folder_ + "/" + stage);
        WriteFiles(folder_ + "/" + stage, {{"roads.shp", "planted shp"}, {StagingOwnerFile, AOwner + "\n"}});
        WriteFiles(folder_, {{OutputMoveJournal, "kelvane output move 2\nowner " + AOwner + "\nfrom " + stage +
                                                      "\nmove roads.shp\nend\n"}});
    }
    // The hidden folder of a run of this process still writing.
    std::unique_ptr<TStagingFolder> live_;
};

// Set an hour back.
void Age(const std::string& APath) {
    struct stat st {};
    ASSERT_EQ(::lstat(APath.c_str(), &st), 0);
    const struct timespec times[2] = {{st.st_atim.tv_sec - 3600, 0}, {st.st_mtim.tv_sec - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, APath.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct TLeftCase {
    const char* Name;
    // Leaves what a killed run or another machine's run left.
    std::function<void()> Leave;
    // What a later run does: puts its output in place (no error), or fails
    // naming the file to remove.
    std::string Names;
    bool Waits;
};

TEST_F(OutputMoveRefusedTest, WhatAKilledRunLeftDoesNotStopEveryLaterRun) {
    const std::string elsewhere = "elsewhere.example some-boot 1234 42 4026531836";
    const std::vector<TLeftCase> cases = {
        {"an empty journal", [&] { WriteFiles(folder_, {{OutputMoveJournal, ""}}); }, "", false},
        {"a journal cut in its owner line",
         [&] { WriteFiles(folder_, {{OutputMoveJournal, "kelvane output move 2\nowner elsewh"}}); }, "", false},
        {"an empty journal beside the folder of a run that may be going (of this process, on another thread)",
         [&] {
             live_ = std::make_unique<TStagingFolder>(folder_);
             WriteFiles(folder_, {{OutputMoveJournal, ""}});
         },
         Journal(), true},
        {"an empty claim beside a killed run's journal",
         [&] {
             PlantJournal(EndedOwnerText());
             WriteFiles(folder_, {{OutputMoveClaim, ""}});
         },
         Claim(), false},
        {"a claim of another machine beside a killed run's journal",
         [&] {
             PlantJournal(EndedOwnerText());
             WriteFiles(folder_, {{OutputMoveClaim, elsewhere + "\n"}});
         },
         Claim(), true},
        {"a journal of another machine that stood for an hour",
         [&] {
             PlantJournal(elsewhere);
             Age(Journal());
         },
         Journal(), false},
        {"a fresh journal of another machine", [&] { PlantJournal(elsewhere); }, Journal(), true},
    };
    OutputLockCall = RefuseLocks;
    for (const TLeftCase& c : cases) {
        SCOPED_TRACE(c.Name);
        live_.reset();
        Reset();
        c.Leave();
        const TFiles before = FolderContent(folder_);
        sWaits = 0;
        std::string error;
        try {
            WriteNew(folder_);
        } catch (const tarnex::Exception& e) {
            error = e.what();
        }
        EXPECT_EQ(sWaits > 0, c.Waits) << sWaits;
        if (c.Names.empty()) {
            EXPECT_EQ(error, "");
            TFiles got = FolderContent(folder_);
            std::erase_if(got, [](const auto& f) { return f.first.rfind(StagingFolderPrefix, 0) == 0; });
            TFiles expected = New;
            expected["other.shp"] = "other";
            EXPECT_EQ(got, expected);
        } else {
            EXPECT_NE(error.find("remove " + c.Names), std::string::npos) << error;
            const std::string other = c.Names == Journal() ? Claim() : Journal();
            EXPECT_EQ(error.find("remove " + other), std::string::npos) << error;
            EXPECT_EQ(FolderContent(folder_), before);
        }
    }
}

}  // namespace
