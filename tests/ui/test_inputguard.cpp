// The input guard: while it lives, ordinary windows take no clicks, keys or
// shortcuts and do not close; modal windows (a message box a task shows) still do.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "Kelvane.InputGuard.h"

namespace {

using kelvane::TInputGuard;

// A window with a counting button and a Ctrl+O action.
struct TWindow {
    explicit TWindow(Qt::WindowModality AModality) {
        widget.setWindowModality(AModality);
        auto* layout = new QVBoxLayout(&widget);
        button = new QPushButton("Go", &widget);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        action = new QAction("Open", &widget);
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
        widget.addAction(action);
        QObject::connect(action, &QAction::triggered, [this] { ++shortcuts; });
        widget.show();
        widget.activateWindow();
        QGuiApplication::processEvents();
    }
    bool Click() {
        const int before = clicks;
        QTest::mouseClick(button, Qt::LeftButton);
        return clicks > before;
    }
    bool Shortcut() {
        const int before = shortcuts;
        QTest::keyClick(&widget, Qt::Key_O, Qt::ControlModifier);
        return shortcuts > before;
    }

    QWidget widget;
    QPushButton* button = nullptr;
    QAction* action = nullptr;
    int clicks = 0;
    int shortcuts = 0;
};

}  // namespace

TEST(InputGuard, OrdinaryWindowsTakeNoInputWhileItLives) {
    TWindow main(Qt::NonModal);
    {
        const TInputGuard guard;
        EXPECT_FALSE(main.Click());
        EXPECT_FALSE(main.Shortcut());
        main.widget.close();
        EXPECT_TRUE(main.widget.isVisible());
    }
    EXPECT_TRUE(main.Click());
    EXPECT_TRUE(main.Shortcut());
    main.widget.close();
    EXPECT_FALSE(main.widget.isVisible());
}

TEST(InputGuard, ModalWindowsStillTakeInput) {
    const TInputGuard guard;
    TWindow box(Qt::ApplicationModal);
    EXPECT_TRUE(box.Click());
    EXPECT_TRUE(box.Shortcut());
}
