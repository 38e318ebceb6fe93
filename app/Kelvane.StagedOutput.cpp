#include "Kelvane.StagedOutput.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "Kelvane.Log.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// Logging never stops a run: a log that cannot be written is left out.
void LogQuietly(bool AError, const std::string& AText) noexcept {
    try {
        if (AError) GetLog().LogError(AText);
        else GetLog().LogInfo(AText);
    } catch (...) {
    }
}

bool IsStagingName(const std::string& AName) {
    const std::string prefix = StagingFolderPrefix;
    return AName.size() == prefix.size() + 6 && AName.compare(0, prefix.size(), prefix) == 0;
}

// The lock file of a staging folder, made when missing. Never follows a
// link; opened for writing, as a lock over NFS needs.
int OpenLock(const fs::path& AFolder) {
    return ::open((AFolder / StagingLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool TryLock(int AFd) { return ::flock(AFd, LOCK_EX | LOCK_NB) == 0; }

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
    const int fd = OpenLock(AFolder);
    // Gone meanwhile, or not ours to remove.
    if (fd < 0) return;
    // Locked: its run is still going.
    if (!TryLock(fd)) {
        ::close(fd);
        return;
    }
    // The lock file goes last: a run that makes a folder of this name
    // meanwhile either finds it locked, or makes a new lock file that keeps
    // the folder from being removed.
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(AFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() != StagingLockFile) entries.push_back(it->path());
    for (const fs::path& e : entries) fs::remove_all(e, ec);
    ::unlink((AFolder / StagingLockFile).c_str());
    if (::rmdir(AFolder.c_str()) == 0) LogQuietly(false, MsgRemovedStagingLeftover + AFolder.string());
    else if (errno != ENOTEMPTY && errno != ENOENT)
        LogQuietly(true, "Could not remove the folder an interrupted run left behind: " + AFolder.string() + ": " +
                             std::strerror(errno));
    ::close(fd);
}

// Every spelling of AExt in upper and lower case letters.
std::vector<std::string> CaseVariants(const std::string& AExt) {
    std::vector<size_t> letters;
    for (size_t i = 0; i < AExt.size(); ++i)
        if (std::isalpha(static_cast<unsigned char>(AExt[i]))) letters.push_back(i);
    std::vector<std::string> variants;
    for (size_t mask = 0; mask < (size_t{1} << letters.size()); ++mask) {
        std::string v = AExt;
        for (size_t k = 0; k < letters.size(); ++k) {
            const auto ch = static_cast<unsigned char>(v[letters[k]]);
            v[letters[k]] = static_cast<char>((mask >> k) & 1 ? std::toupper(ch) : std::tolower(ch));
        }
        variants.push_back(std::move(v));
    }
    return variants;
}

// Removes from ATarget the files AStem + an extension of AFormat's output
// (in any letter case) that are not in AKeep; other files stay. Each name
// is tried rather than the folder listed, as a run of thousands of outputs
// into one folder would list it for each.
void RemoveEarlierFiles(const fs::path& ATarget, const std::string& AStem, tarnex::TGISFormat AFormat,
                        const std::set<std::string>& AKeep, std::string& AFailed) {
    const int dir = ::open(ATarget.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        if (AFailed.empty()) AFailed = ATarget.string() + ": " + std::strerror(errno);
        return;
    }
    for (const std::string& ext : tarnex::GISOutputExtensions(AFormat))
        for (const std::string& variant : CaseVariants(ext)) {
            const std::string name = AStem + variant;
            if (AKeep.count(name) || ::unlinkat(dir, name.c_str(), 0) == 0) continue;
            const int err = errno;
            if (err == ENOENT || err == ENAMETOOLONG) continue;
            // A folder of that name is no file of an output.
            struct stat st {};
            if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) continue;
            if (AFailed.empty()) AFailed = name + ": " + std::strerror(err);
        }
    ::close(dir);
}

}  // namespace

void RemoveStagingLeftovers(const std::string& AFolder) {
    // Listed first: removing entries while the folder is read could skip
    // some.
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (fs::directory_iterator it(AFolder.empty() ? "." : AFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sc;
        if (IsStagingName(it->path().filename().string()) && fs::is_directory(it->symlink_status(sc)))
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
        const int fd = OpenLock(folder);
        if (fd < 0) {
            const int err = errno;
            std::error_code ec;
            if (err != ENOENT) fs::remove_all(folder, ec);
            if (err != ENOENT) return;
            continue;
        }
        if (TryLock(fd) && StillTheLock(fd, folder)) {
            FPath = folder;
            FLock = fd;
            return;
        }
        ::close(fd);
    }
}

TStagingFolder::~TStagingFolder() {
    if (FPath.empty()) return;
    std::error_code ec;
    fs::remove_all(FPath, ec);
    ::close(FLock);
}

// ---- one output ---------------------------------------------------------------------

TStagedOutput::TStagedOutput(TStagingFolder& AStage, const std::string& AOutput, tarnex::TGISFormat AFormat)
    : FOutput(AOutput), FStaged(AStage.Path()), FPath(AOutput), FFormat(AFormat) {
    if (!FStaged.empty()) FPath = (fs::path(FStaged) / fs::path(AOutput).filename()).string();
}

TStagedOutput::TStagedOutput(const std::string& AOutput, tarnex::TGISFormat AFormat)
    : FOwnStage(std::make_unique<TStagingFolder>(OutputFolderOf(AOutput))),
      FOutput(AOutput),
      FStaged(FOwnStage->Path()),
      FPath(AOutput),
      FFormat(AFormat) {
    if (!FStaged.empty()) FPath = (fs::path(FStaged) / fs::path(AOutput).filename()).string();
}

TStagedOutput::~TStagedOutput() {
    if (FStaged.empty()) return;
    if (Empty()) {
        Discard();
        return;
    }
    try {
        Commit();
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

bool TStagedOutput::Empty() const {
    // Written in place: whatever the run did is there already.
    return !FStaged.empty() && StagedFiles().empty();
}

void TStagedOutput::Commit() {
    if (FStaged.empty()) return;
    const fs::path target = OutputFolderOf(FOutput);
    const std::vector<std::string> staged = StagedFiles();
    // A folder holding a name of the output keeps it from being put there;
    // said before any file moves, so that the earlier output stays whole.
    for (const std::string& name : staged) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(target / name, ec))) continue;
        const std::string shown = fs::absolute(target / name, ec).string();
        Discard();
        throw tarnex::EFCreateError(tarnex::Format("Cannot create file \"%s\". %s", {shown, std::strerror(EISDIR)}));
    }
    std::string failed;
    std::set<std::string> moved;
    for (const std::string& name : staged) {
        // A rename within one folder's tree replaces the old file at once:
        // it is never half overwritten.
        std::error_code rc;
        fs::rename(fs::path(FStaged) / name, target / name, rc);
        if (!rc) moved.insert(name);
        else if (failed.empty()) failed = name + ": " + rc.message();
    }
    RemoveEarlierFiles(target, fs::path(FOutput).filename().string(), FFormat, moved, failed);
    Discard();
    if (!failed.empty()) throw tarnex::Exception("Could not put the output in place: " + failed);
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
