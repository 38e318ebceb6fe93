// Putting a staged output in place, made safe against a run killed at any
// instant and against two runs putting outputs into one folder at once.
//
// A run's output files wait in its hidden folder beside the outputs. Before
// the first file of the output folder changes, a journal naming what moves
// in and what goes is put into the output folder (written in the hidden
// folder, then renamed: it is whole or absent). From then on the move only
// goes forward, and each step (a rename, a removal) can be repeated: whoever
// finds the journal (the next put-in-place into that folder, the next run's
// look for leftovers) finishes the move, and the folder holds the earlier
// output whole or the new one whole. Without a journal the folder's files
// are the earlier output's.
//
// The moves into one folder are made one at a time under an advisory lock
// on the folder itself (no file is made for it); a file system that refuses
// locks moves without it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

// The journal's name in the output folder.
inline constexpr const char* OutputMoveJournal = ".kelvane-output.move";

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

// Locks AFolder for one put-in-place, waiting for one going on elsewhere;
// on a file system that refuses locks, nothing is locked.
class TOutputFolderLock {
public:
    explicit TOutputFolderLock(const std::string& AFolder);
    ~TOutputFolderLock();
    TOutputFolderLock(const TOutputFolderLock&) = delete;
    TOutputFolderLock& operator=(const TOutputFolderLock&) = delete;

private:
    int FFd = -1;
};

// What one put-in-place does: the files of AStage (a hidden folder's name
// in AFolder) that move over those of the same name in AFolder, then the
// files of AFolder that go.
struct TOutputMove {
    std::string Stage;
    std::vector<std::string> Moves;
    std::vector<std::string> Removals;
};

// Puts AMove through in AFolder, the caller holding the folder's lock:
// the journal, the moves, the removals, the journal's removal. A step that
// fails does not stop the others; the first failure is raised at the end.
void PutInPlace(const std::string& AFolder, const TOutputMove& AMove);

// Finishes a put-in-place that a killed run left in AFolder, the caller
// holding the folder's lock. A damaged journal is logged and removed, with
// nothing else changed. Never raises: failures are logged.
void FinishInterruptedMove(const std::string& AFolder) noexcept;

// True when AFolder holds a journal.
bool HasInterruptedMove(const std::string& AFolder);

// A line of the output code in the log (an error or an information); a log
// that cannot be written never stops a run.
void LogQuietly(bool AError, const std::string& AText) noexcept;

}  // namespace kelvane
