// The actions behind the menus of table, network, vehicle and speed-file
// nodes: importing a table, re-importing and checking a network against its
// source, and keeping a network's vehicles and speed files.
#include <QAction>
#include <QMenu>
#include <QTreeWidget>

#include <filesystem>
#include <optional>
#include <system_error>

#include "Kelvane.Client.h"
#include "Kelvane.Config.h"
#include "Kelvane.Link.h"
#include "Kelvane.Mnemonics.h"
#include "Kelvane.Network.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.TreeNodes.h"
#include "Kelvane.TypedName.h"

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// The node owns the flag, so the lock fails once the node is destroyed; a flag set to false counts
// as gone too. Take the weak pointer before the step that may remove the node: asking the node for
// it afterwards would already touch freed memory.
bool IsAlive(const std::weak_ptr<const bool>& AAlive) {
    const auto p = AAlive.lock();
    return p && *p;
}

// Compares the whole text, ampersand and key hint included, so look an item up with the same
// constant it was added with. Gives null when the menu has no such item, which callers must
// expect.
QAction* FindItem(QMenu* APopup, const char* ACaption) {
    for (QAction* a : APopup->actions())
        if (a->text() == ACaption) return a;
    return nullptr;
}

// A name typed into an input box, checked as a setting's value; none when
// the user cancelled, typed nothing or typed what cannot be kept (then an
// error box says why).
std::optional<std::string> AskName(const char* ACaption, const char* APrompt) {
    const std::optional<std::string> name = UsableName(GetPrompts().InputQuery(ACaption, APrompt, ""));
    if (!name) return std::nullopt;
    if (const std::string problem = TypedNameProblem(*name); !problem.empty()) {
        GetPrompts().ShowError(problem);
        return std::nullopt;
    }
    return name;
}

// A speed file's name typed into an input box: a plain file name given the
// extension "spd". Typed folders ("../x", "a/b", "/x") are refused with an
// error box, so nothing is ever written outside the network folder.
std::optional<std::string> AskSpeedFileName(const char* ACaption) {
    const std::optional<std::string> typed = UsableName(GetPrompts().InputQuery(ACaption, NewSPDFileNamePrompt, ""));
    if (!typed) return std::nullopt;
    std::string problem;
    // The result can differ from what was typed, as the extension is added; callers must go on
    // with the returned name.
    std::optional<std::string> name = SpeedFileName(*typed, problem);
    if (!name) GetPrompts().ShowError(problem);
    return name;
}

}  // namespace

// ---- table ----

void TTableNode::AddActionItems(QMenu* APopup) {
    // A folder table can only be imported when it is a line layer.
    if (NodeType() == cntFolderTable) {
        // Returns before anything is added, so a folder table without a parser, or one that is not
        // a line layer, gets none of the items below.
        TKelvaneFileParser* parser = FTable->FileParser();
        if (!parser || !parser->IsPolyLine()) return;
    }
    TTreeNodeController* c = Controller();
    AddMenuItem(APopup, MenuImport, [this] { ShowImport(nullptr); }, false);
    std::vector<std::string> folders, names;
    // The position of a name here is what the click later hands to ShowImportFrom, which uses it
    // as a position in the folder list.
    c->Client().RetrieveNetworks(FConnection->ConnectionID(), FTable->Name, folders, &names);
    if (!names.empty()) {
        // The sub-menu goes with its item when the menu is cleared.
        QAction* item = AddMenuItem(APopup, MenuImportWithParamsFrom, nullptr, false);
        auto* sub = new QMenu(APopup);
        item->setMenu(sub);
        // The sub-menu's parent is the popup, which outlives the item. Without this connection,
        // sub-menus would pile up in the popup as it is cleared and filled again.
        QObject::connect(item, &QObject::destroyed, sub, &QObject::deleteLater);
        QStringList captions;
        for (const std::string& name : names) captions.push_back(QString::fromStdString(name));
        // The captions must keep the number and order of the names, because caption i stands for
        // network i below.
        captions = MnemonicCaptions(captions);
        for (size_t i = 0; i < names.size(); ++i) {
            QAction* a = sub->addAction(captions[static_cast<qsizetype>(i)]);
            a->setData(static_cast<qulonglong>(i));
            // Captures the position rather than a network pointer, so the network is looked up
            // afresh at the click and one that has gone is simply not found.
            QObject::connect(a, &QAction::triggered, [alive = Alive(), this, i] {
                if (IsAlive(alive)) ShowImportFrom(i);
            });
        }
    }
    if (FConnection->ConnectionType() != ctFolder)
        AddMenuItem(APopup, MenuRecordCount, [this] { ActionRecordCount(); }, false);
    HandlePopup(APopup);
}

