// The "OK" (default) and "Cancel" buttons at the foot of a small dialog,
// named OKBtn and CancelBtn, accepting and rejecting it.
#pragma once

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace kelvane {

struct TOKCancelButtons {
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

inline TOKCancelButtons AddOKCancelButtons(QDialog* ADialog, QBoxLayout* ALayout) {
    auto* buttons = new QDialogButtonBox(ADialog);
    TOKCancelButtons b{buttons->addButton("OK", QDialogButtonBox::AcceptRole),
                       buttons->addButton("Cancel", QDialogButtonBox::RejectRole)};
    b.OKBtn->setObjectName("OKBtn");
    b.OKBtn->setDefault(true);
    b.CancelBtn->setObjectName("CancelBtn");
    ALayout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, ADialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, ADialog, &QDialog::reject);
    return b;
}

}  // namespace kelvane
