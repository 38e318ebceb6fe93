// TTreeNodeController drives the main window's connection tree: it builds the
// tree from the workspace, routes the tree's events to the nodes, keeps the
// one content page shown beside the tree and finds the node of a connection,
// table or network. TInfoNode is the base of every node (Kelvane.TreeNodes.h
// holds the twelve kinds).
//
// Node operations that let events through (an opening connection shows
// " (expanding...)"; a network opens behind the progress dialog) keep the
// windows from taking input while they run, and a node checks that it still
// exists (Alive) before it goes on after anything that may have removed it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTreeWidgetItem>

#include <functional>
#include <memory>
#include <string>

#include "Kelvane.Frame.h"

class QMenu;
class QAction;
class QKeyEvent;
class QTreeWidget;

namespace kelvane {

class TKelvaneClient;
class TKelvaneConnection;
class TKelvaneNetwork;
class TKelvaneTable;
class TInputGuard;
class TTreeNodeController;
class TRootNode;
class TConnectionListNode;
class TConnectionNode;
class TTableNode;
class TNetworkListNode;
class TNetworkNode;

enum TNodeType {
    cntRoot, cntFolder, cntSQL, cntNetworks, cntNetwork, cntMapCatalog, cntSQLTable, cntFolderTable, cntField,
    cntNWStatistics, cntVehicles, cntVehicle, cntOptions, cntRoadSpeeds, cntRoadSpeed
};

inline constexpr const char* Expanding = " (expanding...)";
inline constexpr const char* MenuDelete = "&Delete           DEL";
// The item data role that holds a node's picture index.
inline constexpr int ImageIndexRole = Qt::UserRole + 1;

// The wait cursor while it lives.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

class TInfoNode : public QTreeWidgetItem {
public:
    TInfoNode();
    ~TInfoNode() override;

    TTreeNodeController* Controller() const { return FController; }
    TNodeType NodeType() const { return FNodeType; }
    virtual void SetNodeType(TNodeType Value);
    void SetImageIndex(int AIndex);
    int ImageIndex() const;
    QString Text() const { return text(0); }
    void SetText(const std::string& AText);

    // Acts on a double-click; false for the kinds that have no such action
    // (the tree then folds or unfolds the node as a tree does).
    virtual bool DoubleClick() { return false; }
    // Enables or disables the items as the menu opens.
    virtual void HandlePopup(QMenu*) {}
    // Drawn bold (an open connection or network, the active vehicle).
    virtual bool IsBold() const { return false; }
    virtual void DeleteNode() {}
    // Fills the node's children.
    virtual void Show() {}
    // Shows the node's page; the base clears both status panels.
    virtual void ShowFrame();
    virtual void Changed() {}
    virtual void Refresh() {}
    // Removes the menu's items; the kinds append theirs.
    virtual void PreparePopup(QMenu* APopup);
    virtual bool CanDeleteNode() { return false; }

    void Select();
    QAction* AddMenuItem(QMenu* APopup, const QString& ACaption, std::function<void()> AClick, bool ADefault);
    // The text with " (expanding...)" and the wait cursor; the windows take
    // no input until EndExpanding. Pending events are let through.
    void BeginExpanding();
    void EndExpanding();
    bool IsExpanding() const { return FExpanding; }
    void RemoveChildren();
    // False once the node has been removed.
    std::weak_ptr<const bool> Alive() const { return FAlive; }

    QVariant data(int AColumn, int ARole) const override;

protected:
    friend class TTreeNodeController;
    TNodeType FNodeType = cntRoot;
    TTreeNodeController* FController = nullptr;
    QString FTextBackup;
    bool FExpanding = false;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

class TTreeNodeController final : public QObject {
public:
    // AFrameParent gets a layout that the pages fill.
    TTreeNodeController(TKelvaneClient& AClient, QTreeWidget* ATreeView, QWidget* AFrameParent, QMenu* APopup);
    ~TTreeNodeController() override;

    // Rebuilds the whole tree from the workspace.
    void Show();
    // Refreshes the open folder connections, then the shown page's data;
    // when the page went with its node, the page of the node selected now.
    void Refresh();
    void KillFrame();
    // The table nodes of the open connections that have none: a page that
    // lists point tables opens the folder connections without their nodes.
    void ShowOpenConnectionTables();
    // The shown page follows the workspace's new distance unit (the
    // network's statistics give lengths and areas in it).
    void UnitChanged();
    void SelectNode(TInfoNode* ANode);
    bool CanDeleteNode();
    void DeleteCurrentNode();
    TTableNode* LocateTableNode(const TKelvaneTable* ATable) const;
    TConnectionNode* LocateConnectionNode(const TKelvaneConnection* AConnection) const;
    TNetworkNode* LocateNetworkNode(const TKelvaneNetwork& ANetwork) const;
    TConnectionNode* AddConnection(TKelvaneConnection& AConnection);
    TNetworkNode* AddNetwork(TKelvaneNetwork& ANetwork);
    // Removes a node with its children; the shown page goes when it belongs
    // to one of them.
    void RemoveNode(TInfoNode* ANode);
    void RemoveChildrenOf(QTreeWidgetItem* AParent);

