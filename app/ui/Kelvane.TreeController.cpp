/*
 * Keeps the catalog tree, the page beside it and the node's popup menu in step. Selecting a node
 * runs TreeViewChange, which empties the menu, lets the node show its page and then has it fill
 * the menu again. Nodes are owned by the tree and report their own destruction through
 * NodeDestroyed, which clears the controller's pointers to them. Much of the work lets events
 * through, and those may delete nodes, so code that goes on afterwards first tests a weak token
 * from Alive. Bulk changes block the tree's signals so that no page is shown halfway.
 */
#include "Kelvane.TreeController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFont>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Kelvane.Client.h"
#include "Kelvane.InputGuard.h"
#include "Kelvane.TreeImages.h"
#include "Kelvane.TreeNodes.h"

namespace kelvane {

// Qt stacks override cursors, so these objects may nest; each destructor takes off one level.
TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

// ---- TInfoNode ----

TInfoNode::TInfoNode() { SetImageIndex(0); }

// The flag falls before the controller is told, so whatever NodeDestroyed sets off already sees
// this node as dead. FController is null when the controller went first.
TInfoNode::~TInfoNode() {
    *FAlive = false;
    if (FController) FController->NodeDestroyed(this);
}

void TInfoNode::SetNodeType(TNodeType Value) {
    FNodeType = Value;
    // Indexed by the TNodeType value, so the order must follow that enum and a new kind needs an
    // entry. A value of 3 gives picture 17; a value of 5 finds -1 and leaves the present picture
    // alone.
    static constexpr int Pictures[] = {0, 1, 2, 17, 7, -1, 9, 9, 10, -1, -1, -1, -1, -1, -1};
    const int p = Pictures[Value];
    if (p >= 0) SetImageIndex(p);
}

// The number is stored beside the icon because ImageIndex could not get it back from the icon
// itself.
void TInfoNode::SetImageIndex(int AIndex) {
    setData(0, ImageIndexRole, AIndex);
    setIcon(0, TreeImage(AIndex));
}

int TInfoNode::ImageIndex() const { return QTreeWidgetItem::data(0, ImageIndexRole).toInt(); }

void TInfoNode::SetText(const std::string& AText) { setText(0, QString::fromStdString(AText)); }

void TInfoNode::ShowFrame() {
    FController->Client().SetPanelRecordCount(0);
    FController->Client().SetPanelMapCatalog(false);
}

// A plain node offers no items; with the menu empty, PopupAt refuses to open it.
void TInfoNode::PreparePopup(QMenu*) { FController->ClearPopup(); }

void TInfoNode::Select() { FController->SelectNode(this); }

// A caption of "-" gives a separator and ignores the other arguments. Items are created as
// children of APopup, which is how ClearPopup knows it may delete them.
QAction* TInfoNode::AddMenuItem(QMenu* APopup, const QString& ACaption, std::function<void()> AClick,
                                bool ADefault) {
    if (ACaption == "-") return APopup->addSeparator();
    QAction* a = APopup->addAction(ACaption);
    if (ADefault) {
        QFont f = a->font();
        f.setBold(true);
        a->setFont(f);
        APopup->setDefaultAction(a);
    }
    if (AClick) {
        // The node may be gone by the time the item is clicked.
        QObject::connect(a, &QAction::triggered, [alive = Alive(), click = std::move(AClick)] {
            // Two tests are needed: lock fails once the flag itself is freed, and the flag reads
            // false while the node is being destroyed.
            if (auto p = alive.lock(); p && *p) click();
        });
    }
    return a;
}

// Must be paired with EndExpanding and not nested on one node: a second call would back up the
// caption with the suffix already on it. BeginBusy comes before processEvents, so the guard is up
// while the new caption is painted.
void TInfoNode::BeginExpanding() {
    FExpanding = true;
    FTextBackup = text(0);
    setText(0, FTextBackup + Expanding);
    FController->BeginBusy();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto alive = Alive();
    QApplication::processEvents();
    (void)alive;
}

void TInfoNode::EndExpanding() {
    FExpanding = false;
    setText(0, FTextBackup);
    // The controller is taken into a local and the events are let through last, because they may
    // delete this node; no member is touched after them.
    TTreeNodeController* c = FController;
    QApplication::restoreOverrideCursor();
    c->EndBusy();
    QApplication::processEvents();
}

void TInfoNode::RemoveChildren() {
    if (childCount() == 0) return;
    FController->RemoveChildrenOf(this);
}

// The font is worked out on each request instead of being stored, so a change in IsBold or in the
// tree's font shows at the next paint. Other roles take the stored value.
QVariant TInfoNode::data(int AColumn, int ARole) const {
    if (ARole == Qt::FontRole && AColumn == 0) {
        QFont f = treeWidget() ? treeWidget()->font() : QFont();
        f.setBold(IsBold());
        return f;
    }
    return QTreeWidgetItem::data(AColumn, ARole);
}

// ---- TTreeNodeController ----

TTreeNodeController::TTreeNodeController(TKelvaneClient& AClient, QTreeWidget* ATreeView, QWidget* AFrameParent,
                                         QMenu* APopup)
    : FClient(AClient), FTreeView(ATreeView), FPopupMenu(APopup), FFrameParent(AFrameParent) {
    // PlaceFrame adds pages through this layout and does not test for null, so the parent must
    // have one from the start.
    if (!FFrameParent->layout()) {
        auto* layout = new QVBoxLayout(FFrameParent);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    FTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The double-click handler decides the node's folding: the tree's own
    // toggle would undo the unfolding of a node it has just opened.
    FTreeView->setExpandsOnDoubleClick(false);
    FTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Pressing on another node changes the current item and shows its page here; the flag then
    // stops the click that follows from showing it twice. A click on the node already current
    // leaves the flag false and shows its page anew. A null current item, as after clearing the
    // tree, is ignored.
    connect(FTreeView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (current) {
            FChangedSincePress = true;
            TreeViewChange(current);
        }
    });
    connect(FTreeView, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        if (!FChangedSincePress) TreeViewClick(item);
    });
    connect(FTreeView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { TreeViewDblClick(); });
    connect(FTreeView, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TreeViewContextPopup(pos); });
    // Both objects are watched because key presses reach the tree while mouse presses reach its
    // viewport.
    FTreeView->installEventFilter(this);
    FTreeView->viewport()->installEventFilter(this);
}

