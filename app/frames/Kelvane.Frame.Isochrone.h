// TFrameIsochrone: the page that prepares and starts an isochrone run on the
// open network: point table and ID field, method, steps, options and output
// name. Steps and options (not the method, not the output name) are kept in
// the network's isochrone settings, saved at every change and shown again
// the next time the page opens.
#pragma once

#include "Kelvane.Frame.Calc.h"
#include "Kelvane.Frame.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kelvane {

inline constexpr const char* IsochroneMethodCaptions[] = {
    "Link-based (+)",    "Link-based (*)", "Simple (*)",       "Voronoi-based",
    "Voronoi-based (*)", "Alpha shapes",   "Alpha shapes (*)", "Service area"};
inline constexpr const char* StepsInMinutes = "Steps in minutes";
inline constexpr const char* StepsInKm = "Steps in km";
inline constexpr const char* MsgFieldMustBeSelected = "Field must be selected";
inline constexpr const char* MsgInvalidStep = "Invalid value: Only numbers, greater than 0";
inline constexpr const char* MsgInvalidAddNodes = "Invalid value for add nodes";
inline constexpr const char* MsgNegativeAddNodes = "Add nodes must be zero or higher";
inline constexpr const char* MsgNoStep = "At least one step must be defined";
inline constexpr const char* MsgIsochroneProjection = "Network has different projection than the input-table";

class TFrameIsochrone final : public TKelvaneFrame {
public:
    explicit TFrameIsochrone(QWidget* AParent = nullptr);
    // The page shown for the open network's node.
    static void Show(TTreeNodeController& AController, TNetworkNode& ANetwork) {
        ShowCalculationPage<TFrameIsochrone>(AController, ANetwork);
    }

    void UpdateView(TNetworkNode& ANetwork);
    void RefreshData() override;
    // The steps' caption follows the vehicle now active.
    void ActiveVehicleChanged() override;

    // The selected method (0..7).
    int Method() const;

    void ButtonExecuteClick();
    void ButtonAddClick();
    void ButtonDeleteClick();
    void ListBoxStepsClick();
    void ComboBoxTableChange();
    void RadioGroupCalculationClick();

private:
    void RefreshTables();
    void UpdateMethodControls(int AMethod);
    void SaveSettings();
    // "Steps in minutes" for a fastest-route vehicle, "Steps in km" for a
    // shortest-route one, "Steps" without an active vehicle.
    void UpdateStepsCaption();
    // Inserts AText where a list sorted by value wants it (StepGoesBefore).
    void InsertStep(const QString& AText);

    TPageNetwork FNetwork;
    bool FStart = false;

    QButtonGroup* RadioGroupCalculation;
    QComboBox* ComboBoxTable;
    TTableBox FTables;
    QComboBox* ComboBoxField;
    QLabel* LabelField;
    QGroupBox* GroupBoxSteps;
    QListWidget* ListBoxSteps;
    QLineEdit* EditStep;
    QPushButton* ButtonAdd;
    QPushButton* ButtonDelete;
    QCheckBox* CheckBoxKeepIslands;
    QCheckBox* CheckBoxKeepHoles;
    QCheckBox* CheckBoxDoughnut;
    QCheckBox* CheckBoxSmoothing;
    QLineEdit* EditAddNodes;
    QLabel* LabelAddNodes;
    QSpinBox* SpinEditAngle;
    QLabel* LabelAngle;
    QLineEdit* EditFolder;
    QToolButton* SpeedButtonFolder;
    QPushButton* ButtonExecute;
};

}  // namespace kelvane
