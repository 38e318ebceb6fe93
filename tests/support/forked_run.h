// A run in a forked child that the test steps through: the child says where
// it is with one byte (Tell) and, where the test must act first, waits for
// the test's byte (AwaitTest). No timing: each side blocks on a pipe until
// the other has done its part.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace tarnex::testfiles {

class TForkedRun {
public:
    // AWork in the child; it exits 0 when AWork returns, 2 when it raises.
    explicit TForkedRun(const std::function<void()>& AWork) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("pipe");
        FPid = ::fork();
        if (FPid < 0) throw std::runtime_error("fork");
        if (FPid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            sUp = up[1];
            sDown = down[0];
            try {
                AWork();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        FUp = up[0];
        FDown = down[1];
    }
    ~TForkedRun() {
        Wait();
        ::close(FUp);
    }
    TForkedRun(const TForkedRun&) = delete;
    TForkedRun& operator=(const TForkedRun&) = delete;

    // In the child: tells the test AWhere.
    static void Tell(char AWhere) { [[maybe_unused]] const auto n = ::write(sUp, &AWhere, 1); }
    // In the child: waits for the test's Go (or its end).
    static void AwaitTest() {
        char ch;
        [[maybe_unused]] const auto n = ::read(sDown, &ch, 1);
    }

    // The child's next Tell; 0 once the child ended.
    char Heard() {
        char ch = 0;
        return ::read(FUp, &ch, 1) == 1 ? ch : 0;
    }
    // Lets the child go on from AwaitTest.
    void Go() {
        const char ch = 'g';
        [[maybe_unused]] const auto n = ::write(FDown, &ch, 1);
    }
    // Lets the child go on and waits for its end (once; later calls give
    // the same): its exit status, or minus the signal that ended it.
    int Wait() {
        if (FPid <= 0) return FStatus;
        if (FDown >= 0) ::close(FDown);
        FDown = -1;
        int status = 0;
        if (::waitpid(FPid, &status, 0) != FPid) status = -1;
        FPid = 0;
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
        return FStatus;
    }

private:
    static inline int sUp = -1;
    static inline int sDown = -1;
    pid_t FPid = 0;
    int FUp = -1;
    int FDown = -1;
    int FStatus = -1;
};

}  // namespace tarnex::testfiles
