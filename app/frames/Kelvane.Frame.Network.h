// TFrameNetwork: the page of a workspace network, its open-time settings
// (name, which optional files to open, limit and avoid-bit captions).
// Settings change only while the network is closed; "Save Settings" hands
// them to the node, which saves the network; "Open" opens it through the
// node.
#pragma once

#include <array>

#include "Kelvane.Frame.Layout.h"
#include "Kelvane.Frame.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

class TNetworkNode;

inline constexpr const char* SelectTurnRestrictionFileTitle = "Select Turn Restriction File";
inline constexpr const char* TurnRestrictionFileFilter = "Turn restriction file|*.txt";
inline constexpr const char* RoadNameSkip = "<skip>";

class TFrameNetwork final : public TKelvaneFrame {
public:
    explicit TFrameNetwork(QWidget* AParent = nullptr);
    void UpdateView(TNetworkNode& ANetwork);
    // Marks the page changed: "Save Settings" enabled.
    void Changed();
    void ButtonSaveClick();
    void ButtonOpenClick();
    void SpeedButtonTurnRestrictionClick();
    // Every settings control and both buttons enabled when the network is
    // closed (AActive false); a caption or open box of a limit only when the
    // network has that limit field, the external-id group only with its
    // index files.
    void SetControlsEnabled(bool AActive);
    // The avoid-bit captions of limit 4 (other limits have none).
    void SetAvoidCaptionsEnabled(int ALimit, bool AEnabled);

private:
    // The radio group's item index: -1 when no item is checked.
    int ExternalIDIndex() const;
    void SetExternalIDIndex(int AIndex);

    TShownNode FNetwork;
    bool FHasExternalID = false;
    bool FHasAvoid = false;
    std::array<bool, 3> FHasLimit{};

    QLineEdit* EditNetworkName;
    QLineEdit* EditNetworkPath;
    QCheckBox* CheckBoxOpenAttributes;
    QCheckBox* CheckBoxOpenSpatialIndex;
    QCheckBox* CheckBoxCacheCoord3;
    QComboBox* ComboBoxRoadname;
    QGroupBox* RadioGroupExternalID;
    QButtonGroup* FExternalIDButtons;
    QCheckBox* CheckBoxTurn;
    QLineEdit* EditTurnRestriction;
    QToolButton* SpeedButtonTurnRestriction;
    std::array<QLineEdit*, 4> LimitCombobox{};  // fields of Limit1..3 and Avoid1
    std::array<QLineEdit*, 3> LimitCaption{};
    std::array<QCheckBox*, 4> CheckBoxOpenLimit{};
    std::array<QLineEdit*, 8> Limit4Bit{};
    QPushButton* ButtonSave;
    QPushButton* ButtonOpen;
};

}  // namespace kelvane
