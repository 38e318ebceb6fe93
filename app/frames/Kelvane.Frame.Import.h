// TFrameImport: the page that sets up the import of a table of a folder
// connection (SHP or TAB line layer) into a network, or the re-import of a
// network from it; its Execute hands the import's settings to the table
// node's ActionImport.
#pragma once

#include <string>
#include <vector>

#include "Kelvane.Frame.ImportCommon.h"

namespace kelvane {

inline constexpr const char* PickAValue = "<pick a value>";
inline constexpr const char* CodepageNeedsToBeSelected = "Codepage Needs to be Selected";
inline constexpr const char* ReallyAllowLoops = "Are you really sure loop links should be allowed?";
inline constexpr const char* WGS84Hint = "Set to lat/long WGS84 coordinate system";
inline constexpr const char* BNGHint = "Set to BNG coordinate system";

// The code pages a layer without a declared one can be read in: the
// number, " — " and a description, in the list's order.
struct TCodePageItem {
    int32_t Codepage;
    const char* Text;
};
const std::vector<TCodePageItem>& CodePageItems();

class TFrameImport : public TFrameImportBase {
public:
    explicit TFrameImport(QWidget* AParent = nullptr);
    // Fills the page for ATable; with ANetwork, prefilled with the settings
    // of that network's import. Nothing is made on disk.
    void UpdateView(TTableNode& ATable, TKelvaneNetwork* ANetwork);

    void bWGS84Click() { SetCoordinateSystem("WGS84"); }
    void bBNGClick() { SetCoordinateSystem("OSGB36"); }

protected:
    bool CheckBeforeImport() override;
    void FillOwnParams(TImportParams& AParams) const override;

private:
    void SetCoordinateSystem(const std::string& AName);
    void ComboBoxExternalIDChange();
    void ShowTextStarts();

    QCheckBox* CheckBoxAllowIDBig;
    QLabel* LabelCodePage;
    QComboBox* ComboBoxCodePage;
    QGroupBox* GroupCoordinates;
    QLineEdit* CoordSysLabel;
    QLineEdit* EPSGLabel;
    QLineEdit* PRJLabel;
    QPushButton* bWGS84;
    QPushButton* bBNG;
};

}  // namespace kelvane
