#include "Kelvane.Dialogs.RoadDescription.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

TDialogRoadDescription::TDialogRoadDescription(QWidget* AParent) : QDialog(AParent) {
    setObjectName("DialogRoadDescription");
    setWindowTitle("Dialog");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Description", this);
    group->setObjectName("GroupBoxDescription");
    auto* inner = new QVBoxLayout(group);
    EditDescription = new QLineEdit(group);
    EditDescription->setObjectName("EditDescription");
    EditDescription->setMinimumWidth(260);
    inner->addWidget(EditDescription);
    layout->addWidget(group);

    auto* buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    CancelBtn->setObjectName("CancelBtn");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(EditDescription, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
    UpdateOK();
}

std::string TDialogRoadDescription::ClassDescription() const { return EditDescription->text().toStdString(); }

void TDialogRoadDescription::SetClassDescription(const std::string& Value) {
    EditDescription->setText(QString::fromStdString(Value));
    UpdateOK();
}

void TDialogRoadDescription::UpdateOK() { OKBtn->setEnabled(!EditDescription->text().isEmpty()); }

}  // namespace kelvane
