/*
 * Decides, before an output is put in place, whether earlier files of its names may be replaced,
 * and gathers which of them belong to other users. The check only reads file metadata and stops at
 * the first entry that blocks, with a message ready for the user. Reporting is separate: a chain
 * of scope objects, one chain per thread, receives the files passed to Add, and the log takes them
 * when no scope is alive.
 */
#include "Kelvane.OutputReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Kelvane.OutputFiles.h"
#include "Kelvane.OutputMove.h"

namespace kelvane {

namespace {

std::string Join(const std::string& AFolder, const std::string& AName) { return AFolder + "/" + AName; }

// What a file that is no plain file is, for messages.
std::string KindText(mode_t AMode) {
    if (S_ISLNK(AMode)) return "a link";
    if (S_ISFIFO(AMode)) return "a named pipe";
    if (S_ISDIR(AMode)) return "a folder";
    if (S_ISCHR(AMode) || S_ISBLK(AMode)) return "a device";
    if (S_ISSOCK(AMode)) return "a socket";
    return "no plain file";
}

// The user name alone of UserText ("bob", or "user id 1234").
std::string UserName(uid_t AUid) {
    const std::string text = UserText(AUid);
    const std::string prefix = "user ";
    // "user id 1234" also begins with "user ", so without the second test it would be cut to "id
    // 1234".
    return text.compare(0, prefix.size(), prefix) == 0 && text.compare(0, 8, "user id ") != 0
               ? text.substr(prefix.size())
               : text;
}

// Innermost live scope of this thread, or null; the scopes link outward through FOuter and none
// owns another.
thread_local TReplacedOfOthers* tReplaced = nullptr;

}  // namespace

// Others may already hold earlier names when a later one sets Blocked, so it counts only while
// Blocked is empty.
TReplaceCheck CheckReplaceable(int AFolderFd, const std::string& AFolder, const std::string& AOutput,
                               const std::vector<std::string>& ANames) {
    TReplaceCheck check;
    struct stat folder {};
    if (::fstat(AFolderFd, &folder) != 0) {
        check.Blocked = "Could not put the output " + AOutput + " in place: cannot look at " + AFolder + ": " +
                        std::strerror(errno) + MsgNothingChanged;
        return check;
    }
    const uid_t me = ::geteuid();
    // Where the sticky bit is set only a file's owner, the folder's owner
    // (and the administrator) may rename over a file or remove it.
    const bool onlyOwners = (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != me && me != 0;
    const std::string head = "Could not put the output " + AOutput + " in place: ";
    const std::string tail = MsgNothingChanged;
    for (const std::string& name : ANames) {
        struct stat st {};
        const std::string path = Join(AFolder, name);
        // Not following links shows the link itself; a dangling one would otherwise give ENOENT
        // and be skipped as absent.
        if (::fstatat(AFolderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            check.Blocked = head + "cannot look at " + path + ": " + std::strerror(errno) + tail;
            return check;
        }
        const bool own = st.st_uid == me;
        const std::string owner = UserName(st.st_uid);
        const std::string ask = own ? std::string() : ", or ask " + owner + " to remove it";
        // Tested before ownership, so this user's own folder or link is refused too.
        if (!S_ISREG(st.st_mode)) {
            check.Blocked = head + path + " is " + KindText(st.st_mode) + " of " + owner +
                            ", which is no file of an output and is not replaced. Choose another name for the output" +
                            (own ? ", or remove it" : ask) + tail;
            return check;
        }
        // In a folder of mode 1777 owned by root, user 1000 is stopped at bob's file but passes
        // this test for their own.
        if (!own && onlyOwners) {
            check.Blocked = head + path + " belongs to " + owner +
                            ", and in this shared folder only its owner may replace or remove it. Choose another name "
                            "for the output" + ask + tail;
            return check;
        }
        // Its owner made it read-only: not this run's to overwrite.
        if ((st.st_mode & S_IWUSR) == 0) {
            // A rename needs write permission on the folder, not on the file it replaces, so the
            // system alone would not protect a file of mode 0444.
            check.Blocked = head + path + " (of " + owner + ") is read-only. Choose another name for the output, or " +
                            (own ? std::string("make it writable") : "ask " + owner + " to make it writable or remove it") +
                            tail;
            return check;
        }
        if (!own) check.Others.push_back(path + " (" + owner + ")");
    }
    return check;
}

TReplacedOfOthers::TReplacedOfOthers() : FOuter(tReplaced) { tReplaced = this; }

// Scopes must end in reverse order of their making, on the same thread, as local variables do. The
// files gathered are not handed to the outer scope.
TReplacedOfOthers::~TReplacedOfOthers() { tReplaced = FOuter; }

std::string TReplacedOfOthers::Note() const {
    if (FFiles.empty()) return {};
    std::string names;
    for (const std::string& f : FFiles) names += (names.empty() ? "" : ", ") + f;
    return MsgReplacedOthersFiles + names;
}

void TReplacedOfOthers::Add(const std::vector<std::string>& AFiles) {
    // Keeps a line without names out of the log.
    if (AFiles.empty()) return;
    std::string names;
    for (const std::string& f : AFiles) names += (names.empty() ? "" : ", ") + f;
    // A run that lists them says them once, as a warning with its note.
    if (tReplaced) tReplaced->FFiles.insert(tReplaced->FFiles.end(), AFiles.begin(), AFiles.end());
    else LogQuietly(false, MsgReplacedOthersFiles + names);
}

}  // namespace kelvane
