/*
 * Shows a field's name and type in two read-only edits, which UpdateView fills from the node.
 */
#include "Kelvane.Frame.Field.h"

#include <QLineEdit>

#include "Kelvane.Frame.Layout.h"
#include "Kelvane.TreeNodes.h"

namespace kelvane {

TFrameField::TFrameField(QWidget* AParent) : TKelvaneFrame(AParent) {
    setObjectName("TFrameField");
    TPageLayout page(this);
    EditFieldName = page.AddReadOnly("Field Name", "EditFieldName");
    EditType = page.AddReadOnly("Type", "EditType");
}

void TFrameField::UpdateView(TFieldNode& ANode) {
    const TKelvaneField* f = ANode.Field();
    // A node without a field empties both edits, so no values of the field shown before remain.
    EditFieldName->setText(f ? QString::fromStdString(f->Name) : QString());
    EditType->setText(f ? QString::fromStdString(f->FieldTypeStr) : QString());
    EditFieldName->setCursorPosition(0);
}

}  // namespace kelvane
