// Finishing the move of a run killed in its put-in-place, or of one of this
// program that failed, where a step cannot be made: a hidden folder the finishing run cannot look into (a
// fault, and for real another user's folder), a folder in the way of a
// move, a move that fails. The move stops there: the journal stays with
// the files it still moves, nothing is removed, the log and the error of a
// later run say why, and once the cause is gone the next run finishes it
// and the log names the output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "foundation/tarnex_exceptions.h"
#include "output_move_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

// True when ADir is a run's hidden folder.
bool IsStage(int ADir) {
    char link[4096] = {};
    const std::string fd = "/proc/self/fd/" + std::to_string(ADir);
    if (::readlink(fd.c_str(), link, sizeof link - 1) <= 0) return false;
    return fs::path(link).filename().string().rfind(StagingFolderPrefix, 0) == 0;
}

// As a hidden folder of another user, mode 0700.
int DeniedInStage(int ADir, const char* AName, struct stat* AStat, int AFlags) {
    if (IsStage(ADir)) {
        errno = EACCES;
        return -1;
    }
    return ::fstatat(ADir, AName, AStat, AFlags);
}

int FailingRename(int, const char*, int, const char*) {
    errno = EIO;
    return -1;
}

// The hidden folder in AFolder.
std::string StageIn(const std::string& AFolder) {
    for (const auto& e : fs::directory_iterator(AFolder))
        if (e.path().filename().string().rfind(StagingFolderPrefix, 0) == 0) return e.path().string();
    return {};
}

// The first file a killed run's journal still moves.
std::string NotYetMoved(const std::string& AStage) {
    for (const auto& e : fs::directory_iterator(AStage))
        if (e.path().filename().string().rfind("roads.", 0) == 0) return e.path().filename().string();
    return {};
}

class OutputReplayTest : public OutputMoveTest {};

struct TStepCase {
    const char* Name;
    // Makes the step fail; undoes it.
    std::function<void(const std::string& AFolder, const std::string& AStage)> Break;
    std::function<void(const std::string& AFolder)> Mend;
    const char* Said;
};

TEST_F(OutputReplayTest, AStepThatCannotBeMadeStopsTheMoveAndKeepsTheJournal) {
    const TStepCase cases[] = {
        {"a hidden folder that cannot be looked into",
         [](const std::string&, const std::string&) { OutputStatCall = DeniedInStage; },
         [](const std::string&) { OutputStatCall = ::fstatat; }, "Permission denied"},
        {"a folder in the way of a move",
         [](const std::string& AFolder, const std::string& AStage) {
             const fs::path inTheWay = fs::path(AFolder) / NotYetMoved(AStage);
             fs::remove(inTheWay);
             fs::create_directories(inTheWay / "inside");
         },
         [](const std::string& AFolder) {
             for (const auto& e : fs::directory_iterator(AFolder))
                 if (e.is_directory() && e.path().filename().string().rfind("roads.", 0) == 0) fs::remove_all(e.path());
         },
         "Is a directory"},
        {"a move that fails", [](const std::string&, const std::string&) { OutputRenameCall = FailingRename; },
         [](const std::string&) { OutputRenameCall = ::renameat; }, "Input/output error"},
    };
    AppFolder();
    for (const TStepCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Reset();
        // Killed after its journal and first move.
        ASSERT_TRUE(KilledAt(3, [&] { WriteNew(folder_); }));
        const std::string stage = StageIn(folder_);
        ASSERT_NE(NotYetMoved(stage), "");
        c.Break(folder_, stage);
        const TFiles folder = FolderContent(folder_), staged = FolderContent(stage);

        RemoveStagingLeftovers(folder_);
        EXPECT_EQ(FolderContent(folder_), folder);
        EXPECT_EQ(FolderContent(stage), staged);
        // A later run into the folder says why it cannot put its output
        // there, and changes nothing either.
        try {
            WriteNew(folder_);
            ADD_FAILURE() << "put in place over a move that cannot be finished";
        } catch (const tarnex::Exception& e) {
            const std::string said = e.what();
            EXPECT_NE(said.find(c.Said), std::string::npos) << said;
            EXPECT_NE(said.find(Journal() + " stays"), std::string::npos) << said;
        }
        EXPECT_EQ(FolderContent(folder_), folder);
        EXPECT_EQ(FolderContent(stage), staged);

        // Mended: the next run finishes the move, and the log names the
        // output it finished.
        c.Mend(folder_);
        RemoveStagingLeftovers(folder_);
        TFiles expected = New;
        expected["other.shp"] = "other";
        EXPECT_EQ(FolderContent(folder_), expected);
    }
    ShutdownLog();
    const std::string log = LogText();
    EXPECT_NE(log.find("Could not finish putting in place the output " + folder_ + "/roads"), std::string::npos)
        << log;
    const size_t finished = log.find(std::string(MsgFinishedInterruptedMove) + folder_ + "/roads");
    ASSERT_NE(finished, std::string::npos) << log;
    EXPECT_EQ(log.substr(finished, log.find('\n', finished) - finished).find(OutputMoveJournal), std::string::npos)
        << log;
}

