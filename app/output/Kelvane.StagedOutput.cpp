#include "Kelvane.StagedOutput.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Kelvane.LostText.h"
#include "Kelvane.OutputJournal.h"
#include "Kelvane.OutputMove.h"
#include "Kelvane.OutputMoveOwner.h"
#include "Kelvane.OutputReplace.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace kelvane {

namespace fs = std::filesystem;

char* (*StagingFolderMakeCall)(char* ATemplate) = ::mkdtemp;

namespace {

bool HandleShownByProc(int AFd) {
    const std::string opened = std::string(StagingHandleFolder) + "/" + std::to_string(AFd);
    struct stat held {}, seen {};
    return ::fstat(AFd, &held) == 0 && ::stat(opened.c_str(), &seen) == 0 && seen.st_dev == held.st_dev &&
           seen.st_ino == held.st_ino;
}

}  // namespace

bool (*StagingHandleShownCall)(int AFd) = HandleShownByProc;

std::string StagingMakerText(uid_t AUid, mode_t AMode) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(AMode));
    return "user " + std::to_string(AUid) + " mode " + mode;
}

bool ParseStagingMaker(const std::string& AText, uid_t& AUid, mode_t& AMode) {
    // One line, as StagingMakerText writes it, and its line end.
    unsigned long uid = 0;
    unsigned mode = 0;
    int used = 0;
    if (std::sscanf(AText.c_str(), "user %lu mode %o\n%n", &uid, &mode, &used) != 2 || used == 0 ||
        static_cast<size_t>(used) != AText.size() || AText.compare(0, 5, "user ") != 0 ||
        uid != static_cast<uid_t>(uid) || mode > 07777)
        return false;
    AUid = static_cast<uid_t>(uid);
    AMode = static_cast<mode_t>(mode);
    return StagingMakerText(AUid, AMode) + "\n" == AText;
}

bool IsStagingName(const std::string& AName) {
    const std::string prefix = StagingFolderPrefix;
    return AName.size() == prefix.size() + 6 && AName.compare(0, prefix.size(), prefix) == 0 &&
           AName.find('/') == std::string::npos && AName.find('\0') == std::string::npos;
}

