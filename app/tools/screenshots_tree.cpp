// Scenes of the tree's folding: a connection and the network opened by a
// double-click as a hand does it, then the tree built anew (File > "Add
// folder for SHP sample data") while the network is open. Last of all, as
// the rebuild folds away what the other scenes opened.
#include <QAction>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "Kelvane.MainForm.h"
#include "Kelvane.Screenshots.h"
#include "Kelvane.TreeNodes.h"

namespace screenshots {
namespace {

constexpr const char* Connection = "OSM SHP Sample";
constexpr const char* Network = "Sample Town";

// Every connection and network closed, so the double-clicks open them.
void CloseAll() {
    std::vector<QTreeWidgetItem*> nodes;
    for (QTreeWidgetItemIterator it(&Tree()); *it; ++it) nodes.push_back(*it);
    for (QTreeWidgetItem* n : nodes) {
        if (auto* c = dynamic_cast<kelvane::TConnectionNode*>(n)) c->Close();
        else if (auto* w = dynamic_cast<kelvane::TNetworkNode*>(n)) w->Close();
    }
    Settle();
}

// A click, then the double-click: a lone synthetic double-click does not
// reach the tree's handler under xcb.
void DoubleClick(const char* AText) {
    if (QTreeWidgetItem* n = Node(AText)) {
        Click(n);
        Settle();
        Click(Node(AText), true);
        Settle();
    }
}

TWindows DoubleClickOpen() {
    Form();
    CloseAll();
    DoubleClick(Connection);
    DoubleClick(Network);
    Tree().scrollToTop();
    return {};
}

TWindows RebuiltWithNetworkOpen() {
    if (QAction* add = Form().findChild<QAction*>("AddSHPSample1")) add->trigger();
    Settle();
    if (QTreeWidgetItem* n = Node(Network)) Tree().scrollToItem(n);
    return {};
}

const TSceneGroup TreeFolding(900, [] {
    return std::vector<TScene>{
        {"tree-double-click-open", DoubleClickOpen},
        {"tree-rebuilt-network-open", RebuiltWithNetworkOpen},
    };
});

}  // namespace
}  // namespace screenshots
