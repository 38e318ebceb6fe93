// TDialogExecuteThread: the one progress window of the application. Long work
// reports to it: from a worker thread while it is shown modally (imports,
// opening a network, the batch jobs; see TQtProgressHost) or from the UI
// thread while it is shown without being modal (topology checks, export).
// It shows a step text, a bar, an estimate of the remaining or finishing
// time, and an optional Cancel button whose flag it hands back to the
// reporting code. Every member runs on the UI thread.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

#include "foundation/tarnex_types.h"

class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kelvane {

class TDialogExecuteThread final : public QDialog {
    Q_OBJECT

public:
    // What the estimate takes as "now"; the local date and time by default.
    using TClock = std::function<QDateTime()>;

    // AOwner: the window the dialog belongs to and is centred on.
    explicit TDialogExecuteThread(QWidget* AOwner = nullptr);

    // The progress callback, with the library's progress signature: moves
    // the bar, hands back the cancel flag in Cancel, updates the estimate
    // once started, and lets pending events through so that the dialog
    // repaints and Cancel answers also when the work runs on the UI thread.
    void OnProgress(void* Sender, int32_t Progress, bool& Cancel);
    // OnProgress as the progress event of a network or calculator.
    tarnex::TProgressCancelEvent AsProgressEvent();
    // The bar's maximum (100 until set).
    void SetMax(int32_t AMax);
    // The step text ("Executing..." until set), shown as plain text.
    void SetText(const QString& AText);
    // Shows the Cancel button (hidden until then).
    void ShowCancelButton();
    // Shows the remaining-time label and estimates from now on.
    void StartRemainingTime();
    // Replaces the clock (tests drive the estimate with it).
    void SetClock(TClock AClock);

    // From here to the end the work cannot stop: shows AText, a busy bar in
    // place of the position and the estimate, and Cancel disabled.
    void StartUncancellable(const QString& AText);

    // The Cancel button's work: sets the cancel flag for good, disables the
    // button and says "Cancelling..."; the reporting code learns of it at its
    // next report. The dialog stays until the work has ended: what the work
    // does until then (the record in hand, writing what it has) is shown.
    void ButtonCancelClick();
    // The cancel flag; the one member any thread may read.
    bool Cancelled() const { return FCancel.load(std::memory_order_acquire); }

    // Escape and the window manager's close act as Cancel where Cancel is
    // shown and enabled, else they do nothing.
    void reject() override;

protected:
    void showEvent(QShowEvent* AEvent) override;
    // Enter presses Cancel, the dialog's one button, where it is shown and
    // enabled; a key still held from the Enter that started the work (its
    // repeats) does not.
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void CenterOnOwner();

    QLabel* LabelText;
    QProgressBar* ProgressBar;
    QLabel* LabelTimeRemaining;
    QPushButton* ButtonCancel;
    std::atomic<bool> FCancel{false};
    QDateTime FStartTime;
    TClock FClock;
};

// The estimate's text for ARemaining seconds left at ANow: "Time Remaining: "
// and whole seconds + " seconds" under 100 seconds, minutes and seconds
// "nn:ss" under five minutes, else "Finishes at " and the finishing time "hh:nn"
// (24-hour clock). The colons are the time separator of the default locale.
QString RemainingTimeText(double ARemaining, const QDateTime& ANow);
// The locale's separator between hours and minutes; ":" when it has none.
QString TimeSeparator(const QLocale& ALocale);

// The step text once Cancel has been pressed, until the work says more.
inline constexpr const char* CancellingText = "Cancelling...";

}  // namespace kelvane
