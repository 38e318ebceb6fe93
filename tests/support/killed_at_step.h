// Runs work in a forked child that SIGKILLs itself at a numbered step of a
// change that must survive a kill at any instant (a step hook of the code
// under test calls in with each step's number), so a test can look at what
// the kill left and at how the next run recovers from it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

namespace tarnex::testfiles {

inline int32_t KillAtStep = 0;
inline void KillSelfAtStep(int32_t AStep) {
    if (AStep == KillAtStep) ::kill(::getpid(), SIGKILL);
}

// AWork in a child whose AHook kills it at step AStep. True when it died
// there, false when it ran to its end without reaching the step.
inline bool KilledAtStep(int32_t AStep, void (*&AHook)(int32_t), const std::function<void()>& AWork) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        KillAtStep = AStep;
        AHook = KillSelfAtStep;
        try {
            AWork();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << AStep << " status " << status;
    return false;
}

}  // namespace tarnex::testfiles
