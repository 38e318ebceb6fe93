// Putting a staged output in place over an earlier one: with the process
// killed (SIGKILL, in a forked child) before each change of the folder, the
// next run into the folder leaves exactly the earlier output or exactly the
// new one, with locks or without; the folder is locked while an output is
// put in place or leftovers are looked for; a look for leftovers keeps what
// a journal still moves; where locks are refused, a run waits for another
// run's move rather than finish it, and still gets the output whole and no
// hidden folder; files of other names, in other letter case, stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_init.h"
#include "output_move_fixture.h"
#include "support/forked_run.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

// A file system that locks files opened for writing (the hidden folders'
// lock files) but not folders, as NFS emulating flock with its own locks
// can.
int LockFilesOnly(int AFd, int AOperation) {
    struct stat st {};
    if (::fstat(AFd, &st) != 0 || S_ISDIR(st.st_mode)) {
        errno = EBADF;
        return -1;
    }
    return ::flock(AFd, AOperation);
}

struct TLockCase {
    const char* Name;
    int (*Call)(int, int);
};
const TLockCase LockCases[] = {
    {"locks", ::flock}, {"locks refused", RefuseLocks}, {"files locked, folders not", LockFilesOnly}};

// The next run's look for leftovers finishes the move a killed run began,
// and removes the killed run's hidden folder: under the folder's lock, or
// without it, where the journal and the folder's owner file tell that its
// run ended.
TEST_F(OutputMoveTest, AKillAtAnyStepLeavesTheEarlierOrTheNewOutputOnceTheNextRunLooked) {
    for (const TLockCase& c : LockCases) {
        SCOPED_TRACE(c.Name);
        OutputLockCall = c.Call;
        bool sawNew = false;
        int32_t step = 1;
        for (Reset(); KilledAt(step, [&] { WriteNew(folder_); }); ++step, Reset()) {
            // Without locks a killed run's hidden folder has no lock file:
            // its owner file tells that its run ended.
            RemoveStagingLeftovers(folder_);
            ExpectEarlierOrNew("killed at step " + std::to_string(step), sawNew);
        }
        // The journal, four moves, two removals, the journal's removal.
        EXPECT_EQ(step, 9);
        EXPECT_TRUE(sawNew);  // once the journal stands, the move goes forward
        TFiles got = FolderContent(folder_);
        got.erase("other.shp");
        EXPECT_EQ(got, New);  // the run that was not stopped
    }
}

// Where the folder cannot be locked, the look for leftovers keeps the
// hidden folder that a journal names whose run may still be going (on
// another machine), though its lock file is not locked here.
TEST_F(OutputMoveTest, ALookForLeftoversKeepsTheFolderAJournalNames) {
    Reset();
    OutputLockCall = LockFilesOnly;
    const auto leftover = [&](const std::string& AName) {
        const std::string stage = folder_ + "/" + StagingFolderPrefix + AName;
        PlantStage(stage, EndedOwnerText(), {{StagingLockFile, ""}, {"roads.shp", "new shp"}});
        return stage;
    };
    const std::string named = leftover("Named0"), other = leftover("Other0");
    const std::string journal = "kelvane output move 2\nowner elsewhere.example 1234 42 99\nfrom " +
                                fs::path(named).filename().string() + "\nmove roads.shp\nend\n";
    WriteFiles(folder_, {{OutputMoveJournal, journal}});
    RemoveStagingLeftovers(folder_);
    EXPECT_EQ(tarnex::testfiles::ReadFileText(named + "/roads.shp"), "new shp");
    EXPECT_EQ(tarnex::testfiles::ReadFileText(folder_ + "/" + OutputMoveJournal), journal);
    EXPECT_FALSE(fs::exists(other));
}

// A run in a forked child that the test steps through.
using tarnex::testfiles::TForkedRun;
TForkedRun* sRun = nullptr;

