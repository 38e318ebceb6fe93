/*
 * Lets the user pick one of several "Title=key" lines and hands back its key. SelectConnectionType
 * creates the dialog, fills it with SetList, runs it, and takes the answer from SelectedKey. The
 * combo box shows the title as the item's text and carries the key as the item's data, so a choice
 * needs no second look at the lines. OK is disabled by filling the list and enabled by the user's
 * choice.
 */
#include "Kelvane.Dialogs.ConnectionTypes.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <tuple>

#include "Kelvane.Dialogs.Common.h"
#include "Kelvane.KeyboardReturn.h"

namespace kelvane {

namespace {

// The parts of one "Title=key" line; a line without "=" is its own title and key.
std::string TitleOf(const std::string& ALine) { return ALine.substr(0, ALine.find('=')); }
// Splits at the first "=", as TitleOf does: "A=b=c" has the title "A" and the key "b=c", and "A="
// has an empty key.
std::string KeyOf(const std::string& ALine) {
    const size_t i = ALine.find('=');
    return i == std::string::npos ? ALine : ALine.substr(i + 1);
}

}  // namespace

TConnectionSelectionDlg::TConnectionSelectionDlg(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName("ConnectionSelectionDlg");
    setWindowTitle("Connections");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MakeHeaderPanel(this, SelectConnectionTypeCaption, "Panel1", "Label1"));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 0);
    auto* label = new QLabel("Available Data Connections", this);
    label->setObjectName("Label2");
    body->addWidget(label);
    ComboBoxConnections = new QComboBox(this);
    ComboBoxConnections->setObjectName("ComboBoxConnections");
    ComboBoxConnections->setMinimumWidth(300);
    ComboBoxConnections->setMinimumContentsLength(28);
    body->addWidget(ComboBoxConnections);
    layout->addLayout(body);

    std::tie(ButtonOk, Button2) = AddOkCancel(*this, *layout);

    // The activated signal comes only from the user's choice, not from changes made in code, so
    // SetList has to set the state of OK itself.
    connect(ComboBoxConnections, &QComboBox::activated, this, [this] { ComboBoxConnectionsSelect(); });
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TConnectionSelectionDlg::SetList(const std::vector<std::string>& AList) {
    ComboBoxConnections->clear();
    for (const std::string& line : AList)
        ComboBoxConnections->addItem(QString::fromStdString(TitleOf(line)), QString::fromStdString(KeyOf(line)));
    // Adding the first item to an empty combo box makes it current; without this reset the first
    // title would look chosen.
    ComboBoxConnections->setCurrentIndex(-1);
    ButtonOk->setEnabled(false);
}

std::string TConnectionSelectionDlg::SelectedKey() const {
    if (ComboBoxConnections->currentIndex() < 0) return {};
    return ComboBoxConnections->currentData().toString().toStdString();
}

void TConnectionSelectionDlg::ComboBoxConnectionsSelect() {
    ButtonOk->setEnabled(ComboBoxConnections->currentIndex() >= 0);
}

bool SelectConnectionType(QWidget* AOwner, const std::vector<std::string>& AList, std::string& AKey) {
    TConnectionSelectionDlg dialog(AOwner);
    dialog.SetList(AList);
    // A chosen line with an empty key counts as no choice, so AKey keeps its value even after OK.
    if (ExecHandingBackKeyboard(dialog) != QDialog::Accepted || dialog.SelectedKey().empty()) return false;
    AKey = dialog.SelectedKey();
    return true;
}

}  // namespace kelvane