// Imports are disabled while a network is active. An item that was not added, such as the sub-menu
// when no network uses this table, is skipped.
void TTableNode::HandlePopup(QMenu* APopup) {
    const bool free = !Controller()->Client().IsNetworkActive();
    for (const char* caption : {MenuImport, MenuImportWithParamsFrom})
        if (QAction* a = FindItem(APopup, caption)) a->setEnabled(free);
}

// Fetches the folder list again, so the position must still mean what it meant when the menu was
// built. With two folders left, position 2 ends here quietly, as does a folder that the workspace
// no longer knows.
void TTableNode::ShowImportFrom(size_t AIndex) {
    TKelvaneClient& client = Controller()->Client();
    std::vector<std::string> folders;
    client.RetrieveNetworks(FConnection->ConnectionID(), FTable->Name, folders, nullptr);
    if (AIndex >= folders.size()) return;
    if (TKelvaneNetwork* n = client.Database().Networks().Locate(folders[AIndex])) ShowImport(n);
}

void TTableNode::ActionRecordCount() {
    TWaitCursor wait;
    // The connection has to count first; the table is then asked for the number to show on the
    // panel.
    FConnection->RetrieveCount(*FTable);
    Controller()->Client().SetPanelRecordCount(FTable->RecordCount(true));
}

// ---- network ----

bool TNetworkNode::CanReImport() const {
    // Looks only at the kind of connection and opens nothing. Whether the source table still
    // exists comes out in ActionReImport.
    if (!FNetwork) return false;
    try {
        const TKelvaneConnection* c = FNetwork->Connection();
        return c && (c->ConnectionClass() == ccSQL || c->ConnectionClass() == ccFolder);
    } catch (const std::exception&) {
        // Settings that cannot be read name no source.
        return false;
    }
}

// Goes from the network to its connection, that connection's node, the table and the table's node,
// then starts the import there with this network. A missing link in that chain ends the action
// without a message. Network and connection are held in locals, so the later steps do not read
// this node's fields.
void TNetworkNode::ActionReImport() {
    if (!FNetwork) return;
    TTreeNodeController* c = Controller();
    TKelvaneNetwork* network = FNetwork;
    TKelvaneConnection* connection = network->Connection();
    if (!connection) return;
    TConnectionNode* connectionNode = c->LocateConnectionNode(connection);
    if (!connectionNode) return;
    const auto alive = Alive();
    connectionNode->Open();
    // Opening a connection lets events through, and one of them may have removed this node. The
    // table and its node are looked up only after this, as an unopened connection may have
    // neither.
    if (!IsAlive(alive)) return;
    const TKelvaneTablePtr table = connection->Tables().Locate(network->TableName());
    if (!table) return;
    TTableNode* tableNode = c->LocateTableNode(table.get());
    if (!tableNode) return;
    // Selecting the table's node may run handlers that remove it, so that node needs a check of
    // its own before its import page is shown.
    const auto tableAlive = tableNode->Alive();
    tableNode->Select();
    if (IsAlive(tableAlive)) tableNode->ShowImport(network);
}

