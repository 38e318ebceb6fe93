#include "Kelvane.Frame.TopologyChecks.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "Kelvane.Frame.OutputPanel.h"
#include "Kelvane.Network.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeNodes.h"
#include "network/tarnex_network.h"

namespace kelvane {

namespace {

QCheckBox* NewCheckBox(QWidget* AParent, const char* AName, const char* ACaption) {
    auto* c = new QCheckBox(ACaption, AParent);
    c->setObjectName(AName);
    return c;
}

// An edit that takes digits only.
QLineEdit* NewDigitsEdit(QWidget* AParent, const char* AName, const char* AText) {
    auto* e = new QLineEdit(AText, AParent);
    e->setObjectName(AName);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    e->setMaximumWidth(80);
    return e;
}

QGroupBox* NewGroup(QWidget* AParent, const char* AName, const char* ACaption) {
    auto* g = new QGroupBox(ACaption, AParent);
    g->setObjectName(AName);
    return g;
}

// The number in the user's regional format; 0 when the text is none.
double EditNumber(const QLineEdit* AEdit) {
    bool ok = false;
    const double v = QLocale().toDouble(AEdit->text(), &ok);
    return ok ? v : 0;
}

}  // namespace

TFrameTopologyChecks::TFrameTopologyChecks(QWidget* AParent) : TKelvaneFrame(AParent) {
    setObjectName("TFrameTopologyChecks");
    auto* layout = new QVBoxLayout(this);

    QGroupBox* basic = NewGroup(this, "GroupBoxBasic", "Basic Topology Checks");
    auto* b = new QGridLayout(basic);
    cbObjectCheck = NewCheckBox(basic, "cbObjectCheck", "Object Check");
    cbShortLinks = NewCheckBox(basic, "cbShortLinks", "Short links, below X meters:");
    edShortLink = NewDigitsEdit(basic, "edShortLink", "2");
    cbLoopLinks = NewCheckBox(basic, "cbLoopLinks", "Loop Links");
    cbParallelLinks = NewCheckBox(basic, "cbParallelLinks", "Parallel Links");
    b->addWidget(cbObjectCheck, 0, 0);
    b->addWidget(cbShortLinks, 1, 0);
    b->addWidget(edShortLink, 1, 1);
    b->addWidget(cbLoopLinks, 2, 0);
    b->addWidget(cbParallelLinks, 3, 0);
    b->setColumnStretch(2, 1);
    layout->addWidget(basic);

    QGroupBox* advanced = NewGroup(this, "GroupBoxAdvanced", "Advanced Topology Checks");
    auto* a = new QGridLayout(advanced);
    cbNonConnectedN = NewCheckBox(advanced, "cbNonConnectedN", "Non-connected nodes, gap in meters:");
    edNonConnectedN = NewDigitsEdit(advanced, "edNonConnectedN", "5");
    cbNonConnectedL = NewCheckBox(advanced, "cbNonConnectedL", "Non-connected links, gap in meters:");
    edNonConnectedL = NewDigitsEdit(advanced, "edNonConnectedL", "5");
    cbOverpasses = NewCheckBox(advanced, "cbOverpasses", "Overpasses");
    a->addWidget(cbNonConnectedN, 0, 0);
    a->addWidget(edNonConnectedN, 0, 1);
    a->addWidget(cbNonConnectedL, 1, 0);
    a->addWidget(edNonConnectedL, 1, 1);
    a->addWidget(cbOverpasses, 2, 0);
    a->setColumnStretch(2, 1);
    layout->addWidget(advanced);

    QGroupBox* loops = NewGroup(this, "GroupBoxLoops", "Only for Networks without Loops");
    auto* l = new QVBoxLayout(loops);
    cbSubnet = NewCheckBox(loops, "cbSubnet", "Subnet");
    cbSubnetEx = NewCheckBox(loops, "cbSubnetEx", "Subnet - Extended");
    cbCulDeSacCurb = NewCheckBox(loops, "cbCulDeSacCurb", "Cul de sac - check for U-turns");
    l->addWidget(cbSubnet);
    l->addWidget(cbSubnetEx);
    l->addWidget(cbCulDeSacCurb);
    layout->addWidget(loops);

    layout->addStretch(1);
    PanelBottom = new TOutputFolderPanel(this);
    layout->addWidget(PanelBottom);

    connect(cbLoopLinks, &QCheckBox::clicked, this, [this] { cbLoopLinksClick(); });
    connect(PanelBottom->ButtonExecute, &QPushButton::clicked, this, [this] { ButtonExecuteClick(); });
}

void TFrameTopologyChecks::UpdateView(TNetworkNode& ANetworkNode) {
    FNetworkNode = &ANetworkNode;
    FNodeAlive = ANetworkNode.Alive();
    TKelvaneNetwork* n = ANetworkNode.Network();
    SetEnabledLoops(!(n && n->Active() && n->Network().LoopLinks()));
    PanelBottom->SetFolder(n ? n->FolderPath : std::string());
}

void TFrameTopologyChecks::SetEnabledLoops(bool AEnabled) {
    for (QCheckBox* c : {cbSubnet, cbSubnetEx, cbCulDeSacCurb}) c->setEnabled(AEnabled);
}

void TFrameTopologyChecks::cbLoopLinksClick() { SetEnabledLoops(!cbLoopLinks->isChecked()); }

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

void TFrameTopologyChecks::ButtonExecuteClick() {
    if (!FNetworkNode || FNodeAlive.expired() || !FNetworkNode->Network()) return;
    FNetworkNode->Network()->TopologyCheck(Params());
    GetPrompts().ShowInformation(TopologyChecksCompleted);
}

void ShowTopologyChecksPage(TTreeNodeController& AController, TNetworkNode& ANetworkNode) {
    AController.ShowFrame<TFrameTopologyChecks>()->UpdateView(ANetworkNode);
}

}  // namespace kelvane
