// Outputs written aside and put in place whole at the end, so that a run
// which ended before its first record leaves an earlier output of the same
// name as it was, and a run which wrote leaves nothing of the earlier one
// beside its own.
//
// The writers create their files when they start, before the first record,
// and one output may be several files (MIF and MID; SHP, SHX, DBF, PRJ and
// CPG; the files of a TAB table). So a run writes into a hidden folder of its
// own beside its outputs, under the outputs' own names (the files hold the
// same bytes as when written in place). The writers reach that folder
// through its handle (WritePath), not by its name in the output folder,
// which another user of that folder could rename and put a link in place
// of. Putting an output in place moves
// every file it made over those of the same name and removes the files of
// the earlier output that the new one did not make (Kelvane.OutputMove.h).
//
// A run that is killed (a crash, kill -9, a power cut) cannot remove its
// hidden folder. Each folder holds a lock file that its run keeps locked
// (flock) while it lives; the system releases the lock when the process
// ends, however it ends. So the next run into that folder removes every
// hidden folder whose lock file it can lock, and never one of a run still
// going; and only when its owner file names this user and the mode the
// folder was made with (StagingMakerText), which it still has, and it holds
// nothing but what a run writes there (its output files, its lock and owner
// files): a folder of another making that was given such a name stays
// whole, said in the log. Where the file system refuses locks, a run's folder has no lock
// file; there the owner file, which names the run (as a move journal does,
// Kelvane.OutputMoveOwner.h), tells a killed run's folder, which a later
// run removes, from one of a run that may still be going, which stays. A
// folder that a journal still names stays with the journal.
//
// The output folder may be one that other users write to: a hidden folder
// is looked at and removed only when it belongs to the user the program
// runs as, through the handle it was opened with (never by its path), and
// its lock and owner files are read only when they are plain files of that
// user's (Kelvane.OutputFiles.h). Another user's is said in the log and
// left alone.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kelvane.OutputFiles.h"
#include "Kelvane.OutputMoveOwner.h"
#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_giswriter_watch.h"