// Compares the network with its source from the cheap tests to the costly one: connection, node,
// table, file times for tables that are not SQL, and last the record count. The first failed test
// gives the message. It ends silently only when there is no network, this node has gone or the
// table has no node.
void TNetworkNode::ActionCheckConnection() {
    if (!FNetwork) return;
    TTreeNodeController* c = Controller();
    TKelvaneNetwork* network = FNetwork;
    // Held in an optional so that the cursor can be taken down early: a message box shown from
    // here would otherwise appear under the wait cursor. Building in place is needed because the
    // class cannot be copied.
    std::optional<TWaitCursor> wait(std::in_place);
    const auto say = [&wait](const std::string& AText) {
        wait.reset();
        GetPrompts().ShowInformation(AText);
    };
    TKelvaneConnection* connection = network->Connection();
    if (!connection) return say(ConnectionNotFound);
    TConnectionNode* connectionNode = c->LocateConnectionNode(connection);
    if (!connectionNode) return say(CouldNotOpenConnection);
    const auto alive = Alive();
    connectionNode->Open();
    if (!IsAlive(alive)) return;
    const std::string tableName = network->TableName();
    const TKelvaneTablePtr table = connection->Tables().Locate(tableName);
    if (!table) return say(TableNotFound + tableName);
    if (!c->LocateTableNode(table.get())) return;
    if (table->TableType != ttSQLTable) {
        // Without a known import date every file counts as newer.
        TKelvaneFileParser* parser = table->FileParser();
        // A table without a parser is reported as changed too.
        if (!parser || !parser->CheckTimeStamp(network->ImportDate.value_or(TImportTime{})))
            return say(FilesWereChanged);
    }
    int32_t count = 0;
    int32_t links = 0;
    // A failing count and an unreadable network configuration both end in the same message, with
    // the exception's text added.
    try {
        // Asked of the source now: a count kept from earlier would hide
        // records added since.
        connection->RetrieveCount(*table);
        count = table->RecordCount(true);
        links = network->TarnexConfig().LinkCount;
    } catch (const std::exception& e) {
        return say(ErrorRetrievingNetworkConfig + std::string(e.what()));
    }
    // Only the two numbers are compared, one record standing for one link: 1203 records against
    // 1200 links is reported as different, 1200 against 1200 as up to date.
    say(count != links ? TablesDiffer : NetworkIsUpToDate);
}

// ---- vehicles ----

void TVehiclesNode::PreparePopup(QMenu* APopup) {
    // The base call empties the menu, so it must come before the items are added; the same holds
    // for the other PreparePopup methods here.
    TInfoNode::PreparePopup(APopup);
    AddMenuItem(APopup, MenuAddVehicle, [this] { ActionAddVehicle(); }, false);
}

// Adds only the tree node and neither creates nor saves a vehicle. An empty name shows the general
// caption while the vehicle's own name stays empty.
TVehicleNode* TVehiclesNode::AddVehicleNode(const std::string& AName, TKelvaneVehicle* AVehicle) {
    auto* node = Controller()->AddChild<TVehicleNode>(this, AName.empty() ? std::string(NodeVehicle) : AName);
    node->SetNetworkNode(FNetwork);
    node->SetNodeType(cntVehicle);
    node->SetVehicle(AVehicle);
    return node;
}

// Expects the network to be present and the name to be unused; neither is tested here, so callers
// check both first.
TVehicleNode* TVehiclesNode::NewVehicle(const std::string& AName) {
    TKelvaneNetwork& n = *FNetwork->Network();
    TKelvaneVehicle* v = n.NewVehicle();
    v->Name = AName;
    TVehicleNode* node = AddVehicleNode(AName, v);
    // The new vehicle is already in the list, so a size of 1 means it is the network's first, and
    // it becomes the active one. This comes before the save so that the choice is stored as well.
    if (n.Vehicles().size() == 1) v->SetActive(true);
    n.SaveToConfig(GetConfig());
    return node;
}

void TVehiclesNode::ActionAddVehicle() {
    if (!FNetwork || !FNetwork->Network()) return;
    const auto alive = Alive();
    const std::optional<std::string> name = AskName(AddVehicleCaption, NewVehicleNamePrompt);
    // The input box lets events through, so the node may be gone when it closes; no member may be
    // read before this test.
    if (!name || !IsAlive(alive)) return;
    if (FNetwork->Network()->Vehicles().LocateName(*name)) {
        GetPrompts().ShowError(VehicleAlreadyExist + *name);
        return;
    }
    TVehicleNode* node = NewVehicle(*name);
    setExpanded(true);
    node->Select();
}

// The active vehicle cannot be deleted: another one has to be activated first.
bool TVehicleNode::CanDeleteNode() { return FVehicle && !FVehicle->Active(); }

