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
#include <system_error>

#include "Kelvane.LostText.h"
#include "Kelvane.OutputMove.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace kelvane {

namespace fs = std::filesystem;

namespace {

bool IsStagingName(const std::string& AName) {
    const std::string prefix = StagingFolderPrefix;
    return AName.size() == prefix.size() + 6 && AName.compare(0, prefix.size(), prefix) == 0;
}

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

void RemoveLeftover(const fs::path& AFolder) {
    // No lock file: not a folder of ours, or one whose run is making it.
    const int fd = OpenLock(AFolder, false);
    if (fd < 0) return;
    // Locked: its run is still going. Refused: nothing tells.
    if (TryLock(fd) != 0) {
        ::close(fd);
        return;
    }
    // The lock file goes last, and closed: a FUSE file system (exFAT on a
    // USB stick) keeps a removed file that is open as a hidden one, and the
    // folder would not go.
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(AFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() != StagingLockFile) entries.push_back(it->path());
    for (const fs::path& e : entries) fs::remove_all(e, ec);
    ::close(fd);
    ::unlink((AFolder / StagingLockFile).c_str());
    if (::rmdir(AFolder.c_str()) == 0) LogQuietly(false, MsgRemovedStagingLeftover + AFolder.string());
    else if (errno != ENOTEMPTY && errno != ENOENT)
        LogQuietly(true, "Could not remove the folder an interrupted run left behind: " + AFolder.string() + ": " +
                             std::strerror(errno));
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

void RemoveStagingLeftovers(const std::string& AFolder) {
    const std::string folder = AFolder.empty() ? "." : AFolder;
    // Held over the whole look: a run puts its output in place under it, so
    // no run can make its journal and move between the look for a journal
    // and the removals, and be killed there with its files still to move.
    const TOutputFolderLock lock(folder);
    // A move a killed run began goes through before its files could go with
    // its folder; the folder of one that stays (its run may still be going,
    // or it cannot be finished) stays with it.
    const TInterruptedMove left = FinishInterruptedMove(folder, lock);
    if (left.State == TInterruptedMove::imStuck) LogQuietly(true, left.Why);
    if (LeftoverPassHook) LeftoverPassHook();
    // Listed first: removing entries while the folder is read could skip
    // some.
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sc;
        const std::string name = it->path().filename().string();
        if (IsStagingName(name) && name != left.Stage && fs::is_directory(it->symlink_status(sc)))
            leftovers.push_back(it->path());
    }
    for (const fs::path& f : leftovers) RemoveLeftover(f);
}

std::string OutputFolderOf(const std::string& AOutput) {
    const fs::path output(AOutput);
    return output.has_parent_path() ? output.parent_path().string() : std::string(".");
}

// ---- the staging folder --------------------------------------------------------------

TStagingFolder::TStagingFolder(const std::string& AFolder) : FFolder(AFolder.empty() ? "." : AFolder) {
    RemoveStagingLeftovers(FFolder);
    // A run removing leftovers here may take a new folder before it is
    // locked; another is then made.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // mkdtemp picks a name no other file has.
        std::string folder = (fs::path(FFolder) / (std::string(StagingFolderPrefix) + "XXXXXX")).string();
        if (!::mkdtemp(folder.data())) return;
        const int fd = OpenLock(folder, true);
        if (fd < 0) {
            const int err = errno;
            std::error_code ec;
            if (err != ENOENT) fs::remove_all(folder, ec);
            if (err != ENOENT) return;
            continue;
        }
        const int err = TryLock(fd);
        if (LocksRefused(err)) {
            // Staged all the same, so that the output is still replaced
            // whole; without a lock file no other run takes the folder for
            // a leftover, and this run removes it at its end.
            ::close(fd);
            ::unlink((fs::path(folder) / StagingLockFile).c_str());
            FPath = folder;
            return;
        }
        if (err == 0 && StillTheLock(fd, folder)) {
            FPath = folder;
            FLock = fd;
            return;
        }
        ::close(fd);
    }
}

TStagingFolder::~TStagingFolder() {
    if (FPath.empty()) return;
    // Closed first: a FUSE file system keeps a removed file that is open as
    // a hidden one, and the folder would not go. A run that takes the folder
    // for a leftover meanwhile only removes it too.
    if (FLock >= 0) ::close(FLock);
    std::error_code ec;
    fs::remove_all(FPath, ec);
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
    : FOutput(AOutput),
      FStaged(AStage.Path()),
      FPath(StagedPath(FStaged, AOutput)),
      FFormat(AFormat),
      FWatch(FPath) {}

TStagedOutput::TStagedOutput(const std::string& AOutput, tarnex::TGISFormat AFormat)
    : FOwnStage(std::make_unique<TStagingFolder>(OutputFolderOf(AOutput))),
      FOutput(AOutput),
      FStaged(FOwnStage->Path()),
      FPath(StagedPath(FStaged, AOutput)),
      FFormat(AFormat),
      FWatch(FPath) {}

TStagedOutput::~TStagedOutput() {
    if (FStaged.empty()) return;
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
    if (FStaged.empty()) return;
    const fs::path target = OutputFolderOf(FOutput);
    TOutputMove move;
    move.Stage = fs::path(FStaged).filename().string();
    move.Moves = StagedFiles();
    try {
        // One put-in-place at a time in a folder, after any that a killed
        // run left there: two runs' files never mix. Taken before the
        // folder's files are looked at.
        const TOutputFolderLock lock(target.string());
        TOutputMoveJournal journal(target.string(), lock);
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
        if (!move.Moves.empty() || !move.Removals.empty()) journal.PutInPlace(move);
    } catch (...) {
        Discard();
        throw;
    }
    Discard();
    TLostText::Add(FWatch.TextLoss());
}

bool TStagedOutput::KeepPartial() {
    // Written in place: whatever the run did is there already.
    if (FStaged.empty()) return RecordWritten();
    // A writer that dropped its files after records left nothing to keep.
    if (!RecordWritten() || StagedFiles().empty()) {
        Discard();
        return false;
    }
    Commit();
    return true;
}

void TStagedOutput::Discard() noexcept {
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
