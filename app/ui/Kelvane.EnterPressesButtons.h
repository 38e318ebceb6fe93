// Enter presses the button that has the keyboard in the main window, as
// Space does: a push button (in a dialog Qt gives Enter to its default
// button already) or a tool button (the "..." pickers, Swap), which Qt
// leaves to Space alone. Without it a user who tabbed to Execute and
// pressed Enter got nothing. Install it on the application (one for the
// program).
//
// A key held down presses no button more, adds nothing more from a text
// box whose Enter acts (the isochrone page's Step box), nor reaches a
// dialog as a new Enter: not the button again, nor the Cancel of the job it
// started, nor the button under a box its first press closed. Under X a
// held key comes back as a release and a press of one time stamp, which Qt
// does not always mark as a repeat; both are taken as one.
#pragma once

#include <QObject>

namespace kelvane {

class TEnterPressesButtons final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    // The Enter key last let go, and when (the window system's time, 0
    // when it gives none).
    int FReleasedKey = 0;
    quint64 FReleasedAt = 0;
};

}  // namespace kelvane