// ActionDelete does not test for the active vehicle itself. This check covers deletion through
// DeleteNode, and the item disabled in HandlePopup covers the menu.
void TVehicleNode::DeleteNode() {
    if (CanDeleteNode()) ActionDelete();
}

void TVehicleNode::PreparePopup(QMenu* APopup) {
    TInfoNode::PreparePopup(APopup);
    AddMenuItem(APopup, MenuActivate, [this] { Activate(); }, true);
    AddMenuItem(APopup, "-", nullptr, false);
    AddMenuItem(APopup, MenuCopy, [this] { ActionCopy(); }, false);
    AddMenuItem(APopup, MenuDelete, [this] { ActionDelete(); }, false);
}

void TVehicleNode::HandlePopup(QMenu* APopup) {
    QAction* del = FindItem(APopup, MenuDelete);
    if (!del || !FVehicle || !FNetwork || !FNetwork->Network()) return;
    if (FNetwork->Network()->Vehicles().size() > 1) del->setEnabled(true);
    // Comes last so that it wins: the active vehicle's item stays disabled even when the network
    // has several vehicles.
    if (FVehicle->Active()) del->setEnabled(false);
}

void TVehicleNode::Activate() {
    if (!FVehicle || !FNetwork || !FNetwork->Network()) return;
    FVehicle->SetActive(true);
    FNetwork->Network()->SaveToConfig(GetConfig());
    // The bold font moves to this vehicle.
    Controller()->TreeView()->viewport()->update();
    // A calculation page shown beside the tree follows the new vehicle.
    if (TKelvaneFrame* page = Controller()->CurrentFrame()) page->ActiveVehicleChanged();
}

void TVehicleNode::ActionCopy() {
    if (!FVehicle || !FNetwork || !FNetwork->Network()) return;
    const auto alive = Alive();
    const std::optional<std::string> name = AskName(CopyVehicleCaption, NewVehicleNamePrompt);
    if (!name || !IsAlive(alive)) return;
    TKelvaneNetwork& n = *FNetwork->Network();
    if (n.Vehicles().LocateName(*name)) {
        GetPrompts().ShowError(VehicleAlreadyExist + *name);
        return;
    }
    // The new node belongs beside this one, so the parent list creates it; the parent is looked up
    // only after the input box has closed.
    TVehiclesNode* vehicles = dynamic_cast<TVehiclesNode*>(parent());
    if (!vehicles) return;
    TVehicleNode* node = vehicles->NewVehicle(*name);
    node->Vehicle()->LoadFromVehicle(*FVehicle);
    // Set again after loading, so that the copy keeps the typed name even if the source's name
    // came along with its settings.
    node->Vehicle()->Name = *name;
    // The copy is saved at once, not only with the next save of the
    // network, so it keeps its settings whatever happens next.
    n.SaveToConfig(GetConfig());
    node->Select();
}

void TVehicleNode::ActionDelete() {
    if (!FVehicle || !FNetwork || !FNetwork->Network()) return;
    const auto alive = Alive();
    const bool yes = GetPrompts().Confirm(DeleteThisVehicle);
    if (!yes || !IsAlive(alive)) return;
    TKelvaneNetwork& n = *FNetwork->Network();
    TTreeNodeController* c = Controller();
    TKelvaneVehicle* vehicle = FVehicle;
    // Cleared before the vehicle is deleted, so that code reaching this node in between finds null
    // instead of a dangling pointer.
    FVehicle = nullptr;
    n.DeleteVehicle(vehicle);
    n.SaveToConfig(GetConfig());
    // Destroys this node, so what follows may use locals only; the controller was fetched
    // beforehand for that reason.
    c->RemoveNode(this);
    c->TreeEvent();
}

// ---- speed files ----

void TRoadSpeedsNode::PreparePopup(QMenu* APopup) {
    TInfoNode::PreparePopup(APopup);
    AddMenuItem(APopup, MenuAddRoadSpeed, [this] { ActionAddRoadSpeed(); }, false);
}

