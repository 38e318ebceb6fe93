// The bottom panel of the tool pages that write into a folder: the "Execute"
// button, the label "Output Folder" with the folder edit, and the "..."
// button that picks the folder ("Select Output Folder", starting at the
// edit's text; the edit takes the folder the user confirms).
#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

inline constexpr const char* SelectOutputFolder = "Select Output Folder";

class TOutputFolderPanel final : public QWidget {
public:
    explicit TOutputFolderPanel(QWidget* AParent);

    std::string Folder() const;
    void SetFolder(const std::string& AFolder);
    void SpeedButtonFolderClick();

    QPushButton* ButtonExecute;
    QLabel* LabelFolder;
    QLineEdit* EditFolder;
    QToolButton* SpeedButtonFolder;
};

}  // namespace kelvane
