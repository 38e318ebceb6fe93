/*
 * Offers an output folder entry with a picker and an "Execute" button for a page that starts a
 * run. The last absolute folder given to SetFolder is kept as the base, which Folder and the
 * picker use together with the entry's text.
 */
#include "Kelvane.Frame.OutputPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <filesystem>

#include "Kelvane.Application.h"
#include "Kelvane.Pickers.h"

namespace kelvane {

TOutputFolderPanel::TOutputFolderPanel(QWidget* AParent) : QWidget(AParent) {
    setObjectName("PanelBottom");
    auto* layout = new QGridLayout(this);
    LabelFolder = new QLabel("Output Folder", this);
    LabelFolder->setObjectName("LabelFolder");
    EditFolder = new QLineEdit(this);
    EditFolder->setObjectName("EditFolder");
    SpeedButtonFolder = new QToolButton(this);
    SpeedButtonFolder->setObjectName("SpeedButtonFolder");
    SpeedButtonFolder->setText("...");
    ButtonExecute = new QPushButton("Execute", this);
    ButtonExecute->setObjectName("ButtonExecute");
    layout->addWidget(LabelFolder, 0, 0, 1, 2);
    layout->addWidget(EditFolder, 1, 0);
    layout->addWidget(SpeedButtonFolder, 1, 1);
    layout->addWidget(ButtonExecute, 1, 2);
    layout->setColumnStretch(0, 1);
    connect(SpeedButtonFolder, &QToolButton::clicked, this, [this] { SpeedButtonFolderClick(); });
}

std::string TOutputFolderPanel::Folder() const {
    return OutputPathIn(EditFolder->text().toStdString(), FBaseFolder);
}

void TOutputFolderPanel::SetFolder(const std::string& AFolder) {
    // A relative folder is shown but leaves the base alone: after an absolute folder and then
    // "run1", the base is still the absolute one. Typing in the entry does not change it either.
    if (std::filesystem::path(AFolder).is_absolute()) FBaseFolder = AFolder;
    EditFolder->setText(QString::fromStdString(AFolder));
}

void TOutputFolderPanel::SpeedButtonFolderClick() {
    std::string folder = EditFolder->text().toStdString();
    if (SelectFolder(folder, SelectOutputFolder, FBaseFolder)) EditFolder->setText(QString::fromStdString(folder));
}

void TOutputFolderPanel::OnExecute(std::function<void()> AExecute) {
    // Each call adds a connection, so a second call makes one click run both actions.
    connect(ButtonExecute, &QPushButton::clicked, this, [run = std::move(AExecute)] {
        try {
            run();
        } catch (...) {
            // Exceptions must not leave a slot and pass through Qt's event loop. The handler is
            // called inside the catch block, while the exception is still the current one.
            AppExceptionCurrent();
        }
    });
}

}  // namespace kelvane
