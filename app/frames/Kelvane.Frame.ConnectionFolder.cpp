/*
 * Shows a connection's name and folder and writes a changed name back. UpdateView fills the edits
 * from a tree node and remembers the node; an edit changes nothing until Save, which fetches the
 * node again, checks the entry and renames the connection.
 */
#include "Kelvane.Frame.ConnectionFolder.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Dialogs.Common.h"
#include "Kelvane.TreeNodes.h"

namespace kelvane {

TFrameConnectionFolder::TFrameConnectionFolder(QWidget* AParent) : TKelvaneFrame(AParent) {
    setObjectName("TFrameConnectionFolder");
    TPageLayout page(this);
    EditName = page.AddEdit("Connection Name", "EditName");
    EditPath = page.AddReadOnly("Folder Path", "EditPath");
    // A folder picture only: the folder of a connection is not changed here.
    EditPath->addAction(style()->standardIcon(QStyle::SP_DirIcon), QLineEdit::TrailingPosition);
    ButtonSave = page.AddBottomButton("Save", "ButtonSave");
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
}

void TFrameConnectionFolder::UpdateView(TConnectionNode& ANode) {
    FNode.Set(&ANode);
    // A connection of another kind gives nullptr here: its name is still shown, its path stays
    // empty.
    FConnectionFolder = dynamic_cast<TKelvaneConnectionFolder*>(ANode.Connection());
    EditName->setText(ANode.Connection() ? QString::fromStdString(ANode.Connection()->ConnectionName()) : QString());
    EditPath->setText(FConnectionFolder ? QString::fromStdString(FConnectionFolder->Path()) : QString());
    // setText leaves the cursor at the end, which would scroll a long text out of sight at its
    // start.
    EditName->setCursorPosition(0);
    EditPath->setCursorPosition(0);
}

void TFrameConnectionFolder::ButtonSaveClick() {
    // The cast holds because UpdateView puts only a TConnectionNode in FNode.
    auto* node = static_cast<TConnectionNode*>(FNode.Get());
    if (!node || !node->Connection()) return;
    if (!CheckOneLineEntries({{"Connection Name", EditName}})) return;
    node->Connection()->SetConnectionName(EditText(EditName));
    // Comes after the rename, so that whatever it refreshes finds the new name.
    node->Changed();
}

}  // namespace kelvane
