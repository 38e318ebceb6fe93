/*
 * Edits a single description text, which the line edit itself holds between the setter and the
 * getter. UpdateOK ties the OK button to that text and runs at construction, on each change and
 * after the setter.
 */
#include "Kelvane.Dialogs.RoadDescription.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Kelvane.Dialogs.OKCancel.h"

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

    const TOKCancelButtons buttons = AddOKCancelButtons(this, layout);
    OKBtn = buttons.OKBtn;
    CancelBtn = buttons.CancelBtn;
    connect(EditDescription, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
    // No textChanged has been sent yet, so OK is disabled here for the empty field.
    UpdateOK();
}

std::string TDialogRoadDescription::ClassDescription() const { return EditDescription->text().toStdString(); }

void TDialogRoadDescription::SetClassDescription(const std::string& Value) {
    EditDescription->setText(QString::fromStdString(Value));
    // Setting a text equal to the present one sends no textChanged; the direct call brings OK up
    // to date in that case too.
    UpdateOK();
}

void TDialogRoadDescription::UpdateOK() { OKBtn->setEnabled(!EditDescription->text().isEmpty()); }

}  // namespace kelvane