namespace kelvane {

// The name of a run's hidden folder before mkdtemp's six characters.
inline constexpr const char* StagingFolderPrefix = ".kelvane-output-";
// The lock file inside it.
inline constexpr const char* StagingLockFile = ".lock";
// The file inside it that names its run, written before anything else.
inline constexpr const char* StagingOwnerFile = ".owner";
// The log line of a removed leftover, followed by its path.
inline constexpr const char* MsgRemovedStagingLeftover = "Removed the folder an interrupted run left behind: ";

// The log line when a run that failed put the records it had written in
// place, followed by the output's path.
inline constexpr const char* MsgKeptAfterFailure = "Kept the records written before the failure in ";

// Finishes a put-in-place a killed run left in AFolder, then removes the
// hidden folders of runs that ended without removing them (each is logged):
// those whose lock file exists and is not locked, and, without a lock that
// tells, those whose owner file names a run that ended. The folder of a run
// that may still be going, a folder that tells nothing and a folder that a
// journal left in AFolder still names stay. All under AFolder's lock, as a
// put-in-place. AOwnStage: the caller's own hidden folder (a name), if any.
// Errors are only logged: they never stop a run; a cancel while waiting for
// the lock raises EOutputWaitCancelled.
void RemoveStagingLeftovers(const std::string& AFolder, const std::string& AOwnStage = {});

// The owner file of a run's hidden folder holds the run (a line of
// MoveOwnerText), then this line: the user whose run made the folder and the
// mode it was made with. A folder is removed as a leftover only when its
// owner file names this user and it still has that mode.
std::string StagingMakerText(uid_t AUid, mode_t AMode);
// False when AText is not that line followed by its line end.
bool ParseStagingMaker(const std::string& AText, uid_t& AUid, mode_t& AMode);

// True when AName is shaped as the name of a run's hidden folder.
bool IsStagingName(const std::string& AName);

// False only when every hidden folder of a run in the folder AFolder (a
// handle) but AOwnStage is known to be of a run that ended: no other run
// there can be writing.
bool AnyOtherRunMayBeGoing(int AFolder, const std::string& AOwnStage);

// Where the writers reach a run's hidden folder through its handle.
inline constexpr const char* StagingHandleFolder = "/proc/self/fd";

// True when StagingHandleFolder shows the folder opened as AFd, so that a
// path through it leads to that folder. Test use: replaced to play a
// sandbox whose /proc hides the handles.
extern bool (*StagingHandleShownCall)(int AFd);

// Where /proc does not show the run's folders, the writers reach the
// hidden folder by its path, which another user who may write to the
// output folder could lead into a folder of theirs (by renaming the hidden
// folder and putting a link in its place). So the run then refuses such a
// folder before it writes anything: the output folder must be writable by
// no user but this one (and the administrator), whatever its sticky bit,
// and no folder above it may let another user put something else in place
// of the next folder on the way (a shared folder such as /tmp may, with
// its sticky bit, when that next folder is this user's or the
// administrator's). The text of that refusal begins with this.
inline constexpr const char* MsgByPathInSharedFolder = "Could not write the outputs in ";

// Test use only: replaces mkdtemp(3) when a run makes its hidden folder.
extern char* (*StagingFolderMakeCall)(char* ATemplate);

// Test use only: when set, called by the look for leftovers after it looked
// for a move to finish and before it removes any folder.
extern void (*LeftoverPassHook)();

// Test use only: when set, called by the look for leftovers with the path
// of a hidden folder it found to be of a run that ended, after that look
// and before anything in it is removed.
extern void (*LeftoverJudgedHook)(const std::string& APath);

// A run's hidden folder beside its outputs.
class TStagingFolder {
public:
    // AFolder: where the outputs go. Leftovers of interrupted runs there are
    // removed first. When no folder can be made there, the run writes in
    // place (Path() is empty), so that the writer says what is wrong; when
    // the last folder it made was taken away (by another user of the
    // folder: a link, or nothing, in its place) before it was opened, it
    // raises with nothing changed. Where the writers would reach the hidden
    // folder by its path in a folder other users can change
    // (MsgByPathInSharedFolder), it raises before anything is made.
    explicit TStagingFolder(const std::string& AFolder);
    // Removes the folder with whatever is still in it, unless a journal
    // still names it (Keep).
    ~TStagingFolder();
    TStagingFolder(const TStagingFolder&) = delete;
    TStagingFolder& operator=(const TStagingFolder&) = delete;

    // Where the outputs go.
    const std::string& Folder() const { return FFolder; }
    // The hidden folder; empty when writing in place.
    const std::string& Path() const { return FPath; }
    // The path the writers create their files under: the hidden folder
    // reached through its handle (/proc/self/fd/N), which no rename or link
    // in the output folder leads elsewhere; empty when writing in place.
    const std::string& WritePath() const { return FWritePath; }
    // Handles of the output folder and of the hidden folder, which the
    // put-in-place reaches their files through (-1 when writing in place).
    int FolderFd() const { return FFolderFd.Get(); }
    int StageFd() const { return FStageFd.Get(); }
    // A move that failed left a journal naming files in the folder: it
    // stays for the run that finishes the move, which then removes it.
    void Keep() { FKept = true; }

private:
    // Unlocks and, unless kept, removes the folder.
    void Release() noexcept;
    // The folder was not where it was made (AName) when it was removed:
    // the log says what stands there and where the folder went.
    void SayMovedAway(const std::string& AName) noexcept;

    // Makes the hidden folder; false to try again with another name.
    bool Make(bool& ATryAgain);
    // Where /proc does not show the output folder's handle: the folder's
    // path without links (FByPathFolder), or the refusal of writing there
    // by path (FRefused).
    void CheckWritingByPath();

