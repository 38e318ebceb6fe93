// Scenes of the tree's action menus: a line table with its earlier network,
// the closed network, then the open network's vehicles and speed files,
// each menu as it opens on its node.
#include <QMenu>
#include <QWindow>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "Kelvane.MainForm.h"
#include "Kelvane.Screenshots.h"
#include "Kelvane.TreeNodes.h"

namespace screenshots {
namespace {

template <class T>
QTreeWidgetItem* FirstOf() {
    for (QTreeWidgetItemIterator it(&Tree()); *it; ++it)
        if (dynamic_cast<T*>(*it)) return *it;
    return nullptr;
}

// The sample connections open, so their tables show.
void OpenConnections() {
    for (QTreeWidgetItemIterator it(&Tree()); *it; ++it)
        if (auto* c = dynamic_cast<kelvane::TConnectionNode*>(*it); c && c->childCount() == 0) c->Open();
    Tree().expandAll();
    Tree().scrollToTop();
    Settle();
}

// The node's menu opened as a right click opens it; with ASubMenu, that
// item's sub-menu too.
TWindows MenuOn(QTreeWidgetItem* (*AFind)(), const QString& ASubMenu = {}) {
    QTreeWidgetItem* node = AFind();
    // A menu window shown before comes back under the main window (there is
    // no window manager to raise it): each menu gets a window made anew.
    for (QMenu* m : Form().findChildren<QMenu*>()) {
        m->hide();
        if (QWindow* w = m->windowHandle()) w->destroy();
    }
    if (!node) return {};
    Click(node);
    Settle();
    emit Tree().customContextMenuRequested(Tree().visualItemRect(node).center());
    Settle();
    if (!ASubMenu.isEmpty()) {
        QMenu* popup = Form().Controller().PopupMenu();
        for (QAction* a : popup->actions())
            if (a->text() == ASubMenu && a->menu()) popup->setActiveAction(a);
    }
    return {};
}

// The tables folded away and, with ANetwork, the network open: its nodes in
// view with room for their menus.
void NetworkInView(bool ANetwork) {
    OpenConnections();
    if (QTreeWidgetItem* folders = Node(kelvane::NodeFolderConnections)) folders->setExpanded(false);
    if (auto* n = dynamic_cast<kelvane::TNetworkNode*>(FirstOf<kelvane::TNetworkNode>()); ANetwork && n)
        if (n->childCount() == 0) n->Open();
    Tree().expandAll();
    if (QTreeWidgetItem* folders = Node(kelvane::NodeFolderConnections)) folders->setExpanded(false);
    Settle();
}

// The menu of the first node of class T under the open network.
template <class T>
TWindows OpenNetworkMenu() {
    NetworkInView(true);
    return MenuOn(FirstOf<T>);
}

QTreeWidgetItem* LineTable() {
    for (QTreeWidgetItemIterator it(&Tree()); *it; ++it)
        if (auto* t = dynamic_cast<kelvane::TTableNode*>(*it); t && t->ImageIndex() == 24) return t;
    return nullptr;
}

const TSceneGroup TreeActions(150, [] {
    return std::vector<TScene>{
        {"menu-table", [] {
             OpenConnections();
             return MenuOn(LineTable, kelvane::MenuImportWithParamsFrom);
         }},
        {"menu-network", [] {
             NetworkInView(false);
             return MenuOn(FirstOf<kelvane::TNetworkNode>);
         }},
        {"menu-vehicles", OpenNetworkMenu<kelvane::TVehiclesNode>},
        {"menu-vehicle", OpenNetworkMenu<kelvane::TVehicleNode>},
        {"menu-roadspeed", OpenNetworkMenu<kelvane::TRoadSpeedNode>},
    };
});

}  // namespace
}  // namespace screenshots
