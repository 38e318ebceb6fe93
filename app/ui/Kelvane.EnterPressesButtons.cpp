#include "Kelvane.EnterPressesButtons.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace kelvane {

namespace {

bool IsEnter(int AKey) { return AKey == Qt::Key_Return || AKey == Qt::Key_Enter; }

// The button Enter presses on AWidget in the main window; nullptr for
// other widgets and for a push button that takes Enter itself (a default
// or auto-default one).
QAbstractButton* ButtonEnterPresses(QWidget* AWidget) {
    if (auto* tool = qobject_cast<QToolButton*>(AWidget)) return tool;
    auto* push = qobject_cast<QPushButton*>(AWidget);
    return push && !push->autoDefault() && !push->isDefault() ? push : nullptr;
}

}  // namespace

bool TEnterPressesButtons::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AEvent->type() != QEvent::KeyPress && AEvent->type() != QEvent::KeyRelease) return false;
    const auto* key = static_cast<const QKeyEvent*>(AEvent);
    if (!IsEnter(key->key())) return false;
    if (AEvent->type() == QEvent::KeyRelease) {
        FReleasedKey = key->key();
        FReleasedAt = key->timestamp();
        return false;
    }
    const bool repeat = key->isAutoRepeat() ||
                        (key->timestamp() != 0 && key->key() == FReleasedKey && key->timestamp() == FReleasedAt);
    auto* widget = qobject_cast<QWidget*>(AWatched);
    if (!widget) return false;
    const bool inDialog = qobject_cast<const QDialog*>(widget->window()) != nullptr;
    // A held key presses no button, adds nothing from a text box, and no
    // dialog takes it as a new Enter.
    if (repeat)
        return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) || inDialog;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // A dialog gives Enter to its default button or the focused one itself.
    QAbstractButton* button = ButtonEnterPresses(widget);
    if (!button || inDialog || !button->hasFocus()) return false;
    if (button->isEnabled()) button->click();
    return true;
}

}  // namespace kelvane