TTreeNodeController::~TTreeNodeController() {
    // The nodes outlive nothing that refers to the controller.
    QTreeWidgetItemIterator it(FTreeView);
    // The tree still owns the nodes; with the pointer cleared, their destructors no longer call
    // NodeDestroyed on a controller that is gone.
    for (; *it; ++it)
        if (auto* n = dynamic_cast<TInfoNode*>(*it)) n->FController = nullptr;
}

bool TTreeNodeController::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == FTreeView && AEvent->type() == QEvent::KeyPress && KeyDown(*static_cast<QKeyEvent*>(AEvent)))
        return true;
    // Some platforms report the menu key as a menu request of the tree
    // itself rather than as a key: that is the keyboard's menu too. (The
    // mouse's comes through the viewport.)
    if (AWatched == FTreeView && AEvent->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(AEvent)->reason() == QContextMenuEvent::Keyboard) {
        TreeViewKeyboardPopup();
        return true;
    }
    // The filter runs before the tree handles the press, so the flag is down by the time a
    // selection change can raise it.
    if (AWatched == FTreeView->viewport() && AEvent->type() == QEvent::MouseButtonPress) FChangedSincePress = false;
    return QObject::eventFilter(AWatched, AEvent);
}

// The tree or the parent takes ownership of ANode. Controller and text are set before it joins, so
// it is never in the tree without them.
void TTreeNodeController::Attach(TInfoNode* ANode, QTreeWidgetItem* AParent, const std::string& AText) {
    ANode->FController = this;
    ANode->SetText(AText);
    if (AParent) AParent->addChild(ANode);
    else FTreeView->addTopLevelItem(ANode);
}

// An earlier page is not removed here; that is the work of KillFrame.
void TTreeNodeController::PlaceFrame(TKelvaneFrame* AFrame) {
    FCurrentFrame = AFrame;
    FFrameParent->layout()->addWidget(AFrame);
    AFrame->show();
}

void TTreeNodeController::KillFrame() {
    FFrameNode = nullptr;
    if (!FCurrentFrame) return;
    TKelvaneFrame* f = FCurrentFrame.data();
    // Forgotten before it is hidden, so code that reacts to the hiding finds no current page.
    FCurrentFrame = nullptr;
    // Later: the page may be the one whose handler runs now.
    f->hide();
    f->deleteLater();
}