// A move of this very program that failed (a rename that fails, as on a
// failing disk) leaves its journal and hidden folder. Once the cause is
// mended, the program's next run into the folder finishes that move
// without waiting for the program to end, then puts its own output in
// place; nothing of either run is left. With locks and where they are
// refused.
TEST_F(OutputReplayTest, TheProgramsNextRunFinishesTheMoveItKept) {
    const std::pair<const char*, int (*)(int, int)> locks[] = {{"locks", ::flock}, {"locks refused", RefuseLocks}};
    static int32_t waits;
    OutputMoveWaitHook = [] { ++waits; };
    AppFolder();
    for (const auto& [name, call] : locks) {
        SCOPED_TRACE(name);
        OutputLockCall = call;
        waits = 0;
        Reset();
        OutputRenameCall = FailingRename;
        try {
            WriteNew(folder_);
            ADD_FAILURE() << "a move whose renames fail was put through";
        } catch (const tarnex::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(Journal() + " stays"), std::string::npos) << e.what();
        }
        OutputRenameCall = ::renameat;
        ASSERT_TRUE(fs::exists(Journal()));
        ASSERT_NE(StageIn(folder_), "");

        std::string error;
        try {
            WriteStagedOutput(folder_ + "/roads", tarnex::gfSHP, [](const std::string& APath) {
                tarnex::testfiles::WriteFileText(APath + ".shp", "later shp");
                tarnex::testfiles::WriteFileText(APath + ".dbf", "later dbf");
            });
        } catch (const tarnex::Exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(waits, 0);
        EXPECT_EQ(FolderContent(folder_),
                  (TFiles{{"other.shp", "other"}, {"roads.shp", "later shp"}, {"roads.dbf", "later dbf"}}));
    }
    ShutdownLog();
    const std::string log = LogText();
    EXPECT_NE(log.find(std::string(MsgFinishedInterruptedMove) + folder_ + "/roads"), std::string::npos) << log;
}

// For real: a run of another user into a folder both write to (mode 0777)
// leaves the move of a killed run of this user as it is, and says whose it
// is: it neither follows another user's journal nor looks into the hidden
// folder (mode 0700). Needs root, to be the other user.
TEST_F(OutputReplayTest, AnotherUserLeavesAMoveAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    const std::string shared = tarnex::testfiles::MakeTempDir("kelvane_shared");
    ASSERT_FALSE(shared.empty());
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    struct TRemove {
        std::string Path;
        ~TRemove() {
            std::error_code ec;
            fs::remove_all(Path, ec);
        }
    } removeShared{shared};
    WriteFiles(shared, Earlier);
    ASSERT_TRUE(KilledAt(3, [&] { WriteNew(shared); }));
    const std::string stage = StageIn(shared);
    const TFiles folder = FolderContent(shared), staged = FolderContent(stage);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // nobody
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const TOutputFolderLock lock(shared);
        const TInterruptedMove left = FinishInterruptedMove(shared, lock);
        [[maybe_unused]] const auto n = ::write(fds[1], left.Why.data(), left.Why.size());
        ::_exit(left.State == TInterruptedMove::imForeign ? 0 : 4);
    }
    ::close(fds[1]);
    std::string why;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) why.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become user nobody (65534)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << why;
    EXPECT_NE(why.find(shared + "/" + OutputMoveJournal + ", which belongs to user root"), std::string::npos) << why;
    EXPECT_EQ(FolderContent(shared), folder);
    EXPECT_EQ(FolderContent(stage), staged);
}

}  // namespace
