// TFrameImportBase: what the file and the database import pages share: the
// field lists (each item keeps its field's real name, so a choice is never
// found by its text), the limits, loop links, the output folder and the
// network's name, and the steps of Execute both pages take.
#pragma once

#include <memory>
#include <string>

#include "Kelvane.Connection.h"
#include "Kelvane.Frame.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

class TKelvaneNetwork;
class TTableNode;

inline constexpr const char* ZLevelHint = "Values should integers -9 to 9";
inline constexpr const char* AttributeHint = "Values should be integers from 0 to 65535";
inline constexpr const char* LimitHint = "Values should be integers from 0 to 255";
inline constexpr const char* AllowLoopsHint = "We do not recommend allowing loops (see documentation)";
inline constexpr const char* TextFieldsNote = "(*) text fields";
inline constexpr const char* SelectOutputFolderTitle = "Select Output Folder";
inline constexpr const char* CreateFolderQuestion = "Do you want to create folder ";
inline constexpr const char* CouldNotCreateFolder = "Could not create folder ";
inline constexpr const char* NetworkSubFolder = "Network";

// The item data of a field list: the field's real name, and whether it is a
// text field.
inline constexpr int FieldNameRole = Qt::UserRole;
inline constexpr int TextFieldRole = Qt::UserRole + 1;

// Replaces the items of ABox by the entries of AList, each with its field;
// item 0 selected.
void FillFieldList(QComboBox& ABox, const TFieldPickList& AList);
// The field of the selected item; "" for "<pick a field>".
std::string FieldNameOfItem(const QComboBox& ABox);
// Whether the selected item is a text field.
bool IsTextFieldItem(const QComboBox& ABox);
// Selects the item whose field is AName (item 0 when there is none).
void SelectItemByName(QComboBox& ABox, const std::string& AName);

// True when AFolder exists, or when the user agreed to create it and it
// was made with its missing parents; AMade then gets the uppermost folder
// made ("" when none was). A folder that cannot be made is reported
// ("Could not create folder ") and logged.
bool EnsureOutputFolder(const std::string& AFolder, std::string& AMade);
// After an import into AFolder that did not complete: when AFolder holds
// nothing but the import's lock file, removes the file, the folder and the
// parents made with it, up to ATop (EnsureOutputFolder's AMade). A folder
// that holds anything else stays as it is.
void RemoveFolderMadeForImport(const std::string& AFolder, const std::string& ATop);

class TFrameImportBase : public TKelvaneFrame {
public:
    // The table node the page was shown for; nullptr once it was removed.
    TTableNode* Table() const;

    // Runs Execute as the button does.
    void ButtonExecuteClick();

protected:
    enum class TPageKind { pkFile, pkDatabase };
    TFrameImportBase(QWidget* AParent, TPageKind AKind);

    // Remembers ATable, fills every field list from its table (scanned
    // first when it was not) and empties the caption edits.
    void FillLists(TTableNode& ATable);
    // Selects the stored fields of ANetwork's import and takes its
    // captions, folder and name: the page re-imports ANetwork.
    void LoadFromNetwork(const TKelvaneNetwork& ANetwork);
    // "<connection>: <table>" when the network name is empty.
    void DefaultNetworkName();
    // The settings both pages read the same way.
    void FillParams(TImportParams& AParams) const;
    // The page's own checks before anything is made on disk and the import
    // starts; false stops Execute.
    virtual bool CheckBeforeImport() { return true; }
    // The page's own settings, after FillParams.
    virtual void FillOwnParams(TImportParams&) const {}
    void SpeedButtonFolderClick();
    void LimitComboboxChange(int ALimit);

    // The groups: Fields, Options and Limit in rows 0 and 1 (two columns
    // where the page is wide enough), the rows below as the page places them.
    QGridLayout* Columns;
    QGroupBox* GroupFields;
    QFormLayout* FieldsForm;
    QGroupBox* GroupLimit;
    QGroupBox* GroupOptions;
    QFormLayout* OptionsForm;

    QCheckBox* CheckBoxGeography;
    QComboBox* ComboBoxZFrom;
    QComboBox* ComboBoxZTo;
    QComboBox* ComboBoxAttribute;
    QComboBox* ComboBoxRoadname;
    QComboBox* ComboBoxExternalID;
    QLabel* LabelTextFields;
    QComboBox* Limit1Combobox;
    QComboBox* Limit2Combobox;
    QComboBox* Limit3Combobox;
    QComboBox* Limit4Combobox;
    QLineEdit* Limit1Caption;
    QLineEdit* Limit2Caption;
    QLineEdit* Limit3Caption;
    QCheckBox* AllowLoopsCheckBox;
    QPushButton* ButtonExecute;
    QLineEdit* EditFolder;
    QToolButton* SpeedButtonFolder;
    QLineEdit* EditNetworkName;

private:
    TTableNode* FTable = nullptr;
    std::weak_ptr<const bool> FTableAlive;
    // The folder of the network being re-imported; empty for a new import.
    // An import into another network's folder asks first.
    std::string FReImportFolder;
};

}  // namespace kelvane
