// The program's Enter filter (TEnterPressesButtons) on the application while
// it lives, as Kelvane.Program.cpp installs it, and key events sent as the
// window system delivers them: through the application's filters, with a
// time of the window system's.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "Kelvane.EnterPressesButtons.h"

namespace kelvane_test {

class TEnterFilterInstalled {
public:
    TEnterFilterInstalled() { qApp->installEventFilter(&FFilter); }
    ~TEnterFilterInstalled() { qApp->removeEventFilter(&FFilter); }
    TEnterFilterInstalled(const TEnterFilterInstalled&) = delete;
    TEnterFilterInstalled& operator=(const TEnterFilterInstalled&) = delete;

private:
    kelvane::TEnterPressesButtons FFilter;
};

inline void SendKey(QWidget* AWidget, QEvent::Type AType, int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier,
                    bool ARepeat = false, quint64 AAt = 0) {
    const QString text = AType == QEvent::KeyPress && (AKey == Qt::Key_Return || AKey == Qt::Key_Enter)
                             ? QStringLiteral("\r")
                             : QString();
    QKeyEvent key(AType, AKey, AModifiers, text, ARepeat);
    key.setTimestamp(AAt);
    QApplication::sendEvent(AWidget, &key);
}

// Enter held down on AWidget from AAt: its first press, a repeat marked as
// such, then what X sends for a key held (a release and a press of one
// time, not marked), and the release at the end.
inline void HoldEnter(QWidget* AWidget, quint64 AAt) {
    SendKey(AWidget, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false, AAt);
    SendKey(AWidget, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, true, AAt + 500);
    for (quint64 at = AAt + 660; at < AAt + 1000; at += 40) {
        SendKey(AWidget, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, false, at);
        SendKey(AWidget, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false, at);
    }
    SendKey(AWidget, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, false, AAt + 1010);
}

}  // namespace kelvane_test
