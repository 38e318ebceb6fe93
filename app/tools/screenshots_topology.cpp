// Scenes of the topology-check and export pages, shown for the open sample
// network from the Calculations actions. The topology page has a few checks
// ticked, "Loop Links" among them, so the disabled sub-network checks show;
// after a run, its end box.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include "Kelvane.MainForm.h"
#include "Kelvane.Network.h"
#include "Kelvane.Screenshots.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeNodes.h"

namespace screenshots {

namespace {

kelvane::TKelvaneFrame* ShowPage(const char* AAction) {
    QTreeWidgetItem* item = Node("Sample Town");
    auto* node = dynamic_cast<kelvane::TNetworkNode*>(item);
    if (!node || !node->Network()) return nullptr;
    // Opened as a hand does it: a click, then the second press.
    if (!node->Network()->Active()) {
        Click(item);
        Click(item, true);
        Settle();
    }
    ShowNode("Sample Town");
    Settle();
    if (auto* a = Form().findChild<QAction*>(AAction)) a->trigger();
    Settle();
    return Form().Controller().CurrentFrame();
}

void Tick(kelvane::TKelvaneFrame* APage, const char* ABox) {
    if (!APage) return;
    if (auto* c = APage->findChild<QCheckBox*>(ABox)) c->click();
}

TWindows TopologyPage() {
    kelvane::TKelvaneFrame* page = ShowPage("ActionTopologyCheck");
    for (const char* box : {"cbShortLinks", "cbLoopLinks", "cbOverpasses"}) Tick(page, box);
    Settle();
    return {};
}

// A run of the object and loop-link checks into a folder of its own: the
// end box names the checks that found nothing.
TWindows TopologyAfterRun() {
    kelvane::TKelvaneFrame* page = ShowPage("ActionTopologyCheck");
    if (!page) return {};
    for (const char* box : {"cbObjectCheck", "cbLoopLinks"}) Tick(page, box);
    const QTemporaryDir folder;
    if (auto* edit = page->findChild<QLineEdit*>("EditFolder")) edit->setText(folder.path());
    Settle();
    return PressAndShowMessage("ButtonExecute");
}

TWindows ExportPage() {
    Tick(ShowPage("ActionNetworkExport"), "cbExportLinks");
    Settle();
    return {};
}

const TSceneGroup Topology(600, [] {
    return std::vector<TScene>{
        {"topology-page", TopologyPage}, {"topology-after-run", TopologyAfterRun}, {"export-page", ExportPage}};
});

}  // namespace
}  // namespace screenshots
