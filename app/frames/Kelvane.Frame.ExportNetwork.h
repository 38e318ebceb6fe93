// TFrameExportNetwork: the page that selects the layers of the open network
// to export (links, nodes, turn restrictions) and the output folder, and
// writes them (Kelvane.Network.Export.h).
#pragma once

#include "Kelvane.Frame.h"
#include "Kelvane.Network.Export.h"

class QCheckBox;

namespace kelvane {

class TNetworkNode;
class TOutputFolderPanel;
class TTreeNodeController;

inline constexpr const char* NetworkExportCompleted = "Network Export Completed";

class TFrameExportNetwork final : public TKelvaneFrame {
public:
    explicit TFrameExportNetwork(QWidget* AParent = nullptr);

    // Binds the page to the node's network; the output folder is reset to
    // its folder.
    void UpdateView(TNetworkNode& ANetworkNode);
    // Writes the ticked layers; then the box "Network Export Completed". A
    // failure is raised; the Execute button hands it to the program's handler.
    void ButtonExecuteClick();
    TExportParams Params() const;

    QCheckBox *cbExportLinks, *cbExportNodes, *cbExportTurns;
    TOutputFolderPanel* PanelBottom;

private:
    TNetworkNode* FNetworkNode = nullptr;
    std::weak_ptr<const bool> FNodeAlive;
};

// The Calculations menu's way to the page.
void ShowExportNetworkPage(TTreeNodeController& AController, TNetworkNode& ANetworkNode);

}  // namespace kelvane