    // The page of class T for ANode, the shown one when it is one. The page
    // goes when ANode leaves the tree (a page may keep its node).
    template <class T>
    T* ShowFrame(TInfoNode* ANode) {
        T* f = dynamic_cast<T*>(FCurrentFrame.data());
        if (!f) {
            KillFrame();
            f = new T(FFrameParent);
            PlaceFrame(f);
        }
        FFrameNode = ANode;
        return f;
    }
    // The page of class T for the node whose page ShowFrameFor shows, else
    // for the node last handled.
    template <class T>
    T* ShowFrame() {
        return ShowFrame<T>(FShowingFor ? FShowingFor : FLastNode);
    }
    // Runs AShow, whose pages are ANode's (a calculation page shown by a
    // menu for the open network while another node is selected).
    void ShowFrameFor(TInfoNode& ANode, const std::function<void()>& AShow);
    // A new node of class T under AParent (top level for nullptr).
    template <class T>
    T* AddChild(QTreeWidgetItem* AParent, const std::string& AText) {
        T* n = new T();
        Attach(n, AParent, AText);
        return n;
    }

    // The tree view's events.
    void TreeViewChange(QTreeWidgetItem* ANode);
    void TreeViewClick(QTreeWidgetItem* ANode);
    void TreeViewDblClick();
    // The mouse's menu: the node under APos (in the viewport's coordinates);
    // true when the menu opened.
    bool TreeViewContextPopup(const QPoint& APos);
    // The keyboard's menu (the menu key, Shift+F10): the current node's,
    // beside it; true when the menu opened.
    bool TreeViewKeyboardPopup();
    void TreeViewKeyDown(int AKey);

    TKelvaneClient& Client() const { return FClient; }
    QTreeWidget* TreeView() const { return FTreeView; }
    QMenu* PopupMenu() const { return FPopupMenu; }
    TKelvaneFrame* CurrentFrame() const { return FCurrentFrame.data(); }
    TInfoNode* CurrentNode() const;
    TInfoNode* LastNode() const { return FLastNode; }
    TRootNode* RootNode() const { return FRootNode; }
    TConnectionListNode* SQLNode() const { return FSQLNode; }
    TConnectionListNode* FolderNode() const { return FFolderNode; }
    TNetworkListNode* NetworkNode() const { return FNetworkNode; }
    bool Openning() const { return FOpenning; }
    void SetOpenning(bool Value) { FOpenning = Value; }
    // Called after every tree event (the main window refreshes its actions).
    void SetOnTreeEvent(std::function<void()> AHandler) { FOnTreeEvent = std::move(AHandler); }
    void TreeEvent() const {
        if (FOnTreeEvent) FOnTreeEvent();
    }

    // While a node lets events through: the windows take no input.
    void BeginBusy();
    void EndBusy();
    bool Busy() const { return FBusy > 0; }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    friend class TInfoNode;
    void Attach(TInfoNode* ANode, QTreeWidgetItem* AParent, const std::string& AText);
    void PlaceFrame(TKelvaneFrame* AFrame);
    void ClearPopup();
    // Opens the menu of ANode at APos (the viewport's coordinates) when the
    // menu is the node's.
    bool PopupAt(QTreeWidgetItem* ANode, const QPoint& APos);
    bool KeyDown(const QKeyEvent& AKey);
    void NodeDestroyed(TInfoNode* ANode);

    TKelvaneClient& FClient;
    QTreeWidget* FTreeView;
    QMenu* FPopupMenu;
    QWidget* FFrameParent;
    QPointer<TKelvaneFrame> FCurrentFrame;
    TInfoNode* FFrameNode = nullptr;
    TInfoNode* FShowingFor = nullptr;
    TRootNode* FRootNode = nullptr;
    TConnectionListNode* FSQLNode = nullptr;
    TConnectionListNode* FFolderNode = nullptr;
    TNetworkListNode* FNetworkNode = nullptr;
    bool FOpenning = false;
    TInfoNode* FLastNode = nullptr;
    bool FChangedSincePress = false;
    int FBusy = 0;
    std::unique_ptr<TInputGuard> FGuard;
    std::function<void()> FOnTreeEvent;
};

}  // namespace kelvane
