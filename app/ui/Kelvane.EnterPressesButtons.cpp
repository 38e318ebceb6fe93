#include "Kelvane.EnterPressesButtons.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace kelvane {

namespace {

bool IsEnter(int AKey) { return AKey == Qt::Key_Return || AKey == Qt::Key_Enter; }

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
    auto* button = qobject_cast<QPushButton*>(widget);
    const bool inDialog = qobject_cast<const QDialog*>(widget->window()) != nullptr;
    // A held key presses no button, and no dialog takes it as a new Enter.
    if (repeat) return button || inDialog;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // A dialog gives Enter to its default button or the focused one itself.
    if (!button || inDialog || !button->hasFocus() || button->autoDefault() || button->isDefault()) return false;
    if (button->isEnabled()) button->click();
    return true;
}

}  // namespace kelvane
