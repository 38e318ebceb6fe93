// TQtProgressHost: the application's ProgressHost, with TDialogExecuteThread
// as its window. Install it with SetProgressHost once the main window exists.
//
// RunModal runs the task on a worker thread (below normal priority when
// asked) and shows the dialog modally. Each call of the worker's reporter is
// a blocking call into the UI thread; the UI thread meanwhile runs a local
// event loop that the worker's end closes, so it never waits for a worker
// that waits for it. The dialog is shown until the worker has ended, also
// after Cancel, which the worker reads at its next report and which may
// leave it work that cannot stop (it then says so in the dialog); the other
// windows repaint but take no input meanwhile.
//
// RunHere runs the task on the UI thread with the dialog shown without being
// modal and Cancel hidden; each report lets pending events through. Its
// reporter takes calls from the UI thread only.
//
// When the dialog of either has gone, however short it showed, the window it
// stood over has the keyboard again (TKeyboardReturn).
#pragma once

#include <QPointer>
#include <QWidget>

#include <future>
#include <memory>

#include "Kelvane.Dialogs.ExecuteThread.h"
#include "Kelvane.ProgressHost.h"
#include "Kelvane.UiCaller.h"

namespace kelvane {

class TQtProgressHost final : public ProgressHost {
public:
    // Create it on the UI thread. AOwner (the main window, or nullptr) owns
    // the dialogs, which are centred on it.
    explicit TQtProgressHost(QWidget* AOwner = nullptr);

    // Both run on the UI thread: called from another thread, the whole run
    // is handed to the UI thread and the caller waits for it.
    void RunModal(const TProgressTask& ATask, const TProgressOptions& AOptions = {}) override;
    void RunHere(const TProgressTask& ATask) override;

    void SetOwner(QWidget* AOwner) { FOwner = AOwner; }
    QWidget* Owner() const { return FOwner; }
    // The clock of the dialogs made from now on (tests drive the estimate).
    void SetClock(TDialogExecuteThread::TClock AClock) { FClock = std::move(AClock); }
    // What a job freed stays in the heaps of the threads it ran on (a new
    // worker each time), kept from the system, so that the program would
    // only ever grow from job to job: RunModal gives it back once the
    // worker has ended, on a thread of its own, as that takes a few tenths
    // of a second on a large heap and the end of a job (a cancel's too)
    // must not wait for it. This waits until it is back.
    void AwaitFreedMemoryReturned();

private:
    std::unique_ptr<TDialogExecuteThread> NewDialog() const;

    QPointer<QWidget> FOwner;
    TDialogExecuteThread::TClock FClock;
    TUiCaller FCaller;
    std::future<void> FReturning;  // waited for when replaced or destroyed
};

}  // namespace kelvane