void TTreeNodeController::ClearPopup() {
    // The items are freed later: one of them may be the item being clicked.
    for (QAction* a : FPopupMenu->actions()) {
        // Taken out at once although deletion waits: the menu is empty when this returns and can
        // be filled again straight away. Actions with another parent are removed but not deleted.
        FPopupMenu->removeAction(a);
        if (a->parent() == FPopupMenu) a->deleteLater();
    }
    FPopupMenu->setDefaultAction(nullptr);
}

// Marks ANode as the node being shown while AShow runs. The outer value is put back by a
// destructor, so calls may nest and an exception from AShow leaves no stale mark.
void TTreeNodeController::ShowFrameFor(TInfoNode& ANode, const std::function<void()>& AShow) {
    TInfoNode* outer = FShowingFor;
    FShowingFor = &ANode;
    struct TRestore {
        TInfoNode*& Showing;
        TInfoNode* Outer;
        ~TRestore() { Showing = Outer; }
    } restore{FShowingFor, outer};
    AShow();
}

// Called from the TInfoNode destructor, when the derived parts of the node are already gone: ANode
// may be compared here but not used as its former kind.
void TTreeNodeController::NodeDestroyed(TInfoNode* ANode) {
    if (FLastNode == ANode) {
        FLastNode = nullptr;
        ClearPopup();
    }
    // A page may keep its node: it goes with it.
    if (FFrameNode == ANode) KillFrame();
    if (FShowingFor == ANode) FShowingFor = nullptr;
    if (FRootNode == ANode) FRootNode = nullptr;
    if (FSQLNode == ANode) FSQLNode = nullptr;
    if (FFolderNode == ANode) FFolderNode = nullptr;
    if (FNetworkNode == ANode) FNetworkNode = nullptr;
}

void TTreeNodeController::RemoveChildrenOf(QTreeWidgetItem* AParent) {
    // Deleting the selected child would otherwise make the tree report a new current item, and a
    // page would be shown in the middle of the removal. NodeDestroyed still runs, being a direct
    // call and not a signal.
    const QSignalBlocker block(FTreeView);
    for (QTreeWidgetItem* child : AParent->takeChildren()) delete child;
}

void TTreeNodeController::RemoveNode(TInfoNode* ANode) {
    const QSignalBlocker block(FTreeView);
    // Deleting an item also takes it out of its parent or tree, and its children go with it.
    delete ANode;
}

namespace {

bool IsNodeAlive(const std::weak_ptr<const bool>& AAlive) {
    const auto p = AAlive.lock();
    return p && *p;
}

// The folding of a node and of those below it, by the path of their texts.
using TFolding = std::map<QStringList, bool>;

// Paths are relative to the first item, whose own path is empty. An open node with a closed child
// "Roads" is saved as {} true and {"Roads"} false. Siblings with equal texts share one path, so
// the last one's state is kept for both.
void SaveFolding(const QTreeWidgetItem* AItem, const QStringList& APath, TFolding& AFolding) {
    AFolding[APath] = AItem->isExpanded();
    for (int i = 0; i < AItem->childCount(); ++i)
        SaveFolding(AItem->child(i), APath + QStringList{AItem->child(i)->text(0)}, AFolding);
}

void RestoreFolding(QTreeWidgetItem* AItem, const QStringList& APath, const TFolding& AFolding) {
    // An item whose path was not saved, such as one that is new or renamed, keeps the folding it
    // has.
    if (const auto it = AFolding.find(APath); it != AFolding.end()) AItem->setExpanded(it->second);
    for (int i = 0; i < AItem->childCount(); ++i)
        RestoreFolding(AItem->child(i), APath + QStringList{AItem->child(i)->text(0)}, AFolding);
}

}  // namespace

