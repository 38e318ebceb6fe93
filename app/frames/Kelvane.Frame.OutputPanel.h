// The bottom panel of the tool pages that write into a folder: the "Execute"
// button, the label "Output Folder" with the folder edit, and the "..."
// button that picks the folder ("Select Output Folder", starting at the
// edit's folder; the edit takes the folder the user confirms). The page's
// own folder (the whole path last given to SetFolder) is where a folder
// typed without its path lies, for the picker and for the tool alike.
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

    // The folder the tool writes into: the edit's text, taken in the page's
    // folder when it is no whole path; "" for an empty edit.
    std::string Folder() const;
    // Shows AFolder; a whole path also becomes the page's folder.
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

private:
    std::string FBaseFolder;
};

}  // namespace kelvane
