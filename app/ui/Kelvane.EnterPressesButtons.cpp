#include "Kelvane.EnterPressesButtons.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace kelvane {

bool TEnterPressesButtons::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AEvent->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<const QKeyEvent*>(AEvent);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = qobject_cast<QPushButton*>(AWatched);
    // A dialog gives Enter to its default button or the focused one itself.
    if (!button || !button->hasFocus() || button->autoDefault() || button->isDefault() ||
        qobject_cast<const QDialog*>(button->window()))
        return false;
    if (!key->isAutoRepeat() && button->isEnabled()) button->click();
    return true;
}

}  // namespace kelvane