// Rebuilds the whole tree: saves the folding, clears, adds the root and three list nodes, lets
// each list fill itself, then restores the folding. The filling must come first, since
// RestoreFolding reaches only children that exist. Networks are matched by folder path and
// connections by address; the saved address serves only as a key.
void TTreeNodeController::Show() {
    // An open network and an open connection come back folded as they were.
    std::map<std::string, TFolding> networks;
    if (FNetworkNode)
        for (int i = 0; i < FNetworkNode->childCount(); ++i)
            if (auto* n = dynamic_cast<TNetworkNode*>(FNetworkNode->child(i)); n && n->Network() && n->Network()->Active())
                SaveFolding(n, {}, networks[n->Network()->FolderPath]);
    // The workspace keeps its connection objects across the rebuild.
    std::map<const TKelvaneConnection*, TFolding> connections;
    for (TConnectionListNode* list : {FSQLNode, FFolderNode})
        for (int i = 0; list && i < list->childCount(); ++i)
            if (auto* n = dynamic_cast<TConnectionNode*>(list->child(i));
                n && n->Connection() && n->Connection()->Active() && n->childCount() > 0)
                SaveFolding(n, {}, connections[n->Connection()]);
    {
        // The old nodes still report their end while signals are blocked, so a page belonging to
        // one of them is closed here.
        const QSignalBlocker block(FTreeView);
        FTreeView->clear();
    }
    FRootNode = AddChild<TRootNode>(nullptr, NodeCatalog);
    FSQLNode = nullptr;
    FFolderNode = nullptr;
    TKelvaneDatabase& db = FClient.Database();
    (void)db;
    FSQLNode = AddChild<TConnectionListNode>(FRootNode, NodeDatabaseConnections);
    FSQLNode->SetNodeType(cntSQL);
    FFolderNode = AddChild<TConnectionListNode>(FRootNode, NodeFolderConnections);
    FFolderNode->SetNodeType(cntFolder);
    FNetworkNode = AddChild<TNetworkListNode>(FRootNode, NodeNetworks);
    FNetworkNode->SetNodeType(cntNetworks);
    FRootNode->setExpanded(true);
    FSQLNode->setExpanded(true);
    FFolderNode->setExpanded(true);
    FNetworkNode->setExpanded(true);
    // A list node's Show may let events through (a scan's error box) and a
    // rebuild then may have replaced it.
    const auto built = FRootNode->Alive();
    // If a nested rebuild happens in here, it deletes this root and the token turns false. This
    // older pass then stops and leaves the newer tree as it is.
    FSQLNode->Show();
    if (!IsNodeAlive(built)) return;
    FFolderNode->Show();
    if (!IsNodeAlive(built)) return;
    for (TConnectionListNode* list : {FSQLNode, FFolderNode})
        for (int i = 0; i < list->childCount(); ++i)
            if (auto* n = dynamic_cast<TConnectionNode*>(list->child(i)))
                if (const auto it = connections.find(n->Connection()); it != connections.end())
                    RestoreFolding(n, {}, it->second);
    FNetworkNode->Show();
    for (int i = 0; i < FNetworkNode->childCount(); ++i)
        if (auto* n = dynamic_cast<TNetworkNode*>(FNetworkNode->child(i)); n && n->Network())
            if (const auto it = networks.find(n->Network()->FolderPath); it != networks.end())
                RestoreFolding(n, {}, it->second);
    TreeEvent();
}

// Refreshes the folder connections, then the page if it survived. If the page was lost on the way,
// a node is chosen and its page shown instead; if none was open before, none is opened.
void TTreeNodeController::Refresh() {
    // Refreshing rebuilds table nodes: the page of one of them goes with it,
    // and the tree moves the selection without telling.
    const bool shown = FCurrentFrame;
    // The selected node and those above it, nearest first: the tree selects
    // nothing when a node above the selected one goes.
    std::vector<std::pair<TInfoNode*, std::weak_ptr<const bool>>> selected;
    for (QTreeWidgetItem* i = FTreeView->currentItem(); i; i = i->parent())
        if (auto* n = dynamic_cast<TInfoNode*>(i)) selected.emplace_back(n, n->Alive());
    // The tree's own current item is preferred, then the nearest saved node still alive. With a
    // table selected whose own node and connection node are both gone, that is the list node above
    // them. If nothing is left, the panels are reset.
    const auto after = [this, shown, &selected] {
        if (FCurrentFrame || !shown) return;
        QTreeWidgetItem* n = FTreeView->currentItem();
        for (auto it = selected.begin(); !n && it != selected.end(); ++it)
            if (const auto alive = it->second.lock(); alive && *alive) n = it->first;
        if (!n) {
            FClient.SetPanelRecordCount(0);
            FClient.SetPanelMapCatalog(false);
            return;
        }
        {
            // Blocked because TreeViewChange is called directly below: the signal would show the
            // page a second time, and would not come at all if the node were already current.
            const QSignalBlocker block(FTreeView);
            FTreeView->setCurrentItem(n);
        }
        TreeViewChange(n);
    };
    try {
        if (FFolderNode) FFolderNode->Refresh();
    } catch (...) {
        // The page and the tree are put in order even when the refresh fails, and only then does
        // the error go on to the caller.
        after();
        TreeEvent();
        throw;
    }
    if (FCurrentFrame) FCurrentFrame->RefreshData();
    else after();
    ShowOpenConnectionTables();
    TreeEvent();
}

