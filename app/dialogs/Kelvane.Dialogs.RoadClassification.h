// TDialogRoadClassification: asks for a road class (0..31) and its
// description when a class is added to a speed file. OK is enabled only
// while the description is not empty.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kelvane {

class TDialogRoadClassification : public QDialog {
public:
    explicit TDialogRoadClassification(QWidget* AParent = nullptr);

    int32_t ClassT() const;
    void SetClassT(int32_t Value);
    std::string ClassDescription() const;
    void SetClassDescription(const std::string& Value);

private:
    void UpdateOK();

    QSpinBox* SpinEditType;
    QLineEdit* EditDescription;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

}  // namespace kelvane
