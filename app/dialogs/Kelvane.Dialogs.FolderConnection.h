// TDialogNewConnectionFolder: "Folder Connection", the name and folder of a
// new folder connection. OK is enabled while both are filled and closes the
// dialog only for a folder that exists.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

class TKelvaneConnection;

inline constexpr const char* SelectConnectionFolderTitle = "Select Connection Folder";

class TDialogNewConnectionFolder final : public QDialog {
public:
    explicit TDialogNewConnectionFolder(QWidget* AOwner = nullptr);
    std::string ConnectionName() const;
    // The folder as typed or picked, made absolute once OK accepted it.
    std::string Path() const;

private:
    void EditNameChange();
    void SpeedButtonFolderClick();
    void ButtonOkClick();

    QLineEdit* EditName;
    QLineEdit* EditPath;
    QToolButton* SpeedButtonFolder;
    QPushButton* ButtonOk;
    QPushButton* Button2;
};

// The dialog of the kind "folder": on OK the folder connection takes the
// name and the folder and the answer is true.
bool RunFolderConnectionDialog(void* AParent, TKelvaneConnection& AConnection);

}  // namespace kelvane
