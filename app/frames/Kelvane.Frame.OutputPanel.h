// The bottom panel of the tool pages that write into a folder: the "Execute"
// button, the label "Output Folder" with the folder edit, and the "..."
// button that picks the folder ("Select Output Folder", starting at the
// edit's text; the edit takes the folder the user confirms).
#pragma once

#include <QWidget>

#include <functional>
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
    // AExecute runs when "Execute" is clicked; its failure goes to the
    // program's handler from here, not through Qt's event dispatch, which is
    // not built to be unwound.
    void OnExecute(std::function<void()> AExecute);

    QPushButton* ButtonExecute;
    QLabel* LabelFolder;
    QLineEdit* EditFolder;
    QToolButton* SpeedButtonFolder;
};

}  // namespace kelvane
