#include "Kelvane.InputGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace kelvane {

namespace {

bool WindowTakesInput(const QWindow* AWindow) {
    return AWindow && (AWindow->modality() != Qt::NonModal || AWindow->type() == Qt::Popup);
}

bool WidgetTakesInput(const QWidget* AWidget) {
    const QWidget* w = AWidget->window();
    return w->windowModality() != Qt::NonModal || w->windowType() == Qt::Popup;
}

// Input for AWatched: a widget, a window, or (for shortcuts) an action or
// shortcut object, which acts for the window that has the focus.
bool TakesInput(QObject* AWatched) {
    if (const auto* widget = qobject_cast<QWidget*>(AWatched)) return WidgetTakesInput(widget);
    if (const auto* window = qobject_cast<QWindow*>(AWatched)) return WindowTakesInput(window);
    return WindowTakesInput(QGuiApplication::focusWindow());
}

}  // namespace

TInputGuard::TInputGuard() { QCoreApplication::instance()->installEventFilter(this); }

TInputGuard::~TInputGuard() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool TInputGuard::eventFilter(QObject* AWatched, QEvent* AEvent) {
    switch (AEvent->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::Drop:
        // The window manager's close box. Qt sends a window's close() from
        // code the same way, so such a close waits for the guard's end too.
        case QEvent::Close:
            return !TakesInput(AWatched);
        default:
            return false;
    }
}

}  // namespace kelvane
