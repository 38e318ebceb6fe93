/*
 * Copies a connection's values into edits and, on Save, back into the same connection. UpdateView
 * has to come first: it binds the node and fills the edits, and until then ButtonSaveClick finds
 * no node and returns. The cast pointer kept beside the node decides whether the four server edits
 * take part or just the name.
 */
#include "Kelvane.Frame.ConnectionSQL.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kelvane.Connection.SQL.h"
#include "Kelvane.Dialogs.Common.h"
#include "Kelvane.Frame.Layout.h"
#include "Kelvane.TreeNodes.h"

namespace kelvane {

TFrameConnectionSQL::TFrameConnectionSQL(QWidget* AParent) : TKelvaneFrame(AParent) {
    setObjectName("TFrameConnectionSQL");
    TPageLayout page(this);
    EditName = page.AddEdit("Connection Name", "EditName");
    EditServer = page.AddEdit("Server", "EditServer");
    EditDatabase = page.AddEdit("Database", "EditDatabase");
    EditUser = page.AddEdit("User", "EditUser");
    EditPassword = page.AddEdit("Password", "EditPassword");
    EditPassword->setEchoMode(QLineEdit::Password);
    ButtonSave = page.AddBottomButton("Save", "ButtonSave");
    setTabOrder(EditName, EditServer);
    setTabOrder(EditServer, EditDatabase);
    setTabOrder(EditDatabase, EditUser);
    setTabOrder(EditUser, EditPassword);
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
}

void TFrameConnectionSQL::UpdateView(TConnectionNode& ANode) {
    FNode.Set(&ANode);
    // A kind without server settings (none ships) shows and keeps its name only.
    FConnectionSQL = dynamic_cast<TKelvaneConnectionSQL*>(ANode.Connection());
    const TKelvaneConnectionSQL* sql = FConnectionSQL;
    // A node without a connection gives an empty name instead of a null access.
    EditName->setText(ANode.Connection() ? QString::fromStdString(ANode.Connection()->ConnectionName()) : QString());
    EditServer->setText(sql ? QString::fromStdString(sql->Server()) : QString());
    EditUser->setText(sql ? QString::fromStdString(sql->User()) : QString());
    EditDatabase->setText(sql ? QString::fromStdString(sql->Database()) : QString());
    EditPassword->setText(sql ? QString::fromStdString(sql->Password()) : QString());
    for (QLineEdit* e : {EditServer, EditDatabase, EditUser, EditPassword}) e->setEnabled(sql != nullptr);
    EditName->setCursorPosition(0);
}

void TFrameConnectionSQL::ButtonSaveClick() {
    // The downcast holds because UpdateView, which takes a TConnectionNode, is what sets FNode.
    // FConnectionSQL is a plain pointer, so it is touched only after this node test has passed.
    auto* node = static_cast<TConnectionNode*>(FNode.Get());
    if (!node || !node->Connection()) return;
    // The check stands before the first setter, so a refusal leaves the connection as it was.
    if (!CheckOneLineEntries(
            {{"Connection Name", EditName}, {"Server", EditServer}, {"Database", EditDatabase}, {"User", EditUser}}))
        return;
    node->Connection()->SetConnectionName(EditText(EditName));
    if (FConnectionSQL) {
        FConnectionSQL->SetServer(EditText(EditServer));
        FConnectionSQL->SetUser(EditText(EditUser));
        FConnectionSQL->SetDatabase(EditText(EditDatabase));
        FConnectionSQL->SetPassword(EditText(EditPassword));
    }
    // Changed comes after the last setter, so the node reacts to the complete set of new values.
    node->Changed();
}

}  // namespace kelvane
