/*
 * Builds the connection tree's nodes and runs the work behind them: opening, closing, scanning,
 * importing and deleting. A node borrows its connection or network from the workspace, adds child
 * nodes through the controller in Show, and puts its page on screen in ShowFrame. Database work,
 * progress dialogs and message boxes can let events through, and those events can destroy the node
 * that is waiting. Methods therefore take the Alive token beforehand, test it afterwards, and keep
 * the controller in a local variable. Children get their table, network node or type before the
 * calls that read it.
 */
#include "Kelvane.TreeNodes.h"

#include <QApplication>
#include <QMenu>
#include <QTreeWidget>

#include <filesystem>

#include "Kelvane.Application.h"
#include "Kelvane.Client.h"
#include "Kelvane.Config.h"
#include "Kelvane.FileParser.h"
#include "Kelvane.Frame.Import.h"
#include "Kelvane.Frame.ImportSQL.h"
#include "Kelvane.Frame.Pages.h"
#include "Kelvane.Frame.RoadSpeed.h"
#include "Kelvane.Frame.Vehicle.h"
#include "Kelvane.Log.h"
#include "Kelvane.Network.h"
#include "Kelvane.Pickers.h"
#include "Kelvane.Prompts.h"

namespace kelvane {

namespace {

// A node counts as gone in two cases: its flag no longer exists, so lock gives null, or the flag
// still exists but holds false.
bool IsAlive(const std::weak_ptr<const bool>& AAlive) {
    const auto p = AAlive.lock();
    return p && *p;
}

// Runs inside catch handlers, so a failure of the log itself is swallowed; otherwise it would
// replace the error being handled and cut short the work after it.
void LogException(const std::exception& E) {
    try {
        GetLog().LogException(E);
    } catch (...) {
    }
}

// Ends "expanding" also when the work in between raises, unless the node is
// gone by then.
class TExpandingScope {
public:
    // The controller and the token are copied while the node surely exists, because the destructor
    // may run after it has been destroyed.
    explicit TExpandingScope(TInfoNode& ANode) : FNode(ANode), FController(ANode.Controller()), FAlive(ANode.Alive()) {
        FNode.BeginExpanding();
    }
    ~TExpandingScope() {
        if (IsAlive(FAlive)) {
            FNode.EndExpanding();
            return;
        }
        // The node is gone, but the cursor and the windows' input are not
        // its own: they come back all the same.
        QApplication::restoreOverrideCursor();
        if (FController) FController->EndBusy();
    }
    // A copy would end the same expansion twice, so the scope cannot be copied.
    TExpandingScope(const TExpandingScope&) = delete;
    TExpandingScope& operator=(const TExpandingScope&) = delete;

private:
    // May dangle by the time the destructor runs; it is used there only after FAlive has been
    // tested.
    TInfoNode& FNode;
    TTreeNodeController* FController;
    std::weak_ptr<const bool> FAlive;
};


// Fills a page; a failure (a damaged speed file) is shown and logged here,
// as the program's handler does, instead of unwinding through the tree
// view's event handling, which Qt cannot carry an exception through.
template <class F>
void ShowPageError(F AFill) {
    try {
        AFill();
    } catch (...) {
        // Must stay inside the handler: it is given no argument, and only here is there a current
        // exception to report.
        AppExceptionCurrent();
    }
}

// Opens AItem first and then goes down through its children; an item without children ends the
// recursion.
void ExpandAll(QTreeWidgetItem* AItem) {
    AItem->setExpanded(true);
    for (int i = 0; i < AItem->childCount(); ++i) ExpandAll(AItem->child(i));
}

// The items of a connection's or network's menu: "Close" only while open,
// "Open" and "Delete" only while closed.
void EnableOpenClose(QMenu* APopup, bool AOpen) {
    for (QAction* a : APopup->actions()) {
        // Items are recognised by their whole text, the "&" included, so a menu has to be built
        // with the same constants. Items with other texts keep their state.
        if (a->text() == MenuOpen || a->text() == MenuDelete) a->setEnabled(!AOpen);
        else if (a->text() == MenuClose) a->setEnabled(AOpen);
    }
}

}  // namespace

// ---- connection list ----

void TConnectionListNode::Show() {
    // Both connection lists run this code, and the comparison sends a connection to just one of
    // them: for ctOracle the left side is false, so it passes only where folder is false too.
    const bool folder = NodeType() == cntFolder;
    for (const auto& c : Controller()->Client().Database().Connections())
        if ((c->ConnectionType() == ctFolder) == folder) Controller()->AddConnection(*c);
    // An open connection keeps its tables when the tree is built anew.
    ShowOpenTables();
}

void TConnectionListNode::ShowOpenTables() {
    // Collected before any scan starts, because events let through by a scan may change the
    // children while they are being counted. Each pointer travels with its token and is not
    // followed until that has been tested.
    std::vector<std::pair<TConnectionNode*, std::weak_ptr<const bool>>> open;
    for (int i = 0; i < childCount(); ++i)
        if (auto* n = dynamic_cast<TConnectionNode*>(child(i)); n && n->Connection() && n->Connection()->Active())
            open.emplace_back(n, n->Alive());
    // A scan's error box lets events through: the nodes are checked after each.
    const auto alive = Alive();
    for (const auto& [n, nodeAlive] : open) {
        // Without the list there is nothing left to fill, so the loop ends; a single lost child is
        // only skipped.
        if (!IsAlive(alive)) return;
        if (IsAlive(nodeAlive)) n->ShowTables();
    }
}

void TConnectionListNode::ShowFrame() {
    TInfoNode::ShowFrame();
    Controller()->KillFrame();
}

void TConnectionListNode::PreparePopup(QMenu* APopup) {
    TInfoNode::PreparePopup(APopup);
    const TConnectionClass cls = NodeType() == cntFolder ? ccFolder : ccSQL;
    TTreeNodeController* c = Controller();
    // The action captures the controller and the class by value, not this node, so it does not
    // depend on the node when it runs.
    AddMenuItem(APopup, MenuNewConnection, [c, cls] { c->Client().NewConnection(c->TreeView()->window(), cls); },
                false);
}

void TConnectionListNode::Refresh() {
    for (int i = 0; i < childCount(); ++i)
        if (auto* n = dynamic_cast<TConnectionNode*>(child(i))) n->Refresh();
}

// ---- connection ----

void TConnectionNode::SetConnection(TKelvaneConnection* Value) {
    // Null only detaches the node: the picture stays as it was, as it does for a connection type
    // not listed in the switch.
    FConnection = Value;
    if (!Value) return;
    switch (Value->ConnectionType()) {
        case ctOracle: SetImageIndex(6); break;
        case ctMSSQL: SetImageIndex(5); break;
        case ctPOSTGRE: SetImageIndex(4); break;
        case ctFolder: SetImageIndex(3); break;
        default: break;
    }
}

bool TConnectionNode::IsBold() const { return FConnection && FConnection->Active(); }

// A closed connection is opened and then listed, an open one without children is only listed, and
// an open one with children goes straight to TreeEvent. IsExpanding turns away a second call that
// arrives while the first is still waiting.
void TConnectionNode::Open() {
    if (!FConnection || IsExpanding()) return;
    const auto alive = Alive();
    if (!FConnection->Active() || childCount() == 0) {
        // The tables are listed before the node ends expanding: a click that
        // arrived while the database answered is handled then, and it would
        // list them a second time beside those of this Open.
        TExpandingScope expanding(*this);
        if (!FConnection->Active()) Controller()->Client().OpenConnection(*FConnection);
        if (!IsAlive(alive)) return;
        // Both conditions are tested again: opening may have left the connection closed, and the
        // children may have been added meanwhile. Show appends, so a second run would double the
        // tables.
        if (FConnection->Active() && childCount() == 0) Show();
        if (!IsAlive(alive)) return;
    }
    // Stands outside the block so that the expanding state has ended before TreeEvent runs.
    if (IsAlive(alive)) Controller()->TreeEvent();
}

void TConnectionNode::Close() {
    if (!FConnection || IsExpanding()) return;
    // The table nodes go whether or not closing succeeds. On failure the exception travels on to
    // the caller and TreeEvent is not reached.
    try {
        FConnection->Close();
    } catch (...) {
        RemoveChildren();
        throw;
    }
    RemoveChildren();
    Controller()->TreeEvent();
}

// Needs a connection to be set. Passing true puts tables through the scan even when they have been
// scanned before.
void TConnectionNode::Show() {
    Controller()->Client().SetPanelMapCatalog(FConnection->MapCatalog());
    AddTableNodes(true);
}

// The test for no children keeps tables from being listed twice, and the one for IsExpanding
// leaves the listing to an Open under way.
void TConnectionNode::ShowTables() {
    if (FConnection && FConnection->Active() && childCount() == 0 && !IsExpanding()) AddTableNodes(false);
}

// Per table the order is node, scan, node type, fields. SetTable must come before SetNodeType,
// which asks the table for its object type, and the fields are added only after the scan has had
// its chance to read them.
void TConnectionNode::AddTableNodes(bool AScanAll) {
    TTreeNodeController* c = Controller();
    const auto alive = Alive();
    // A copy: the list may change while events are let through.
    const std::vector<TKelvaneTablePtr> tables(FConnection->Tables().begin(), FConnection->Tables().end());
    for (const TKelvaneTablePtr& t : tables) {
        auto* n = c->AddChild<TTableNode>(this, t->Name);
        n->SetTable(t, FConnection);
        const auto nodeAlive = n->Alive();
        // With AScanAll false, a table already scanned skips this block but still gets its node
        // and fields. Of two tables where only the second is unscanned, one scan runs and two
        // nodes appear.
        if (AScanAll || !t->Scanned) {
            TWaitCursor wait;
            // One bad table does not end the listing: the user is told its path and name, the
            // error is logged, its node stays, and the loop goes on with the next table.
            try {
                FConnection->Scan(*t);
            } catch (const std::exception& e) {
                GetPrompts().ShowError(ErrorScanningTable + (std::filesystem::path(t->FilePath) / t->Name).string());
                LogException(e);
            }
        }
        // If this node is gone, its members may no longer be used, so the method ends. If only the
        // new child is gone, the remaining tables are still listed.
        if (!IsAlive(alive)) return;
        if (!IsAlive(nodeAlive)) continue;
        n->SetNodeType(FConnection->ConnectionType() == ctFolder ? cntFolderTable : cntSQLTable);
        n->Show();
    }
    setExpanded(true);
}

// Needs a connection to be set. The page is filled first; an open connection whose tables were
// never listed gets them afterwards.
void TConnectionNode::ShowFrame() {
    TInfoNode::ShowFrame();
    TTreeNodeController* c = Controller();
    c->Client().SetPanelMapCatalog(FConnection->MapCatalog());
    if (FConnection->ConnectionType() == ctFolder) {
        c->ShowFrame<TFrameConnectionFolder>(this)->UpdateView(*this);
    } else {
        c->ShowFrame<TFrameConnectionSQL>(this)->UpdateView(*this);
    }
    // An Open under way lists the tables itself.
    if (FConnection->Active() && childCount() == 0 && !IsExpanding()) Show();
}

void TConnectionNode::PreparePopup(QMenu* APopup) {
    TInfoNode::PreparePopup(APopup);
    AddMenuItem(APopup, MenuOpen, [this] { Open(); }, true);
    AddMenuItem(APopup, "-", nullptr, false);
    AddMenuItem(APopup, MenuClose, [this] { Close(); }, false);
    AddMenuItem(APopup, "-", nullptr, false);
    AddMenuItem(APopup, MenuDelete, [this] { ActionDelete(); }, false);
}

// A node without a connection is treated as closed.
void TConnectionNode::HandlePopup(QMenu* APopup) { EnableOpenClose(APopup, FConnection && FConnection->Active()); }

// Rebuilds the table nodes only where some were listed, and does so through Show, so all tables
// are scanned again. An open connection without table nodes stays without them.
void TConnectionNode::Refresh() {
    if (!FConnection->Active() || IsExpanding()) return;
    const auto alive = Alive();
    FConnection->Refresh();
    if (!IsAlive(alive)) return;
    // The connection closed itself (its folder is gone): its tables go too.
    if (!FConnection->Active()) {
        RemoveChildren();
        return;
    }
    if (childCount() > 0) {
        RemoveChildren();
        Show();
    }
}

void TConnectionNode::Changed() {
    // While the node is expanding, Close returns at once and only the text below changes.
    if (FConnection->Active()) Close();
    SetText(FConnection->ConnectionName());
}

bool TConnectionNode::CanDeleteNode() { return FConnection && !FConnection->Active() && !IsExpanding(); }

void TConnectionNode::ActionDelete() {
    if (!FConnection || IsExpanding()) return;
    const std::string question =
        FConnection->ConnectionClass() == ccFolder ? DeleteConnectionFolder : DeleteConnectionSQL;
    const auto alive = Alive();
    const bool yes = GetPrompts().Confirm(question);
    if (!IsAlive(alive)) return;
    // Fetched before the deletion, since TreeEvent is still called when this node no longer
    // exists.
    TTreeNodeController* c = Controller();
    if (yes) {
        // Removes the node too: nothing of this node may be touched after.
        c->Client().DeleteConnection(FConnection, static_cast<TInfoNode*>(this));
    } else {
        RemoveChildren();
    }
    c->TreeEvent();
}

// ---- table ----

void TTableNode::SetTable(TKelvaneTablePtr ATable, TKelvaneConnection* AConnection) {
    FTable = std::move(ATable);
    FConnection = AConnection;
}

// Call it after SetTable: without a table only the type is set. If ObjectType raises, the error is
// logged, kind stays totNone and the picture is left alone.
void TTableNode::SetNodeType(TNodeType Value) {
    TInfoNode::SetNodeType(Value);
    if (!FTable) return;
    TKelvaneTableObjectType kind = totNone;
    try {
        kind = FTable->ObjectType();
    } catch (const std::exception& e) {
        LogException(e);
    }
    switch (kind) {
        case totPoint: SetImageIndex(23); break;
        case totLine: SetImageIndex(24); break;
        case totRegion: SetImageIndex(25); break;
        default: break;
    }
}

// Appends without looking for existing fields, so the node must have no children at this point;
// ShowFrame removes them first.
void TTableNode::Show() {
    for (const auto& f : FTable->Fields()) {
        auto* n = Controller()->AddChild<TFieldNode>(this, f->Name);
        // The type has to be set before SetField, which chooses a picture only for a node of type
        // cntField.
        n->SetNodeType(cntField);
        n->SetField(FTable, f.get());
    }
}

void TTableNode::ShowFrame() {
    TInfoNode::ShowFrame();
    TTreeNodeController* c = Controller();
    const auto alive = Alive();
    // A folder table is scanned anew and its fields rebuilt at each showing. A database table is
    // scanned here only if that has not happened yet, and its child nodes are left as they are.
    if (FConnection && FConnection->ConnectionType() == ctFolder) {
        RemoveChildren();
        FTable->Scanned = false;
        {
            // Locals end in reverse order, so the expansion ends before the wait cursor does. Qt
            // keeps override cursors on a stack, which makes this nesting matter.
            TWaitCursor wait;
            TExpandingScope expanding(*this);
            FConnection->Scan(*FTable);
        }
        if (!IsAlive(alive)) return;
        Show();
    } else if (FConnection && !FTable->Scanned) {
        TWaitCursor wait;
        TExpandingScope expanding(*this);
        FConnection->Scan(*FTable);
    }
    if (!IsAlive(alive)) return;
    c->Client().SetPanelRecordCount(FTable->RecordCount(false));
    c->ShowFrame<TFrameTable>(this)->UpdateView(*this);
}

void TTableNode::ShowImport(TKelvaneNetwork* ANetwork) {
    if (!FConnection || !FTable) return;
    TTreeNodeController* c = Controller();
    TKelvaneFrame* page;
    if (FConnection->ConnectionClass() == ccFolder) {
        auto* p = c->ShowFrame<TFrameImport>(this);
        p->UpdateView(*this, ANetwork);
        page = p;
    } else {
        auto* p = c->ShowFrame<TFrameImportSQL>(this);
        p->UpdateView(*this, ANetwork);
        page = p;
    }
    page->show();
}

bool TTableNode::ActionImport(const TImportParams& AParams) {
    if (!FConnection || !FTable) return false;
    // Gaps are filled in a copy, leaving the caller's parameters untouched. A Connection of 0 and
    // an empty Table mean "not named": on a node whose connection has the ID 7, 0 becomes 7.
    TImportParams params = AParams;
    // The network keeps where it came from; the page names it, else the node.
    if (params.Connection == 0) params.Connection = FConnection->ConnectionID();
    if (params.Table.empty()) params.Table = FTable->Name;
    // Earlier selections are cleared first, so that this table is the one left selected for the
    // import.
    FConnection->UnSelectTables();
    FTable->Selected = true;
    GetLog().LogDebug(ImportStarted);
    // The progress dialog lets events through: nothing of this node is
    // used once the import has run.
    TTreeNodeController* c = Controller();
    TWaitCursor wait;
    // A failure has been shown to the user and logged by the import, a
    // cancel only logged: the workspace stays as it was.
    if (!FConnection->Import(c->TreeView(), params)) return false;
    // LoopSPD looks for a speed file first, and a default one is created only when it returns an
    // empty name. If Exists says no, SpeedFile keeps what the caller passed.
    if (TKelvaneAttribParser::Exists(params.Path)) {
        params.SpeedFile = TKelvaneAttribParser::LoopSPD(params.Path);
        if (params.SpeedFile.empty()) params.SpeedFile = TKelvaneAttribParser::CreateDefaultSPD(params.Path);
    }
    TKelvaneClient& client = c->Client();
    // A path the workspace already knows has its entry updated, so importing again into the same
    // folder does not register it twice. An entry without a name is shown by its folder path.
    if (TKelvaneNetwork* n = client.LocateNetwork(params.Path)) {
        client.UpdateNetwork(*n, params);
        // The entry may have been given a new name.
        if (TNetworkNode* node = c->LocateNetworkNode(*n)) node->SetText(n->Name.empty() ? n->FolderPath : n->Name);
    } else {
        client.NewNetwork(params);
    }
    // Reached only after a successful import, once the entry has been updated or added, so the
    // saved settings include it.
    GetConfig().Save();
    c->TreeEvent();
    return true;
}

void TTableNode::PreparePopup(QMenu* APopup) {
    TInfoNode::PreparePopup(APopup);
    if (!FConnection || !FTable) return;
    AddActionItems(APopup);
}

// ---- field ----

void TFieldNode::SetField(TKelvaneTablePtr ATable, TKelvaneField* AField) {
    FTable = std::move(ATable);
    FField = AField;
    // A null field is stored all the same, but the picture then stays as it is.
    if (!AField || NodeType() != cntField) return;
    switch (AField->FieldType) {
        case ftChar: SetImageIndex(16); break;
        case ftInteger: case ftSmallInt: case ftDecimal: case ftFloat: SetImageIndex(15); break;
        case ftDate: SetImageIndex(21); break;
        case ftLogical: case ftDateTime: SetImageIndex(20); break;
        case ftTime: SetImageIndex(22); break;
        case ftGeometry: case ftGeography: SetImageIndex(11); break;
    }
}

void TFieldNode::ShowFrame() {
    TInfoNode::ShowFrame();
    Controller()->ShowFrame<TFrameField>(this)->UpdateView(*this);
}

// ---- network list ----

void TNetworkListNode::Show() {
    // An open network keeps its children when the tree is built anew.
    for (const auto& n : Controller()->Client().Database().Networks())
        if (TNetworkNode* node = Controller()->AddNetwork(*n)) node->Show();
}

void TNetworkListNode::ShowFrame() {
    TInfoNode::ShowFrame();
    Controller()->KillFrame();
}

void TNetworkListNode::PreparePopup(QMenu* APopup) {
    TInfoNode::PreparePopup(APopup);
    AddMenuItem(APopup, MenuAddNetwork, [this] { ActionAddNetwork(); }, false);
}

void TNetworkListNode::ActionAddNetwork() {
    std::string folder;
    // Taken before the folder dialog opens; nothing of this node is used after it. Cancelling
    // leaves the workspace unchanged.
    TTreeNodeController* c = Controller();
    if (!SelectFolder(folder, SelectNetworkFolderTitle)) return;
    c->Client().AddNetwork(folder);
    c->TreeEvent();
}

TNetworkNode* TNetworkListNode::Active() const {
    for (int i = 0; i < childCount(); ++i)
        if (auto* n = dynamic_cast<TNetworkNode*>(child(i)); n && n->Network() && n->Network()->Active()) return n;
    return nullptr;
}

// ---- network ----

bool TNetworkNode::IsBold() const { return FNetwork && FNetwork->Active(); }

// Needs a network to be set. Its settings are loaded again at each showing, before UpdateView
// fills the page.
void TNetworkNode::ShowFrame() {
    TTreeNodeController* c = Controller();
    FNetwork->LoadNetworkConfig();
    // A network page shown already keeps the status panels.
    if (!dynamic_cast<TFrameNetwork*>(c->CurrentFrame())) TInfoNode::ShowFrame();
    c->ShowFrame<TFrameNetwork>(this)->UpdateView(*this);
}

void TNetworkNode::PreparePopup(QMenu* APopup) {
    TInfoNode::PreparePopup(APopup);
    AddMenuItem(APopup, MenuOpen, [this] { Open(); }, true);
    AddMenuItem(APopup, MenuReImport, [this] { ActionReImport(); }, false);
    AddMenuItem(APopup, MenuCheckConnection, [this] { ActionCheckConnection(); }, false);
    AddMenuItem(APopup, "-", nullptr, false);
    AddMenuItem(APopup, MenuClose, [this] {
        // Close ends with TreeEvent, so the node is tested before its page is shown again. If
        // Close raises, the page is not touched.
        const auto alive = Alive();
        Close();
        if (IsAlive(alive)) ShowFrame();
    }, false);
    AddMenuItem(APopup, "-", nullptr, false);
    AddMenuItem(APopup, MenuDelete, [this] { ActionDelete(); }, false);
}

void TNetworkNode::HandlePopup(QMenu* APopup) {
    const bool open = FNetwork && FNetwork->Active();
    EnableOpenClose(APopup, open);
    for (QAction* a : APopup->actions()) {
        // CanReImport is asked only for a closed network, as an open one already settles the
        // answer.
        if (a->text() == MenuReImport) a->setEnabled(!open && CanReImport());
        else if (a->text() == MenuCheckConnection) a->setEnabled(!open);
    }
}

void TNetworkNode::Changed() {
    SetText(FNetwork->Name.empty() ? FNetwork->FolderPath : FNetwork->Name);
    FNetwork->SaveToConfig(GetConfig());
}

// Openning belongs to the controller, not to this network: while one network is being opened, the
// closed ones cannot be deleted either.
bool TNetworkNode::CanDeleteNode() { return FNetwork && !FNetwork->Active() && !Controller()->Openning(); }

void TNetworkNode::DeleteNode() {
    // The state is checked here because ActionDelete goes straight to its question once it has a
    // network.
    if (CanDeleteNode()) ActionDelete();
}

// Closed networks go through Close as well, this node's own included. If one of them raises, the
// loop stops there and an Open that called it is abandoned.
void TNetworkNode::CloseAllNetworks() {
    TNetworkListNode* list = Controller()->NetworkNode();
    if (!list) return;
    for (int i = 0; i < list->childCount(); ++i)
        if (auto* n = dynamic_cast<TNetworkNode*>(list->child(i))) n->Close();
}

void TNetworkNode::Open() {
    TTreeNodeController* c = Controller();
    if (!FNetwork || FNetwork->Active() || c->Openning()) return;
    c->SetOpenning(true);
    // Clears the flag on every way out, exceptions included; left set, it would block any later
    // Open. It holds the controller because the node may be gone by then.
    struct TClear {
        TTreeNodeController* C;
        ~TClear() { C->SetOpenning(false); }
    } clear{c};
    const auto alive = Alive();
    CloseAllNetworks();
    // The progress dialog lets events through; the windows take no input
    // meanwhile, and the node is checked again after each pass.
    // The first failure of the two passes (the second one repeats a failed
    // first), said once the windows take input again.
    std::string failure;
    {
        c->BeginBusy();
        // Ends the busy state when the block is left, so the error box below appears with the
        // windows taking input again.
        struct TEnd {
            TTreeNodeController* C;
            ~TEnd() { C->EndBusy(); }
        } end{c};
        if (!FNetwork->Open()) failure = FNetwork->OpenFailure();
        if (!IsAlive(alive)) return;
        // OpenAll stands on the left so that it runs even after a failed first pass. If both
        // passes fail, the first message is kept; if only this one fails, its own message is used.
        if (!FNetwork->OpenAll() && failure.empty()) failure = FNetwork->OpenFailure();
        if (!IsAlive(alive)) return;
        // Asks for the state and not for the results of the two passes, so a network opened only
        // in part gets its children too. The vehicles are loaded before Show, which lists them.
        if (FNetwork->Active()) {
            FNetwork->LoadVehicles();
            FNetwork->LoadCalculations();
            Show();
        }
        // The page is refreshed only when a network page is on screen and this was the last node
        // chosen; otherwise the user's present page stays.
        if (dynamic_cast<TFrameNetwork*>(c->CurrentFrame()) && c->LastNode() == this) ShowFrame();
        c->TreeEvent();
    }
    // Uses only the local text, not the node. The Openning flag is still set while the box is up,
    // so no other network can be opened until it is dismissed.
    if (!failure.empty()) GetPrompts().ShowError(failure);
}

void TNetworkNode::Show() {
    // Existing children mean the network has been shown already; going on would add the three
    // branches a second time.
    if (!FNetwork || !FNetwork->Active() || childCount() > 0) return;
    TTreeNodeController* c = Controller();
    FNodeVehicles = c->AddChild<TVehiclesNode>(this, NodeVehicles);
    FNodeVehicles->SetNodeType(cntVehicles);
    // Has to precede the child's own Show, which reaches the network through this node and adds
    // nothing without it.
    FNodeVehicles->SetNetworkNode(this);
    FNodeVehicles->Show();
    FNodeRoadSpeeds = c->AddChild<TRoadSpeedsNode>(this, NodeRoadSpeed);
    FNodeRoadSpeeds->SetNodeType(cntRoadSpeeds);
    FNodeRoadSpeeds->SetNetworkNode(this);
    FNodeRoadSpeeds->Show();
    FNodeNWStatistics = c->AddChild<TNWStatisticsNode>(this, NodeStatistics);
    FNodeNWStatistics->SetNodeType(cntNWStatistics);
    FNodeNWStatistics->SetNetworkNode(this);
    // Comes last, because only items that already exist are unfolded.
    ExpandAll(this);
}

// The three pointers refer to children that RemoveChildren takes away, so they are reset on both
// paths. A failure is passed on after that clean-up, without TreeEvent.
void TNetworkNode::Close() {
    if (!FNetwork) return;
    try {
        FNetwork->Close();
    } catch (...) {
        RemoveChildren();
        FNodeNWStatistics = nullptr;
        FNodeVehicles = nullptr;
        FNodeRoadSpeeds = nullptr;
        throw;
    }
    RemoveChildren();
    FNodeNWStatistics = nullptr;
    FNodeVehicles = nullptr;
    FNodeRoadSpeeds = nullptr;
    Controller()->TreeEvent();
}

void TNetworkNode::ActionDelete() {
    if (!FNetwork) return;
    const auto alive = Alive();
    const bool yes = GetPrompts().Confirm(DeleteNetworkQuestion);
    // A yes counts only if the node is still there once the question has been answered.
    if (!yes || !IsAlive(alive)) return;
    TTreeNodeController* c = Controller();
    c->Client().DeleteNetwork(FNetwork, static_cast<TInfoNode*>(this));
    c->TreeEvent();
}

// ---- children of an open network ----

void TNWStatisticsNode::ShowFrame() {
    TInfoNode::ShowFrame();
    // FNetwork is the parent tree node here, and its Network() is the network itself; either can
    // be null.
    TKelvaneNetwork* n = FNetwork ? FNetwork->Network() : nullptr;
    if (!n || !n->Active()) return;
    TWaitCursor wait;
    std::vector<std::string> lines;
    // The lines are gathered before the properties page is asked for, so a failure here does not
    // bring up an empty one.
    n->Statistics(lines);
    Controller()->ShowFrame<TFrameProperties>(this)->UpdateView(lines);
}

void TVehiclesNode::Show() {
    TKelvaneNetwork* n = FNetwork ? FNetwork->Network() : nullptr;
    if (!n) return;
    // The vehicles stay owned by the network; the nodes only borrow the pointers.
    for (const auto& v : n->Vehicles()) AddVehicleNode(v->Name, v.get());
}

void TVehiclesNode::ShowFrame() {
    TInfoNode::ShowFrame();
    Controller()->KillFrame();
}

bool TVehicleNode::IsBold() const { return FVehicle && FVehicle->Active(); }

void TVehicleNode::ShowFrame() {
    TInfoNode::ShowFrame();
    TFrameVehicle* page = Controller()->ShowFrame<TFrameVehicle>(this);
    TWaitCursor wait;
    // Only the filling is guarded. After a failure ShowPageError returns normally and the page
    // stays, filled as far as it got.
    ShowPageError([&] { page->UpdateView(*this); });
}

void TVehicleNode::Changed() {
    if (!FVehicle) return;
    // An empty name would leave a blank node, so the old text is kept; the vehicle is saved either
    // way.
    if (!FVehicle->Name.empty()) SetText(FVehicle->Name);
    FVehicle->SaveToConfig(FVehicle->Network()->Config());
}

void TRoadSpeedsNode::Show() {
    TKelvaneNetwork* n = FNetwork ? FNetwork->Network() : nullptr;
    if (!n) return;
    std::vector<std::string> files;
    // The file names are asked for at each Show, and a node is given just a name, not a pointer to
    // an object as vehicle nodes are.
    n->RetrieveSPDFiles(files);
    for (const auto& f : files) AddRoadSpeedNode(f);
}

void TRoadSpeedsNode::ShowFrame() {
    TInfoNode::ShowFrame();
    Controller()->KillFrame();
}

void TRoadSpeedNode::ShowFrame() {
    TInfoNode::ShowFrame();
    TFrameRoadSpeed* page = Controller()->ShowFrame<TFrameRoadSpeed>(this);
    TWaitCursor wait;
    ShowPageError([&] { page->UpdateView(*this); });
}

}  // namespace kelvane