    std::string FFolder;
    std::string FPath;
    std::string FWritePath;
    TFd FFolderFd;
    TFd FStageFd;
    struct stat FStageStat {};
    TInUse FInUse;
    TFd FLock;
    bool FKept = false;
    // Why the last folder made was not taken, when it was taken away.
    std::string FTakenAway;
    // The output folder's path without links, where the writers may reach
    // the hidden folder by its path; empty until that was found safe.
    std::string FByPathFolder;
    // Why the run may not write by path here; empty when it may.
    std::string FRefused;
};

// The folder an output path (without extension) goes into; "." for a bare
// name.
std::string OutputFolderOf(const std::string& AOutput);

// One output of a run, written in a staging folder.
class TStagedOutput {
public:
    // AOutput: the output's path without extension, in AStage's folder;
    // AFormat: the format it is written in, which tells the files of an
    // earlier output of that name.
    TStagedOutput(TStagingFolder& AStage, const std::string& AOutput, tarnex::TGISFormat AFormat);
    // The same in a staging folder of its own, beside AOutput.
    TStagedOutput(const std::string& AOutput, tarnex::TGISFormat AFormat);
    // A run that did not say how it ended failed: as KeepPartial. Errors
    // here are only logged.
    ~TStagedOutput();
    TStagedOutput(const TStagedOutput&) = delete;
    TStagedOutput& operator=(const TStagedOutput&) = delete;

    // Where the run writes: a path without extension, through the hidden
    // folder's handle when staged.
    const std::string& Path() const { return FPath; }
    // True once a writer put a record into this output.
    bool RecordWritten() const { return FWatch.RecordWritten(); }
    // Once put in place: the names of the files of the output now in its
    // folder (none when the run made none: a check that found nothing),
    // and of the earlier files that went because the run did not make
    // them again.
    const std::vector<std::string>& PlacedFiles() const { return FPlacedFiles; }
    const std::vector<std::string>& RemovedFiles() const { return FRemovedFiles; }
    // The run finished: its files replace the output, and the files of the
    // earlier output that the run did not make go, also when it made none
    // (a check that found nothing); the values they lost go to the thread's
    // TLostText, also where the run wrote in place. Raises when a file
    // cannot be moved or removed.
    void Commit();
    // The run ended early (a cancel, an error): what it wrote replaces the
    // output as Commit does when it holds a record (the records written so
    // far remain); otherwise the earlier output stays as it was. True when
    // the run's files were put in place, or written in place with a record.
    bool KeepPartial();
    // Removes the run's files; the earlier output stays as it was.
    void Discard() noexcept;
    // What the run wrote before a failure: as KeepPartial, and when kept,
    // logged and told to the thread's TKeptAfterFailure; a failure to put
    // it in place is logged and the files go. True when kept.
    bool KeepAfterFailure() noexcept;

private:
    // The names of this output's files in the staging folder.
    std::vector<std::string> StagedFiles() const;

    std::unique_ptr<TStagingFolder> FOwnStage;
    TStagingFolder* FStage;
    std::string FOutput;
    std::string FStaged;  // the staging folder; empty: writing in place, or done
    bool FInPlace;
    bool FEnded = false;  // put in place, kept or discarded
    std::string FPath;
    tarnex::TGISFormat FFormat;
    tarnex::TGISRecordWatch FWatch;
    std::vector<std::string> FPlacedFiles;
    std::vector<std::string> FRemovedFiles;
};

// While one lives on a thread, it lists the outputs that a failed run there
// put in place with the records written before the failure.
class TKeptAfterFailure {
public:
    TKeptAfterFailure();
    ~TKeptAfterFailure();
    TKeptAfterFailure(const TKeptAfterFailure&) = delete;
    TKeptAfterFailure& operator=(const TKeptAfterFailure&) = delete;

    const std::vector<std::string>& Outputs() const { return FOutputs; }

private:
    friend class TStagedOutput;
    TKeptAfterFailure* FOuter;
    std::vector<std::string> FOutputs;
};

// One output written by AWrite (given the path without extension to write
// to) and put in place when AWrite returns (Commit); after an exception as
// by ~TStagedOutput. The second form in a staging folder of its own.
using TOutputWriting = std::function<void(const std::string& APath)>;
void WriteStagedOutput(TStagingFolder& AStage, const std::string& AOutput, tarnex::TGISFormat AFormat,
                       const TOutputWriting& AWrite);
void WriteStagedOutput(const std::string& AOutput, tarnex::TGISFormat AFormat, const TOutputWriting& AWrite);

}  // namespace kelvane