void TTreeNodeController::UnitChanged() {
    // Only a statistics page is shown anew. The cast gives null for another kind of node and also
    // when no node holds the page.
    if (auto* n = dynamic_cast<TNWStatisticsNode*>(FFrameNode); n && FCurrentFrame) n->ShowFrame();
}

void TTreeNodeController::ShowOpenConnectionTables() {
    // Read anew after each list: a scan's error box lets events through.
    if (FSQLNode) FSQLNode->ShowOpenTables();
    if (FFolderNode) FFolderNode->ShowOpenTables();
}

void TTreeNodeController::SelectNode(TInfoNode* ANode) {
    if (!ANode) return;
    FTreeView->setFocus();
    // The page follows from the currentItemChanged signal, so selecting the node that is already
    // current does not show its page again.
    FTreeView->setCurrentItem(ANode);
    FTreeView->scrollToItem(ANode);
}

TInfoNode* TTreeNodeController::CurrentNode() const { return dynamic_cast<TInfoNode*>(FTreeView->currentItem()); }

bool TTreeNodeController::CanDeleteNode() {
    TInfoNode* n = CurrentNode();
    return n && n->CanDeleteNode();
}

void TTreeNodeController::DeleteCurrentNode() {
    // The node may delete itself in this call, so it is not used afterwards.
    if (TInfoNode* n = CurrentNode()) n->DeleteNode();
    TreeEvent();
}

// Searches the whole tree, folded branches included, and returns the first match or null. Only
// addresses are compared, so ATable itself is not read.
TTableNode* TTreeNodeController::LocateTableNode(const TKelvaneTable* ATable) const {
    for (QTreeWidgetItemIterator it(FTreeView); *it; ++it)
        if (auto* n = dynamic_cast<TTableNode*>(*it); n && n->Table().get() == ATable) return n;
    return nullptr;
}

TConnectionNode* TTreeNodeController::LocateConnectionNode(const TKelvaneConnection* AConnection) const {
    for (QTreeWidgetItemIterator it(FTreeView); *it; ++it)
        if (auto* n = dynamic_cast<TConnectionNode*>(*it); n && n->Connection() == AConnection) return n;
    return nullptr;
}

TNetworkNode* TTreeNodeController::LocateNetworkNode(const TKelvaneNetwork& ANetwork) const {
    // Compared by folder path and not by address, so another object for the same folder finds the
    // node too.
    for (QTreeWidgetItemIterator it(FTreeView); *it; ++it)
        if (auto* n = dynamic_cast<TNetworkNode*>(*it); n && n->Network() && n->Network()->FolderPath == ANetwork.FolderPath)
            return n;
    return nullptr;
}

TConnectionNode* TTreeNodeController::AddConnection(TKelvaneConnection& AConnection) {
    TConnectionListNode* list = AConnection.ConnectionType() == ctFolder ? FFolderNode : FSQLNode;
    // The list nodes exist only once Show has built the tree; before that the caller gets null and
    // nothing is added.
    if (!list) return nullptr;
    auto* n = AddChild<TConnectionNode>(list, AConnection.ConnectionName());
    n->SetConnection(&AConnection);
    return n;
}

TNetworkNode* TTreeNodeController::AddNetwork(TKelvaneNetwork& ANetwork) {
    if (!FNetworkNode) return nullptr;
    auto* n = AddChild<TNetworkNode>(FNetworkNode, ANetwork.Name);
    n->SetNetwork(&ANetwork);
    n->SetNodeType(cntNetwork);
    return n;
}

void TTreeNodeController::TreeViewChange(QTreeWidgetItem* ANode) {
    ClearPopup();
    // Cleared before ShowFrame, so a menu request that arrives while the page is loading finds no
    // node and is refused. It is set again only once the menu has been prepared for this node.
    FLastNode = nullptr;
    if (auto* n = dynamic_cast<TInfoNode*>(ANode)) {
        const auto alive = n->Alive();
        n->ShowFrame();
        // ShowFrame may let events through, and they may have removed it.
        if (auto p = alive.lock(); p && *p) {
            n->PreparePopup(FPopupMenu);
            FLastNode = n;
        }
        if (FCurrentFrame) FFrameParent->show();
    }
    TreeEvent();
}

