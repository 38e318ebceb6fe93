/*
 * Opens, lists, reads, empties and creates entries of a folder through its open descriptor. Work
 * on an existing entry follows one pattern: look at it without following a link, act, and compare
 * device, inode and file type so that a swapped entry is noticed. EmptyFolder combines the others:
 * FolderNames gives it a list, OpenFolderAt leads into sub-folders, and RemoveIfSame takes out
 * each entry. No state is shared between the functions; failures mostly travel in errno, which a
 * caller must read before its next system call.
 */
#include "Kelvane.OutputFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kelvane {

void TFd::Reset(int AFd) noexcept {
    // A negative value means nothing is held, so destroying a TFd that was moved from closes
    // nothing.
    if (FFd >= 0) ::close(FFd);
    FFd = AFd;
}

bool OwnedByUser(const struct stat& AStat) { return AStat.st_uid == ::geteuid(); }

std::string UserText(uid_t AUid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The strings of the entry lie in this buffer, so the name is copied into the result before it
    // goes. A failed lookup, or an entry too large for the buffer, falls through to the number.
    std::vector<char> buffer(16384);
    if (::getpwuid_r(AUid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return std::string("user ") + found->pw_name;
    return "user id " + std::to_string(AUid);
}

int OpenFolderAt(int ADir, const std::string& AName) {
    // O_NOFOLLOW covers only the last part of a path, so AName must be a single entry name.
    return ::openat(ADir, AName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

int OpenOutputFolder(int ADir, const std::string& APath) {
    const int fd = ::openat(ADir, APath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
    // A folder the user may write to but not list (a drop box): reached
    // all the same, though it can be neither listed nor locked.
    return ::openat(ADir, APath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A dup of ADir would share its read position and locks; opening "." does not.
int ReopenFolder(int ADir) { return OpenOutputFolder(ADir, "."); }

bool FolderNames(int ADir, std::vector<std::string>& ANames) {
    ANames.clear();
    const int fd = ReopenFolder(ADir);
    if (fd < 0) return false;
    // On success the stream owns fd and closedir closes it; only on failure must it be closed
    // here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    errno = 0;
    // readdir returns null both at the end and on an error, so errno is cleared before each call
    // to tell them apart; push_back may have set it in between.
    for (const dirent* e; (e = ::readdir(dir)) != nullptr; errno = 0) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") ANames.push_back(name);
    }
    const int err = errno;
    ::closedir(dir);
    errno = err;
    return err == 0;
}

bool StillTheSame(int ADir, const std::string& AName, const struct stat& AWas) {
    struct stat now {};
    if (::fstatat(ADir, AName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // Only the type bits of the mode are compared: a change of permissions, size or content still
    // counts as the same entry.
    if (now.st_dev == AWas.st_dev && now.st_ino == AWas.st_ino && (now.st_mode & S_IFMT) == (AWas.st_mode & S_IFMT))
        return true;
    errno = ESTALE;
    return false;
}

bool RemoveIfSame(int ADir, const std::string& AName, const struct stat& AWas, bool AFolder) {
    // AFolder must match the entry's type, and a folder must already be empty, or unlinkat fails.
    // errno comes from whichever of the two steps failed.
    return StillTheSame(ADir, AName, AWas) && ::unlinkat(ADir, AName.c_str(), AFolder ? AT_REMOVEDIR : 0) == 0;
}

std::string TSmallFile::Fault() const {
    const std::string made = ", which no run of this program makes";
    switch (State) {
        case sfNotPlain:
            if (S_ISLNK(Stat.st_mode)) return "a link" + made;
            if (S_ISFIFO(Stat.st_mode)) return "a named pipe" + made;
            if (S_ISDIR(Stat.st_mode)) return "a folder" + made;
            if (S_ISCHR(Stat.st_mode) || S_ISBLK(Stat.st_mode)) return "a device" + made;
            return "no plain file" + made;
        case sfTooLarge: return "larger than any such file this program writes";
        default: return {};
    }
}

TSmallFile ReadSmallFile(int ADir, const std::string& AName, size_t ACap) {
    TSmallFile file;
    // Looked at first, so that nothing but a plain file is ever opened (a
    // device may act when opened).
    if (::fstatat(ADir, AName.c_str(), &file.Stat, AT_SYMLINK_NOFOLLOW) != 0) {
        file.Error = errno;
        file.State = errno == ENOENT ? TSmallFile::sfAbsent : TSmallFile::sfError;
        return file;
    }
    file.Looked = true;
    if (!S_ISREG(file.Stat.st_mode)) {
        file.State = TSmallFile::sfNotPlain;
        return file;
    }
    if (static_cast<uintmax_t>(file.Stat.st_size) > ACap) {
        file.State = TSmallFile::sfTooLarge;
        return file;
    }
    const TFd fd(::openat(ADir, AName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0) {
        file.Error = errno;
        // Gone since it was looked at: as if it had not been there.
        file.State = errno == ENOENT ? TSmallFile::sfAbsent : errno == ELOOP ? TSmallFile::sfNotPlain : TSmallFile::sfError;
        // An entry that vanished counts as not looked at, so Own() is false for it although Stat
        // is filled.
        file.Looked = file.State != TSmallFile::sfAbsent;
        return file;
    }
    // Something else put in its place since it was looked at.
    if (!S_ISREG(opened.st_mode) || opened.st_dev != file.Stat.st_dev || opened.st_ino != file.Stat.st_ino) {
        // Stat now describes the newcomer, so Own() and Fault() speak of what stands there now.
        // Even a plain file is not read in this case.
        file.Stat = opened;
        file.State = S_ISREG(opened.st_mode) ? TSmallFile::sfError : TSmallFile::sfNotPlain;
        file.Error = ESTALE;
        return file;
    }
    file.Stat = opened;
    // The extra byte shows a file that grew after its size was checked: with ACap 4, a fifth byte
    // makes got 5 and the state sfTooLarge, while exactly 4 bytes are accepted.
    std::vector<char> buffer(ACap + 1);
    size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd.Get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            file.Error = errno;
            file.State = TSmallFile::sfError;
            return file;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > ACap) {
        file.State = TSmallFile::sfTooLarge;
        return file;
    }
    file.Text.assign(buffer.data(), got);
    file.State = TSmallFile::sfRead;
    return file;
}

void EmptyFolder(int ADir, const std::vector<std::string>& AKeep, std::vector<std::string>& AKept) {
    std::vector<std::string> names;
    // Listed first: removing entries while the folder is read could skip
    // some.
    if (!FolderNames(ADir, names)) return;
    for (const std::string& name : names) {
        if (std::find(AKeep.begin(), AKeep.end(), name) != AKeep.end()) continue;
        struct stat st {};
        if (::fstatat(ADir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) AKept.push_back(name);
            continue;
        }
        if (!OwnedByUser(st)) {
            AKept.push_back(name);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const TFd sub(OpenFolderAt(ADir, name));
            struct stat opened {};
            if (!sub.Valid() || ::fstat(sub.Get(), &opened) != 0 || opened.st_dev != st.st_dev ||
                opened.st_ino != st.st_ino || !OwnedByUser(opened)) {
                AKept.push_back(name);
                continue;
            }
            std::vector<std::string> inside;
            // AKeep holds for the top folder only: a name kept there is still removed inside a
            // sub-folder. If the sub-folder cannot be listed, inside stays empty, and the removal
            // below fails and reports it when it still holds something.
            EmptyFolder(sub.Get(), {}, inside);
            // Each level puts its own name in front, so c kept in a/b arrives as "b/c" and is
            // passed on as "a/b/c".
            for (const std::string& i : inside) AKept.push_back(name + "/" + i);
            if (!inside.empty()) continue;
        }
        // An entry already gone counts as removed.
        if (!RemoveIfSame(ADir, name, st, S_ISDIR(st.st_mode)) && errno != ENOENT) AKept.push_back(name);
    }
}

int MakeUniqueFileAt(int ADir, const std::string& APrefix, std::string& AName) {
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        AName = APrefix;
        // The size less one leaves out the closing zero, so 62 letters remain: a byte of 200 gives
        // 200 % 62 = 14, the letter o.
        for (const unsigned char r : random) AName += Letters[r % (sizeof Letters - 1)];
        // O_EXCL makes the test for an existing name and the creation one step. Only a taken name
        // leads to another attempt; other errors return at once.
        const int fd = ::openat(ADir, AName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace kelvane