// Adds only the tree node; the file itself is the caller's business. An empty name gives null and
// adds nothing.
TRoadSpeedNode* TRoadSpeedsNode::AddRoadSpeedNode(const std::string& AName) {
    if (AName.empty()) return nullptr;
    auto* node = Controller()->AddChild<TRoadSpeedNode>(this, AName);
    node->SetNetworkNode(FNetwork);
    node->SetRoadSpeeds(this);
    node->SetNodeType(cntRoadSpeed);
    node->SetSPDFile(AName);
    return node;
}

void TRoadSpeedsNode::ActionAddRoadSpeed() {
    if (!FNetwork || !FNetwork->Network()) return;
    const auto alive = Alive();
    const std::optional<std::string> name = AskSpeedFileName(NewSPDFileCaption);
    if (!name || !IsAlive(alive)) return;
    const std::string folder = FNetwork->Network()->FolderPath;
    std::error_code ec;
    if (fs::exists(fs::path(folder) / *name, ec)) {
        GetPrompts().ShowError(SPDFileAlreadyExist + *name);
        return;
    }
    // Writes the new file into the network's folder before its node appears in the tree.
    TKelvaneLink(folder, *name).Save();
    AddRoadSpeedNode(*name);
}

// A file that a vehicle of this network uses cannot be deleted.
bool TRoadSpeedNode::CanDeleteNode() {
    return FNetwork && FNetwork->Network() && !FNetwork->Network()->Vehicles().LocateSPD(FSPDFile);
}

void TRoadSpeedNode::PreparePopup(QMenu* APopup) {
    TInfoNode::PreparePopup(APopup);
    AddMenuItem(APopup, MenuCopy, [this] { ActionCopy(); }, false);
    AddMenuItem(APopup, MenuDelete, [this] { ActionDelete(); }, false);
}

void TRoadSpeedNode::ActionCopy() {
    if (!FNetwork || !FNetwork->Network() || !FRoadSpeeds) return;
    const std::unique_ptr<TKelvaneLink> link = FNetwork->Network()->RetieveSPD(FSPDFile);
    // Loaded before the name is asked for, into an object that this method owns, so the content to
    // copy does not depend on the node while the input box is open.
    link->Load();
    const auto alive = Alive();
    const std::optional<std::string> name = AskSpeedFileName(CopySPDFileCaption);
    if (!name || !IsAlive(alive)) return;
    // The copy goes into the folder of the source file: "night.spd" typed for "nets/a/day.spd"
    // gives "nets/a/night.spd".
    const std::string path = (fs::path(link->FileName()).parent_path() / *name).string();
    std::error_code ec;
    if (fs::exists(path, ec)) {
        GetPrompts().ShowError(SPDFileAlreadyExist + path);
        return;
    }
    // A failed write has been shown and logged: no node for a missing file.
    link->SaveTo(path);
    if (fs::is_regular_file(path, ec)) FRoadSpeeds->AddRoadSpeedNode(*name);
}

void TRoadSpeedNode::ActionDelete() {
    if (!FNetwork || !FNetwork->Network()) return;
    TKelvaneNetwork& n = *FNetwork->Network();
    // Tested here as well as in CanDeleteNode, because the menu item calls this method directly;
    // the warning names the vehicle that uses the file.
    if (const TKelvaneVehicle* v = n.Vehicles().LocateSPD(FSPDFile)) {
        GetPrompts().ShowWarning(VehicleUsingSPDFile + v->Name);
        return;
    }
    const auto alive = Alive();
    const bool yes = GetPrompts().Confirm("Delete " + FSPDFile + " ?");
    if (!yes || !IsAlive(alive)) return;
    // A file that stays on disk keeps its node, and the user learns why.
    const std::string file = (fs::path(n.FolderPath) / FSPDFile).string();
    std::error_code ec;
    // A file that is already missing is no error for this call, so its node is still removed
    // below.
    fs::remove(file, ec);
    if (ec) {
        GetPrompts().ShowError("Error: cannot delete " + file + ": " + ec.message());
        return;
    }
    TTreeNodeController* c = Controller();
    // Moves the selection to the parent while this node still exists. Selecting may run handlers
    // that remove the node, hence the further check after it.
    if (FRoadSpeeds) FRoadSpeeds->Select();
    if (!IsAlive(alive)) return;
    c->RemoveNode(this);
    c->TreeEvent();
}

}  // namespace kelvane
