#include "Kelvane.OutputMove.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "Kelvane.Log.h"
#include "Kelvane.OutputFiles.h"
#include "Kelvane.OutputJournal.h"
#include "Kelvane.OutputMoveOwner.h"
#include "Kelvane.OutputReplace.h"
#include "Kelvane.OutputWait.h"
#include "Kelvane.StagedOutput.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

int (*OutputLockCall)(int AFd, int AOperation) = ::flock;
void (*OutputMoveStepHook)(int32_t AStep) = nullptr;
void (*OutputLockWaitHook)() = nullptr;
void (*OutputMoveWaitHook)() = nullptr;
int (*OutputStatCall)(int ADir, const char* AName, struct stat* AStat, int AFlags) = ::fstatat;
int (*OutputRenameCall)(int AFromDir, const char* AFrom, int AToDir, const char* ATo) = ::renameat;

namespace {

int RenameNoReplace(int AFromDir, const char* AFrom, int AToDir, const char* ATo) {
    if (::renameat2(AFromDir, AFrom, AToDir, ATo, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // A file system without it: the name is looked at just before.
    struct stat st {};
    if (::fstatat(AToDir, ATo, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(AFromDir, AFrom, AToDir, ATo);
}

}  // namespace

int (*OutputRenameNewCall)(int AFromDir, const char* AFrom, int AToDir, const char* ATo) = RenameNoReplace;

std::string StemJournalName(const std::string& AStem) {
    if (AStem.empty() || AStem.find('/') != std::string::npos || AStem.find('\0') != std::string::npos) return {};
    return OutputMoveStemJournalPrefix + AStem;
}

std::string StemOfJournalName(const std::string& AName) {
    const std::string prefix = OutputMoveStemJournalPrefix;
    if (AName.size() <= prefix.size() || AName.compare(0, prefix.size(), prefix) != 0) return {};
    return AName.substr(prefix.size());
}

namespace {

// A move a run still going makes is a few renames: one that has not ended
// after this many pauses is taken as stuck.
constexpr int32_t MaxWaits = 500;
constexpr auto WaitPause = std::chrono::milliseconds(20);

std::string Join(const std::string& AFolder, const std::string& AName) { return AFolder + "/" + AName; }

std::string ErrorText(int AErr) { return std::strerror(AErr); }

// Counts the changes of one put-in-place for the test hook.
void NextStep(int32_t& AStep) {
    ++AStep;
    if (OutputMoveStepHook) OutputMoveStepHook(AStep);
}

// The path an output's files are put at, for messages.
std::string OutputPath(const std::string& AFolder, const std::string& AStem) {
    return AStem.empty() ? AFolder : Join(AFolder, AStem);
}

// What the moves of one put-in-place found: empty when all went through,
// else why they stopped.
struct TReplay {
    std::string Failed;
    bool Ok() const { return Failed.empty(); }
};

// 0 when the file is there (AStat), ENOENT when it is not, else the error.
int LookAt(int ADir, const std::string& AName, struct stat& AStat) {
    if (OutputStatCall(ADir, AName.c_str(), &AStat, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    return errno == 0 ? EIO : errno;
}

// What keeps a file of a hidden folder from being moved in: it must be a
// plain file of this user's. Empty when nothing does.
std::string NotMovable(const struct stat& AStat, const std::string& APath) {
    if (!S_ISREG(AStat.st_mode)) return APath + " is no plain file";
    if (!OwnedByUser(AStat)) return APath + " belongs to " + UserText(AStat.st_uid);
    return {};
}

// The steps after the journal AJournal (AWas) stands, each skipped when
// done already (the file it moves or removes is not there), so that a move
// finished twice ends the same. Any other failure stops it with the
// journal in place. AStage: the hidden folder, -1 when it is gone (every
// file moved).
TReplay Replay(int AFolderFd, const std::string& AFolder, int AStage, const TOutputMove& AMove,
               const std::string& AJournal, const struct stat& AWas, int32_t& AStep) {
    TReplay replay;
    const std::string stagePath = Join(AFolder, AMove.Stage);
    for (const std::string& name : AMove.Moves) {
        if (AStage < 0) break;
        struct stat st {};
        if (const int err = LookAt(AStage, name, st); err == ENOENT) {
            continue;
        } else if (err != 0) {
            replay.Failed = "Cannot look at " + Join(stagePath, name) + ": " + ErrorText(err);
            return replay;
        }
        if (const std::string why = NotMovable(st, Join(stagePath, name)); !why.empty()) {
            replay.Failed = why;
            return replay;
        }
        NextStep(AStep);
        // A rename within one folder's tree replaces the old file at once:
        // it is never half overwritten.
        if (OutputRenameCall(AStage, name.c_str(), AFolderFd, name.c_str()) != 0 && errno != ENOENT) {
            replay.Failed = "Cannot move " + Join(stagePath, name) + " to " + Join(AFolder, name) + ": " + ErrorText(errno);
            return replay;
        }
    }
    for (const std::string& name : AMove.Removals) {
        struct stat st {};
        if (const int err = LookAt(AFolderFd, name, st); err == ENOENT) {
            continue;
        } else if (err != 0) {
            replay.Failed = "Cannot look at " + Join(AFolder, name) + ": " + ErrorText(err);
            return replay;
        }
        NextStep(AStep);
        if (::unlinkat(AFolderFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            replay.Failed = "Cannot remove " + Join(AFolder, name) + ": " + ErrorText(errno);
            return replay;
        }
    }
    NextStep(AStep);
    // Another file put in its place since (a group's folder lets others do
    // that) is not this move's to remove.
    if (!RemoveIfSame(AFolderFd, AJournal, AWas) && errno != ENOENT && errno != ESTALE)
        replay.Failed = "Cannot remove " + Join(AFolder, AJournal) + ": " + ErrorText(errno);
    return replay;
}

// Where a whole journal leads: its hidden folder must be a real folder of
// this user's (or gone, its files moved), and what it moves plain files of
// this user's there. Damaged when not; AFailed when it cannot be looked
// at. AStage gets the hidden folder, opened, while it is there.
TJournal CheckJournalFiles(int AFolderFd, const std::string& AFolder, TJournal AJournal, std::string& AFailed,
                           TFd& AStage) {
    if (AJournal.Kind != TJournal::jkWhole) return AJournal;
    struct stat st {};
    const std::string stagePath = Join(AFolder, AJournal.Move.Stage);
    if (const int err = LookAt(AFolderFd, AJournal.Move.Stage, st); err == ENOENT) {
        return AJournal;
    } else if (err != 0) {
        AFailed = "Cannot look at " + stagePath + ": " + ErrorText(err);
        return AJournal;
    }
    if (!S_ISDIR(st.st_mode)) return Damaged(AJournal, stagePath + " is no folder");
    if (!OwnedByUser(st)) return Damaged(AJournal, stagePath + " belongs to " + UserText(st.st_uid));
    TFd stage(OpenFolderAt(AFolderFd, AJournal.Move.Stage));
    struct stat opened {};
    if (!stage.Valid() || ::fstat(stage.Get(), &opened) != 0) {
        if (errno == ENOENT) return AJournal;
        AFailed = "Cannot open " + stagePath + ": " + ErrorText(errno);
        return AJournal;
    }
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        AFailed = stagePath + " changed while it was looked at";
        return AJournal;
    }
    for (const std::string& name : AJournal.Move.Moves) {
        if (const int err = LookAt(stage.Get(), name, st); err == ENOENT) {
            continue;
        } else if (err != 0) {
            AFailed = "Cannot look at " + Join(stagePath, name) + ": " + ErrorText(err);
            return AJournal;
        }
        if (const std::string why = NotMovable(st, Join(stagePath, name)); !why.empty()) return Damaged(AJournal, why);
    }
    AStage = std::move(stage);
    return AJournal;
}

// A journal found in a folder, as far as it is read.
struct TFoundJournal {
    TSmallFile File;
    TJournal Journal;
};

// Reads the journal AName of the folder: TSmallFile::sfAbsent when there
// is none. What is no plain file, or larger than a journal, is damaged.
TFoundJournal ReadJournal(int AFolderFd, const std::string& AName) {
    TFoundJournal found;
    found.File = ReadSmallFile(AFolderFd, AName, MaxJournalSize);
    if (found.File.State == TSmallFile::sfRead) found.Journal = ParseJournal(found.File.Text);
    else if (found.File.State == TSmallFile::sfNotPlain || found.File.State == TSmallFile::sfTooLarge)
        found.Journal = Damaged(TJournal(), found.File.Fault());
    // A journal of an output's own is of that output only.
    const std::string stem = StemOfJournalName(AName);
    if (!stem.empty() && found.Journal.Kind == TJournal::jkWhole && found.Journal.Stem != stem)
        found.Journal = Damaged(found.Journal, "the journal of " + stem + " moves the files of " + found.Journal.Stem);
    return found;
}

bool WriteAll(int AFd, const std::string& AText) {
    size_t done = 0;
    while (done < AText.size()) {
        const ssize_t n = ::write(AFd, AText.data() + done, AText.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A file made only where none is: the one run that makes it owns what it
// stands for. -1 with errno when it could not be made. Others may read it,
// and none but its user write it: in a group's folder another member could
// otherwise rewrite what its user's next run follows.
int CreateExclusive(int AFolderFd, const std::string& AName) {
    return ::openat(AFolderFd, AName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}

TInterruptedMove Left(TInterruptedMove::TState AState, const std::string& AStage, const std::string& AFile,
                      const std::string& AWhy) {
    TInterruptedMove left;
    left.State = AState;
    left.Stage = AStage;
    left.Why = AWhy;
    left.File = AFile;
    return left;
}

TInterruptedMove Going(const std::string& AStage, const std::string& AFile, const std::string& AWho) {
    return Left(TInterruptedMove::imGoing, AStage, AFile, AWho);
}

TInterruptedMove Stuck(const std::string& AStage, const std::string& AFile, const std::string& AWhy) {
    return Left(TInterruptedMove::imStuck, AStage, AFile, AWhy);
}

// Something of another user's in the way: AFile, which AStat tells whose
// it is.
TInterruptedMove Foreign(const std::string& AFile, const struct stat& AStat, const std::string& AStem,
                         bool AStemKnown, const std::string& AWhat) {
    TInterruptedMove left = Left(TInterruptedMove::imForeign, "", AFile, "");
    left.Stem = AStem;
    left.StemKnown = AStemKnown;
    left.Why = AFile + ", which belongs to " + UserText(AStat.st_uid) + AWhat +
               ": this program follows, finishes and removes only what its own user owns";
    return left;
}

// Where locks are refused, two runs can find one killed run's journal at
// once; the one that makes the claim finishes the move (or removes a
// damaged journal), and removes the claim once the journal has gone, so
// that one that claims later finds no journal, or another run's.
class TClaim {
public:
    TClaim(int AFolderFd, const std::string& AFolder, const std::string& AOwnStage)
        : FFolderFd(AFolderFd), FFolder(AFolder), FOwnStage(AOwnStage), FPath(Join(AFolder, OutputMoveClaim)) {}
    ~TClaim() {
        if (FMade) RemoveIfSame(FFolderFd, OutputMoveClaim, FStat);
    }
    TClaim(const TClaim&) = delete;
    TClaim& operator=(const TClaim&) = delete;

    // imNone once made; else who holds it, or why nobody can. AStem: the
    // output of the journal it is for.
    TInterruptedMove Make(const std::string& AStage, const std::string& AStem) {
        const std::string journal = Join(FFolder, OutputMoveJournal);
        const int fd = CreateExclusive(FFolderFd, OutputMoveClaim);
        if (fd >= 0) {
            FMade = ::fstat(fd, &FStat) == 0;
            if (FMade) FInUse.Mark(FStat);
            const bool written = FMade && WriteAll(fd, MoveOwnerText(ThisMoveOwner()) + "\n");
            ::close(fd);
            if (written) return {};
            return Stuck(AStage, FPath, "Cannot write " + FPath);
        }
        if (errno != EEXIST) return Stuck(AStage, FPath, "Cannot create " + FPath + ": " + ErrorText(errno));
        const TSmallFile claim = ReadSmallFile(FFolderFd, OutputMoveClaim, MaxOwnerFileSize);
        const std::string remedy = "; once no program writes into " + FFolder + ", remove " + FPath +
                                   " and the next run finishes the move " + journal + " holds";
        // Gone since: another run finished; the caller looks again.
        if (claim.State == TSmallFile::sfAbsent)
            return Going(AStage, FPath, "another program finishing the move an interrupted run left");
        if (claim.Looked && !claim.Own()) {
            // The journal it stands beside is this user's: its folder stays.
            TInterruptedMove foreign = Foreign(FPath, claim.Stat, AStem, true, ", finishing the move " + journal + " holds");
            foreign.Stage = AStage;
            return foreign;
        }
        if (claim.State == TSmallFile::sfError)
            return Stuck(AStage, FPath, "Cannot read " + FPath + ": " + ErrorText(claim.Error));
        if (claim.State != TSmallFile::sfRead)
            return Stuck(AStage, FPath, FPath + " is " + claim.Fault() + remedy);
        const size_t nl = claim.Text.find('\n');
        TMoveOwner owner;
        if (nl == std::string::npos || !ParseMoveOwner(claim.Text.substr(0, nl), owner)) {
            // Not yet written: its run is making it, unless no run that
            // could have made it is going.
            if (IsInUse(claim.Stat) || AnyOtherRunMayBeGoing(FFolderFd, FOwnStage))
                return Going(AStage, FPath, "another program finishing the move an interrupted run left");
            return Stuck(AStage, FPath,
                         FPath + " was left unfinished by a run that ended while it made it" + remedy);
        }
        if (FileOwnerState(owner, claim.Stat) != TOwnerState::osEnded)
            return Going(AStage, FPath, DescribeMoveOwner(owner) + ", finishing the move an interrupted run left");
        return Stuck(AStage, FPath,
                     DescribeMoveOwner(owner) + " ended while it finished the move an interrupted run left" + remedy);
    }

private:
    int FFolderFd;
    std::string FFolder;
    std::string FOwnStage;
    std::string FPath;
    bool FMade = false;
    struct stat FStat {};
    TInUse FInUse;
};

// Who may still be writing a journal, where locks are refused: its owner;
// for one cut before its owner, any run with a hidden folder there; for a
// damaged one, no run of this code.
TOwnerState JournalOwnerState(int AFolderFd, const TFoundJournal& AFound, const std::string& AOwnStage) {
    if (AFound.Journal.Kind == TJournal::jkDamaged) return TOwnerState::osEnded;
    if (AFound.Journal.HasOwner) return FileOwnerState(AFound.Journal.Owner, AFound.File.Stat);
    if (IsInUse(AFound.File.Stat)) return TOwnerState::osGoing;
    return AnyOtherRunMayBeGoing(AFolderFd, AOwnStage) ? TOwnerState::osUnknown : TOwnerState::osEnded;
}

// A killed run's move that stops at AFailed: logged, and the journal stays.
TInterruptedMove NotFinished(const std::string& AJournalPath, const std::string& AFolder, const TJournal& AJournal,
                             const std::string& AFailed) {
    const std::string why = "Could not finish putting in place the output " + OutputPath(AFolder, AJournal.Stem) +
                            " that an interrupted run left: " + AFailed + "; " + AJournalPath +
                            " stays so that a later run finishes the move once that is mended";
    TInterruptedMove stuck = Stuck(AJournal.Move.Stage, AJournalPath, why);
    stuck.Stem = AJournal.Stem;
    return stuck;
}

std::string JournalOwnerText(const TJournal& AJournal) {
    return AJournal.HasOwner ? DescribeMoveOwner(AJournal.Owner) : std::string("another program");
}

// A journal of another user's: what it may move, and whose it is.
TInterruptedMove ForeignJournal(const std::string& APath, const std::string& AFolder, const TFoundJournal& AFound) {
    const TJournal& j = AFound.Journal;
    // Cut or damaged, it moves nothing that its user's next run would move:
    // that run removes it.
    if (AFound.File.State != TSmallFile::sfRead && AFound.File.State != TSmallFile::sfNotPlain &&
        AFound.File.State != TSmallFile::sfTooLarge)
        return Foreign(APath, AFound.File.Stat, "", false, " and cannot be read");
    if (j.Kind != TJournal::jkWhole) return Foreign(APath, AFound.File.Stat, "", true, "");
    return Foreign(APath, AFound.File.Stat, j.Stem, true,
                   " and names a move of the output " + OutputPath(AFolder, j.Stem));
}

// The look at the journal AName of the folder AFolderFd (AFolder): where
// AExclusive (the folder's lock is held) any journal is a killed run's;
// otherwise one whose run may still be going is left to it, and one of a
// run that ended is claimed first.
TInterruptedMove FinishAt(int AFolderFd, const std::string& AFolder, const std::string& AName, bool AExclusive,
                          const std::string& AOwnStage) {
    const std::string journal = Join(AFolder, AName);
    const TFoundJournal found = ReadJournal(AFolderFd, AName);
    if (found.File.State == TSmallFile::sfAbsent) return {};
    if (!found.File.Looked)
        return Stuck("", journal, "Cannot look at " + journal + ": " + ErrorText(found.File.Error));
    if (!found.File.Own()) {
        // Where locks are refused, another user's run that may still be
        // moving is waited for as any other run; nothing of it is touched.
        if (!AExclusive && AName == OutputMoveJournal && JournalOwnerState(AFolderFd, found, AOwnStage) != TOwnerState::osEnded)
            return Going("", journal, JournalOwnerText(found.Journal) + " of " + UserText(found.File.Stat.st_uid));
        return ForeignJournal(journal, AFolder, found);
    }
    if (found.File.State == TSmallFile::sfError)
        return Stuck("", journal, "Cannot read " + journal + ": " + ErrorText(found.File.Error));
    std::string failed;
    TFd stage;
    TFoundJournal checked = found;
    checked.Journal = CheckJournalFiles(AFolderFd, AFolder, found.Journal, failed, stage);
    const TJournal& j = checked.Journal;
    TClaim claim(AFolderFd, AFolder, AOwnStage);
    if (!AExclusive) {
        if (JournalOwnerState(AFolderFd, checked, AOwnStage) != TOwnerState::osEnded)
            return Going(j.Move.Stage, journal, JournalOwnerText(j));
        const TInterruptedMove claimed = claim.Make(j.Move.Stage, j.Stem);
        if (claimed.State != TInterruptedMove::imNone) return claimed;
        // Claimed after another run finished that move: the journal is
        // gone, or another run's.
        const TFoundJournal now = ReadJournal(AFolderFd, AName);
        if (now.File.State == TSmallFile::sfAbsent) return {};
        if (now.File.Text != found.File.Text || !StillTheSame(AFolderFd, AName, found.File.Stat))
            return Going(now.Journal.Move.Stage, journal, JournalOwnerText(now.Journal));
    }
    if (!failed.empty()) return NotFinished(journal, AFolder, j, failed);
    if (j.Kind != TJournal::jkWhole) {
        // Nothing to go by, and nothing moved before a journal was whole:
        // the folder stays as it is, and the journal goes so that later
        // runs can put their outputs there.
        LogQuietly(true, j.Kind == TJournal::jkDamaged
                             ? "Removed the damaged output move journal " + journal + " (" + j.Why +
                                   "); nothing else was changed"
                             : "Removed the output move journal " + journal +
                                   " that a run left unfinished before it moved anything");
        if (!RemoveIfSame(AFolderFd, AName, found.File.Stat) && errno != ENOENT && errno != ESTALE)
            return Stuck(j.Move.Stage, journal, "Cannot remove " + journal + ": " + ErrorText(errno));
        return {};
    }
    int32_t step = 0;
    const TReplay replay = Replay(AFolderFd, AFolder, stage.Get(), j.Move, AName, found.File.Stat, step);
    if (!replay.Ok()) return NotFinished(journal, AFolder, j, replay.Failed);
    LogQuietly(false, MsgFinishedInterruptedMove + OutputPath(AFolder, j.Stem));
    return {};
}

}  // namespace

void LogQuietly(bool AError, const std::string& AText) noexcept {
    try {
        if (AError) GetLog().LogError(AText);
        else GetLog().LogInfo(AText);
    } catch (...) {
    }
}

TOutputFolderLock::TOutputFolderLock(const std::string& AFolder) {
    // The path is the user's: a link on the way to the folder is theirs.
    FFd = OpenOutputFolder(AT_FDCWD, AFolder);
    Lock();
}

TOutputFolderLock::TOutputFolderLock(int AFolder, const std::string&) {
    // An open file description of its own: a lock is one of its own, also
    // against another thread of this process.
    FFd = AFolder >= 0 ? ReopenFolder(AFolder) : -1;
    if (AFolder < 0) errno = EBADF;
    Lock();
}

void TOutputFolderLock::Lock() {
    if (FFd < 0) {
        // The moves then say what is wrong with the folder.
        FError = errno;
        return;
    }
    int rc;
    while ((rc = OutputLockCall(FFd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0 && errno == EWOULDBLOCK) {
        if (OutputLockWaitHook) OutputLockWaitHook();
        // Said in the run's window; a run that can cancel keeps answering
        // its Cancel while it waits.
        try {
            rc = WaitForFolderLock(FFd, OutputLockCall) == 0 ? 0 : -1;
        } catch (...) {
            ::close(FFd);
            FFd = -1;
            throw;
        }
    }
    FHeld = rc == 0;
}

TOutputFolderLock::~TOutputFolderLock() {
    if (FFd >= 0) ::close(FFd);
}

TInterruptedMove FinishInterruptedMove(const std::string& AFolder, const TOutputFolderLock& ALock,
                                       const std::string& AOwnStage, const std::string& AJournal) noexcept {
    const std::string journal = Join(AFolder, AJournal);
    try {
        if (ALock.Fd() < 0) return Stuck("", journal, "Cannot open " + AFolder + ": " + ErrorText(ALock.Error()));
        return FinishAt(ALock.Fd(), AFolder, AJournal, ALock.Held(), AOwnStage);
    } catch (const std::exception& e) {
        return Stuck("", journal, e.what());
    }
}

namespace {

// True when AFile has stood unchanged in the folder for longer than a run
// waits for a move to end, by the file system's own clock (a file just made
// there tells its time): the move it stands for is not going on, and a run
// need not wait for it again.
bool StandsLongerThanAWait(int AFolderFd, const std::string& AFile) {
    std::string probe;
    const TFd fd(MakeUniqueFileAt(AFolderFd, ".kelvane-write-test-", probe));
    if (!fd.Valid()) return false;
    struct stat now {}, file {};
    const bool known =
        ::fstat(fd.Get(), &now) == 0 && ::fstatat(AFolderFd, AFile.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(AFolderFd, probe.c_str(), 0);
    const auto wait = std::chrono::duration_cast<std::chrono::seconds>(MaxWaits * WaitPause).count();
    return known && now.st_mtim.tv_sec - file.st_mtim.tv_sec > wait;
}

// The name of AOther's file in the folder.
std::string FileName(const TInterruptedMove& AOther) { return AOther.File.substr(AOther.File.rfind('/') + 1); }

// What a run that cannot put its output in place says of a move that does
// not end.
std::string NotEnded(int AFolderFd, const std::string& AFolder, const TInterruptedMove& AOther) {
    const std::string who = AOther.Why.empty() ? std::string("another program") : AOther.Why;
    const bool claim = AOther.File == Join(AFolder, OutputMoveClaim);
    // Another user's file is that user's to remove.
    struct stat st {};
    const bool foreign = ::fstatat(AFolderFd, FileName(AOther).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !OwnedByUser(st);
    const std::string remove = foreign ? "ask " + UserText(st.st_uid) + ", or an administrator, to remove " : "remove ";
    return "the move of " + who + " into " + AFolder + " has not ended, and nothing here tells whether it still goes on (" +
           AOther.File + "). Once no program writes into " + AFolder + ", " + remove + AOther.File +
           (claim ? ": the next run then finishes the move an interrupted run left"
                  : ": the output that move was putting in place may then be incomplete, and is best written again");
}

// What a run says when another user's journal or claim keeps it from
// putting its output in place.
std::string ForeignInTheWay(const TInterruptedMove& AOther) {
    return "Could not put the output in place: " + AOther.Why + ". Ask that user, or an administrator, to remove " +
           AOther.File + " (that user's next run into the folder finishes a move it holds), then run this again";
}

// True when another user's journal (AOther) may move the files of AStem.
bool MayMoveTheOutput(const TInterruptedMove& AOther, const std::string& AStem) {
    return !AOther.StemKnown || (!AOther.Stem.empty() && SameNameIgnoringCase(AOther.Stem, AStem));
}

}  // namespace

TOutputMoveJournal::TOutputMoveJournal(const std::string& AFolder, const TOutputFolderLock& ALock,
                                       const std::string& AOwnStage, const std::string& AStem)
    : FFolder(AFolder), FStem(AStem), FOwnStage(AOwnStage), FFolderFd(ALock.Fd()), FName(OutputMoveJournal) {
    if (FFolderFd < 0)
        throw tarnex::EFCreateError("Cannot open " + AFolder + ": " + std::strerror(ALock.Error()));
    NextStep(FStep);
    TOtherMoveWait wait;
    for (int32_t round = 0;; ++round) {
        FFd = CreateExclusive(FFolderFd, FName);
        if (FFd >= 0) break;
        const std::string journal = Join(AFolder, FName);
        if (errno != EEXIST) throw tarnex::EFCreateError("Cannot create " + journal + ": " + std::strerror(errno));
        const bool folders = FName == OutputMoveJournal;
        // Where locks are refused, a journal of the output's own may be a
        // run's still going as well as the folder's: told by its owner.
        const TInterruptedMove other = FinishAt(FFolderFd, AFolder, FName, ALock.Held(), AOwnStage);
        if (other.State == TInterruptedMove::imStuck) {
            // The move of another output that cannot be finished yet is
            // no concern of this one: it gets a journal of its own.
            if (!folders || other.Stem.empty() || SameNameIgnoringCase(other.Stem, AStem) ||
                StemJournalName(AStem).empty())
                throw tarnex::Exception("Could not put the output in place: " + other.Why);
            LogQuietly(false, other.Why + "; " + OutputPath(AFolder, AStem) +
                                  " is put in place with a journal of its own, " + StemJournalName(AStem));
            FName = StemJournalName(AStem);
            continue;
        }
        if (other.State == TInterruptedMove::imNone) continue;
        if (other.State == TInterruptedMove::imForeign) {
            // Another output's move of another user is no concern of this
            // one: it gets a journal of its own, also where locks are refused
            // (there that journal is made exclusively, as the folder's is).
            if (MayMoveTheOutput(other, AStem) || !folders || StemJournalName(AStem).empty())
                throw tarnex::Exception(ForeignInTheWay(other));
            LogQuietly(false, MsgLeftAlone + other.Why + "; " + OutputPath(AFolder, AStem) +
                                  " is put in place with a journal of its own, " + StemJournalName(AStem));
            FName = StemJournalName(AStem);
            continue;
        }
        if (round >= MaxWaits || (round == 0 && StandsLongerThanAWait(FFolderFd, FileName(other))))
            throw tarnex::Exception("Could not put the output in place: " + NotEnded(FFolderFd, AFolder, other));
        wait.CheckCancel();
        if (OutputMoveWaitHook) OutputMoveWaitHook();
        else std::this_thread::sleep_for(WaitPause);
    }
    if (::fstat(FFd, &FStat) != 0) {
        const int err = errno;
        ::close(FFd);
        FFd = -1;
        throw tarnex::EFCreateError("Cannot look at " + Join(AFolder, FName) + ": " + std::strerror(err));
    }
    FInUse.Mark(FStat);
    if (!WriteAll(FFd, JournalHeadText())) {
        Remove();
        throw tarnex::EWriteError("Cannot write " + Join(AFolder, FName));
    }
    if (FName != OutputMoveJournal) return;
    // This run now holds the folder (its lock, or where locks are refused
    // its journal): a killed run's move of this output with a journal of
    // the output's own goes through first.
    const std::string own = StemJournalName(AStem);
    if (own.empty()) return;
    // Where locks are refused, a run of this output that found another
    // user's journal in the folder's place may still be moving with one.
    TInterruptedMove left = FinishAt(FFolderFd, AFolder, own, ALock.Held(), AOwnStage);
    for (int32_t round = 0; left.State == TInterruptedMove::imGoing; ++round) {
        if (round >= MaxWaits || (round == 0 && StandsLongerThanAWait(FFolderFd, FileName(left)))) {
            Remove();
            throw tarnex::Exception("Could not put the output in place: " + NotEnded(FFolderFd, AFolder, left));
        }
        try {
            wait.CheckCancel();
        } catch (...) {
            Remove();
            throw;
        }
        if (OutputMoveWaitHook) OutputMoveWaitHook();
        else std::this_thread::sleep_for(WaitPause);
        left = FinishAt(FFolderFd, AFolder, own, ALock.Held(), AOwnStage);
    }
    if (left.State == TInterruptedMove::imNone) return;
    if (left.State == TInterruptedMove::imForeign && !MayMoveTheOutput(left, AStem)) {
        LogQuietly(false, MsgLeftAlone + left.Why);
        return;
    }
    Remove();
    if (left.State == TInterruptedMove::imForeign) throw tarnex::Exception(ForeignInTheWay(left));
    throw tarnex::Exception("Could not put the output in place: " + left.Why);
}

TOutputMoveJournal::~TOutputMoveJournal() {
    if (!FPutThrough) Remove();
    if (FFd >= 0) ::close(FFd);
}

void TOutputMoveJournal::Remove() noexcept {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (FStat.st_nlink != 0) RemoveIfSame(FFolderFd, FName, FStat);
    FPutThrough = true;
    FInUse.Clear();
}

void TOutputMoveJournal::PutInPlace(const TOutputMove& AMove, int AStage) {
    const std::string journal = Join(FFolder, FName);
    const std::string text = JournalMoveText(AMove);
    // Never longer than a run that finishes it reads.
    if (JournalHeadText().size() + text.size() > MaxJournalSize)
        throw tarnex::EWriteError("Cannot write " + journal + ": the output has too many files");
    // On disk before the first move: after a power cut the journal tells
    // what the folder's files are.
    if (!WriteAll(FFd, text) || (::fsync(FFd) != 0 && (errno == EIO || errno == ENOSPC)))
        throw tarnex::EWriteError("Cannot write " + journal);
    ::close(FFd);
    FFd = -1;
    FPutThrough = true;
    TFd opened;
    if (AStage < 0) {
        opened.Reset(OpenFolderAt(FFolderFd, AMove.Stage));
        AStage = opened.Get();
    }
    bool back = true;
    if (const std::string failed = PlaceNewNames(AMove, AStage, back); !failed.empty()) {
        if (back) {
            // Nothing of the folder changed: no journal stays for it.
            Remove();
            throw tarnex::Exception(failed);
        }
        FKept = StillTheSame(FFolderFd, FName, FStat);
        FInUse.Clear();
        throw tarnex::Exception(failed + (FKept ? "; " + journal +
                                                      " stays so that a later run finishes the move once that is mended"
                                                : std::string()));
    }
    const TReplay replay = Replay(FFolderFd, FFolder, AStage, AMove, FName, FStat, FStep);
    if (replay.Ok()) return;
    FKept = StillTheSame(FFolderFd, FName, FStat);
    // No longer held: the program's next run into the folder finishes it.
    FInUse.Clear();
    throw tarnex::Exception("Could not put the output in place: " + replay.Failed +
                            (FKept ? "; " + journal + " stays so that a later run finishes the move once that is mended"
                                   : std::string()));
}

std::string TOutputMoveJournal::PlaceNewNames(const TOutputMove& AMove, int AStage, bool& ABack) {
    ABack = true;
    if (AStage < 0) return {};
    const std::string output = OutputPath(FFolder, FStem), stagePath = Join(FFolder, AMove.Stage);
    std::vector<std::pair<std::string, struct stat>> made;
    std::string failed;
    for (size_t k = 0; k < AMove.New && k < AMove.Moves.size(); ++k) {
        const std::string& name = AMove.Moves[k];
        struct stat st {};
        if (const int err = LookAt(AStage, name, st); err != 0) {
            failed = "Could not put the output " + output + " in place: cannot look at " + Join(stagePath, name) +
                     ": " + ErrorText(err);
            break;
        }
        if (const std::string why = NotMovable(st, Join(stagePath, name)); !why.empty()) {
            failed = "Could not put the output " + output + " in place: " + why;
            break;
        }
        NextStep(FStep);
        if (OutputRenameNewCall(AStage, name.c_str(), FFolderFd, name.c_str()) == 0) {
            made.emplace_back(name, st);
            continue;
        }
        const int err = errno;
        // Put there since the run looked: whose it is, and whether this
        // user may replace it, tell what to do.
        const TReplaceCheck check = CheckReplaceable(FFolderFd, FFolder, output, {name});
        struct stat in {};
        if (!check.Blocked.empty()) {
            failed = check.Blocked;
        } else if (::fstatat(FFolderFd, name.c_str(), &in, AT_SYMLINK_NOFOLLOW) == 0) {
            failed = "Could not put the output " + output + " in place: " + Join(FFolder, name) + ", of " +
                     UserText(in.st_uid) +
                     ", was put there after this run looked at the folder. Run this again to replace it, or "
                     "choose another name for the output" + MsgNothingChanged;
        } else {
            failed = "Could not put the output " + output + " in place: cannot move " + Join(stagePath, name) +
                     " to " + Join(FFolder, name) + ": " + ErrorText(err) + MsgNothingChanged;
        }
        break;
    }
    if (failed.empty()) return {};
    // The names made go back to the hidden folder, while they are still
    // the files moved.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        const std::string& name = it->first;
        if (!StillTheSame(FFolderFd, name, it->second) ||
            OutputRenameCall(FFolderFd, name.c_str(), AStage, name.c_str()) != 0) {
            ABack = false;
            const std::string nothing = MsgNothingChanged;
            if (failed.size() >= nothing.size() &&
                failed.compare(failed.size() - nothing.size(), nothing.size(), nothing) == 0)
                failed.resize(failed.size() - nothing.size());
            failed += "; " + Join(FFolder, name) + " of the new output could not be taken back: " + ErrorText(errno);
            break;
        }
    }
    return failed;
}

}  // namespace kelvane
