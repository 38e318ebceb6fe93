// For the tests of what an output folder may hold that no run made (a named
// pipe, a link to a device): the folder's entries listed without opening
// any but plain files, and a run in a forked child that cannot hold the
// test for good should it wait on such a file, or fill the memory should it
// read one without end.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/test_files.h"

namespace kelvane_test {

// Every entry of AFolder: a plain file by its bytes, a folder by its
// entries (EntriesOf), a link by where it leads, anything else by its kind.
inline std::map<std::string, std::string> EntriesOf(const std::string& AFolder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(AFolder, ec)) {
        const std::string path = e.path().string(), name = e.path().filename().string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            entries[name] = tarnex::testfiles::ReadFileText(path);
        } else if (S_ISLNK(st.st_mode)) {
            entries[name] = "<link " + fs::read_symlink(e.path()).string() + ">";
        } else if (S_ISDIR(st.st_mode)) {
            std::string inside;
            for (const auto& [n, bytes] : EntriesOf(path)) inside += n + "=" + bytes + ";";
            entries[name] = "<folder " + inside + ">";
        } else {
            entries[name] = S_ISFIFO(st.st_mode) ? "<named pipe>" : "<other>";
        }
    }
    return entries;
}

// What a watched run ended with: its exit status (0: AWork returned, 1: it
// raised), or minus the signal that ended it (SIGALRM: it hung), and what
// it said (AWork's answer, or the message of what it raised).
struct TWatched {
    int Status = -1;
    std::string Said;
};

// The most a watched run may take before it counts as hung.
inline constexpr unsigned WatchedRunSeconds = 60;

inline TWatched RunWatched(const std::function<std::string()>& AWork) {
    int fds[2];
    TWatched watched;
    if (::pipe(fds) != 0) return watched;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(WatchedRunSeconds);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A sanitizer's shadow memory needs more address space than this.
        const struct rlimit memory = {1ul << 30, 1ul << 30};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        int status = 0;
        std::string said;
        try {
            said = AWork();
        } catch (const std::exception& e) {
            said = e.what();
            status = 1;
        } catch (...) {
            status = 2;
        }
        [[maybe_unused]] const auto n = ::write(fds[1], said.data(), said.size());
        ::_exit(status);
    }
    ::close(fds[1]);
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) watched.Said.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        watched.Status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
    return watched;
}

}  // namespace kelvane_test
