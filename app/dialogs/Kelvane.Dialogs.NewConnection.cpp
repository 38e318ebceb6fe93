/*
 * Collects the name, server, database, user and password of a database connection and stores them
 * in the connection object after OK. RunNewConnectionDialog refuses other kinds of connection,
 * runs the dialog and copies the entries. Every field reports its text changes to EditNameChange,
 * which enables OK only when none is empty. ButtonOkClick then has the last word on whether the
 * dialog closes.
 */
#include "Kelvane.Dialogs.NewConnection.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <tuple>

#include "Kelvane.Connection.SQL.h"
#include "Kelvane.Dialogs.Common.h"
#include "Kelvane.KeyboardReturn.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

TDialogNewConnection::TDialogNewConnection(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName("DialogNewConnection");
    setWindowTitle("New Connection");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MakeHeaderPanel(this, "Enter Connection Data", "Panel1", "Label1"));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 8, 12, 0);
    // Builds one labelled row and returns its field. The grid is captured by reference, which
    // holds because the lambda is called only within this constructor; the inner lambda outlives
    // it and captures just this. The handler it connects reads all five fields and ButtonOk, so no
    // text may be set here until all of them are assigned.
    const auto row = [&](int ARow, const char* ALabelName, const char* ACaption, const char* AEditName) {
        auto* label = new QLabel(ACaption, this);
        label->setObjectName(ALabelName);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(AEditName);
        edit->setMinimumWidth(260);
        grid->addWidget(label, ARow, 0);
        grid->addWidget(edit, ARow, 1);
        connect(edit, &QLineEdit::textChanged, this, [this] { EditNameChange(); });
        return edit;
    };
    EditName = row(0, "Label6", "Connection Name", "EditName");
    EditServer = row(1, "Label2", "Server", "EditServer");
    EditDatabase = row(2, "Label3", "Database", "EditDatabase");
    EditUser = row(3, "Label4", "User", "EditUser");
    EditPassword = row(4, "Label5", "Password", "EditPassword");
    // This changes only what is displayed; text() still returns the typed characters, so the test
    // for empty fields and Password() work as for the other rows.
    EditPassword->setEchoMode(QLineEdit::Password);
    layout->addLayout(grid);

    std::tie(ButtonOk, Button2) = AddOkCancel(*this, *layout);

    connect(ButtonOk, &QPushButton::clicked, this, [this] { ButtonOkClick(); });
}

std::string TDialogNewConnection::ConnectionName() const { return EditText(EditName); }
std::string TDialogNewConnection::Server() const { return EditText(EditServer); }
std::string TDialogNewConnection::Database() const { return EditText(EditDatabase); }
std::string TDialogNewConnection::User() const { return EditText(EditUser); }
std::string TDialogNewConnection::Password() const { return EditText(EditPassword); }

void TDialogNewConnection::EditNameChange() {
    // One empty field is enough to turn this false: four filled entries and an empty user keep OK
    // disabled.
    bool filled = true;
    for (const QLineEdit* e : {EditName, EditServer, EditDatabase, EditUser, EditPassword})
        filled = filled && !e->text().isEmpty();
    ButtonOk->setEnabled(filled);
}

void TDialogNewConnection::ButtonOkClick() {
    // The settings file keeps each of them on one line (the password goes to
    // the secret store or is scrambled).
    if (!CheckOneLineEntries(
            {{"Connection Name", EditName}, {"Server", EditServer}, {"Database", EditDatabase}, {"User", EditUser}}))
        return;
    // Reached only when the check answers true; otherwise the dialog stays open for the entries to
    // be corrected.
    accept();
}

bool RunNewConnectionDialog(void* AParent, TKelvaneConnection& AConnection) {
    // The cast gives null for a connection that is not an SQL one, and the exception then comes
    // before any dialog is shown.
    auto* sql = dynamic_cast<TKelvaneConnectionSQL*>(&AConnection);
    if (!sql) throw tarnex::Exception("The database dialog needs a database connection");
    TDialogNewConnection dialog(static_cast<QWidget*>(AParent));
    if (ExecHandingBackKeyboard(dialog) != QDialog::Accepted) return false;
    // The five values are copied only after acceptance, so a cancelled dialog leaves the
    // connection as it was.
    sql->SetConnectionName(dialog.ConnectionName());
    sql->SetServer(dialog.Server());
    sql->SetDatabase(dialog.Database());
    sql->SetUser(dialog.User());
    sql->SetPassword(dialog.Password());
    return true;
}

}  // namespace kelvane
