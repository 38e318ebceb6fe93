// TDialogNewConnection: "New Connection", the name, server, database, user
// and password of a new database connection. OK is enabled while all five
// are filled; the password shows as "*".
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace kelvane {

class TKelvaneConnection;

class TDialogNewConnection final : public QDialog {
public:
    explicit TDialogNewConnection(QWidget* AOwner = nullptr);
    std::string ConnectionName() const;
    std::string Server() const;
    std::string Database() const;
    std::string User() const;
    std::string Password() const;

private:
    void EditNameChange();
    void ButtonOkClick();

    QLineEdit* EditName;
    QLineEdit* EditServer;
    QLineEdit* EditDatabase;
    QLineEdit* EditUser;
    QLineEdit* EditPassword;
    QPushButton* ButtonOk;
    QPushButton* Button2;
};

// The dialog of the database kinds: on OK the connection takes the five
// entries and the answer is true.
bool RunNewConnectionDialog(void* AParent, TKelvaneConnection& AConnection);

}  // namespace kelvane
