// What the three calculation pages (isochrone, distance matrix, spatial
// join) share: the point-table and field pick lists, numbers as a person
// types them, the output-name row and its checks, refusals, and running a
// job behind the progress window with the end message.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Kelvane.Connection.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace kelvane {

class TKelvaneNetwork;
class TKelvaneThreadJob;
class TKelvaneVehicle;
class TNetworkNode;
class TTreeNodeController;

inline constexpr const char* MsgNoActiveVehicle = "There is no active vehicle";
inline constexpr const char* MsgTableMustBeSelected = "Table must be selected";
inline constexpr const char* MsgFileGenerated = "File generated";
inline constexpr const char* MsgFileGeneratedPartially = "File generated partially";
// A cancel that came before any output was begun: "File generated
// partially" would pass an earlier file of the same name off as this run's.
inline constexpr const char* MsgCancelledNothingWritten = "Cancelled; no file was written";
inline constexpr const char* OutputFileTitle = "Output File";
inline constexpr const char* OutputFilenameCaption = "Output Filename (no extension needed)";
// Said before any file is written when the output cannot go where it is named.
inline constexpr const char* MsgOutputEmpty = "Output filename must be given";
inline constexpr const char* MsgOutputNoFolder = "Output filename needs its full folder path: ";
inline constexpr const char* MsgOutputFolderMissing = "Output folder does not exist: ";
inline constexpr const char* MsgOutputFolderReadOnly = "Output folder is not writable: ";

// The network a page works on, through its tree node; nullptr once the node
// has gone.
class TPageNetwork {
public:
    void Set(TNetworkNode& ANode);
    TNetworkNode* Node() const;
    TKelvaneNetwork* Network() const;
    // The network's active vehicle; nullptr without one.
    TKelvaneVehicle* ActiveVehicle() const;
    // The network's folder; "" without a network.
    std::string FolderPath() const;

private:
    TNetworkNode* FNode = nullptr;
    std::weak_ptr<const bool> FAlive;
};

// The workspace's TAB and SHP point tables. Connections not open yet are
// opened, and one that fails says so: a page with two table boxes fills
// both from one call.
TListTable LocatePointTables();

// A pick list of tables shown in a combo box: "<pick a table>" and one entry
// per table, each entry's table kept beside the box.
class TTableBox {
public:
    explicit TTableBox(QComboBox* ABox) : Box(ABox) {}
    // ATables, after "<pick a table>"; entry 0 selected.
    void Fill(const TListTable& ATables);
    void Clear();
    // The table of the selected entry; nullptr for none or entry 0.
    TKelvaneTablePtr Selected() const;
    QComboBox* const Box;

private:
    TTablePickList FList;
};

// "<pick a field>", then the numeric and text fields of ATable (scanned when
// needed) into ABox, entry 0 selected.
void FillFieldBox(QComboBox* ABox, TKelvaneTable& ATable);
// Selects the entry with text AText; none (-1) when it is not listed.
bool SelectText(QComboBox* ABox, const QString& AText);
// True when the box is at "<pick a ...>" (entry 0) or has no selection.
bool NoChoice(const QComboBox* ABox);

// A number as a person types it: either "." or "," as the decimal separator,
// so a text typed under other regional settings still reads. None for
// anything else (empty, letters, not finite).
std::optional<double> ReadTypedNumber(const QString& AText);
// AText with "." and "," both shown as the user's decimal separator.
std::string WithUserSeparator(std::string AText);

// Lets only the digits, backspace and the user's decimal separator reach an
// edit; keys that type nothing (arrows, Delete, Tab) pass.
class TNumberKeyFilter final : public QObject {
public:
    explicit TNumberKeyFilter(QObject* AParent) : QObject(AParent) {}

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
};

// The foot of a page: the caption "Output Filename (no extension needed)",
// EditFolder with the "..." SpeedButtonFolder that opens the save-file
// picker titled "Output File", and ButtonExecute, on one widget of AParent.
// The picker starts at the edit's name; ABaseFolder gives the folder a name
// without one is taken in (the network's folder, where the page's default
// output goes).
struct TOutputRow {
    QWidget* Panel = nullptr;
    QLineEdit* EditFolder = nullptr;
    QToolButton* SpeedButtonFolder = nullptr;
    QPushButton* ButtonExecute = nullptr;
};
TOutputRow AddOutputRow(QWidget* AParent, std::function<std::string()> ABaseFolder);
// A label captioned ACaption for AControl, both added to ALayout at ARow
// (label in column 0, control in column 1).
QLabel* AddLabeled(QGridLayout* ALayout, int ARow, const char* ALabelName, const char* ACaption, QWidget* AControl);
// The network's folder combined with AName.
QString DefaultOutput(const TKelvaneNetwork& ANetwork, const char* AName);

// The text of the error that keeps AOutput (a file name without extension)
// from being written, or "" when its folder exists and takes a new file.
// Checked before a run so that no file is begun in a folder that refuses it.
std::string CheckOutputName(const std::string& AOutput);

// Shows page T for the open network's node (the page's registration).
template <class T>
void ShowCalculationPage(TTreeNodeController& AController, TNetworkNode& ANetwork);

// An error box, also written to the debug log.
void Refuse(const std::string& AText);

// Runs AJob with the workspace's output format behind the progress window,
// then says how it ended, in one box: "Error: " + the message after a
// failure, APartially when the user's cancel left work undone,
// MsgCancelledNothingWritten when it came before any output, AGenerated
// when every output is whole (APartially and AGenerated followed by the
// job's ResultNote on a line of its own), and the job's refusal (every link skipped, a
// table without points) when it had nothing to do: each once the progress
// dialog has closed.
void RunJob(TKelvaneThreadJob& AJob, const char* AGenerated, const char* APartially);

}  // namespace kelvane

#include "Kelvane.TreeController.h"

template <class T>
void kelvane::ShowCalculationPage(TTreeNodeController& AController, TNetworkNode& ANetwork) {
    AController.ShowFrame<T>()->UpdateView(ANetwork);
}
