// TFrameRoadSpeed: the page of one road-class speed file of the open
// network: its classes with their descriptions, the selected class's speed,
// the speed unit, and a check against the classes the network's links use.
// Every change is written to the file at once; merely showing a class
// writes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Kelvane.Frame.h"

class QButtonGroup;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace kelvane {

class TKelvaneLink;
class TKelvaneNetwork;
class TRoadSpeedNode;

inline constexpr const char* ClassTypeExists = "Class type already exist, overwrite?";
inline constexpr const char* NewClassesAdded = "New classes added";
inline constexpr const char* AllClassesListed = "Check completed, all network classes were in the list";

class TFrameRoadSpeed : public TKelvaneFrame {
public:
    explicit TFrameRoadSpeed(QWidget* AParent = nullptr);
    ~TFrameRoadSpeed() override;

    // Shows the node's speed file.
    void UpdateView(TRoadSpeedNode& ARoadSpeed);
    // The class of the selected line, -1 when none.
    int32_t SelectedIndex() const;

    void ButtonRSAddClick();
    void ButtonRSEditClick();
    void ButtonRSDeleteClick();
    void ButtonVerifyClick();

private:
    void LoadSpeedFile(const std::string& AFile);
    void RefreshClassList();
    void ShowSelectedSpeed();
    void ListBoxClassesClick();
    void EditSpeedChange();
    void RadioGroupSpeedUnitClick();
    void EnableEditDelete();

    TKelvaneNetwork* Network() const;

    TRoadSpeedNode* FSpeedRoad = nullptr;
    std::weak_ptr<const bool> FSpeedRoadAlive;
    std::unique_ptr<TKelvaneLink> FLink;

    QListWidget* ListBoxClasses;
    QLineEdit* EditSpeed;
    QPushButton* ButtonRSAdd;
    QPushButton* ButtonRSEdit;
    QPushButton* ButtonRSDelete;
    QPushButton* ButtonVerify;
    QButtonGroup* RadioGroupSpeedUnit;
    QRadioButton* RadioButtonKmh;
    QRadioButton* RadioButtonMph;
};

}  // namespace kelvane
