// TFormMain: the main window. The connection tree on the left, the
// "Contents" tab with the page of the selected node on the right, the two
// status panels, the menus and the calculation actions. It owns no data:
// the client holds the workspace, and the tree controller the tree. It is
// the client's view while it lives.
//
//   TFormMain form;            // attaches itself, loads the workspace
//   form.show();
#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

#include "Kelvane.Client.h"
#include "Kelvane.SampleData.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QTabWidget;
class QTreeWidget;

namespace kelvane {

class TTreeNodeController;
class TNetworkNode;

inline constexpr const char* ProductBuild = "Product Build: ";
inline constexpr const char* HelpFileName = "Kelvane2.html";
// How the boxes name what "Help" and the two folder items could not open.
inline constexpr const char* TheHelpFile = "The help file";
inline constexpr const char* TheFolder = "The folder";
// The smallest window: the old VGA screen, which leaves the tree its width
// and a page beside it wide enough for a column of controls; pages larger
// than their share scroll.
inline constexpr int MainMinimumWidth = 640;
inline constexpr int MainMinimumHeight = 480;
// The narrowest the tree's panel gets: the captions of the nodes two levels
// down and of the vehicles still show whole beside their pictures, also
// with the tree's scroll bar shown.
inline constexpr int TreeMinimumWidth = 250;

// How a calculation page is shown for the open network's node; the pages
// register themselves. Without one the action changes nothing.
using TCalculationPageFactory = std::function<void(TTreeNodeController&, TNetworkNode&)>;
void RegisterCalculationPage(TCalculationPage APage, TCalculationPageFactory AFactory);

class TFormMain final : public QMainWindow, public TKelvaneClientView {
public:
    // Attaches itself to the shared client, loads the workspace (an error
    // there is shown and the window still opens), takes the size kept in
    // the settings and builds the tree.
    explicit TFormMain(QWidget* AParent = nullptr);
    // Saves its size and the workspace into the settings once more and
    // detaches.
    ~TFormMain() override;

    void UpdateView(bool AReloadTree);
    // Enables the actions by the state of the tree and the networks.
    void UpdateActions();

    TTreeNodeController& Controller() const { return *FController; }
    TKelvaneClient& Client() const { return FClient; }
    QTreeWidget* TreeView() const { return TreeViewConnection; }

    // Menu handlers.
    void OutputFormatClick(QAction* AItem);
    void UnitClick(QAction* AItem);
    void OpenUserFolder();
    void OpenSettingsFolder();
    void AddSampleData(TSampleFormat AFormat);
    void Exit();
    void Help();
    void CheckUpdates();
    void About();
    // Opens the first menu of the menu bar (F10).
    void OpenMenuBar();

    // TKelvaneClientView
    void Refresh() override;
    void AddConnectionNode(TKelvaneConnection& AConnection) override;
    void AddNetworkNode(TKelvaneNetwork& ANetwork) override;
    void SelectNetworkNode(TKelvaneNetwork& ANetwork) override;
    void RemoveNode(void* ANode) override;
    std::optional<std::string> ChooseConnectionKind(const std::vector<std::string>& AKinds) override;
    void SetStatusText(TSPIndex APanel, const std::string& AText) override;
    void ShowCalculationPage(TCalculationPage APage, TKelvaneNetwork& ANetwork) override;

private:
    void BuildMenus();
    // The window's size and the workspace into the settings.
    void SaveSettings();
    QAction* NewAction(const char* AName, const QString& ACaption, std::function<void()> AHandler);

    TKelvaneClient& FClient;
    QTreeWidget* TreeViewConnection;
    QTabWidget* PageControlMain;
    QWidget* TabSheetContents;
    QMenu* PopupMenuTreeView;
    QLabel* FPanels[2];
    QActionGroup* FOutputFormats;
    QActionGroup* FUnits;
    QAction* ActionDistanceMatrix;
    QAction* ActionIsochrone;
    QAction* ActionSpatialJoin;
    QAction* ActionNetworkExport;
    QAction* ActionTopologyCheck;
    QAction* ActionDelete;
    QAction* ActionRefresh;
    std::unique_ptr<TTreeNodeController> FController;
};

}  // namespace kelvane
