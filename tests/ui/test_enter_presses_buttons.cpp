// Enter on the push button or tool button that has the keyboard presses it
// in the main window, once however long the key is held; a text box whose
// Enter acts acts once; elsewhere Enter does what it did.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Kelvane.Dialogs.ExecuteThread.h"
#include "enter_filter_installed.h"

namespace {

using Installed = kelvane_test::TEnterFilterInstalled;
using kelvane_test::HoldEnter;

void Send(QWidget* AWidget, QEvent::Type AType, int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier,
          bool ARepeat = false, quint64 AAt = 0) {
    kelvane_test::SendKey(AWidget, AType, AKey, AModifiers, ARepeat, AAt);
}
void Press(QWidget* AWidget, int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier, bool ARepeat = false) {
    Send(AWidget, QEvent::KeyPress, AKey, AModifiers, ARepeat);
}

struct TKeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool repeat;
    int clicks;
};

TEST(EnterPressesButtons, TheFocusedButtonOfAWindowOnceAKey) {
    const Installed installed;
    const TKeyCase cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, false, 1},
        {"Enter of the keypad", Qt::Key_Enter, Qt::KeypadModifier, false, 1},
        {"a repeat of a key held", Qt::Key_Return, Qt::NoModifier, true, 0},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false, 0},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, false, 0},
    };
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* execute = new QPushButton("Execute", &window);
    auto* other = new QPushButton("Other", &window);
    layout->addWidget(edit);
    layout->addWidget(execute);
    layout->addWidget(other);
    int executed = 0, others = 0;
    QObject::connect(execute, &QPushButton::clicked, [&executed] { ++executed; });
    QObject::connect(other, &QPushButton::clicked, [&others] { ++others; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        executed = others = 0;
        execute->setFocus();
        ASSERT_TRUE(execute->hasFocus());
        Press(execute, c.key, c.modifiers, c.repeat);
        EXPECT_EQ(executed, c.clicks);
        EXPECT_EQ(others, 0);
    }
    // Held down under X, the key comes back as a release and a press of one
    // time, not always marked as a repeat: the button is pressed once.
    executed = 0;
    execute->setFocus();
    Send(execute, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false, 1000);
    for (quint64 at = 1660; at < 2000; at += 40) {
        Send(execute, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, false, at);
        Send(execute, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false, at);
    }
    Send(execute, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, false, 2010);
    EXPECT_EQ(executed, 1);
    // Pressed again, it is pressed again.
    Send(execute, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false, 2200);
    EXPECT_EQ(executed, 2);
    // Enter in a text box presses no button.
    executed = others = 0;
    edit->setFocus();
    Press(edit, Qt::Key_Return);
    EXPECT_EQ(executed + others, 0);
}

// A tool button (a "..." picker, Swap) has no Enter of its own: the filter
// presses it, once however long the key is held, and again at the next
// press; a disabled one stays as it is. A text box whose Enter acts (the
// Step box) acts once for a key held.
TEST(EnterPressesButtons, AToolButtonOfAWindowOnceHoweverLongHeld) {
    const Installed installed;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* picker = new QToolButton(&window);
    picker->setText("...");
    layout->addWidget(edit);
    layout->addWidget(picker);
    int picked = 0, entered = 0;
    QObject::connect(picker, &QToolButton::clicked, [&picked] { ++picked; });
    QObject::connect(edit, &QLineEdit::returnPressed, [&entered] { ++entered; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    picker->setFocus();
    ASSERT_TRUE(picker->hasFocus());
    HoldEnter(picker, 1000);
    EXPECT_EQ(picked, 1);
    Send(picker, QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, false, 3000);
    EXPECT_EQ(picked, 2);
    Send(picker, QEvent::KeyRelease, Qt::Key_Enter, Qt::KeypadModifier, false, 3100);
    picker->setEnabled(false);
    picker->setFocus();
    Send(picker, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false, 4000);
    EXPECT_EQ(picked, 2);
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    HoldEnter(edit, 5000);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(picked, 2);
}

// A key held since it pressed Execute does not cancel the job it started:
// its repeats reach the progress dialog's Cancel, which has the keyboard,
// and press nothing; a fresh Enter cancels.
TEST(EnterPressesButtons, AKeyHeldDoesNotCancelTheJobItStarted) {
    const Installed installed;
    kelvane::TDialogExecuteThread dialog;
    dialog.ShowCancelButton();
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* cancel = dialog.findChild<QPushButton*>("ButtonCancel");
    ASSERT_NE(cancel, nullptr);
    cancel->setFocus();
    ASSERT_TRUE(cancel->hasFocus());
    for (quint64 at = 1660; at < 2000; at += 40) {
        Send(cancel, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, false, at);
        Send(cancel, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false, at);
    }
    Send(cancel, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, false, 2010);
    EXPECT_FALSE(dialog.Cancelled());
    Send(cancel, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false, 2500);
    EXPECT_TRUE(dialog.Cancelled());
}

// In a dialog Enter goes, as before, to the default button, not to a
// focused button the dialog keeps from Enter.
TEST(EnterPressesButtons, ADialogKeepsItsOwnEnter) {
    const Installed installed;
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* browse = new QPushButton("Browse", &dialog);
    auto* ok = new QPushButton("OK", &dialog);
    browse->setAutoDefault(false);
    ok->setDefault(true);
    layout->addWidget(browse);
    layout->addWidget(ok);
    int browsed = 0, oked = 0;
    QObject::connect(browse, &QPushButton::clicked, [&browsed] { ++browsed; });
    QObject::connect(ok, &QPushButton::clicked, [&oked] { ++oked; });
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    browse->setFocus();
    ASSERT_TRUE(browse->hasFocus());
    Press(browse, Qt::Key_Return);
    EXPECT_EQ(browsed, 0);
    EXPECT_EQ(oked, 1);
}

}  // namespace
