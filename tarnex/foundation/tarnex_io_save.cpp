// Whole-file saves through a temporary file renamed over the file.
//
// A save holds an exclusive lock (flock) on its temporary file from its
// creation until the rename, so a temporary file that nobody holds belongs
// to a save that died and may go. Where the file system refuses locks
// (ENOLCK without a lock daemon) a save goes on without its lock: no cleaner
// can lock the file either, so none takes a live save's file for a stale
// one, and what killed saves left there stays. The temporary name carries a
// ".tmp" mark after the random part: a bare "<name>.<six letters>" could be
// a person's own copy ("link.spd.backup").
#include "foundation/tarnex_io_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace tarnex {

int (*SaveLockCall)(int Fd, int Operation) = ::flock;

namespace {

constexpr const char* TempMark = ".tmp";
constexpr size_t TempRandomLength = 6;  // what mkstemp fills in
// Links followed before a chain counts as a loop (the system's own limit).
constexpr int MaxLinkDepth = 40;

[[noreturn]] void FailCreate(const std::string& FileName, int error) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(FileName, ec);
    const std::string shown = ec ? FileName : p.lexically_normal().string();
    throw EFCreateError(Format("Cannot create file \"%s\". %s", {shown, std::string(std::strerror(error))}));
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Base + "." + six letters or digits + ".tmp", nothing more.
bool IsTempNameOf(const std::string& Name, const std::string& Base) {
    const size_t markLength = std::strlen(TempMark);
    if (Name.size() != Base.size() + 1 + TempRandomLength + markLength) return false;
    if (Name.compare(0, Base.size(), Base) != 0 || Name[Base.size()] != '.') return false;
    for (size_t i = Base.size() + 1; i < Base.size() + 1 + TempRandomLength; ++i)
        if (!IsAsciiAlnum(Name[i])) return false;
    return Name.compare(Base.size() + 1 + TempRandomLength, markLength, TempMark) == 0;
}

// Removes Path when it is a regular file of this user that no save holds.
void RemoveWhenStale(const std::string& Path) {
    struct stat before;
    if (::lstat(Path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_uid != ::geteuid()) return;
    const int fd = ::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened, now;
    // Still the same file while the lock is held: a save that was only
    // starting would have lost the race for its lock and made another file.
    if (::fstat(fd, &opened) == 0 && SameFile(before, opened) && SaveLockCall(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(Path.c_str(), &now) == 0 && SameFile(now, opened))
        ::unlink(Path.c_str());
    ::close(fd);
}

void RemoveStaleBeside(const std::string& Target) {
    const std::filesystem::path target(Target);
    const std::string base = target.filename().string();
    if (base.empty()) return;
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (IsTempNameOf(name, base)) RemoveWhenStale(folder + "/" + name);
    }
}

enum class TTempLock { Held, Refused, Busy };

TTempLock LockTemp(int Fd) {
    int rc;
    while ((rc = SaveLockCall(Fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) return TTempLock::Held;
    return errno == EWOULDBLOCK ? TTempLock::Busy : TTempLock::Refused;
}

// Whether the file open as Fd still has the name Path.
bool StillNamed(int Fd, const std::string& Path) {
    struct stat mine, named;
    return ::fstat(Fd, &mine) == 0 && ::lstat(Path.c_str(), &named) == 0 && SameFile(mine, named);
}

// A new temporary file beside Target, locked where the file system allows
// it; -1 with errno set on failure, leaving no file behind.
int CreateLockedTemp(const std::string& Target, std::string& Temp) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        Temp = Target + "." + std::string(TempRandomLength, 'X') + TempMark;
        const int fd = ::mkostemps(Temp.data(), static_cast<int>(std::strlen(TempMark)), O_CLOEXEC);
        if (fd < 0) return -1;
        // Between mkstemp and flock a cleaner of another process may have
        // taken the new file for a stale one: then it is gone or going, try
        // again.
        if (LockTemp(fd) != TTempLock::Busy && StillNamed(fd, Temp)) return fd;
        if (StillNamed(fd, Temp)) ::unlink(Temp.c_str());
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

std::string ResolveFileLinks(const std::string& FileName) {
    std::filesystem::path current(FileName);
    for (int depth = 0; depth <= MaxLinkDepth; ++depth) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current.string();
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) FailCreate(FileName, errno);
        if (static_cast<size_t>(n) >= target.size()) FailCreate(FileName, ENAMETOOLONG);
        target.resize(static_cast<size_t>(n));
        const std::filesystem::path next(target);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    FailCreate(FileName, ELOOP);
}

void RemoveStaleSaveFiles(const std::string& FileName) {
    if (FileName.empty()) return;
    try {
        RemoveStaleBeside(ResolveFileLinks(FileName));
    } catch (const std::exception&) {
        // A looping link: nothing of ours can be beside it.
    }
}

void SaveFileAtomic(const std::string& FileName, std::string_view Bytes, bool Private) {
    const std::string target = ResolveFileLinks(FileName);
    RemoveStaleBeside(target);
    mode_t mode = 0644;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 0777;
    if (Private) mode = 0600;

    std::string temp;
    const int fd = CreateLockedTemp(target, temp);
    if (fd < 0) FailCreate(FileName, errno);
    int error = 0;
    size_t done = 0;
    while (done < Bytes.size() && error == 0) {
        const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        else done += static_cast<size_t>(n);
    }
    if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // The lock is held until the new file has its name.
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
    // After fsync a failing close loses nothing: the file is complete.
    ::close(fd);
    if (error != 0) FailCreate(FileName, error);
    // Make the rename itself durable; a folder that cannot be synced still
    // holds the complete file.
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    const int dirFd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace tarnex
