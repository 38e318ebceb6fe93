// A put-in-place waiting for another program's output into the same folder:
// a network tool (which has no Cancel) says in its window that it waits and
// then goes on; where locks are refused, a run that waits for another run's
// journal answers its Cancel too, and leaves the folder as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Kelvane.Network.Export.h"
#include "network_output_fixture.h"
#include "output/Kelvane.OutputMove.h"
#include "output/Kelvane.OutputMoveOwner.h"
#include "output/Kelvane.OutputWait.h"
#include "output/Kelvane.StagedOutput.h"
#include "staging_holder.h"
#include "support/test_files.h"
#include "topology_network.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;
using TFiles = std::map<std::string, std::string>;

THolder* sOther = nullptr;

class OutputWaitTest : public NetworkOutputTest {
protected:
    void TearDown() override {
        OutputLockWaitHook = nullptr;
        OutputMoveWaitHook = nullptr;
        OutputMoveStepHook = nullptr;
        OutputLockCall = ::flock;
        sOther = nullptr;
        NetworkOutputTest::TearDown();
    }
};

// The export waits for the other program's put-in-place, saying so, and
// then says again what it said before.
TEST_F(OutputWaitTest, ANetworkToolSaysThatItWaitsForAnotherProgram) {
    TKelvaneNetwork& n = OpenFolder(MakeTopologyNetwork(dir_.string(), "fixture"), false);
    THolder other(Out(), THolder::hFolderLock);
    ASSERT_EQ(other.Path, Out());
    sOther = &other;
    OutputLockWaitHook = [] { sOther->Finish(); };
    TExportParams p;
    p.Path = Out();
    p.ExportLinks = true;
    n.ExportNetwork(p);
    std::vector<std::string> texts;
    for (const auto& s : host_.Last.Steps) texts.push_back(s.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{ExecutingText, MsgWaitingForOtherMove, ExecutingText,
                                               ExportLinksLayer.Text}));
    EXPECT_TRUE(Layer(ExportLinksLayer.File).Opened);
}

// A run that could cancel but does not: once the other program is done, it
// holds the folder's lock itself while it puts its output in place.
TEST_F(OutputWaitTest, ARunThatCouldCancelHoldsTheLockOnceItsWaitEnds) {
    const std::string folder = Out();
    THolder other(folder, THolder::hFolderLock);
    ASSERT_EQ(other.Path, folder);
    sOther = &other;
    OutputLockWaitHook = [] { sOther->Finish(); };
    static std::string probed;
    static int32_t lockedAt = 0;
    probed = folder;
    lockedAt = 0;
    OutputMoveStepHook = [](int32_t AStep) {
        const int fd = ::open(probed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK && lockedAt == 0) lockedAt = AStep;
        ::close(fd);
    };
    int32_t asked = 0;
    {
        const TOutputWaitScope scope(TOutputWaitCalls{[] { return true; }, [&] { return ++asked < 0; }, {}});
        WriteStagedOutput(folder + "/roads", tarnex::gfSHP,
                          [](const std::string& APath) { tarnex::testfiles::WriteFileText(APath + ".shp", "new shp"); });
    }
    OutputMoveStepHook = nullptr;
    EXPECT_GE(asked, 1);
    // The journal is step 1.
    EXPECT_EQ(lockedAt, 1);
    EXPECT_EQ(tarnex::testfiles::ReadFileText(folder + "/roads.shp"), "new shp");
}

int RefuseLocks(int, int) {
    errno = ENOLCK;
    return -1;
}

// Where locks are refused, another run's journal stands in the folder (of
// another program that is still running, so it is going): the run waits
// for it, and the user's cancel ends the wait with nothing changed.
TEST_F(OutputWaitTest, WhereLocksAreRefusedACancelEndsTheWaitForAnotherRunsMove) {
    OutputLockCall = RefuseLocks;
    const std::string folder = Out();
    const TFiles earlier = {{"roads.shp", "old shp"}, {"roads.dbf", "old dbf"}};
    for (const auto& [name, bytes] : earlier) tarnex::testfiles::WriteFileText(folder + "/" + name, bytes);
    // The other program, and its owner text.
    THolder other(dir_.string());
    ASSERT_FALSE(other.Path.empty());
    std::string owner = tarnex::testfiles::ReadFileText(other.Path + "/" + StagingOwnerFile);
    owner = owner.substr(0, owner.find('\n'));
    const std::string stage = std::string(StagingFolderPrefix) + "Other0";
    fs::create_directories(folder + "/" + stage);
    tarnex::testfiles::WriteFileText(folder + "/" + stage + "/roads.shp", "other shp");
    const std::string journal =
        "kelvane output move 2\nowner " + owner + "\nfrom " + stage + "\nmove roads.shp\nend\n";
    tarnex::testfiles::WriteFileText(folder + "/" + OutputMoveJournal, journal);

    static int32_t pauses;
    pauses = 0;
    OutputMoveWaitHook = [] { ++pauses; };
    int32_t begun = 0, asked = 0, ended = 0;
    {
        const TOutputWaitScope scope(TOutputWaitCalls{[&] { return ++begun > 0; }, [&] { return ++asked > 0; },
                                                      [&] { ++ended; }});
        EXPECT_THROW(WriteStagedOutput(folder + "/roads", tarnex::gfSHP,
                                       [](const std::string& APath) {
                                           tarnex::testfiles::WriteFileText(APath + ".shp", "new shp");
                                           tarnex::testfiles::WriteFileText(APath + ".dbf", "new dbf");
                                       }),
                     EOutputWaitCancelled);
    }
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(pauses, 0);
    TFiles got;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) got[e.path().filename().string()] = tarnex::testfiles::ReadFileText(e.path().string());
    TFiles expected = earlier;
    expected[OutputMoveJournal] = journal;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(tarnex::testfiles::ReadFileText(folder + "/" + stage + "/roads.shp"), "other shp");
}

}  // namespace
