// Enter presses the push button that has the keyboard, in the main window as
// in a dialog: Qt leaves Enter there to a dialog's buttons alone, so a user
// who tabbed to Execute and pressed Enter got nothing. Install it on the
// application (one for the program). The repeats of a key held down press
// nothing, so that a held Enter runs a job once.
#pragma once

#include <QObject>

namespace kelvane {

class TEnterPressesButtons final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
};

}  // namespace kelvane
