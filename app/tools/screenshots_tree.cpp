// Scenes of the tree's folding: a connection and the network opened by a
// double-click as a hand does it, then the tree built anew (File > "Add
// folder for SHP sample data") while the network is open. Last of all, as
// the rebuild folds away what the other scenes opened.
#include <QAction>
#include <QTreeWidget>

#include "Kelvane.MainForm.h"
#include "Kelvane.Screenshots.h"
#include "Kelvane.TreeNodes.h"

namespace screenshots {
namespace {

constexpr const char* Connection = "OSM SHP Sample";
constexpr const char* Network = "Sample Town";

// Every connection and network closed, so the double-clicks open them.
// Closing removes the nodes below: only the lists' own nodes are walked.
void CloseAll() {
    for (const char* list : {kelvane::NodeDatabaseConnections, kelvane::NodeFolderConnections, kelvane::NodeNetworks}) {
        QTreeWidgetItem* l = Node(list);
        for (int i = 0; l && i < l->childCount(); ++i) {
            if (auto* c = dynamic_cast<kelvane::TConnectionNode*>(l->child(i))) c->Close();
            else if (auto* w = dynamic_cast<kelvane::TNetworkNode*>(l->child(i))) w->Close();
        }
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
