// TInputGuard: while it lives, the application's windows repaint but take no
// input and cannot be closed, except modal windows (the progress dialog, a message box a task
// asks through Prompts) and the pop-ups they open. It keeps the main window
// from starting anything while long work runs: also after Cancel has closed
// the progress dialog and the worker has not yet ended, and while work on the
// UI thread lets events through to repaint.
#pragma once

#include <QObject>

namespace kelvane {

class TInputGuard final : public QObject {
public:
    // Watches every event of the application (there must be one).
    TInputGuard();
    ~TInputGuard() override;

    TInputGuard(const TInputGuard&) = delete;
    TInputGuard& operator=(const TInputGuard&) = delete;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
};

}  // namespace kelvane
