// The owner text a child process writes of itself before it ends: what a
// move journal of a run that ended names.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "output/Kelvane.OutputMoveOwner.h"

namespace kelvane_test {

// Waited for only when AReap; else the child stays a zombie until the test
// process ends.
inline std::string EndedChildOwnerText(bool AReap = true) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string text = kelvane::MoveOwnerText(kelvane::ThisMoveOwner());
        [[maybe_unused]] const auto n = ::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | (AReap ? 0 : WNOWAIT));
    return text;
}

}  // namespace kelvane_test
