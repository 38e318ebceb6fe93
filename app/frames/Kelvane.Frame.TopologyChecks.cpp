/*
 * Builds the page's tick boxes and number edits, gathers them into a TTopologyParams and runs
 * TopologyCheck with it. UpdateView binds a network node and has to come first, because
 * ButtonExecuteClick does nothing without one. The click on Execute arrives through PanelBottom,
 * and Params reads the widgets at that moment. SetEnabledLoops is driven both by the bound network
 * and by clicks on the Loop Links box.
 */
#include "Kelvane.Frame.TopologyChecks.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "Kelvane.Frame.OutputPanel.h"
#include "Kelvane.Network.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.Text.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeNodes.h"
#include "network/tarnex_network.h"

namespace kelvane {

namespace {

// A group of rows, each a check box with an optional number edit beside it.
QGridLayout* NewGroup(QWidget* AParent, QVBoxLayout* ALayout, const char* AName, const char* ACaption) {
    auto* g = new QGroupBox(ACaption, AParent);
    g->setObjectName(AName);
    auto* grid = new QGridLayout(g);
    // Columns 0 and 1 hold the check box and its edit; the empty column 2 takes the spare width,
    // so both stay at the left.
    grid->setColumnStretch(2, 1);
    ALayout->addWidget(g);
    return grid;
}

// Appends one row to a group. With AEdit given, a number edit is created beside the box and stored
// through that pointer; such callers pass AEditName and AText as well.
QCheckBox* AddRow(QGridLayout* AGrid, const char* AName, const char* ACaption, QLineEdit** AEdit = nullptr,
                  const char* AEditName = nullptr, const char* AText = nullptr) {
    // The grid was created on its group box, so its parent widget is the right owner for the new
    // widgets.
    QWidget* group = AGrid->parentWidget();
    // An empty grid still counts one row.
    const int row = AGrid->count() == 0 ? 0 : AGrid->rowCount();
    auto* c = new QCheckBox(ACaption, group);
    c->setObjectName(AName);
    AGrid->addWidget(c, row, 0);
    if (AEdit) {
        *AEdit = new QLineEdit(AText, group);
        (*AEdit)->setObjectName(AEditName);
        // Digits only.
        (*AEdit)->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), *AEdit));
        (*AEdit)->setMaximumWidth(80);
        AGrid->addWidget(*AEdit, row, 1);
    }
    return c;
}

// The number in the user's regional format; 0 when the text is none.
double EditNumber(const QLineEdit* AEdit) {
    // The validator lets the edit be empty, and empty text does not convert, so it counts as 0;
    // "5" gives 5.
    bool ok = false;
    const double v = QLocale().toDouble(AEdit->text(), &ok);
    return ok ? v : 0;
}

}  // namespace

TFrameTopologyChecks::TFrameTopologyChecks(QWidget* AParent) : TKelvaneFrame(AParent) {
    setObjectName("TFrameTopologyChecks");
    auto* layout = new QVBoxLayout(this);

    QGridLayout* basic = NewGroup(this, layout, "GroupBoxBasic", "Basic Topology Checks");
    cbObjectCheck = AddRow(basic, "cbObjectCheck", "Object Check");
    // The address of the member is passed so that AddRow can set it; 2 metres is the starting
    // value.
    cbShortLinks = AddRow(basic, "cbShortLinks", "Short links, below X meters:", &edShortLink, "edShortLink", "2");
    cbLoopLinks = AddRow(basic, "cbLoopLinks", "Loop Links");
    cbParallelLinks = AddRow(basic, "cbParallelLinks", "Parallel Links");

    QGridLayout* advanced = NewGroup(this, layout, "GroupBoxAdvanced", "Advanced Topology Checks");
    cbNonConnectedN = AddRow(advanced, "cbNonConnectedN", "Non-connected nodes, gap in meters:", &edNonConnectedN,
                             "edNonConnectedN", "5");
    cbNonConnectedL = AddRow(advanced, "cbNonConnectedL", "Non-connected links, gap in meters:", &edNonConnectedL,
                             "edNonConnectedL", "5");
    cbOverpasses = AddRow(advanced, "cbOverpasses", "Overpasses");

    QGridLayout* loops = NewGroup(this, layout, "GroupBoxLoops", "Only for Networks without Loops");
    cbSubnet = AddRow(loops, "cbSubnet", "Subnet");
    cbSubnetEx = AddRow(loops, "cbSubnetEx", "Subnet - Extended");
    cbCulDeSacCurb = AddRow(loops, "cbCulDeSacCurb", "Cul de sac - check for U-turns");

    // The stretch takes the spare height and keeps the folder panel at the bottom of the page.
    layout->addStretch(1);
    PanelBottom = new TOutputFolderPanel(this);
    layout->addWidget(PanelBottom);

    // clicked comes only from the user, so ticking the box from code would not change which
    // sub-network checks are enabled.
    connect(cbLoopLinks, &QCheckBox::clicked, this, [this] { cbLoopLinksClick(); });
    PanelBottom->OnExecute([this] { ButtonExecuteClick(); });
}

