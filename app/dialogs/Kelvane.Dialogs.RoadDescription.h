// TDialogRoadDescription: asks for a new description of a road class. OK is
// enabled only while the description is not empty.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace kelvane {

class TDialogRoadDescription : public QDialog {
public:
    explicit TDialogRoadDescription(QWidget* AParent = nullptr);

    std::string ClassDescription() const;
    void SetClassDescription(const std::string& Value);

private:
    void UpdateOK();

    QLineEdit* EditDescription;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

}  // namespace kelvane
