// TFrameTopologyChecks: the page that selects the topology checks of the open
// network, their three numbers (short-link length and the two gaps, in
// metres) and the output folder, and runs them (Kelvane.Network.Topology.h).
// The three sub-network checks need a network without loop links: they are
// disabled while "Loop Links" is ticked and on a network with loop links.
#pragma once

#include "Kelvane.Frame.h"
#include "Kelvane.Network.Topology.h"

class QCheckBox;
class QLineEdit;

namespace kelvane {

class TNetworkNode;
class TOutputFolderPanel;
class TTreeNodeController;

inline constexpr const char* TopologyChecksCompleted = "Topology Checks Completed";

class TFrameTopologyChecks final : public TKelvaneFrame {
public:
    explicit TFrameTopologyChecks(QWidget* AParent = nullptr);

    // Binds the page to the node's network: the sub-network checks enabled
    // when it holds no loop links, the output folder reset to its folder.
    void UpdateView(TNetworkNode& ANetworkNode);
    // Enables or disables the three sub-network checks; ticks are kept.
    void SetEnabledLoops(bool AEnabled);
    void cbLoopLinksClick();
    // Runs the ticked checks; then the box "Topology Checks Completed",
    // with the checks that found nothing and the earlier files that went
    // for them.
    // A failure is raised; the Execute button hands it to the program's handler.
    void ButtonExecuteClick();
    // The record Execute passes: a number that does not read is 0.
    TTopologyParams Params() const;

    QCheckBox *cbObjectCheck, *cbShortLinks, *cbLoopLinks, *cbParallelLinks;
    QLineEdit* edShortLink;
    QCheckBox *cbNonConnectedN, *cbNonConnectedL, *cbOverpasses;
    QLineEdit *edNonConnectedN, *edNonConnectedL;
    QCheckBox *cbSubnet, *cbSubnetEx, *cbCulDeSacCurb;
    TOutputFolderPanel* PanelBottom;

private:
    TNetworkNode* FNetworkNode = nullptr;
    std::weak_ptr<const bool> FNodeAlive;
};

// The Calculations menu's way to the page.
void ShowTopologyChecksPage(TTreeNodeController& AController, TNetworkNode& ANetworkNode);

}  // namespace kelvane
