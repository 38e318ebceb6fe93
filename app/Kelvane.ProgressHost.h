// ProgressHost: how the application core runs long work behind the one
// progress window. Imports, opening a network and the batch jobs run a task
// on a worker thread while the window is shown modally; the topology checks
// and the network export report to a window shown without being modal.
//
// The task reaches the window only through its TProgressReporter, whose calls
// the Qt host turns into blocking calls on the UI thread (made directly when
// already on it). The core never sees Qt: tests install the synchronous fake
// below, and the UI installs its own host.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_types.h"

namespace kelvane {

// The window's step text until a task sets its own.
inline constexpr const char* ExecutingText = "Executing...";

// The window's side as a task sees it. Every call may block until the UI
// thread has taken it; none may be made after the task has returned.
class TProgressReporter {
public:
    virtual ~TProgressReporter() = default;
    // Moves the bar to Progress and hands back the cancel flag (true once the
    // user pressed Cancel; it never goes back to false).
    virtual bool Report(int32_t Progress) = 0;
    // The bar's maximum (100 until set).
    virtual void SetMax(int32_t AMax) = 0;
    // From now on the window estimates the remaining time.
    virtual void StartRemainingTime() = 0;
    // The step text ("Executing..." until set).
    virtual void SetText(const std::string& AText) = 0;
    // From here to its end the work cannot stop (it writes what it has):
    // the window says AText, shows a busy bar instead of the position, and
    // its Cancel takes no click. The window stays until the task returns.
    // A window without a busy bar shows the text only.
    virtual void StartUncancellable(const std::string& AText) { SetText(AText); }
    // Closes the window now; the host also closes it when the task returns.
    virtual void Close() = 0;
    // Runs AProc on the UI thread and waits for it: how a task asks the user
    // something (through Prompts) in the middle of its work. An exception of
    // AProc is re-thrown to the task.
    virtual void Synchronize(const std::function<void()>& AProc) = 0;

    // The library's progress callback reporting here: attach it to a network
    // or calculator as its progress handler.
    tarnex::TProgressCancelEvent AsProgressEvent() {
        return [this](void*, int32_t Progress, bool& Cancel) { Cancel = Report(Progress) || Cancel; };
    }
};

struct TProgressOptions {
    // Shows the Cancel button; without it a task cannot be cancelled.
    bool ShowCancel = false;
    // Runs the worker below normal priority (imports and opening a network).
    bool LowPriority = false;
};

using TProgressTask = std::function<void(TProgressReporter&)>;

class ProgressHost {
public:
    virtual ~ProgressHost() = default;
    // Runs ATask on a worker thread behind the modal progress window and
    // returns when the task has ended and the window is closed. The task's
    // exception is re-thrown here, on the caller's thread.
    virtual void RunModal(const TProgressTask& ATask, const TProgressOptions& AOptions = {}) = 0;
    // Runs ATask on the calling (UI) thread behind the window shown without
    // being modal, Cancel hidden; the window is gone when this returns, also
    // when the task throws (re-thrown here).
    virtual void RunHere(const TProgressTask& ATask) = 0;
};

// Runs a task on the caller's thread and records what it reported: the
// host of the core's tests and of programs without a window. CancelAtReport
// makes that report (and every later one) answer "cancel", as a user's click
// would.
class TSynchronousProgressHost final : public ProgressHost {
public:
    // A stretch of the work under one step text: the reports it made, and
    // whether it was announced as one that cannot stop.
    struct TStep {
        std::string Text;
        bool Uncancellable = false;
        int32_t Reports = 0;
    };
    struct TRecord {
        int32_t Max = 100;
        bool RemainingTimeStarted = false;
        bool Closed = false;
        bool Modal = false;
        bool ShowCancel = false;
        int32_t Reports = 0;
        int32_t LastProgress = -1;
        std::string Text = ExecutingText;
        // The steps in order, from the first under "Executing...".
        std::vector<TStep> Steps{TStep{ExecutingText}};
        // Calls the task made after it closed the window itself: a window
        // closed while the work goes on.
        int32_t CallsAfterClose = 0;
    };

    void RunModal(const TProgressTask& ATask, const TProgressOptions& AOptions = {}) override;
    void RunHere(const TProgressTask& ATask) override;

    // Cancel from the report with this 1-based number on (only where the
    // Cancel button is shown); 0 never.
    int32_t CancelAtReport = 0;
    // What the last run saw.
    TRecord Last;
    int32_t Runs = 0;

private:
    void Run(const TProgressTask& ATask, bool AModal, bool AShowCancel);
};

// The installed host; a TSynchronousProgressHost until SetProgressHost. The
// caller keeps the object alive while it is installed; nullptr restores the
// default.
ProgressHost& GetProgressHost();
void SetProgressHost(ProgressHost* AHost);

}  // namespace kelvane
