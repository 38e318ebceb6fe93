// TFrameConnectionFolder: the page of a folder connection. The user renames
// it; the folder is shown but cannot be changed here.
#pragma once

#include "Kelvane.Frame.Layout.h"
#include "Kelvane.Frame.h"

class QLineEdit;
class QPushButton;

namespace kelvane {

class TConnectionNode;
class TKelvaneConnectionFolder;

class TFrameConnectionFolder final : public TKelvaneFrame {
public:
    explicit TFrameConnectionFolder(QWidget* AParent = nullptr);
    // Shows the connection's name and folder.
    void UpdateView(TConnectionNode& ANode);
    // A name with a line break is refused with an error box, nothing changed.
    void ButtonSaveClick();

private:
    // Both only while the node is in the tree.
    TKelvaneConnectionFolder* FConnectionFolder = nullptr;
    TShownNode FNode;
    QLineEdit* EditName;
    QLineEdit* EditPath;
    QPushButton* ButtonSave;
};

}  // namespace kelvane