// Another program looks for leftovers in the folder while a run puts its
// output in place there and is killed after its journal and first move:
// the look keeps the files that the journal still moves (the run waits for
// the look, which holds the folder), and the next run finishes the move.
TEST_F(OutputMoveTest, ALookForLeftoversMeanwhileKeepsWhatAKilledRunsJournalStillMoves) {
    Reset();
    TForkedRun run([&] {
        OutputMoveStepHook = [](int32_t AStep) {
            if (AStep == 3) ::kill(::getpid(), SIGKILL);
        };
        OutputLockWaitHook = [] { TForkedRun::Tell('w'); };
        WriteStagedOutput(folder_ + "/roads", tarnex::gfSHP, [](const std::string& APath) {
            WriteFiles(fs::path(APath).parent_path().string(), New);
            TForkedRun::Tell('r');
            TForkedRun::AwaitTest();
        });
    });
    ASSERT_EQ(run.Heard(), 'r');
    // The look lets the run put its output in place between its look for a
    // journal and its removals, and goes on once the run waits or died.
    sRun = &run;
    LeftoverPassHook = [] {
        sRun->Go();
        sRun->Heard();
    };
    RemoveStagingLeftovers(folder_);
    LeftoverPassHook = nullptr;
    EXPECT_EQ(run.Wait(), -SIGKILL);

    RemoveStagingLeftovers(folder_);
    TFiles expected = New;
    expected["other.shp"] = "other";
    EXPECT_EQ(FolderContent(folder_), expected);
}

// Where locks are refused, a run that starts while another puts its output
// in place leaves that move to it, and waits for it to end before it puts
// its own: the other run's put-in-place goes through and says so, and the
// later output then replaces it whole.
TEST_F(OutputMoveTest, WhereLocksAreRefusedARunLeavesAnotherRunsMoveToItAndWaits) {
    Reset();
    OutputLockCall = RefuseLocks;
    TForkedRun run([&] {
        // Held after its journal and first move.
        OutputMoveStepHook = [](int32_t AStep) {
            if (AStep != 3) return;
            TForkedRun::Tell('h');
            TForkedRun::AwaitTest();
        };
        WriteNew(folder_);
    });
    ASSERT_EQ(run.Heard(), 'h');
    static int32_t waits;
    waits = 0;
    sRun = &run;
    OutputMoveWaitHook = [] {
        if (waits++ == 0) sRun->Wait();
    };
    {
        TStagingFolder later(folder_);
        EXPECT_TRUE(fs::exists(folder_ + "/" + OutputMoveJournal)) << "the look for leftovers took a live run's move";
        WriteStagedOutput(later, folder_ + "/roads", tarnex::gfSHP, [](const std::string& APath) {
            tarnex::testfiles::WriteFileText(APath + ".shp", "later shp");
            tarnex::testfiles::WriteFileText(APath + ".dbf", "later dbf");
        });
    }
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(run.Wait(), 0) << "the other run said its output was not put in place";
    EXPECT_EQ(FolderContent(folder_),
              (TFiles{{"other.shp", "other"}, {"roads.shp", "later shp"}, {"roads.dbf", "later dbf"}}));
}

// A run that made its hidden folder before another was killed putting its
// output in place finishes that move before it puts its own: the two never
// mix, and the later output is the one left.
TEST_F(OutputMoveTest, APutInPlaceAfterAKilledOneFinishesItFirst) {
    int32_t step = 1;
    for (Reset(); true; ++step, Reset()) {
        TStagingFolder later(folder_);
        if (!KilledAt(step, [&] { WriteNew(folder_); })) break;
        WriteStagedOutput(later, folder_ + "/roads", tarnex::gfSHP, [](const std::string& APath) {
            tarnex::testfiles::WriteFileText(APath + ".shp", "later shp");
            tarnex::testfiles::WriteFileText(APath + ".dbf", "later dbf");
        });
        TFiles got = FolderContent(folder_);
        // The hidden folders are the run's own and the killed run's.
        std::erase_if(got, [](const auto& f) { return f.first.rfind(StagingFolderPrefix, 0) == 0; });
        EXPECT_EQ(got, (TFiles{{"other.shp", "other"}, {"roads.shp", "later shp"}, {"roads.dbf", "later dbf"}}))
            << "killed at step " << step;
    }
    EXPECT_EQ(step, 9);
}

