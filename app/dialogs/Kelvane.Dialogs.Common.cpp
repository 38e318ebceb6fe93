#include "Kelvane.Dialogs.Common.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>

#include "Kelvane.Prompts.h"

namespace kelvane {

QWidget* MakeHeaderPanel(QWidget* AParent, const QString& AText, const char* APanelName, const char* ALabelName) {
    auto* panel = new QFrame(AParent);
    panel->setObjectName(APanelName);
    // White, with a line that parts it from the dialog's body.
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: white; border-bottom: 1px solid palette(mid); }")
                             .arg(QString::fromLatin1(APanelName)));
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* label = new QLabel(AText, panel);
    label->setObjectName(ALabelName);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    layout->addWidget(label);
    return panel;
}

void FixDialogSize(QDialog& ADialog) {
    // A dialog with an owner is centred on it by Qt when shown.
    if (ADialog.layout()) ADialog.layout()->setSizeConstraint(QLayout::SetFixedSize);
}

bool IsOneLineText(const std::string& AText) {
    for (const unsigned char c : AText)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool CheckOneLineEntries(std::initializer_list<std::pair<const char*, QLineEdit*>> AEntries) {
    for (const auto& [caption, edit] : AEntries) {
        if (IsOneLineText(EditText(edit))) continue;
        GetPrompts().ShowError(std::string(caption) + " may not contain line breaks or other control characters");
        edit->setFocus();
        return false;
    }
    return true;
}

std::string EditText(const QLineEdit* AEdit) { return AEdit->text().toStdString(); }

}  // namespace kelvane
