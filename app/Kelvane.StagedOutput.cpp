#include "Kelvane.StagedOutput.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Kelvane.LostText.h"
#include "Kelvane.OutputMove.h"
#include "Kelvane.OutputMoveOwner.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace kelvane {

namespace fs = std::filesystem;

char* (*StagingFolderMakeCall)(char* ATemplate) = ::mkdtemp;

bool IsStagingName(const std::string& AName) {
    const std::string prefix = StagingFolderPrefix;
    return AName.size() == prefix.size() + 6 && AName.compare(0, prefix.size(), prefix) == 0 &&
           AName.find('/') == std::string::npos && AName.find('\0') == std::string::npos;
}

namespace {

// The lock file of a staging folder; made only by the folder's own run.
// Never follows a link; opened for writing, as a lock over NFS needs.
int OpenLock(const fs::path& AFolder, bool ACreate) {
    return ::open((AFolder / StagingLockFile).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (ACreate ? O_CREAT : 0),
                  0600);
}

// 0 when AFd is locked now, else the error.
int TryLock(int AFd) {
    int rc;
    while ((rc = OutputLockCall(AFd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return rc == 0 ? 0 : errno;
}

// An answer that says the file system has no locks at all (NFS without a
// lock daemon: ENOLCK), rather than that the lock is held elsewhere.
bool LocksRefused(int AErr) { return AErr != 0 && AErr != EWOULDBLOCK; }

// True when the locked file AFd is still the lock file of AFolder: a run
// that removes a leftover may have taken the folder between its making and
// the lock.
bool StillTheLock(int AFd, const fs::path& AFolder) {
    struct stat held {}, named {};
    if (::fstat(AFd, &held) != 0 || held.st_nlink == 0) return false;
    if (::lstat((AFolder / StagingLockFile).c_str(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Whether the run of a hidden folder ended, as far as anything tells.
enum class TStagingRun { srEnded, srGoing };

// By the owner file, where no lock tells: ended only when it names a run
// that ended; one not (yet) written, or unreadable, tells nothing.
TStagingRun RunByOwnerFile(const fs::path& AFolder) {
    std::ifstream in(AFolder / StagingOwnerFile, std::ios::binary);
    std::string line;
    TMoveOwner owner;
    if (!std::getline(in, line) || in.eof() || !ParseMoveOwner(line, owner)) return TStagingRun::srGoing;
    return MoveOwnerState(owner) == TOwnerState::osEnded ? TStagingRun::srEnded : TStagingRun::srGoing;
}

// AFolder's run, told by its lock where locks work, else by its owner file.
// Where it ended, AFd is the lock file (locked), or -1 without one.
TStagingRun RunOf(const fs::path& AFolder, int& AFd) {
    AFd = OpenLock(AFolder, false);
    if (AFd >= 0) {
        const int err = TryLock(AFd);
        if (err == 0) return TStagingRun::srEnded;
        ::close(AFd);
        AFd = -1;
        // Locked: its run is still going. Refused: the owner file tells.
        if (!LocksRefused(err)) return TStagingRun::srGoing;
    } else if (errno != ENOENT) {
        // Not ours to look into (another user's folder), or unreadable.
        return TStagingRun::srGoing;
    }
    return RunByOwnerFile(AFolder);
}

void RemoveLeftover(const fs::path& AFolder) {
    int fd = -1;
    if (RunOf(AFolder, fd) != TStagingRun::srEnded) return;
    // The lock file goes last, and closed: a FUSE file system (exFAT on a
    // USB stick) keeps a removed file that is open as a hidden one, and the
    // folder would not go. The owner file goes just before it, so that a
    // folder left half removed still tells that its run ended.
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(AFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() != StagingLockFile && it->path().filename() != StagingOwnerFile)
            entries.push_back(it->path());
    for (const fs::path& e : entries) fs::remove_all(e, ec);
    ::unlink((AFolder / StagingOwnerFile).c_str());
    if (fd >= 0) ::close(fd);
    ::unlink((AFolder / StagingLockFile).c_str());
    if (::rmdir(AFolder.c_str()) == 0) LogQuietly(false, MsgRemovedStagingLeftover + AFolder.string());
    else if (errno != ENOTEMPTY && errno != ENOENT)
        LogQuietly(true, "Could not remove the folder an interrupted run left behind: " + AFolder.string() + ": " +
                             std::strerror(errno));
}

// The hidden folders of runs in AFolder (real folders, not links) but
// AOwnStage.
std::vector<fs::path> StagingFolders(const std::string& AFolder, const std::string& AOwnStage) {
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it(AFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sc;
        const std::string name = it->path().filename().string();
        if (IsStagingName(name) && name != AOwnStage && fs::is_directory(it->symlink_status(sc)))
            folders.push_back(it->path());
    }
    return folders;
}

bool SameNameIgnoringCase(const std::string& A, const std::string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The files of an earlier output AStem in ATarget that a new one made of
// AMoves leaves behind: AStem with an extension of AFormat's output, spelled
// as the writers spell them (a case-insensitive file system finds other
// spellings of them by itself; on others they are other files), that exist
// and that are no file of the new output in any spelling (which a
// case-insensitive file system takes for the same file). Each name is tried
// rather than the folder listed, as a run of thousands of outputs into one
// folder would list it for each.
std::vector<std::string> EarlierFiles(const fs::path& ATarget, const std::string& AStem, tarnex::TGISFormat AFormat,
                                      const std::vector<std::string>& AMoves) {
    std::vector<std::string> names;
    for (const std::string& ext : tarnex::GISOutputExtensions(AFormat)) {
        const std::string name = AStem + ext;
        if (std::any_of(AMoves.begin(), AMoves.end(),
                        [&](const std::string& m) { return SameNameIgnoringCase(m, name); }))
            continue;
        // A folder of that name is no file of an output.
        struct stat st {};
        if (::lstat((ATarget / name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) names.push_back(name);
    }
    return names;
}

thread_local TKeptAfterFailure* tKept = nullptr;

}  // namespace

void (*LeftoverPassHook)() = nullptr;

void RemoveStagingLeftovers(const std::string& AFolder, const std::string& AOwnStage) {
    const std::string folder = AFolder.empty() ? "." : AFolder;
    // Held over the whole look: a run puts its output in place under it, so
    // no run can make its journal and move between the look for a journal
    // and the removals, and be killed there with its files still to move.
    const TOutputFolderLock lock(folder);
    // A move a killed run began goes through before its files could go with
    // its folder; the folder of one that stays (its run may still be going,
    // or it cannot be finished) stays with it.
    const TInterruptedMove left = FinishInterruptedMove(folder, lock, AOwnStage);
    if (left.State == TInterruptedMove::imStuck) LogQuietly(true, left.Why);
    if (LeftoverPassHook) LeftoverPassHook();
    // Listed first: removing entries while the folder is read could skip
    // some.
    for (const fs::path& f : StagingFolders(folder, AOwnStage))
        if (f.filename().string() != left.Stage) RemoveLeftover(f);
}

bool AnyOtherRunMayBeGoing(const std::string& AFolder, const std::string& AOwnStage) {
    for (const fs::path& f : StagingFolders(AFolder, AOwnStage)) {
        int fd = -1;
        const TStagingRun run = RunOf(f, fd);
        if (fd >= 0) ::close(fd);
        if (run != TStagingRun::srEnded) return true;
    }
    return false;
}

std::string OutputFolderOf(const std::string& AOutput) {
    const fs::path output(AOutput);
    return output.has_parent_path() ? output.parent_path().string() : std::string(".");
}

// ---- the staging folder --------------------------------------------------------------

namespace {

// Writes AText into a new file APath (never over one, never through a
// link); false with errno when it could not.
bool WriteNewFile(const std::string& APath, const std::string& AText) {
    const int fd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const ssize_t n = ::write(fd, AText.data(), AText.size());
    const int err = errno;
    ::close(fd);
    errno = err;
    return n == static_cast<ssize_t>(AText.size());
}

}  // namespace

TStagingFolder::TStagingFolder(const std::string& AFolder) : FFolder(AFolder.empty() ? "." : AFolder) {
    // Made before the look for leftovers, so that every run that may finish
    // or remove a journal there has a folder that tells whether it goes on.
    // A run removing leftovers here may take a new folder before it is
    // locked; another is then made.
    for (int attempt = 0; attempt < 3 && FPath.empty(); ++attempt) {
        // mkdtemp picks a name no other file has.
        std::string folder = (fs::path(FFolder) / (std::string(StagingFolderPrefix) + "XXXXXX")).string();
        if (!StagingFolderMakeCall(folder.data())) break;
        const bool owned = WriteNewFile((fs::path(folder) / StagingOwnerFile).string(), MoveOwnerText(ThisMoveOwner()) + "\n");
        const int fd = owned ? OpenLock(folder, true) : -1;
        if (fd < 0) {
            const int err = errno;
            std::error_code ec;
            if (err != ENOENT) fs::remove_all(folder, ec);
            if (err != ENOENT) break;
            continue;
        }
        const int err = TryLock(fd);
        if (LocksRefused(err)) {
            // Staged all the same, so that the output is still replaced
            // whole; without a lock file no run that can lock takes the
            // folder for a leftover, and the owner file tells the others.
            ::close(fd);
            ::unlink((fs::path(folder) / StagingLockFile).c_str());
            FPath = folder;
        } else if (err == 0 && StillTheLock(fd, folder)) {
            FPath = folder;
            FLock = fd;
        } else {
            ::close(fd);
        }
    }
    try {
        RemoveStagingLeftovers(FFolder, fs::path(FPath).filename().string());
    } catch (...) {
        // A cancel while waiting for the folder's lock: no destructor runs
        // for a constructor that throws, so the folder goes here.
        Release();
        throw;
    }
}

TStagingFolder::~TStagingFolder() { Release(); }

void TStagingFolder::Release() noexcept {
    if (FPath.empty()) return;
    // Closed first: a FUSE file system keeps a removed file that is open as
    // a hidden one, and the folder would not go. A run that takes the folder
    // for a leftover meanwhile only removes it too.
    if (FLock >= 0) ::close(FLock);
    FLock = -1;
    if (!FKept) {
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    FPath.clear();
}

// ---- one output ---------------------------------------------------------------------

namespace {

// Where a run writes AOutput: under its name in the hidden folder AStaged,
// or in place without one.
std::string StagedPath(const std::string& AStaged, const std::string& AOutput) {
    return AStaged.empty() ? AOutput : (fs::path(AStaged) / fs::path(AOutput).filename()).string();
}

}  // namespace

TStagedOutput::TStagedOutput(TStagingFolder& AStage, const std::string& AOutput, tarnex::TGISFormat AFormat)
    : FStage(&AStage),
      FOutput(AOutput),
      FStaged(AStage.Path()),
      FInPlace(FStaged.empty()),
      FPath(StagedPath(FStaged, AOutput)),
      FFormat(AFormat),
      FWatch(FPath) {}

TStagedOutput::TStagedOutput(const std::string& AOutput, tarnex::TGISFormat AFormat)
    : FOwnStage(std::make_unique<TStagingFolder>(OutputFolderOf(AOutput))),
      FStage(FOwnStage.get()),
      FOutput(AOutput),
      FStaged(FOwnStage->Path()),
      FInPlace(FStaged.empty()),
      FPath(StagedPath(FStaged, AOutput)),
      FFormat(AFormat),
      FWatch(FPath) {}

TStagedOutput::~TStagedOutput() {
    if (FEnded) return;
    try {
        if (!KeepPartial()) return;
        LogQuietly(false, MsgKeptAfterFailure + FOutput);
        if (tKept) tKept->FOutputs.push_back(FOutput);
    } catch (const std::exception& e) {
        LogQuietly(true, std::string("Putting the output in place failed: ") + e.what());
        Discard();
    }
}

std::vector<std::string> TStagedOutput::StagedFiles() const {
    // The writers name each file of an output as the output with one
    // extension added.
    const std::string stem = fs::path(FOutput).filename().string() + ".";
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(FStaged, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
            name.find('.', stem.size()) == std::string::npos)
            names.push_back(name);
    }
    return names;
}

void TStagedOutput::Commit() {
    if (FEnded) return;
    FEnded = true;
    // Written in place: the files are where they go already.
    if (FInPlace) {
        TLostText::Add(FWatch.TextLoss());
        return;
    }
    const fs::path target = OutputFolderOf(FOutput);
    TOutputMove move;
    move.Stage = fs::path(FStaged).filename().string();
    move.Moves = StagedFiles();
    bool kept = false;
    try {
        // One put-in-place at a time in a folder, after any that a killed
        // run left there: two runs' files never mix. Taken before the
        // folder's files are looked at.
        const TOutputFolderLock lock(target.string());
        TOutputMoveJournal journal(target.string(), lock, move.Stage);
        // A folder holding a name of the output keeps it from being put
        // there; said before any file moves, so that the earlier output
        // stays whole.
        for (const std::string& name : move.Moves) {
            std::error_code ec;
            if (!fs::is_directory(fs::symlink_status(target / name, ec))) continue;
            const std::string shown = fs::absolute(target / name, ec).string();
            throw tarnex::EFCreateError(
                tarnex::Format("Cannot create file \"%s\". %s", {shown, std::strerror(EISDIR)}));
        }
        move.Removals = EarlierFiles(target, fs::path(FOutput).filename().string(), FFormat, move.Moves);
        if (!move.Moves.empty() || !move.Removals.empty()) {
            try {
                journal.PutInPlace(move);
            } catch (...) {
                kept = journal.Kept();
                throw;
            }
        }
    } catch (...) {
        // The files a journal left still moves stay with their folder.
        if (kept) {
            FStage->Keep();
            FStaged.clear();
        }
        Discard();
        throw;
    }
    Discard();
    TLostText::Add(FWatch.TextLoss());
}

bool TStagedOutput::KeepPartial() {
    if (FEnded) return false;
    // Written in place: whatever the run did is there already.
    if (FInPlace) {
        if (!RecordWritten()) {
            FEnded = true;
            return false;
        }
        Commit();
        return true;
    }
    // A writer that dropped its files after records left nothing to keep.
    if (!RecordWritten() || StagedFiles().empty()) {
        Discard();
        return false;
    }
    Commit();
    return true;
}

void TStagedOutput::Discard() noexcept {
    FEnded = true;
    if (FStaged.empty()) return;
    try {
        for (const std::string& name : StagedFiles()) {
            std::error_code ec;
            fs::remove(fs::path(FStaged) / name, ec);
        }
    } catch (...) {
    }
    FStaged.clear();
}

TKeptAfterFailure::TKeptAfterFailure() : FOuter(tKept) { tKept = this; }

TKeptAfterFailure::~TKeptAfterFailure() { tKept = FOuter; }

void WriteStagedOutput(TStagingFolder& AStage, const std::string& AOutput, tarnex::TGISFormat AFormat,
                       const TOutputWriting& AWrite) {
    TStagedOutput output(AStage, AOutput, AFormat);
    AWrite(output.Path());
    output.Commit();
}

void WriteStagedOutput(const std::string& AOutput, tarnex::TGISFormat AFormat, const TOutputWriting& AWrite) {
    TStagingFolder stage(OutputFolderOf(AOutput));
    WriteStagedOutput(stage, AOutput, AFormat, AWrite);
}

}  // namespace kelvane
