/*
 * Asks for the name and the folder of a folder connection and stores them in the connection object
 * after OK. RunFolderConnectionDialog checks the kind of connection, runs the dialog and copies
 * the two entries. While the dialog is open, each text change decides again whether OK is enabled.
 * Pressing OK runs the checks in ButtonOkClick, and a failed one leaves the dialog open with the
 * entries as they are.
 */
#include "Kelvane.Dialogs.FolderConnection.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

#include <filesystem>

#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Dialogs.Common.h"
#include "Kelvane.KeyboardReturn.h"
#include "Kelvane.Network.h"
#include "Kelvane.Pickers.h"
#include "Kelvane.Prompts.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

TDialogNewConnectionFolder::TDialogNewConnectionFolder(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName("DialogNewConnectionFolder");
    setWindowTitle("Folder Connection");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MakeHeaderPanel(this, "Select Folder...", "Panel1", "Label1"));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 8, 12, 0);
    auto* label6 = new QLabel("Connection Name", this);
    label6->setObjectName("Label6");
    EditName = new QLineEdit(this);
    EditName->setObjectName("EditName");
    auto* label2 = new QLabel("Folder Path", this);
    label2->setObjectName("Label2");
    EditPath = new QLineEdit(this);
    EditPath->setObjectName("EditPath");
    EditPath->setMinimumWidth(420);
    SpeedButtonFolder = new QToolButton(this);
    SpeedButtonFolder->setObjectName("SpeedButtonFolder");
    SpeedButtonFolder->setText("...");
    grid->addWidget(label6, 0, 0);
    grid->addWidget(EditName, 0, 1, 1, 2);
    grid->addWidget(label2, 1, 0);
    grid->addWidget(EditPath, 1, 1);
    grid->addWidget(SpeedButtonFolder, 1, 2);
    layout->addLayout(grid);

    std::tie(ButtonOk, Button2) = AddOkCancel(*this, *layout);
    setTabOrder(EditName, EditPath);

    // Both fields share one handler because the state of OK depends on the two together.
    connect(EditName, &QLineEdit::textChanged, this, [this] { EditNameChange(); });
    connect(EditPath, &QLineEdit::textChanged, this, [this] { EditNameChange(); });
    connect(SpeedButtonFolder, &QToolButton::clicked, this, [this] { SpeedButtonFolderClick(); });
    connect(ButtonOk, &QPushButton::clicked, this, [this] { ButtonOkClick(); });
}

std::string TDialogNewConnectionFolder::ConnectionName() const { return EditText(EditName); }
std::string TDialogNewConnectionFolder::Path() const { return EditText(EditPath); }

void TDialogNewConnectionFolder::EditNameChange() {
    ButtonOk->setEnabled(!EditName->text().isEmpty() && !EditPath->text().isEmpty());
}

void TDialogNewConnectionFolder::SpeedButtonFolderClick() {
    // The present text goes in as the starting value, and the field changes only when SelectFolder
    // answers true. Setting the text sends textChanged, so a picked folder updates OK just as
    // typing does.
    std::string folder = Path();
    if (SelectFolder(folder, SelectConnectionFolderTitle)) EditPath->setText(QString::fromStdString(folder));
}

void TDialogNewConnectionFolder::ButtonOkClick() {
    // Both texts go into the settings file, one line each.
    if (!CheckOneLineEntries({{"Connection Name", EditName}})) return;
    // The text is checked first and the disk is asked afterwards, so the user gets the message
    // that fits the first problem found.
    const std::string path = Path();
    if (!IsValidPathText(path)) {
        GetPrompts().ShowError(InvalidCharsInFolderPath);
        return;
    }
    // With an error code, is_directory answers false instead of throwing. A missing path, a plain
    // file and a path that cannot be examined therefore all end in the same message.
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
        GetPrompts().ShowError(FolderPathDoesNotExist);
        return;
    }
    // A relative folder would move with the program's working folder.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // The result goes back into the field because Path() is read from there after the dialog has
    // closed, so this must come before accept(). With the working folder /home/work, "data"
    // becomes /home/work/data before it is normalized. If no absolute path can be formed, the text
    // stays as typed.
    if (!ec) EditPath->setText(QString::fromStdString(NormalizeFolderPath(absolute.string())));
    accept();
}

bool RunFolderConnectionDialog(void* AParent, TKelvaneConnection& AConnection) {
    // Any other kind of connection gives null here and is refused before a window appears.
    auto* folder = dynamic_cast<TKelvaneConnectionFolder*>(&AConnection);
    if (!folder) throw tarnex::Exception("The folder dialog needs a folder connection");
    // The cast from void* is unchecked, so AParent must have been a QWidget pointer or null.
    TDialogNewConnectionFolder dialog(static_cast<QWidget*>(AParent));
    if (ExecHandingBackKeyboard(dialog) != QDialog::Accepted) return false;
    // Nothing is written to the connection before this point, so cancelling leaves it unchanged.
    // The closed dialog still holds its texts until the function returns.
    folder->SetPath(dialog.Path());
    folder->SetConnectionName(dialog.ConnectionName());
    return true;
}

}  // namespace kelvane
