// TKeyboardReturn: every dialog and box of the program hands the keyboard
// back to the window it stood over once it has closed. Nothing else does so
// reliably: without a window manager the keyboard is left with no window,
// and with one a dialog that closed before it became active (a short
// progress dialog) can leave the window taking key presses while Qt holds
// no window active, so that only its shortcuts, the menu keys (F10, Alt
// with a letter), do nothing until it is clicked.
//
// Made before the dialog shows, it remembers the window the dialog opens
// over (the modal window that is up, else the active window, else the
// owner's window) and that window's focus widget; its end, once the dialog
// has closed, makes that window the active one again with the focus where
// it was. Under X, where Qt can also drop the active window afterwards, the
// window the X server gives the key presses to is the active one whenever
// Qt holds none.
//
//   const TKeyboardReturn back(owner);
//   box.exec();
#pragma once

#include <QPointer>
#include <QWidget>

class QDialog;
class QMenuBar;

namespace kelvane {

class TKeyboardReturn {
public:
    explicit TKeyboardReturn(QWidget* AOwner);
    ~TKeyboardReturn();

    TKeyboardReturn(const TKeyboardReturn&) = delete;
    TKeyboardReturn& operator=(const TKeyboardReturn&) = delete;

private:
    QPointer<QWidget> FWindow;
    QPointer<QWidget> FFocus;
};

// ADialog.exec(), the keyboard handed back to the window it opened over.
int ExecHandingBackKeyboard(QDialog& ADialog);

// Gives a window just shown the keyboard where nobody else will: without a
// window manager the X server leaves the focus on the pointer's root (keys
// go to whatever lies under the pointer, and Qt holds no window active until
// a click). Under a window manager that one decides; nothing is done.
void TakeKeyboardAtStart(QWidget* AWindow);

// Hands the keyboard back to the widget of ABar's window that had it last
// whenever the menu bar is left (Escape, Alt) holding it with no menu open
// and no title lit, lasting as long as ABar. Qt's menu bar remembers where
// the keyboard was when it takes it and gives it back when it is left; but
// a menu opened with Alt and its letter while the bar holds the keyboard
// already (F10, Escape, Alt+O) has it remember itself, and once left it
// keeps the keyboard without answering a key: the arrows do nothing and no
// widget shows the focus until Tab.
void HandBackKeyboardFromMenuBar(QMenuBar* ABar);

}  // namespace kelvane
