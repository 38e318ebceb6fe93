// TConnectionSelectionDlg: the dialog in which the user chooses the kind of
// a new connection, over the workspace's "Title=key" lines; only the
// titles are shown.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QPushButton;

namespace kelvane {

inline constexpr const char* SelectConnectionTypeCaption = "Select Connection Type...";

class TConnectionSelectionDlg final : public QDialog {
public:
    explicit TConnectionSelectionDlg(QWidget* AOwner = nullptr);
    // Replaces the items by the lines' titles, none chosen.
    void SetList(const std::vector<std::string>& AList);
    // The key (after "=") of the chosen line; empty when none is chosen.
    std::string SelectedKey() const;

private:
    void ComboBoxConnectionsSelect();

    QComboBox* ComboBoxConnections;
    QPushButton* ButtonOk;
    QPushButton* Button2;
};

// Runs the dialog over AList; on OK true with AKey the chosen key, else
// false with AKey unchanged.
bool SelectConnectionType(QWidget* AOwner, const std::vector<std::string>& AList, std::string& AKey);

}  // namespace kelvane