namespace {

std::string Join(const std::string& AFolder, const std::string& AName) { return AFolder + "/" + AName; }

// What stands at AName in ADir, with its owner ("a link to X of user B");
// empty when nothing does.
std::string WhatStandsAt(int ADir, const std::string& AName) {
    struct stat st {};
    if (::fstatat(ADir, AName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    std::string what = S_ISLNK(st.st_mode) ? "a link" : S_ISDIR(st.st_mode) ? "a folder" : "a file";
    if (S_ISLNK(st.st_mode)) {
        char to[4096];
        const ssize_t n = ::readlinkat(ADir, AName.c_str(), to, sizeof to - 1);
        if (n > 0) what += " to " + std::string(to, static_cast<size_t>(n));
    }
    return what + " of " + UserText(st.st_uid);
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

// True when the locked file AFd is still the lock file of the hidden folder
// AStage: a run that removes a leftover may have taken the folder between
// its making and the lock.
bool StillTheLock(int AFd, int AStage) {
    struct stat held {};
    return ::fstat(AFd, &held) == 0 && held.st_nlink != 0 && StillTheSame(AStage, StagingLockFile, held);
}

// Whether the run of a hidden folder ended, as far as anything tells.
enum class TStagingRun { srEnded, srGoing };

// By the owner file of the hidden folder AStage (AStageStat), where no
// lock tells: ended only when it names a run that ended; one not (yet)
// written tells nothing. One that is not a plain file of this user's
// naming a run tells nothing either, and AWhy says so.
TStagingRun RunByOwnerFile(int AStage, const struct stat& AStageStat, const std::string& APath, std::string& AWhy) {
    const TSmallFile file = ReadSmallFile(AStage, StagingOwnerFile, MaxOwnerFileSize);
    const std::string path = Join(APath, StagingOwnerFile);
    if (!file.Looked) return TStagingRun::srGoing;
    if (!file.Own()) {
        AWhy = path + ", which belongs to " + UserText(file.Stat.st_uid) + ", and its folder";
        return TStagingRun::srGoing;
    }
    if (file.State == TSmallFile::sfNotPlain || file.State == TSmallFile::sfTooLarge) {
        AWhy = path + " and its folder: it is " + file.Fault();
        return TStagingRun::srGoing;
    }
    const size_t nl = file.Text.find('\n');
    TMoveOwner owner;
    if (file.State != TSmallFile::sfRead || nl == std::string::npos) return TStagingRun::srGoing;
    if (!ParseMoveOwner(file.Text.substr(0, nl), owner)) {
        AWhy = path + " and its folder: it names no run of this program";
        return TStagingRun::srGoing;
    }
    return FileOwnerState(owner, AStageStat) == TOwnerState::osEnded ? TStagingRun::srEnded : TStagingRun::srGoing;
}

// The run of the hidden folder AStage (AStageStat, this user's), told by
// its lock where locks work, else by its owner file. Where it ended, ALock
// is the lock file (locked), if it has one.
TStagingRun RunOf(int AStage, const struct stat& AStageStat, const std::string& APath, TFd& ALock, std::string& AWhy) {
    struct stat st {};
    if (::fstatat(AStage, StagingLockFile, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Only the folder's own run makes it: anything else tells nothing.
        if (!S_ISREG(st.st_mode) || !OwnedByUser(st)) {
            AWhy = Join(APath, StagingLockFile) + " and its folder: it is " +
                   (S_ISREG(st.st_mode) ? "a file of " + UserText(st.st_uid) : std::string("no plain file")) +
                   ", which no run of this program makes";
            return TStagingRun::srGoing;
        }
        // Opened for writing, as a lock over NFS needs.
        TFd fd(::openat(AStage, StagingLockFile, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat opened {};
        if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
            return TStagingRun::srGoing;
        const int err = TryLock(fd.Get());
        if (err == 0) {
            ALock = std::move(fd);
            return TStagingRun::srEnded;
        }
        // Locked: its run is still going. Refused: the owner file tells.
        if (!LocksRefused(err)) return TStagingRun::srGoing;
    } else if (errno != ENOENT) {
        return TStagingRun::srGoing;
    }
    return RunByOwnerFile(AStage, AStageStat, APath, AWhy);
}

// Why the hidden folder AStage (AStageStat, this user's, its run ended)
// does not show it is one this program made for a run of this user: its
// owner file must name this user and the folder's mode as made, which the
// folder still has. "" when it shows it.
std::string NotMadeByOwnRun(int AStage, const struct stat& AStageStat, const std::string& APath) {
    const TSmallFile file = ReadSmallFile(AStage, StagingOwnerFile, MaxOwnerFileSize);
    const std::string head = APath + ", named as the folder of a run: ";
    if (!file.Looked) return head + "it holds no owner file of a run";
    if (!file.Own()) return head + "its owner file belongs to " + UserText(file.Stat.st_uid);
    if (file.State != TSmallFile::sfRead) return head + "its owner file is " + file.Fault();
    const size_t nl = file.Text.find('\n');
    TMoveOwner owner;
    uid_t uid = 0;
    mode_t mode = 0;
    if (nl == std::string::npos || !ParseMoveOwner(file.Text.substr(0, nl), owner) ||
        !ParseStagingMaker(file.Text.substr(nl + 1), uid, mode))
        return head + "its owner file names no run of this program and user";
    if (uid != ::geteuid()) return head + "its owner file names " + UserText(uid);
    if ((AStageStat.st_mode & 07777) != mode)
        return head + "its mode is not the one its run made it with";
    return {};
}

// The extensions of every file a writer makes.
const std::vector<std::string>& RunFileExtensions() {
    static const std::vector<std::string> all = [] {
        // The files of a MapInfo table, whichever library writes it.
        std::vector<std::string> exts = {".tab", ".map", ".dat", ".id", ".ind"};
        for (int f = tarnex::gfMIF; f <= tarnex::gfGPX; ++f)
            for (const std::string& e : tarnex::GISOutputExtensions(static_cast<tarnex::TGISFormat>(f)))
                if (std::find(exts.begin(), exts.end(), e) == exts.end()) exts.push_back(e);
        return exts;
    }();
    return all;
}

// True when AName of the hidden folder ADir is what a run writes there: its
// lock and owner files, or an output file (a name with an extension of an
// output), each a plain file of this user's.
bool IsRunFile(int ADir, const std::string& AName) {
    struct stat st {};
    if (::fstatat(ADir, AName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || !OwnedByUser(st))
        return false;
    if (AName == StagingLockFile || AName == StagingOwnerFile) return true;
    const size_t dot = AName.rfind('.');
    if (dot == 0 || dot == std::string::npos) return false;
    const std::string ext = AName.substr(dot);
    return std::any_of(RunFileExtensions().begin(), RunFileExtensions().end(),
                       [&](const std::string& e) { return SameNameIgnoringCase(e, ext); });
}

// Removes AName of ADir when it is a file of this user's.
void RemoveOwnFile(int ADir, const char* AName) {
    struct stat st {};
    if (::fstatat(ADir, AName, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) && OwnedByUser(st))
        RemoveIfSame(ADir, AName, st);
}

// The hidden folder AName of the folder AFolderFd (AFolder) if it is a
// leftover of this user's: opened and judged, then emptied through its
// handle and removed.
void RemoveLeftover(int AFolderFd, const std::string& AFolder, const std::string& AName) {
    const std::string path = Join(AFolder, AName);
    const auto sayForeign = [&](uid_t AOwner) {
        LogQuietly(false, MsgLeftAlone + path + ", which belongs to " + UserText(AOwner) +
                              ": this program removes only the folders of its own user's runs");
    };
    // Another user's is said before it is opened: a run's folder is open
    // to its user only.
    struct stat st {};
    if (::fstatat(AFolderFd, AName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        !OwnedByUser(st)) {
        sayForeign(st.st_uid);
        return;
    }
    // Gone, or something else than a folder put in its place: no run's.
    const TFd stage(OpenFolderAt(AFolderFd, AName));
    if (!stage.Valid() || ::fstat(stage.Get(), &st) != 0) return;
    if (!OwnedByUser(st)) {
        sayForeign(st.st_uid);
        return;
    }
    TFd lock;
    std::string why;
    if (RunOf(stage.Get(), st, path, lock, why) != TStagingRun::srEnded) {
        if (!why.empty()) LogQuietly(false, MsgLeftAlone + why);
        return;
    }
    // Only a folder this program made for this user's run is emptied: a
    // folder of the user's given such a name (by a member of a group's
    // folder) stays whole, whatever it holds.
    if (const std::string notMade = NotMadeByOwnRun(stage.Get(), st, path); !notMade.empty()) {
        LogQuietly(false, MsgLeftAlone + notMade);
        return;
    }
    if (LeftoverJudgedHook) LeftoverJudgedHook(path);
    // Only what a run writes there goes: a folder that holds anything else
    // (a sub-folder, a file of another name or user) was not made by a run
    // alone, whatever its name, and stays whole.
    std::vector<std::string> names, others;
    if (!FolderNames(stage.Get(), names)) return;
    for (const std::string& name : names)
        if (!IsRunFile(stage.Get(), name)) others.push_back(name);
    if (!others.empty()) {
        std::string list;
        for (const std::string& o : others) list += (list.empty() ? "" : ", ") + o;
        LogQuietly(false, std::string(MsgLeftAlone) + path + ", named as the folder of a run: it holds what no run " +
                              "of this program writes there (" + list + ")");
        return;
    }
    // The lock file goes last, and closed: a FUSE file system (exFAT on a
    // USB stick) keeps a removed file that is open as a hidden one, and the
    // folder would not go. The owner file goes just before it, so that a
    // folder left half removed still tells that its run ended.
    for (const std::string& name : names)
        if (name != StagingLockFile && name != StagingOwnerFile) RemoveOwnFile(stage.Get(), name.c_str());
    RemoveOwnFile(stage.Get(), StagingOwnerFile);
    lock.Reset();
    RemoveOwnFile(stage.Get(), StagingLockFile);
    if (RemoveIfSame(AFolderFd, AName, st, true)) {
        LogQuietly(false, MsgRemovedStagingLeftover + path);
    } else if (errno == ENOTEMPTY) {
        // Put there since it was looked at: it stays with what it holds.
        LogQuietly(false, std::string(MsgLeftAlone) + "the folder an interrupted run left behind, " + path +
                              ": something was put in it while it was removed");
    } else if (errno != ENOENT) {
        LogQuietly(true, "Could not remove the folder an interrupted run left behind: " + path + ": " +
                             (errno == ESTALE ? std::string("something else stands there now") : std::strerror(errno)));
    }
}

// Of ANames in a folder (AFolderFd), the hidden folders of runs (real
// folders, not links) but AOwnStage.
std::vector<std::string> StagingFolders(int AFolderFd, const std::vector<std::string>& ANames,
                                        const std::string& AOwnStage) {
    std::vector<std::string> folders;
    for (const std::string& name : ANames) {
        struct stat st {};
        if (IsStagingName(name) && name != AOwnStage &&
            ::fstatat(AFolderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            folders.push_back(name);
    }
    return folders;
}

// The files of an earlier output AStem in the folder ATarget that a new one
// made of AMoves leaves behind: AStem with an extension of AFormat's output,
// spelled as the writers spell them (a case-insensitive file system finds
// other spellings of them by itself; on others they are other files), that
// exist and that are no file of the new output in any spelling (which a
// case-insensitive file system takes for the same file). Each name is tried
// rather than the folder listed, as a run of thousands of outputs into one
// folder would list it for each.
std::vector<std::string> EarlierFiles(int ATarget, const std::string& AStem, tarnex::TGISFormat AFormat,
                                      const std::vector<std::string>& AMoves) {
    std::vector<std::string> names;
    for (const std::string& ext : tarnex::GISOutputExtensions(AFormat)) {
        const std::string name = AStem + ext;
        if (std::any_of(AMoves.begin(), AMoves.end(),
                        [&](const std::string& m) { return SameNameIgnoringCase(m, name); }))
            continue;
        // A folder of that name is no file of an output.
        struct stat st {};
        if (::fstatat(ATarget, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            names.push_back(name);
    }
    return names;
}

thread_local TKeptAfterFailure* tKept = nullptr;

// The look for leftovers in the folder ALock holds (AFolder).
void LookForLeftovers(const TOutputFolderLock& ALock, const std::string& AFolder, const std::string& AOwnStage) {
    // A folder that cannot be opened holds nothing to look at; the run says
    // what is wrong with it.
    if (ALock.Fd() < 0) return;
    std::vector<std::string> names;
    FolderNames(ALock.Fd(), names);
    // A move a killed run began goes through before its files could go with
    // its folder; the folder of one that stays (its run may still be going,
    // or it cannot be finished) stays with it.
    std::vector<std::string> keep;
    const auto finish = [&](const std::string& AJournal) {
        const TInterruptedMove left = FinishInterruptedMove(AFolder, ALock, AOwnStage, AJournal);
        // Said as an error by the run of that output, which it stops; to
        // runs of others it is no failure of theirs.
        if (left.State == TInterruptedMove::imStuck) LogQuietly(false, left.Why);
        if (left.State == TInterruptedMove::imForeign) LogQuietly(false, MsgLeftAlone + left.Why);
        if (!left.Stage.empty()) keep.push_back(left.Stage);
    };
    finish(OutputMoveJournal);
    for (const std::string& name : names)
        if (!StemOfJournalName(name).empty()) finish(name);
    if (LeftoverPassHook) LeftoverPassHook();
    for (const std::string& f : StagingFolders(ALock.Fd(), names, AOwnStage))
        if (std::find(keep.begin(), keep.end(), f) == keep.end()) RemoveLeftover(ALock.Fd(), AFolder, f);
}

}  // namespace

void (*LeftoverPassHook)() = nullptr;
void (*LeftoverJudgedHook)(const std::string& APath) = nullptr;

void RemoveStagingLeftovers(const std::string& AFolder, const std::string& AOwnStage) {
    const std::string folder = AFolder.empty() ? "." : AFolder;
    // Held over the whole look: a run puts its output in place under it, so
    // no run can make its journal and move between the look for a journal
    // and the removals, and be killed there with its files still to move.
    const TOutputFolderLock lock(folder);
    LookForLeftovers(lock, folder, AOwnStage);
}

bool AnyOtherRunMayBeGoing(int AFolder, const std::string& AOwnStage) {
    std::vector<std::string> names;
    if (!FolderNames(AFolder, names)) return true;
    for (const std::string& name : StagingFolders(AFolder, names, AOwnStage)) {
        const TFd stage(OpenFolderAt(AFolder, name));
        struct stat st {};
        if (!stage.Valid() || ::fstat(stage.Get(), &st) != 0) continue;
        // Another user's run may be going: nothing here tells.
        if (!OwnedByUser(st)) return true;
        TFd lock;
        std::string why;
        if (RunOf(stage.Get(), st, name, lock, why) != TStagingRun::srEnded) return true;
    }
    return false;
}

std::string OutputFolderOf(const std::string& AOutput) {
    const fs::path output(AOutput);
    return output.has_parent_path() ? output.parent_path().string() : std::string(".");
}

// ---- the staging folder --------------------------------------------------------------

namespace {

// Who besides this user may change the entries of the folder AStat: its
// owner when that is another user than the administrator, and the users
// its group and others bits let write (an access list that lets anyone
// else write shows in the group bits); "" when no one.
std::string OthersWhoMayWrite(const struct stat& AStat) {
    const uid_t me = ::geteuid();
    if (AStat.st_uid != me && AStat.st_uid != 0) return "its owner, " + UserText(AStat.st_uid);
    if (AStat.st_mode & S_IWOTH) return "every user";
    if (AStat.st_mode & S_IWGRP) return "the users of its group";
    return {};
}

bool OfUserOrAdministrator(const struct stat& AStat) { return AStat.st_uid == ::geteuid() || AStat.st_uid == 0; }

// Why writing by path into the output folder AFolder, opened as AFolderFd,
// may lead elsewhere: the first folder from the root down to it that
// another user may change (TStagingFolder's rules, MsgByPathInSharedFolder);
// "" when none, ACanonical then holding the folder's path without links,
// which leads to AFolderFd's folder through folders only this user and the
// administrator can change.
std::string ByPathRisk(const std::string& AFolder, int AFolderFd, std::string& ACanonical) {
    ACanonical.clear();
    std::error_code ec;
    const fs::path canonical = fs::canonical(AFolder, ec);
    if (ec) return "its path could not be followed (" + ec.message() + ")";
    // Walked folder by folder, none reached through a link, each looked at
    // as opened.
    TFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!at.Valid() || ::fstat(at.Get(), &st) != 0) return "/ could not be looked at";
    fs::path shown = "/";
    for (const fs::path& part : canonical.relative_path()) {
        TFd next(::openat(at.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat nextSt {};
        if (!next.Valid() || ::fstat(next.Get(), &nextSt) != 0)
            return (shown / part).string() + " could not be looked at: " + std::strerror(errno);
        // A folder on the way that others may write to lets them put a
        // folder of theirs in place of the next one, unless its sticky bit
        // keeps them from renaming what is not theirs.
        const std::string who = OthersWhoMayWrite(st);
        const bool sticky = (st.st_mode & S_ISVTX) != 0 && OfUserOrAdministrator(st) && OfUserOrAdministrator(nextSt);
        if (!who.empty() && !sticky)
            return shown.string() + " can be written by " + who + ", who could put a folder of theirs in place of " +
                   (shown / part).string();
        shown /= part;
        at = std::move(next);
        st = nextSt;
    }
    struct stat held {};
    if (::fstat(AFolderFd, &held) != 0 || held.st_dev != st.st_dev || held.st_ino != st.st_ino)
        return "its path leads to another folder than the one this run opened";
    if (const std::string who = OthersWhoMayWrite(st); !who.empty())
        return AFolder + " can be written by " + who + ", who could lead the writers into a folder of theirs";
    ACanonical = canonical.string();
    return {};
}

// Writes AText into a new file AName of ADir (never over one, never
// through a link); false with errno when it could not.
bool WriteNewFile(int ADir, const char* AName, const std::string& AText) {
    const int fd = ::openat(ADir, AName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const ssize_t n = ::write(fd, AText.data(), AText.size());
    const int err = errno;
    ::close(fd);
    errno = err;
    return n == static_cast<ssize_t>(AText.size());
}

}  // namespace

bool TStagingFolder::Make(bool& ATryAgain) {
    ATryAgain = false;
    // mkdtemp picks a name no other file has.
    std::string folder = (fs::path(FFolder) / (std::string(StagingFolderPrefix) + "XXXXXX")).string();
    if (!StagingFolderMakeCall(folder.data())) return false;
    const std::string name = fs::path(folder).filename().string();
    // Reached from here on through the output folder's handle, as made:
    // a folder of another user's put in its place is not taken.
    FTakenAway.clear();
    FStageFd.Reset(OpenFolderAt(FFolderFd.Get(), name));
    if (!FStageFd.Valid()) {
        // No longer a folder of this user's: taken away by another user of
        // the folder before it was opened. It stays, empty, wherever it was
        // moved, and what stands in its place is theirs.
        struct stat there {};
        if (::fstatat(FFolderFd.Get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(there.st_mode) ||
            !OwnedByUser(there)) {
            const std::string what = WhatStandsAt(FFolderFd.Get(), name);
            FTakenAway = "the hidden folder this run made, " + folder + ", was taken away before the run opened it" +
                         (what.empty() ? std::string() : "; " + what + " stands in its place");
            LogQuietly(false, MsgLeftAlone + folder + ": " + FTakenAway);
        }
        ATryAgain = true;
        return false;
    }
    if (::fstat(FStageFd.Get(), &FStageStat) != 0 || !OwnedByUser(FStageStat)) {
        FStageFd.Reset();
        ATryAgain = true;
        return false;
    }
    // In use before its owner file names this process.
    FInUse.Mark(FStageStat);
    const bool owned = WriteNewFile(FStageFd.Get(), StagingOwnerFile,
                                    MoveOwnerText(ThisMoveOwner()) + "\n" +
                                        StagingMakerText(::geteuid(), FStageStat.st_mode & 07777) + "\n");
    TFd fd(owned ? ::openat(FStageFd.Get(), StagingLockFile, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT, 0600) : -1);
    const auto giveUp = [&] {
        FInUse.Clear();
        FStageFd.Reset();
    };
    if (!fd.Valid()) {
        // Taken for a leftover meanwhile (ENOENT): another name is tried.
        const int err = errno;
        if (err != ENOENT) {
            std::vector<std::string> kept;
            EmptyFolder(FStageFd.Get(), {}, kept);
            RemoveIfSame(FFolderFd.Get(), name, FStageStat, true);
        }
        giveUp();
        ATryAgain = err == ENOENT;
        return false;
    }
    const int err = TryLock(fd.Get());
    if (LocksRefused(err)) {
        // Staged all the same, so that the output is still replaced
        // whole; without a lock file no run that can lock takes the
        // folder for a leftover, and the owner file tells the others.
        fd.Reset();
        ::unlinkat(FStageFd.Get(), StagingLockFile, 0);
    } else if (err != 0 || !StillTheLock(fd.Get(), FStageFd.Get())) {
        giveUp();
        ATryAgain = true;
        return false;
    }
    // The writers reach the folder through its handle where /proc shows it
    // (always on Linux); by its path only where nothing else can (a chroot,
    // a sandbox), which the log says, and only in a folder no other user
    // can change (CheckWritingByPath): there no one can swap it meanwhile.
    if (StagingHandleShownCall(FStageFd.Get())) {
        FWritePath = std::string(StagingHandleFolder) + "/" + std::to_string(FStageFd.Get());
    } else {
        if (FByPathFolder.empty()) CheckWritingByPath();
        if (!FRefused.empty()) {
            // Nothing of the run's stays: the lock is let go first, as
            // Release does.
            fd.Reset();
            std::vector<std::string> kept;
            EmptyFolder(FStageFd.Get(), {}, kept);
            RemoveIfSame(FFolderFd.Get(), name, FStageStat, true);
            giveUp();
            return false;
        }
        FWritePath = FByPathFolder + "/" + name;
        LogQuietly(false, "The outputs are written in " + folder + " by its path: " + StagingHandleFolder +
                              " does not show the folder this run opened");
    }
    FLock = std::move(fd);
    FPath = folder;
    return true;
}

void TStagingFolder::CheckWritingByPath() {
    const std::string why = ByPathRisk(FFolder, FFolderFd.Get(), FByPathFolder);
    if (why.empty()) return;
    FRefused = MsgByPathInSharedFolder + FFolder + ": this system does not show the folders a run has opened (" +
               StagingHandleFolder + "), so the outputs would be written by their path, and " + why +
               ". Choose an output folder that only you can write to, or run the program where " +
               StagingHandleFolder + " is available" + MsgNothingChanged;
}

TStagingFolder::TStagingFolder(const std::string& AFolder) : FFolder(AFolder.empty() ? "." : AFolder) {
    // The path is the user's: a link on the way to the folder is theirs.
    FFolderFd.Reset(OpenOutputFolder(AT_FDCWD, FFolder));
    // Where the writers would go by path, a folder others can change is
    // refused before anything is made in it.
    if (FFolderFd.Valid() && !StagingHandleShownCall(FFolderFd.Get())) {
        CheckWritingByPath();
        if (!FRefused.empty()) throw tarnex::Exception(FRefused);
    }
    // Made before the look for leftovers, so that every run that may finish
    // or remove a journal there has a folder that tells whether it goes on.
    // A run removing leftovers here may take a new folder before it is
    // locked; another is then made.
    bool again = FFolderFd.Valid();
    for (int attempt = 0; attempt < 3 && again && !Make(again); ++attempt) {
    }
    if (!FRefused.empty()) throw tarnex::Exception(FRefused);
    // Written in place, the outputs would no longer be put in place whole.
    if (again && !FTakenAway.empty())
        throw tarnex::Exception("Could not write the outputs in " + FFolder + ": " + FTakenAway +
                                ". Run this again, or choose another folder" + MsgNothingChanged);
    // Without a folder to write the outputs in, the writers say what is
    // wrong with the output folder.
    if (!FFolderFd.Valid()) return;
    try {
        const TOutputFolderLock lock(FFolderFd.Get(), FFolder);
        LookForLeftovers(lock, FFolder, fs::path(FPath).filename().string());
    } catch (...) {
        // A cancel while waiting for the folder's lock: no destructor runs
        // for a constructor that throws, so the folder goes here.
        Release();
        throw;
    }
}

TStagingFolder::~TStagingFolder() { Release(); }

void TStagingFolder::SayMovedAway(const std::string& AName) noexcept {
    try {
        // What stands in its place now is not this run's: it stays.
        if (const std::string what = WhatStandsAt(FFolderFd.Get(), AName); !what.empty())
            LogQuietly(false, MsgLeftAlone + FPath + ", " + what +
                                  " put in place of this run's hidden folder while the run wrote");
        // The run's own folder, emptied of its files through its handle,
        // goes from wherever in the output folder it was moved to.
        std::vector<std::string> names;
        FolderNames(FFolderFd.Get(), names);
        for (const std::string& name : names) {
            struct stat moved {};
            if (name == AName || ::fstatat(FFolderFd.Get(), name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
                moved.st_dev != FStageStat.st_dev || moved.st_ino != FStageStat.st_ino)
                continue;
            const std::string path = Join(FFolder, name);
            if (RemoveIfSame(FFolderFd.Get(), name, FStageStat, true))
                LogQuietly(false, "Removed this run's hidden folder " + FPath + ", which was renamed to " + path +
                                      " while the run wrote");
            else
                LogQuietly(false, MsgLeftAlone + path + ": this run's hidden folder " + FPath +
                                      ", renamed while the run wrote, could not be removed: " + std::strerror(errno));
            return;
        }
        LogQuietly(false, "This run's hidden folder " + FPath + " was moved out of " + FFolder +
                              " while the run wrote; its files were removed from it, and the empty folder stays where "
                              "it was moved to");
    } catch (...) {
    }
}

void TStagingFolder::Release() noexcept {
    if (FPath.empty()) return;
    // Closed first: a FUSE file system keeps a removed file that is open as
    // a hidden one, and the folder would not go. A run that takes the folder
    // for a leftover meanwhile only removes it too.
    FLock.Reset();
    if (!FKept) {
        std::vector<std::string> kept;
        EmptyFolder(FStageFd.Get(), {}, kept);
        const std::string name = fs::path(FPath).filename().string();
        if (!RemoveIfSame(FFolderFd.Get(), name, FStageStat, true) && (errno == ESTALE || errno == ENOENT))
            SayMovedAway(name);
    }
    FInUse.Clear();
    FStageFd.Reset();
    FPath.clear();
    FWritePath.clear();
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
      FPath(StagedPath(AStage.WritePath(), AOutput)),
      FFormat(AFormat),
      FWatch(FPath) {}

TStagedOutput::TStagedOutput(const std::string& AOutput, tarnex::TGISFormat AFormat)
    : FOwnStage(std::make_unique<TStagingFolder>(OutputFolderOf(AOutput))),
      FStage(FOwnStage.get()),
      FOutput(AOutput),
      FStaged(FOwnStage->Path()),
      FInPlace(FStaged.empty()),
      FPath(StagedPath(FOwnStage->WritePath(), AOutput)),
      FFormat(AFormat),
      FWatch(FPath) {}

TStagedOutput::~TStagedOutput() { KeepAfterFailure(); }

bool TStagedOutput::KeepAfterFailure() noexcept {
    if (FEnded) return false;
    try {
        if (!KeepPartial()) return false;
        LogQuietly(false, MsgKeptAfterFailure + FOutput);
        if (tKept) tKept->FOutputs.push_back(FOutput);
        return true;
    } catch (const std::exception& e) {
        LogQuietly(true, std::string("Putting the output in place failed: ") + e.what());
        Discard();
    } catch (...) {
        Discard();
    }
    return false;
}

std::vector<std::string> TStagedOutput::StagedFiles() const {
    // The writers name each file of an output as the output with one
    // extension added.
    const std::string stem = fs::path(FOutput).filename().string() + ".";
    std::vector<std::string> all, names;
    FolderNames(FStage->StageFd(), all);
    for (const std::string& name : all)
        if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
            name.find('.', stem.size()) == std::string::npos)
            names.push_back(name);
    return names;
}

void TStagedOutput::Commit() {
    if (FEnded) return;
    FEnded = true;
    // Written in place: the files are where they go already.
    if (FInPlace) {
        const std::string stem = fs::path(FOutput).filename().string();
        for (const std::string& ext : tarnex::GISOutputExtensions(FFormat)) {
            std::error_code ec;
            if (fs::is_regular_file(fs::symlink_status(FOutput + ext, ec))) FPlacedFiles.push_back(stem + ext);
        }
        TLostText::Add(FWatch.TextLoss());
        return;
    }
    const fs::path target = OutputFolderOf(FOutput);
    const std::string stem = fs::path(FOutput).filename().string();
    TOutputMove move;
    move.Stage = fs::path(FStaged).filename().string();
    move.Moves = StagedFiles();
    bool kept = false;
    try {
        // One put-in-place at a time in a folder, after any that a killed
        // run left there: two runs' files never mix. Taken before the
        // folder's files are looked at; the folder is the one the hidden
        // folder was made in, whatever its path leads to now.
        const TOutputFolderLock lock(FStage->FolderFd(), target.string());
        TOutputMoveJournal journal(target.string(), lock, move.Stage, stem);
        // A folder holding a name of the output keeps it from being put
        // there; said before any file moves, so that the earlier output
        // stays whole.
        for (const std::string& name : move.Moves) {
            struct stat st {};
            if (::fstatat(lock.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
            std::error_code ec;
            const std::string shown = fs::absolute(target / name, ec).string();
            throw tarnex::EFCreateError(
                tarnex::Format("Cannot create file \"%s\". %s", {shown, std::strerror(EISDIR)}));
        }
        // Writers that put out records made files: none in the run's
        // folder means they went elsewhere (a folder swapped for a link
        // where the writers reach it by its path), and the earlier output,
        // which the move would only remove, stays.
        if (move.Moves.empty() && FWatch.RecordWritten() && !tarnex::GISOutputExtensions(FFormat).empty())
            throw tarnex::Exception("Could not put the output " + FOutput + " in place: its records were written, "
                                    "but none of its files is in this run's hidden folder " + FStaged +
                                    " (was that folder moved or replaced while the run wrote?). Run this again" +
                                    MsgNothingChanged);
        move.Removals = EarlierFiles(lock.Fd(), stem, FFormat, move.Moves);
        // Every earlier file the move replaces or removes is looked at
        // before the first changes: one this user cannot replace stops the
        // run here, with the folder as it was and no journal left.
        std::vector<std::string> earlier = move.Moves;
        earlier.insert(earlier.end(), move.Removals.begin(), move.Removals.end());
        const TReplaceCheck check = CheckReplaceable(lock.Fd(), target.string(), FOutput, earlier);
        if (!check.Blocked.empty()) throw tarnex::Exception(check.Blocked);
        // The files of names no file has go first (PutInPlace).
        std::vector<std::string> fresh, over;
        for (const std::string& name : move.Moves) {
            struct stat st {};
            const bool none = ::fstatat(lock.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
            (none ? fresh : over).push_back(name);
        }
        move.New = fresh.size();
        move.Moves = std::move(fresh);
        move.Moves.insert(move.Moves.end(), over.begin(), over.end());
        if (!move.Moves.empty() || !move.Removals.empty()) {
            try {
                journal.PutInPlace(move, FStage->StageFd());
            } catch (...) {
                kept = journal.Kept();
                throw;
            }
        }
        FPlacedFiles = move.Moves;
        FRemovedFiles = move.Removals;
        TReplacedOfOthers::Add(check.Others);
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
        for (const std::string& name : StagedFiles()) ::unlinkat(FStage->StageFd(), name.c_str(), 0);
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
