// TFrameSpatialJoin: the page that prepares and starts a spatial join on the
// open network: every point of a table snapped to the network, optionally
// only to links carrying the point's street name. It keeps no settings.
#pragma once

#include "Kelvane.Frame.Calc.h"
#include "Kelvane.Frame.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

inline constexpr const char* MatchStreetNameCaption = "Match with Street Name";
inline constexpr const char* MsgNoActiveVehicleJoin = "There is no Active Vehicle";
inline constexpr const char* MsgIDFieldMustBeSelected = "ID Field must be selected";
inline constexpr const char* MsgStreetFieldMustBeSelected = "Streetname field must be selected";
inline constexpr const char* MsgJoinProjection = "Network has different projection than Table Data";
inline constexpr const char* MsgJoinFileGenerated = "File Generated";
inline constexpr const char* MsgJoinFileGeneratedPartially = "File Generated Partially";

class TFrameSpatialJoin final : public TKelvaneFrame {
public:
    explicit TFrameSpatialJoin(QWidget* AParent = nullptr);
    // The page shown for the open network's node.
    static void Show(TTreeNodeController& AController, TNetworkNode& ANetwork) {
        ShowCalculationPage<TFrameSpatialJoin>(AController, ANetwork);
    }

    void UpdateView(TNetworkNode& ANetwork);
    void RefreshData() override;

    void ButtonExecuteClick();
    void ComboBoxTableChange();

private:
    void RefreshTables();

    TPageNetwork FNetwork;
    QComboBox* ComboBoxTable;
    TTableBox FTables;
    QComboBox* ComboBoxIDField;
    QComboBox* ComboBoxStreetNameField;
    QCheckBox* CheckBoxMatchStreetname;
    QLineEdit* EditFolder;
    QToolButton* SpeedButtonFolder;
    QPushButton* ButtonExecute;
};

}  // namespace kelvane
