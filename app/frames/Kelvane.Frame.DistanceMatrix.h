// TFrameDistanceMatrix: the page that prepares and starts a distance matrix
// on the open network between the points of one table or of a from- and a
// to-table. It keeps no settings.
#pragma once

#include "Kelvane.Frame.Calc.h"
#include "Kelvane.Frame.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

inline constexpr const char* CalculateBothWaysCaption = "Calculate Both Ways";
inline constexpr const char* MsgFromTableMustBeSelected = "From-table must be selected";
inline constexpr const char* MsgFromFieldMustBeSelected = "From-field must be selected";
inline constexpr const char* MsgToFieldMustBeSelected = "If to-table is selected, a to-field must be selected";
inline constexpr const char* MsgFromTableProjection = "Network has different projection than from-table";
inline constexpr const char* MsgToTableProjection = "Network has different projection than to-table";
inline constexpr const char* MsgSwapQuestion =
    "If you swap from and to table, the calculations go faster. Do you want to continue?";

class TFrameDistanceMatrix final : public TKelvaneFrame {
public:
    explicit TFrameDistanceMatrix(QWidget* AParent = nullptr);
    // The page shown for the open network's node.
    static void Show(TTreeNodeController& AController, TNetworkNode& ANetwork) {
        ShowCalculationPage<TFrameDistanceMatrix>(AController, ANetwork);
    }

    void UpdateView(TNetworkNode& ANetwork);
    void RefreshData() override;

    void ButtonExecuteClick();
    void ComboBoxFromTableChange();
    void ComboBoxToTableChange();
    void ComboBoxFromFieldChange();
    void SpeedButtonSwapClick();

private:
    void RefreshTables();
    void CheckCalculateBothWays();
    void CheckSwap();
    // A table box's change: its field box refilled for the chosen table.
    void TableChange(const TTableBox& ATables, QComboBox* AFields);

    TPageNetwork FNetwork;
    QComboBox* ComboBoxFromTable;
    QComboBox* ComboBoxToTable;
    TTableBox FFromTables;
    TTableBox FToTables;
    QComboBox* ComboBoxFromField;
    QComboBox* ComboBoxToField;
    QToolButton* SpeedButtonSwap;
    QCheckBox* CheckBoxBuildRouteObjects;
    QCheckBox* CheckBoxCalculatebothways;
    QLineEdit* EditFolder;
    QToolButton* SpeedButtonFolder;
    QPushButton* ButtonExecute;
};

}  // namespace kelvane
