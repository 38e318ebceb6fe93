/*
 * Builds the parts that dialogs share and checks line edits for text that does not fit on one
 * line. The widgets made here get a Qt parent, which deletes them, so callers use the returned
 * pointers without owning them. CheckOneLineEntries reads each edit through EditText and stops at
 * the first that fails IsOneLineText.
 */
#include "Kelvane.Dialogs.Common.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kelvane.Prompts.h"

namespace kelvane {

QWidget* MakeHeaderPanel(QWidget* AParent, const QString& AText, const char* APanelName, const char* ALabelName) {
    auto* panel = new QFrame(AParent);
    // Must equal the name in the style sheet's selector, which keeps the white background and
    // border to this frame.
    panel->setObjectName(APanelName);
    // White, with a line that parts it from the dialog's body.
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: white; border-bottom: 1px solid palette(mid); }")
                             .arg(QString::fromLatin1(APanelName)));
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* label = new QLabel(AText, panel);
    label->setObjectName(ALabelName);
    // Keeps a "<" in the text from being read as markup.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    layout->addWidget(label);
    return panel;
}

std::pair<QPushButton*, QPushButton*> AddOkCancel(QDialog& ADialog, QVBoxLayout& ALayout) {
    // Made without a parent; addLayout below hands it to ALayout.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 8, 12, 12);
    buttons->addStretch();
    auto* ok = new QPushButton("OK", &ADialog);
    ok->setObjectName("ButtonOk");
    ok->setDefault(true);
    ok->setEnabled(false);
    auto* cancel = new QPushButton("Cancel", &ADialog);
    cancel->setObjectName("Button2");
    QObject::connect(cancel, &QPushButton::clicked, &ADialog, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    ALayout.addLayout(buttons);
    ALayout.setSizeConstraint(QLayout::SetFixedSize);
    // Only Cancel is connected here; the caller connects and enables OK.
    return {ok, cancel};
}

bool IsOneLineText(const std::string& AText) {
    // As signed char, the bytes of "é" would be negative and be taken for control characters.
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
