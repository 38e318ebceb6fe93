#include "Kelvane.KeyboardReturn.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace kelvane {

namespace {

// The top-level window of ours that the X server gives the key presses to;
// null when it gives them to none of ours, or on another platform.
QWidget* WindowWithXFocus() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return nullptr;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!reply) return nullptr;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowHandle() && w->windowHandle()->winId() == focus) return w;
    return nullptr;
}

// Qt can hold no window active while the X server gives our window the key
// presses: when a dialog that Qt made active on its own is gone before the
// server ever gave it the keyboard (a short progress dialog under a window
// manager), Qt waits for a focus event that never comes, as the server's
// focus never moved. The keys then reach the window, but its shortcuts,
// which go to the active window only, do not. The server's word decides:
// the window it gives the keys to is the active one, unless a modal window
// or a menu is up, which takes them itself.
void FollowXFocus() {
    if (const QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return;
    if (QApplication::activePopupWidget()) return;
    QWidget* window = WindowWithXFocus();
    if (!window) return;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) return;
    QApplication::setActiveWindow(window);
}

// Installed once for the application: Qt may drop the active window after
// a dialog has closed and its window has been handed the keyboard back.
void WatchFocusLoss() {
    static QPointer<QObject> watch;
    if (watch || !qApp) return;
    watch = new QObject(qApp);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, watch, [](QWindow* AWindow) {
        if (!AWindow) FollowXFocus();
    });
}

// The window a dialog shown now opens over.
QWidget* WindowUnderNextDialog(QWidget* AOwner) {
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
    return AOwner ? AOwner->window() : nullptr;
}

bool CanTakeFocus(const QWidget* AWidget) {
    return AWidget->isVisible() && AWidget->isEnabled() && (AWidget->focusPolicy() & Qt::TabFocus);
}

// The first widget of AWindow's tab order that can take the focus.
QWidget* FirstInTabOrder(QWidget* AWindow) {
    for (QWidget* w = AWindow->nextInFocusChain(); w && w != AWindow; w = w->nextInFocusChain())
        if (w->window() == AWindow && CanTakeFocus(w)) return w;
    return nullptr;
}

// Whether a window manager runs on the screen of AWindow: it is the one
// client that redirects the root window's sub-structure (EWMH or not).
// True where it cannot be told, or off X.
bool WindowManagerRuns(const QWidget* AWindow) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !AWindow->windowHandle()) return true;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(c, xcb_query_tree(c, static_cast<xcb_window_t>(AWindow->windowHandle()->winId())), nullptr);
    if (!tree) return true;
    const xcb_window_t root = tree->root;
    std::free(tree);
    xcb_get_window_attributes_reply_t* root_attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    if (!root_attributes) return true;
    const bool runs = (root_attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
    std::free(root_attributes);
    return runs;
}

// Watches one menu bar: remembers the widget of its window that last had
// the keyboard, and looks, once the events that can leave the bar have been
// handled, whether the bar kept the keyboard idle.
class TMenuBarWatch final : public QObject {
public:
    explicit TMenuBarWatch(QMenuBar* ABar) : QObject(ABar), FBar(ABar) {
        FBar->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* ANow) {
            if (ANow && ANow != FBar && ANow->window() == FBar->window()) FLast = ANow;
            else if (ANow == FBar) CheckSoon();
        });
        for (QAction* a : FBar->actions())
            if (a->menu()) connect(a->menu(), &QMenu::aboutToHide, this, [this] { CheckSoon(); });
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        switch (AEvent->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                // A key typed before the check below ran (keys typed fast)
                // goes where the keyboard is handed back.
                if (Idle())
                    if (QWidget* back = HandBack()) {
                        QCoreApplication::sendEvent(back, AEvent);
                        return true;
                    }
                CheckSoon();
                break;
            case QEvent::MouseButtonRelease: CheckSoon(); break;
            default: break;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    // The bar holds the keyboard with no menu open and no title lit.
    bool Idle() const {
        return QApplication::focusWidget() == FBar && !FBar->activeAction() && !QApplication::activePopupWidget();
    }
    // After the bar has handled what it was sent.
    void CheckSoon() {
        QTimer::singleShot(0, this, [this] {
            if (Idle()) HandBack();
        });
    }
    // Gives the keyboard back; the widget that takes it.
    QWidget* HandBack() {
        QWidget* back = FLast.data();
        if (!back || back->window() != FBar->window() || !back->isVisible() || !back->isEnabled() ||
            back->focusPolicy() == Qt::NoFocus)
            back = FirstInTabOrder(FBar->window());
        if (back) back->setFocus(Qt::MenuBarFocusReason);
        return back;
    }

    QMenuBar* FBar;
    QPointer<QWidget> FLast;
};

}  // namespace

void HandBackKeyboardFromMenuBar(QMenuBar* ABar) {
    if (ABar) new TMenuBarWatch(ABar);
}

void TakeKeyboardAtStart(QWidget* AWindow) {
    if (!AWindow || !AWindow->isVisible() || WindowManagerRuns(AWindow)) return;
    WatchFocusLoss();
    // Qt gives the window the X focus once it is mapped.
    AWindow->raise();
    AWindow->activateWindow();
}

TKeyboardReturn::TKeyboardReturn(QWidget* AOwner) : FWindow(WindowUnderNextDialog(AOwner)) {
    WatchFocusLoss();
    if (FWindow) FFocus = FWindow->focusWidget();
}

TKeyboardReturn::~TKeyboardReturn() {
    QWidget* window = FWindow.data();
    if (!window || !window->isVisible()) return;
    // A modal window opened over it meanwhile and still up keeps the
    // keyboard; it hands it back when it goes.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) return;
    QWidget* focus = FFocus.data();
    if (!focus || focus->window() != window || !focus->isVisible() || !focus->isEnabled()) focus = nullptr;
    if (!focus && window->focusWidget() && CanTakeFocus(window->focusWidget())) focus = window->focusWidget();
    if (!focus) focus = FirstInTabOrder(window);
    // The focus the window shows once it is active again.
    if (focus) focus->setFocus(Qt::ActiveWindowFocusReason);
    // Where the server gives the window the keyboard already, it says
    // nothing more, and Qt may hold no window active.
    window->activateWindow();
    FollowXFocus();
}

int ExecHandingBackKeyboard(QDialog& ADialog) {
    const TKeyboardReturn back(ADialog.parentWidget());
    return ADialog.exec();
}

}  // namespace kelvane
