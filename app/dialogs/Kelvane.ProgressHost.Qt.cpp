#include "Kelvane.ProgressHost.Qt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <future>
#include <stdexcept>
#include <thread>

#include "Kelvane.InputGuard.h"
#include "Kelvane.KeyboardReturn.h"
#include "foundation/tarnex_freedmemory.h"

namespace kelvane {

namespace {

// The reporter of one run. A worker's calls reach the dialog through the
// run's caller; a run on the UI thread (no caller) calls the dialog directly
// and refuses other threads, whose blocking calls would wait for a UI thread
// that is busy with the task.
//
// A report that would not move the bar by a thousandth of its length skips
// the dialog and answers the cancel flag as it stands: a job reporting every
// record pays for a thousand trips to the UI thread, not for one per record.
class TDialogReporter final : public TProgressReporter {
public:
    TDialogReporter(TDialogExecuteThread& ADialog, TUiCaller* ACaller) : FDialog(ADialog), FCaller(ACaller) {}

    bool Report(int32_t Progress) override {
        if (!Moves(Progress)) return FDialog.Cancelled();
        bool cancel = false;
        OnUi([&] { FDialog.OnProgress(nullptr, Progress, cancel); });
        return cancel;
    }
    void SetMax(int32_t AMax) override {
        FMax.store(AMax, std::memory_order_relaxed);
        FShown.store(NotShown, std::memory_order_relaxed);
        OnUi([&] { FDialog.SetMax(AMax); });
    }
    void StartRemainingTime() override {
        OnUi([&] { FDialog.StartRemainingTime(); });
    }
    void SetText(const std::string& AText) override {
        OnUi([&] { FDialog.SetText(QString::fromStdString(AText)); });
    }
    void StartUncancellable(const std::string& AText) override {
        OnUi([&] { FDialog.StartUncancellable(QString::fromStdString(AText)); });
    }
    void Close() override {
        OnUi([&] { FDialog.hide(); });
    }
    void Synchronize(const std::function<void()>& AProc) override { OnUi(AProc); }

private:
    static constexpr int64_t NotShown = INT64_MIN;

    // True when Progress falls on another thousandth of the bar than the
    // report shown last. Threads of one task reporting at once may each
    // take the same step; that costs a call, nothing else.
    bool Moves(int32_t Progress) {
        const int32_t max = FMax.load(std::memory_order_relaxed);
        const int64_t step = max > 0 ? static_cast<int64_t>(Progress) * 1000 / max : Progress;
        return FShown.exchange(step, std::memory_order_relaxed) != step;
    }
    void OnUi(const std::function<void()>& AProc) {
        if (FCaller) {
            FCaller->Call(AProc);
            return;
        }
        if (QThread::currentThread() != FDialog.thread())
            throw std::logic_error("A task run on the UI thread reports from the UI thread only");
        AProc();
    }

    TDialogExecuteThread& FDialog;
    TUiCaller* FCaller;
    std::atomic<int32_t> FMax{100};
    std::atomic<int64_t> FShown{NotShown};
};

// Imports and opening a network give way to the UI and to other programs.
// On Linux the nice value of a thread id is the thread's own. A refusal
// leaves the priority as it was: the work is only slower to give way.
void LowerThreadPriority() {
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (errno != 0) return;
    ::setpriority(PRIO_PROCESS, tid, std::min(nice + 10, 19));
}

}  // namespace

TQtProgressHost::TQtProgressHost(QWidget* AOwner) : FOwner(AOwner) {}

std::unique_ptr<TDialogExecuteThread> TQtProgressHost::NewDialog() const {
    auto dialog = std::make_unique<TDialogExecuteThread>(FOwner.data());
    if (FClock) dialog->SetClock(FClock);
    return dialog;
}

void TQtProgressHost::RunModal(const TProgressTask& ATask, const TProgressOptions& AOptions) {
    if (!FCaller.OnUiThread()) {
        FCaller.Call([&] { RunModal(ATask, AOptions); });
        return;
    }
    // However short the dialog shows, and whether or not it became active.
    const TKeyboardReturn back(FOwner.data());
    const std::unique_ptr<TDialogExecuteThread> dialog = NewDialog();
    if (AOptions.ShowCancel) dialog->ShowCancelButton();
    dialog->setWindowModality(Qt::ApplicationModal);

    TUiCaller caller;
    TDialogReporter reporter(*dialog, &caller);
    const TInputGuard guard;
    QEventLoop loop;
    bool ended = false;
    QObject::connect(&caller, &TUiCaller::Ended, &loop, [&] {
        ended = true;
        loop.quit();
    });

    std::exception_ptr error;
    std::thread worker([&] {
        if (AOptions.LowPriority) LowerThreadPriority();
        try {
            ATask(reporter);
        } catch (...) {
            error = std::current_exception();
        }
        caller.PostEnded();
    });
    dialog->show();
    // The end comes as a posted event; the flag also covers an end taken
    // by events run before the loop. Quitting the application ends every
    // loop of this thread at once, and from then on a loop returns as soon
    // as it starts: events are still run here, as the worker may be waiting
    // for one of its calls.
    while (!ended) {
        loop.exec();
        if (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The worker has posted its end: it has no call pending and ends now.
    worker.join();
    // What it freed goes back beside the UI (AwaitFreedMemoryReturned).
    AwaitFreedMemoryReturned();
    FReturning = std::async(std::launch::async, [] { tarnex::ReturnFreedMemory(); });
    dialog->hide();
    if (error) std::rethrow_exception(error);
}

void TQtProgressHost::AwaitFreedMemoryReturned() {
    if (FReturning.valid()) FReturning.wait();
}

void TQtProgressHost::RunHere(const TProgressTask& ATask) {
    if (!FCaller.OnUiThread()) {
        FCaller.Call([&] { RunHere(ATask); });
        return;
    }
    const TKeyboardReturn back(FOwner.data());
    const std::unique_ptr<TDialogExecuteThread> dialog = NewDialog();
    TDialogReporter reporter(*dialog, nullptr);
    // Each report lets events through: the windows repaint, nothing else.
    const TInputGuard guard;
    dialog->show();
    ATask(reporter);
}

}  // namespace kelvane
