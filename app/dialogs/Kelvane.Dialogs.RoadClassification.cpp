/*
 * Edits a road class number and its description. A caller can preset both through the setters, run
 * the dialog and read them back through the getters; the widgets themselves hold the values.
 * Changes to either field lead to UpdateOK, which decides whether OK can be pressed.
 */
#include "Kelvane.Dialogs.RoadClassification.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "Kelvane.Dialogs.OKCancel.h"

namespace kelvane {

TDialogRoadClassification::TDialogRoadClassification(QWidget* AParent) : QDialog(AParent) {
    setObjectName("DialogRoadClassification");
    setWindowTitle("Dialog");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Class Details", this);
    group->setObjectName("GroupBoxClass");
    auto* form = new QFormLayout(group);
    SpinEditType = new QSpinBox(group);
    SpinEditType->setObjectName("SpinEditType");
    // The road class is five bits of a link's attribute.
    SpinEditType->setRange(0, 31);
    SpinEditType->setValue(0);
    form->addRow("Road Class", SpinEditType);
    EditDescription = new QLineEdit(group);
    EditDescription->setObjectName("EditDescription");
    EditDescription->setMinimumWidth(260);
    form->addRow("Description", EditDescription);
    layout->addWidget(group);

    const TOKCancelButtons buttons = AddOKCancelButtons(this, layout);
    OKBtn = buttons.OKBtn;
    CancelBtn = buttons.CancelBtn;
    connect(SpinEditType, &QSpinBox::valueChanged, this, [this] { UpdateOK(); });
    connect(EditDescription, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
    // The fields start without a signal having reached UpdateOK, so this call disables OK for the
    // empty description. It needs OKBtn, which is assigned above.
    UpdateOK();
}

int32_t TDialogRoadClassification::ClassT() const { return SpinEditType->value(); }

// The spin box limits the value to its range: 40 becomes 31 and -1 becomes 0.
void TDialogRoadClassification::SetClassT(int32_t Value) { SpinEditType->setValue(Value); }

std::string TDialogRoadClassification::ClassDescription() const { return EditDescription->text().toStdString(); }

void TDialogRoadClassification::SetClassDescription(const std::string& Value) {
    EditDescription->setText(QString::fromStdString(Value));
}

void TDialogRoadClassification::UpdateOK() {
    const int v = SpinEditType->value();
    // The spin box already keeps v within 0 to 31, so in effect the description decides.
    OKBtn->setEnabled(!EditDescription->text().isEmpty() && v >= 0 && v <= 31);
}

}  // namespace kelvane
