// Two ordinary users of one shared folder, for tests that run as root: the
// work of each runs in a child process that became that user (its uid, its
// own group and a group both share), so the kernel's own checks apply, as
// for two people at two desks. The tests skip, saying so, when not root.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/test_files.h"

namespace kelvane_test {

struct TTestUser {
    uid_t Uid;
    gid_t Gid;
};

// The group both users belong to (a group's shared folder).
inline constexpr gid_t SharedGroup = 64100;
// A has no entry in the user table (shown by its number); B is "nobody".
inline constexpr TTestUser UserA{64101, 64101};
inline constexpr TTestUser UserB{65534, 65534};

// AWork run as AUser in a child process, from Start to Wait, which answers
// the text it returned ("exception: ..." when it raised; "<could not become
// the user>" or "<child failed>" when the child did not end well).
class TUserRun {
public:
    TUserRun(const TTestUser& AUser, const std::function<std::string()>& AWork) {
        int fds[2];
        if (::pipe(fds) != 0) {
            FText = "<no pipe>";
            return;
        }
        FPid = ::fork();
        if (FPid == 0) {
            ::close(fds[0]);
            const gid_t groups[] = {AUser.Gid, SharedGroup};
            std::string text = "<could not become the user>";
            const bool became = ::setgroups(2, groups) == 0 && ::setresgid(AUser.Gid, AUser.Gid, AUser.Gid) == 0 &&
                                ::setresuid(AUser.Uid, AUser.Uid, AUser.Uid) == 0;
            if (became) {
                try {
                    text = AWork();
                } catch (const std::exception& e) {
                    text = std::string("exception: ") + e.what();
                }
            }
            size_t done = 0;
            while (done < text.size()) {
                const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
                if (n <= 0) ::_exit(4);
                done += static_cast<size_t>(n);
            }
            ::_exit(became ? 0 : 3);
        }
        ::close(fds[1]);
        FRead = fds[0];
    }
    ~TUserRun() { Wait(); }
    TUserRun(const TUserRun&) = delete;
    TUserRun& operator=(const TUserRun&) = delete;

    std::string Wait() {
        if (FRead < 0) return FText;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(FRead, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) FText.append(buffer, static_cast<size_t>(n));
        ::close(FRead);
        FRead = -1;
        int status = 0;
        if (FPid < 0 || ::waitpid(FPid, &status, 0) != FPid || !WIFEXITED(status)) FText = "<child failed>";
        return FText;
    }

private:
    pid_t FPid = -1;
    int FRead = -1;
    std::string FText;
};

inline std::string AsUser(const TTestUser& AUser, const std::function<std::string()>& AWork) {
    TUserRun run(AUser, AWork);
    return run.Wait();
}

// A point in a user's run where the test acts: the child says it got there
// (Arrive) and waits until the test lets it go on. Made before the child,
// and Started once it is forked.
class TMeeting {
public:
    TMeeting() {
        if (::pipe(FThere) != 0 || ::pipe(FGo) != 0) FThere[0] = FThere[1] = FGo[0] = FGo[1] = -1;
    }
    ~TMeeting() {
        for (const int fd : {FThere[0], FThere[1], FGo[0], FGo[1]})
            if (fd >= 0) ::close(fd);
    }
    TMeeting(const TMeeting&) = delete;
    TMeeting& operator=(const TMeeting&) = delete;

    // In the child: says it is there and waits.
    void Arrive() {
        char c = 'r';
        (void)!::write(FThere[1], &c, 1);
        (void)!::read(FGo[0], &c, 1);
    }
    // In the test once the child is forked: waits for it, runs AAct, then
    // lets it go on. False when the child ended without coming.
    bool Meet(const std::function<void()>& AAct) {
        char c;
        ::close(FThere[1]);
        FThere[1] = -1;
        const bool came = ::read(FThere[0], &c, 1) == 1;
        if (came) AAct();
        c = 'g';
        (void)!::write(FGo[1], &c, 1);
        return came;
    }

private:
    int FThere[2];
    int FGo[2];
};

// Every entry under ARoot but ASkip (a path under it), by its path relative
// to ARoot: a file by its bytes, a link by where it leads, a folder as
// "<folder>", with its owner.
inline std::map<std::string, std::string> TreeContent(const std::string& ARoot, const std::string& ASkip = {}) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(ARoot, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path p = it->path();
        if (!ASkip.empty() && p.string().compare(0, ASkip.size(), ASkip) == 0) {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        ::lstat(p.c_str(), &st);
        // By its own path: a link is an entry of its own, not where it leads.
        const std::string rel = p.lexically_relative(ARoot).string();
        const std::string owner = " (uid " + std::to_string(st.st_uid) + ")";
        if (S_ISLNK(st.st_mode)) entries[rel] = "<link " + fs::read_symlink(p).string() + ">" + owner;
        else if (S_ISDIR(st.st_mode)) entries[rel] = "<folder>" + owner;
        else entries[rel] = tarnex::testfiles::ReadFileText(p.string()) + owner;
    }
    return entries;
}

}  // namespace kelvane_test
