// Putting a staged output in place, made safe against a run killed at any
// instant and against two runs putting outputs into one folder at once.
//
// A run's output files wait in its hidden folder beside the outputs. Before
// the first file of the output folder changes, a journal naming what moves
// in and what goes is put into the output folder, whole, before the first
// move. From then on the move only goes forward, and each step (a rename, a
// removal) can be repeated: whoever finds the journal of a run that ended
// (the next put-in-place into that folder, the next run's look for
// leftovers) finishes the move, and the folder holds the earlier output
// whole or the new one whole. Without a journal the folder's files are the
// earlier output's.
//
// The moves into one folder are made one at a time under an advisory lock
// on the folder itself (no file is made for it); whoever holds it knows that
// a journal it finds is a killed run's. A file system that refuses locks
// moves without it: there the journal is the lock. A run makes it only
// where there is none (an exclusive create), a run that finds one of a run
// still going waits for it to go, and one that finds a killed run's journal
// finishes it (Kelvane.OutputMoveOwner.h tells them apart); where nothing
// tells, the run is taken as going.
//
// A journal in a folder others write to is input like any file there
// (Kelvane.OutputFiles.h). It is followed only when it belongs to the
// user this program runs as, is exactly what a put-in-place writes
// (Kelvane.OutputJournal.h), names a hidden folder of that user (a real
// folder, not a link, directly in the output folder) and moves in only
// plain files of that user from it. One of the user's own that is not so
// is damaged: it is logged and removed, and nothing else changes. One of
// another user is never followed nor removed: it is logged and left alone.
// Where it may be that user's interrupted move of the output a run puts in
// place, the run is refused, saying whose it is and what to do; where it
// is of another output, the run puts its output in place with a journal
// of its own for that output
// (OutputMoveStemJournalPrefix), which the next runs look at as they do
// at the folder's. A step that cannot be made (a file that cannot be
// looked at, a folder in the way of a move) stops the move, and the journal
// stays with the files it still moves, so that a later run finishes it
// once the cause is mended; a file taken as moved is one that is not there.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Kelvane.OutputMoveOwner.h"

namespace kelvane {

// The journal's name in the output folder.
inline constexpr const char* OutputMoveJournal = ".kelvane-output.move";
// Where locks are refused, made (exclusively) beside the journal of a killed
// run by the one run that finishes its move.
inline constexpr const char* OutputMoveClaim = ".kelvane-output.finish";
// Followed by the output's name: the journal of a put-in-place into a
// locked folder whose journal is another user's.
inline constexpr const char* OutputMoveStemJournalPrefix = ".kelvane-output.move.";

// The journal of its own of the output AStem; empty when AStem is no name.
std::string StemJournalName(const std::string& AStem);
// The output whose journal of its own AName is; empty when it is none.
std::string StemOfJournalName(const std::string& AName);

// The log line of something of another user's that a put-in-place left as
// it was, followed by its path and why.
inline constexpr const char* MsgLeftAlone = "Left alone ";

// Test use only: replaces flock(2) in the output code, so that a test can
// play a file system that refuses locks.
extern int (*OutputLockCall)(int AFd, int AOperation);

// Test use only: when set, called with the number (from 1) of every change
// of the output folder a put-in-place is about to make (the journal, each
// move, each removal, the journal's removal), so a test can stop the
// process at each.
extern void (*OutputMoveStepHook)(int32_t AStep);

// Test use only: when set, called when a folder's lock is held elsewhere,
// before the wait for it.
extern void (*OutputLockWaitHook)();

// Test use only: when set, called in place of the pause while a
// put-in-place waits for another program's move into the folder to end.
extern void (*OutputMoveWaitHook)();

// Test use only: replace fstatat(2) and renameat(2) in the moves, so that a
// test can make a file that cannot be looked at or moved.
extern int (*OutputStatCall)(int ADir, const char* AName, struct stat* AStat, int AFlags);
extern int (*OutputRenameCall)(int AFromDir, const char* AFrom, int AToDir, const char* ATo);
// Test use only: replaces the rename of a file to a name where no file may
// be (renameat2 with RENAME_NOREPLACE): EEXIST when one is.
extern int (*OutputRenameNewCall)(int AFromDir, const char* AFrom, int AToDir, const char* ATo);

// The log line of a move finished for a run that was interrupted, followed
// by the output's path (without extension).
inline constexpr const char* MsgFinishedInterruptedMove =
    "Finished putting in place the output an interrupted run left: ";

// Locks AFolder for one put-in-place, waiting for one going on elsewhere;
// on a file system that refuses locks, nothing is locked. The wait is said
// to the thread's run and raises EOutputWaitCancelled when the user cancels
// it (Kelvane.OutputWait.h). The folder's handle it holds is the one the
// put-in-place reaches the folder's files through.
class TOutputFolderLock {
public:
    // The folder at the path AFolder.
    explicit TOutputFolderLock(const std::string& AFolder);
    // The folder of the handle AFolder, as AShown.
    TOutputFolderLock(int AFolder, const std::string& AShown);
    ~TOutputFolderLock();
    TOutputFolderLock(const TOutputFolderLock&) = delete;
    TOutputFolderLock& operator=(const TOutputFolderLock&) = delete;