void TFrameTopologyChecks::UpdateView(TNetworkNode& ANetworkNode) {
    FNetworkNode = &ANetworkNode;
    FNodeAlive = ANetworkNode.Alive();
    TKelvaneNetwork* n = ANetworkNode.Network();
    // Active is tested before the inner network is asked about loop links. Without a network, or
    // with one that is not active, the three checks are left enabled.
    SetEnabledLoops(!(n && n->Active() && n->Network().LoopLinks()));
    PanelBottom->SetFolder(n ? n->FolderPath : std::string());
}

void TFrameTopologyChecks::SetEnabledLoops(bool AEnabled) {
    for (QCheckBox* c : {cbSubnet, cbSubnetEx, cbCulDeSacCurb}) c->setEnabled(AEnabled);
}

void TFrameTopologyChecks::cbLoopLinksClick() { SetEnabledLoops(!cbLoopLinks->isChecked()); }

// Takes a snapshot of the widgets. The three numbers are filled in whether or not their checks are
// ticked.
TTopologyParams TFrameTopologyChecks::Params() const {
    TTopologyParams p;
    p.Path = PanelBottom->Folder();
    p.ObjectCheck = cbObjectCheck->isChecked();
    p.ShortLinks = cbShortLinks->isChecked();
    p.LoopLinks = cbLoopLinks->isChecked();
    p.ParallelLinks = cbParallelLinks->isChecked();
    p.NonConnectedN = cbNonConnectedN->isChecked();
    p.NonConnectedL = cbNonConnectedL->isChecked();
    p.OverPasses = cbOverpasses->isChecked();
    p.SubNet = cbSubnet->isChecked();
    p.SubNetExtended = cbSubnetEx->isChecked();
    p.CulDeSacCurb = cbCulDeSacCurb->isChecked();
    p.ShortLinksValue = EditNumber(edShortLink);
    p.NonConnectedNValue = EditNumber(edNonConnectedN);
    p.NonConnectedLValue = EditNumber(edNonConnectedL);
    return p;
}

// The node is a bare pointer, so its alive flag is tested before it is followed. With no node, a
// node that is gone or no network, the click has no effect.
void TFrameTopologyChecks::ButtonExecuteClick() {
    if (!FNetworkNode || FNodeAlive.expired() || !FNetworkNode->Network()) return;
    // An exception from the check skips the completion message below.
    const std::string note = FNetworkNode->Network()->TopologyCheck(Params());
    GetPrompts().ShowInformation(WithNote(TopologyChecksCompleted, note));
}

// The frame has to be shown first, since ShowFrame supplies the page that is then bound to the
// node.
void ShowTopologyChecksPage(TTreeNodeController& AController, TNetworkNode& ANetworkNode) {
    AController.ShowFrame<TFrameTopologyChecks>()->UpdateView(ANetworkNode);
}

}  // namespace kelvane
