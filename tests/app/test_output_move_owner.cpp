// The run a move journal names, as written and read back, and whether it
// may still be moving: a process of this boot and process id space that has
// not ended is; one that ended (also one not yet waited for) and a later
// process given the same id are not; of another machine, boot or id space,
// of an owner written without its id space, of a process that /proc hides,
// and where /proc is not of this process id space, nothing tells.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app_test_support.h"
#include "ended_owner.h"
#include "output/Kelvane.OutputMoveOwner.h"

namespace {

using namespace kelvane;

// A child that says who it is and ends; waited for only when AReap, else it
// stays a zombie until the test ends.
TMoveOwner EndedChild(bool AReap) {
    const std::string text = kelvane_test::EndedChildOwnerText(AReap);
    TMoveOwner owner;
    EXPECT_TRUE(ParseMoveOwner(text, owner)) << text;
    return owner;
}

TEST(OutputMoveOwnerTest, TellsARunStillGoingFromOneThatEnded) {
    const TMoveOwner me = ThisMoveOwner();
    ASSERT_FALSE(me.Host.empty());
    ASSERT_FALSE(me.Boot.empty());
    ASSERT_NE(me.Start, 0u);
    ASSERT_FALSE(me.PidSpace.empty());
    TMoveOwner later = me, earlierBoot = me, elsewhere = me, noBoot = me, otherSpace = me, noSpace = me;
    later.Start += 1;
    earlierBoot.Boot = "an-earlier-boot";
    elsewhere.Host = "elsewhere.example";
    noBoot.Boot.clear();
    otherSpace.PidSpace = "4026530001";
    noSpace.PidSpace.clear();
    struct TCase {
        const char* Name;
        TMoveOwner Owner;
        TOwnerState State;
    };
    const TCase cases[] = {
        {"this process", me, TOwnerState::osGoing},
        {"a process that ended", EndedChild(true), TOwnerState::osEnded},
        {"a process that ended, not yet waited for", EndedChild(false), TOwnerState::osEnded},
        {"a later process given the same id", later, TOwnerState::osEnded},
        {"a process of an earlier boot, or of a machine of the same name", earlierBoot, TOwnerState::osUnknown},
        {"a process of another machine", elsewhere, TOwnerState::osUnknown},
        {"a process whose boot was not written", noBoot, TOwnerState::osUnknown},
        {"a process of another process id space", otherSpace, TOwnerState::osUnknown},
        {"a process whose id space was not written", noSpace, TOwnerState::osUnknown},
    };
    for (const TCase& c : cases) EXPECT_EQ(MoveOwnerState(c.Owner), c.State) << c.Name;
}

// Where /proc shows no other process (hidepid), a live process is not
// taken as ended; one that ended still is.
TEST(OutputMoveOwnerTest, AProcessThatProcHidesIsNotTakenAsEnded) {
    const std::string hidden = ::testing::TempDir() + "/hidden-proc";
    std::filesystem::create_directories(hidden);
    const TMoveOwner ended = EndedChild(true);
    MoveOwnerProcFolder = hidden;
    const TOwnerState me = MoveOwnerState(ThisMoveOwner());
    const TOwnerState gone = MoveOwnerState(ended);
    MoveOwnerProcFolder = "/proc";
    EXPECT_EQ(me, TOwnerState::osUnknown);
    EXPECT_EQ(gone, TOwnerState::osEnded);
}

TEST(OutputMoveOwnerTest, ReadsBackWhatItWrites) {
    const TMoveOwner me = ThisMoveOwner();
    TMoveOwner read;
    ASSERT_TRUE(ParseMoveOwner(MoveOwnerText(me), read));
    EXPECT_EQ(read.Host, me.Host);
    EXPECT_EQ(read.Boot, me.Boot);
    EXPECT_EQ(read.Pid, me.Pid);
    EXPECT_EQ(read.Start, me.Start);
    EXPECT_EQ(read.PidSpace, me.PidSpace);
    // As written before the id space was.
    ASSERT_TRUE(ParseMoveOwner("host boot 12 34", read));
    EXPECT_EQ(read.Pid, 12);
    EXPECT_EQ(read.PidSpace, "");
    for (const char* bad : {"", "host boot 12", "host boot 12 34 56 78", "host boot x12 34", "host boot 12 -3"})
        EXPECT_FALSE(ParseMoveOwner(bad, read)) << bad;
}

// The output of AShell's command, and whether it succeeded.
bool Output(const std::string& ACommand, std::string& AOutput) {
    FILE* pipe = ::popen((ACommand + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    AOutput.clear();
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) AOutput.append(buffer, n);
    return ::pclose(pipe) == 0;
}

class OutputMoveOwnerSpaceTest : public kelvane_test::AppTest {};

// A sandbox that made a process id space of its own and kept the host's
// /proc (unshare --pid --fork without --mount-proc): there a process's id
// names another process in /proc. Where locks are refused, a second run
// there looking for leftovers keeps the hidden folder of a first one that
// still runs. Needs unshare and the right to make an id space (root, or
// user namespaces).
TEST_F(OutputMoveOwnerSpaceTest, WhereProcIsOfAnotherIdSpaceALiveRunsFolderStays) {
    std::string said;
    const std::string unshare = ::geteuid() == 0 ? "unshare --pid --fork" : "unshare --user --map-root-user --pid --fork";
    if (!Output(unshare + " true", said)) GTEST_SKIP() << "cannot make a process id space here (" << unshare << "): " << said;
    const std::string folder = Path("out");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(Output(unshare + " '" + KELVANE_STAGING_HOLDER + "' '" + folder + "' idspace", said)) << said;
    EXPECT_EQ(said, "kept\n");
}

}  // namespace