    // False where the folder could not be locked.
    bool Held() const { return FHeld; }
    // The folder; -1 when it could not be opened (Error()).
    int Fd() const { return FFd; }
    int Error() const { return FError; }

private:
    void Lock();

    int FFd = -1;
    int FError = 0;
    bool FHeld = false;
};

// What one put-in-place does: the files of AStage (a hidden folder's name
// in AFolder) that move over those of the same name in AFolder, then the
// files of AFolder that go.
struct TOutputMove {
    std::string Stage;
    std::vector<std::string> Moves;
    std::vector<std::string> Removals;
    // The first New of Moves make names that no file had when the run
    // looked (not in the journal).
    size_t New = 0;
};

// What the look at a folder's journal left there.
struct TInterruptedMove {
    enum TState {
        imNone,   // no journal, or it was finished
        imGoing,   // a journal of a run that may still be moving (Why: which)
        imStuck,   // a journal that cannot be finished (Why: why)
        imForeign  // a journal, or a claim of it, of another user, left alone (Why: whose)
    };
    TState State = imNone;
    // The hidden folder the journal left names.
    std::string Stage;
    std::string Why;
    // The file that stands in the way: the journal, or the claim of another
    // run finishing it.
    std::string File;
    // imForeign: the output whose files the journal may move, empty when
    // it moves none (StemKnown), or nothing tells (!StemKnown). imStuck:
    // the output of a whole journal whose move stopped, else empty.
    std::string Stem;
    bool StemKnown = true;
};

// Finishes a put-in-place that a killed run left in AFolder with the
// journal AJournal (the folder's, or one of an output's own). Where ALock
// is held, any journal is a killed run's; without it, one whose run may
// still be going is left to it. A damaged journal is logged
// and removed, with nothing else changed. AOwnStage: the caller's hidden
// folder (a name in AFolder), if it has one. Never raises.
TInterruptedMove FinishInterruptedMove(const std::string& AFolder, const TOutputFolderLock& ALock,
                                       const std::string& AOwnStage = {},
                                       const std::string& AJournal = OutputMoveJournal) noexcept;

// One put-in-place into a folder, owning the folder's journal from its
// making to its removal.
class TOutputMoveJournal {
public:
    // Makes AFolder's journal for this run's output AStem, the caller
    // holding ALock (held or not) and writing in its hidden folder
    // AOwnStage: a move that a killed run of this user left there is
    // finished first, and a run still moving there is waited for (as the
    // folder's lock is); raises when it does not end, or when a journal of
    // another user stands in the way.
    TOutputMoveJournal(const std::string& AFolder, const TOutputFolderLock& ALock, const std::string& AOwnStage,
                       const std::string& AStem);
    // Removes the journal when no move was put through.
    ~TOutputMoveJournal();
    TOutputMoveJournal(const TOutputMoveJournal&) = delete;
    TOutputMoveJournal& operator=(const TOutputMoveJournal&) = delete;

    // Puts AMove through, its files taken from the hidden folder AStage (a
    // handle; -1: opened by its name): the rest of the journal, the moves,
    // the removals, the journal's removal. The files of names no file had
    // (AMove.New) go first, each only where still no file is: a file put
    // there since the run looked (another user's, another program's) stops
    // the move before any earlier file changed, the new names made so far
    // go back, the journal goes, and the error names that file, its owner
    // and what to do; the folder holds the earlier output as it was. A
    // later step that fails stops the move and raises; the journal then
    // stays (Kept()).
    void PutInPlace(const TOutputMove& AMove, int AStage = -1);
    // True when a move that failed left the journal, which names files of
    // the run's hidden folder still to move: the folder must stay.
    bool Kept() const { return FKept; }

private:
    // Removes the journal when it is still this run's.
    void Remove() noexcept;

    // Makes the new names of AMove (Replay for the rest); "" when all were
    // made. Otherwise why not, and ABack says whether those made went back.
    std::string PlaceNewNames(const TOutputMove& AMove, int AStage, bool& ABack);

    std::string FFolder;
    std::string FStem;
    std::string FOwnStage;
    int FFolderFd = -1;
    std::string FName;
    int FFd = -1;
    struct stat FStat {};
    TInUse FInUse;
    bool FPutThrough = false;
    bool FKept = false;
    int32_t FStep = 0;
};

// A line of the output code in the log (an error or an information); a log
// that cannot be written never stops a run.
void LogQuietly(bool AError, const std::string& AText) noexcept;

}  // namespace kelvane