// How a run's end treats an output its writer began (a real shapefile
// writer): a run that finished puts it in place, also with no record; one
// that failed (an exception through WriteStagedOutput) only when it holds a
// record, and then lists it as kept.
TEST_F(OutputMoveTest, AFailedRunPutsItsOutputInPlaceOnlyWithARecord) {
    tarnex::Initialize();
    struct TEndCase {
        const char* Name;
        int32_t Records;
        bool Fails;
        bool Replaced;
    };
    const TEndCase cases[] = {
        {"finished with records", 2, false, true},
        {"finished with none", 0, false, true},
        {"failed before its first record", 0, true, false},
        {"failed after records", 2, true, true},
    };
    for (const TEndCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Reset();
        const TKeptAfterFailure kept;
        try {
            WriteStagedOutput(folder_ + "/roads", tarnex::gfSHP, [&](const std::string& APath) {
                std::unique_ptr<tarnex::TGISWriter> w = tarnex::TGISWriter::GetGISObject(tarnex::gfSHP);
                w->FileName = APath;
                w->StartHeader(1, tarnex::otPoint);
                w->AddField("ID", tarnex::gfInteger, 0, 0);
                for (int32_t k = 1; k <= c.Records; ++k) w->AddPoint(7.4, 43.7, std::to_string(k));
                w->Close();
                if (c.Fails) throw tarnex::Exception("failed");
            });
        } catch (const tarnex::Exception&) {
        }
        TFiles got = FolderContent(folder_);
        EXPECT_EQ(got["other.shp"], "other");
        got.erase("other.shp");
        if (c.Replaced) {
            EXPECT_EQ(got.count("roads.shp") + got.count("roads.shx") + got.count("roads.dbf"), 3u);
            EXPECT_EQ(got.count("roads.qix"), 0u);
            EXPECT_NE(got["roads.shp"], Earlier.at("roads.shp"));
        } else {
            EXPECT_EQ(got, Earlier);
        }
        EXPECT_EQ(kept.Outputs(), c.Fails && c.Replaced ? std::vector<std::string>{folder_ + "/roads"}
                                                         : std::vector<std::string>{});
    }
}

// A run puts its output in place under the folder's lock: another run's
// put-in-place waits for it.
TEST_F(OutputMoveTest, TheFolderIsLockedWhileAnOutputIsPutInPlace) {
    Reset();
    static std::string folder;
    static int locked = -1;
    folder = folder_;
    OutputMoveStepHook = [](int32_t AStep) {
        if (AStep != 2) return;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
    };
    WriteNew(folder_);
    EXPECT_EQ(locked, 1);
    TFiles got = FolderContent(folder_);
    got.erase("other.shp");
    EXPECT_EQ(got, New);
}


// As NFS without a lock daemon: runs stage all the same, replace the
// earlier output whole and leave no hidden folder.
TEST_F(OutputMoveTest, WhereLocksAreRefusedTheOutputIsStillReplacedWhole) {
    Reset();
    OutputLockCall = RefuseLocks;
    for (int run = 1; run <= 2; ++run) {
        WriteNew(folder_);
        TFiles got = FolderContent(folder_);
        EXPECT_EQ(got["other.shp"], "other");
        got.erase("other.shp");
        EXPECT_EQ(got, New) << "run " << run;
    }
}

// Other spellings of the output's names are other files here: a dataset
// "roads" in upper case stays beside the output "roads".
TEST_F(OutputMoveTest, FilesOfTheOutputsNameInOtherLetterCaseStay) {
    Reset();
    const TFiles upper = {{"roads.SHP", "upper shp"}, {"roads.DBF", "upper dbf"}, {"roads.Prj", "upper prj"}};
    WriteFiles(folder_, upper);
    WriteNew(folder_);
    TFiles expected = New;
    expected.insert(upper.begin(), upper.end());
    expected["other.shp"] = "other";
    EXPECT_EQ(FolderContent(folder_), expected);
}

}  // namespace