void TTreeNodeController::TreeViewClick(QTreeWidgetItem* ANode) {
    if (ANode) TreeViewChange(ANode);
}

void TTreeNodeController::TreeViewDblClick() {
    QTreeWidgetItem* item = FTreeView->currentItem();
    auto* n = dynamic_cast<TInfoNode*>(item);
    // The kinds that act on a double-click leave the folding as their action
    // left it; the others fold and unfold as a tree does.
    const bool acted = n && n->DoubleClick();
    // The item is touched only when DoubleClick reports no action, because an action may have
    // rebuilt the tree and deleted it.
    if (!acted && item && item->childCount() > 0) item->setExpanded(!item->isExpanded());
    TreeEvent();
}

bool TTreeNodeController::TreeViewContextPopup(const QPoint& APos) { return PopupAt(FTreeView->itemAt(APos), APos); }

bool TTreeNodeController::TreeViewKeyboardPopup() {
    QTreeWidgetItem* item = FTreeView->currentItem();
    if (!item) return false;
    // Scrolled first, so that the rectangle read next is that of a visible row.
    FTreeView->scrollToItem(item);
    // Just below the node, under the start of its caption, as the desktops
    // place a menu asked for from the keyboard.
    const QRect row = FTreeView->visualItemRect(item);
    const QRect view = FTreeView->viewport()->rect();
    // Held inside the viewport: with a row starting at 40 and icons 16 wide the menu opens at 56,
    // but in a view only 50 wide it is moved back to 49.
    const QPoint at(std::clamp(row.left() + FTreeView->iconSize().width(), view.left(), view.right()),
                    std::clamp(row.bottom(), view.top(), view.bottom()));
    return PopupAt(item, at);
}

bool TTreeNodeController::PopupAt(QTreeWidgetItem* ANode, const QPoint& APos) {
    // The menu holds the items of FLastNode alone, so a request on another node or on empty space
    // is refused.
    if (!ANode || ANode != FLastNode || FPopupMenu->actions().isEmpty()) return false;
    FLastNode->HandlePopup(FPopupMenu);
    // Unlike exec, popup returns at once; the chosen item's handler runs later from the event
    // loop.
    FPopupMenu->popup(FTreeView->viewport()->mapToGlobal(APos));
    return true;
}

bool TTreeNodeController::KeyDown(const QKeyEvent& AKey) {
    // Enter on the keypad carries KeypadModifier; unless it is masked out, that key would fail the
    // test for no modifiers below.
    const Qt::KeyboardModifiers mods = AKey.modifiers() & ~Qt::KeypadModifier;
    switch (AKey.key()) {
        // Taken with any modifiers and even with no node selected, so the tree itself never sees
        // this key.
        case Qt::Key_Delete:
            TreeViewKeyDown(AKey.key());
            return true;
        case Qt::Key_Menu:
            if (mods != Qt::NoModifier) return false;
            TreeViewKeyboardPopup();
            return true;
        case Qt::Key_F10:
            if (mods != Qt::ShiftModifier) return false;
            TreeViewKeyboardPopup();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // What a double-click does on the node.
            if (mods != Qt::NoModifier || !FTreeView->currentItem()) return false;
            TreeViewDblClick();
            return true;
        default:
            return false;
    }
}

void TTreeNodeController::TreeViewKeyDown(int AKey) {
    if (AKey != Qt::Key_Delete) return;
    if (TInfoNode* n = CurrentNode()) n->DeleteNode();
    TreeEvent();
}

void TTreeNodeController::BeginBusy() {
    // Only the first of nested calls creates the guard. After two BeginBusy calls, one EndBusy
    // leaves the count at 1 and the guard in place; the second removes it.
    if (FBusy++ == 0) FGuard = std::make_unique<TInputGuard>();
}

void TTreeNodeController::EndBusy() {
    // A surplus call is ignored, so the count cannot go below zero and upset the next BeginBusy.
    if (FBusy > 0 && --FBusy == 0) FGuard.reset();
}

}  // namespace kelvane
