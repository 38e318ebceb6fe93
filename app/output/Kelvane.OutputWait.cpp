#include "Kelvane.OutputWait.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace kelvane {

namespace {

thread_local TOutputWaitScope* tScope = nullptr;

// How often a waiting run looks at its Cancel.
constexpr auto CancelPoll = std::chrono::milliseconds(50);

int BlockingLock(int AFd, int (*ALockCall)(int, int)) {
    int rc;
    while ((rc = ALockCall(AFd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    return rc == 0 ? 0 : errno;
}

}  // namespace

TOutputWaitScope::TOutputWaitScope(TOutputWaitCalls ACalls) : FOuter(tScope), FCalls(std::move(ACalls)) {
    tScope = this;
}

TOutputWaitScope::~TOutputWaitScope() { tScope = FOuter; }

TOtherMoveWait::TOtherMoveWait() : FScope(tScope) {}

TOtherMoveWait::~TOtherMoveWait() {
    if (!FBegun || !FScope->FCalls.End) return;
    try {
        FScope->FCalls.End();
    } catch (...) {
        // The window's text is not worth a failed run.
    }
}

bool TOtherMoveWait::Cancellable() {
    if (!FScope) return false;
    if (!FBegun) {
        FBegun = true;
        FCancellable = FScope->FCalls.Begin && FScope->FCalls.Begin();
    }
    return FCancellable;
}

void TOtherMoveWait::CheckCancel() {
    if (Cancellable() && FScope->FCalls.Cancelled && FScope->FCalls.Cancelled()) throw EOutputWaitCancelled();
}

int WaitForFolderLock(int AFd, int (*ALockCall)(int, int)) {
    TOtherMoveWait wait;
    if (!wait.Cancellable()) return BlockingLock(AFd, ALockCall);
    // Shared with the waiting thread, which may outlive this call.
    struct TWaiting {
        std::mutex M;
        std::condition_variable Ended;
        bool Done = false;
        int Error = 0;
    };
    const auto waiting = std::make_shared<TWaiting>();
    // Another descriptor of the same open file: the lock it takes is AFd's,
    // and once AFd is closed after a cancel, closing this one lets it go.
    const int fd = ::fcntl(AFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return BlockingLock(AFd, ALockCall);
    try {
        std::thread([waiting, fd, ALockCall] {
            const int err = BlockingLock(fd, ALockCall);
            ::close(fd);
            const std::lock_guard<std::mutex> lock(waiting->M);
            waiting->Done = true;
            waiting->Error = err;
            waiting->Ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
        return BlockingLock(AFd, ALockCall);
    }
    for (;;) {
        wait.CheckCancel();
        int err = 0;
        {
            std::unique_lock<std::mutex> lock(waiting->M);
            if (!waiting->Ended.wait_for(lock, CancelPoll, [&] { return waiting->Done; })) continue;
            err = waiting->Error;
        }
        // A cancel pressed since the last look is still one pressed while
        // the run waited.
        if (err == 0) wait.CheckCancel();
        return err;
    }
}

}  // namespace kelvane
