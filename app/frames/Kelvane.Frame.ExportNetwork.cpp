/*
 * Exports the ticked layers of a network into the folder shown in the bottom panel. UpdateView
 * binds the node and has to run before Execute has an effect; Params turns the controls into the
 * export's settings at the moment of the click.
 */
#include "Kelvane.Frame.ExportNetwork.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "Kelvane.Frame.OutputPanel.h"
#include "Kelvane.Network.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.Text.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeNodes.h"

namespace kelvane {

TFrameExportNetwork::TFrameExportNetwork(QWidget* AParent) : TKelvaneFrame(AParent) {
    setObjectName("TFrameExportNetwork");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Export", this);
    group->setObjectName("GroupBoxExport");
    auto* g = new QVBoxLayout(group);
    const auto box = [group, g](const char* AName, const char* ACaption) {
        auto* c = new QCheckBox(ACaption, group);
        c->setObjectName(AName);
        g->addWidget(c);
        return c;
    };
    cbExportLinks = box("cbExportLinks", "Link Layer (Links.*)");
    cbExportNodes = box("cbExportNodes", "Node Layer (Nodes.*)");
    cbExportTurns = box("cbExportTurns", "Turn restrictions (Turns.*)");
    layout->addWidget(group);
    layout->addStretch(1);
    PanelBottom = new TOutputFolderPanel(this);
    layout->addWidget(PanelBottom);
    PanelBottom->OnExecute([this] { ButtonExecuteClick(); });
}

void TFrameExportNetwork::UpdateView(TNetworkNode& ANetworkNode) {
    FNetworkNode = &ANetworkNode;
    // The node is held by a plain pointer, so its alive token is kept with it and tested before
    // the pointer is used.
    FNodeAlive = ANetworkNode.Alive();
    TKelvaneNetwork* n = ANetworkNode.Network();
    // Without a network the folder is emptied, so that the path of an earlier one does not stay.
    PanelBottom->SetFolder(n ? n->FolderPath : std::string());
}

TExportParams TFrameExportNetwork::Params() const {
    TExportParams p;
    p.Path = PanelBottom->Folder();
    p.ExportLinks = cbExportLinks->isChecked();
    p.ExportNodes = cbExportNodes->isChecked();
    p.ExportTurns = cbExportTurns->isChecked();
    return p;
}

void TFrameExportNetwork::ButtonExecuteClick() {
    if (!FNetworkNode || FNodeAlive.expired() || !FNetworkNode->Network()) return;
    // An exception leaves the method here, so the completion box appears only after the export has
    // returned. The text it returns is added to that box.
    const std::string lost = FNetworkNode->Network()->ExportNetwork(Params());
    GetPrompts().ShowInformation(WithNote(NetworkExportCompleted, lost));
}

void ShowExportNetworkPage(TTreeNodeController& AController, TNetworkNode& ANetworkNode) {
    AController.ShowFrame<TFrameExportNetwork>()->UpdateView(ANetworkNode);
}

}  // namespace kelvane
