// Scenes of dialogs that need no window: the progress dialog.
#include <QDateTime>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "Kelvane.Dialogs.ExecuteThread.h"
#include "Kelvane.Screenshots.h"

namespace screenshots {
namespace {

TWindows ProgressDialog() {
    auto d = std::make_unique<kelvane::TDialogExecuteThread>();
    // A clock that puts the start half a minute back, so the estimate shows.
    const QDateTime start = QDateTime::currentDateTime();
    auto calls = std::make_shared<int>(0);
    d->SetClock([start, calls] { return (*calls)++ == 0 ? start : start.addSecs(30); });
    d->SetText("Opening network Sample Town");
    d->SetMax(100);
    d->ShowCancelButton();
    d->StartRemainingTime();
    d->show();
    bool cancel = false;
    d->OnProgress(nullptr, 40, cancel);
    TWindows shown;
    shown.push_back(std::move(d));
    return shown;
}

// After Cancel, while a job writes what it has finished: the text, the busy
// bar, Cancel disabled.
TWindows ProgressDialogWriting() {
    auto d = std::make_unique<kelvane::TDialogExecuteThread>();
    d->ShowCancelButton();
    d->StartRemainingTime();
    d->show();
    bool cancel = false;
    d->OnProgress(nullptr, 40, cancel);
    d->ButtonCancelClick();
    d->StartUncancellable(kelvane::MsgWritingFinishedPart);
    TWindows shown;
    shown.push_back(std::move(d));
    return shown;
}

// An alpha-shape run of one output per record: the record in hand over
// the stage of its alpha shape, the bar at the records done.
TWindows ProgressDialogRecord() {
    auto d = std::make_unique<kelvane::TDialogExecuteThread>();
    d->SetMax(15);
    d->ShowCancelButton();
    d->SetText("Record 2 of 15 (ID Market Square)\nTracing the band of 10 min (2 of 3)");
    d->show();
    bool cancel = false;
    d->OnProgress(nullptr, 1, cancel);
    TWindows shown;
    shown.push_back(std::move(d));
    return shown;
}

const TSceneGroup Dialogs(0, [] {
    return std::vector<TScene>{{"progress-dialog", ProgressDialog},
                               {"progress-dialog-writing", ProgressDialogWriting},
                               {"progress-dialog-record", ProgressDialogRecord}};
});

}  // namespace
}  // namespace screenshots
