// TFrameVehicle: the page of one vehicle profile of the open network: name,
// route criterion, one-way and turn rules, speed sources (road-class speed
// file, speed field, duration field, off-road speed), the avoid bits and the
// limit values. Changes stay in the page until "Save Settings".
#pragma once

#include <array>
#include <memory>

#include "Kelvane.Frame.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kelvane {

class TVehicleNode;

// The calculator takes limit values as bytes.
inline constexpr int VehicleLimitMax = 255;
inline constexpr const char* UnusedAvoidBit = "<unused>";
inline constexpr const char* SpeedFieldSizeDiffers = "Table for Speed Field is not of the same size as Network";
inline constexpr const char* DurationFieldSizeDiffers = "Table for Duration Field is not of the same size as Network";

class TFrameVehicle : public TKelvaneFrame {
public:
    explicit TFrameVehicle(QWidget* AParent = nullptr);

    // Fills the page from the node's vehicle and its network.
    void UpdateView(TVehicleNode& AVehicle);
    // Copies the page into the vehicle and saves it through the node.
    void ButtonSaveClick();

private:
    void Changed();
    void UpdateTurnControls();
    void UpdateFieldControls();
    void FillFieldLists();

    TVehicleNode* FVehicle = nullptr;
    std::weak_ptr<const bool> FVehicleAlive;

    QLineEdit* EditName;
    QRadioButton* RadioButtonShortest;
    QRadioButton* RadioButtonFastest;
    QCheckBox* CheckBoxUseOneWay;
    QCheckBox* CheckBoxUseTurnRestrictions;
    QCheckBox* CheckBoxUseSkipLinkBit;
    QCheckBox* CheckBoxUTurnsAllowed;
    QCheckBox* CheckBoxNoDriveThrough;
    QCheckBox* CheckBoxReverseOneWay;
    QSpinBox* SpinEditMaxSpeed;
    QComboBox* ComboBoxSpeedFile;
    QCheckBox* CheckBoxUseSpeedField;
    QComboBox* ComboBoxSpeedField;
    QCheckBox* CheckBoxSpeedFieldMPH;
    QCheckBox* CheckBoxUseDurationField;
    QComboBox* ComboBoxDurationField;
    QCheckBox* CheckBoxUseOffRoad;
    QSpinBox* SpinEditOffRoadSpeed;
    std::array<QCheckBox*, 8> Limit4Bit{};
    std::array<QSpinBox*, 3> SpinEditLimit{};
    std::array<QLabel*, 3> LimitCaption{};
    QPushButton* ButtonSave;
};

}  // namespace kelvane
