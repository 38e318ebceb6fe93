// TFrameConnectionSQL: the page of a database connection. The user renames
// it and changes its server, database, user and password; Save hands the
// change to the node, which closes an open connection and shows the new
// name (the workspace writes the settings with everything else).
#pragma once

#include "Kelvane.Frame.Layout.h"
#include "Kelvane.Frame.h"

class QLineEdit;
class QPushButton;

namespace kelvane {

class TConnectionNode;
class TKelvaneConnectionSQL;

class TFrameConnectionSQL final : public TKelvaneFrame {
public:
    explicit TFrameConnectionSQL(QWidget* AParent = nullptr);
    // Shows the connection's name, server, database, user and password.
    void UpdateView(TConnectionNode& ANode);
    // Texts with a line break are refused with an error box, nothing changed.
    void ButtonSaveClick();

private:
    // Both only while the node is in the tree.
    TKelvaneConnectionSQL* FConnectionSQL = nullptr;
    TShownNode FNode;
    QLineEdit* EditName;
    QLineEdit* EditServer;
    QLineEdit* EditDatabase;
    QLineEdit* EditUser;
    QLineEdit* EditPassword;
    QPushButton* ButtonSave;
};

}  // namespace kelvane
