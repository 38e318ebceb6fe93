/*
 * Joins the workspace database, the settings registry and an optional view, so that one call keeps
 * all three in step. An action changes the database first, writes settings where the method calls
 * for it, and tells the view last; with no view attached the data work still happens. Load has to
 * come before work on a stored workspace, because it registers the setting keys that the database
 * then reads by. The shared instance sits behind a mutex that covers its creation and release, not
 * the calls made on it.
 */
#include "Kelvane.Client.h"

#include <mutex>

#include "Kelvane.Config.h"
#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Connection.SQL.h"
#include "Kelvane.Factory.Connection.h"
#include "Kelvane.Format.h"
#include "Kelvane.Log.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"

namespace kelvane {

TKelvaneClient::TKelvaneClient() = default;
TKelvaneClient::~TKelvaneClient() = default;

// Makes an empty database when there is none, so callers need no null test; Load is what fills it.
TKelvaneDatabase& TKelvaneClient::Database() {
    if (!FDatabase) FDatabase = std::make_unique<TKelvaneDatabase>();
    return *FDatabase;
}

// Looked up afresh on each call, so opening or closing a connection changes the answer at once.
// The pointer stays owned by the database's connection list.
TKelvaneConnection* TKelvaneClient::Current() {
    for (const auto& c : Database().Connections())
        if (c->Active()) return c.get();
    return nullptr;
}

TKelvaneTablePtr TKelvaneClient::GetTable(int32_t AIndex) {
    TKelvaneConnection* c = Current();
    if (!c) return nullptr;
    // With three tables, 0 to 2 pass while -1 and 3 raise. The missing connection is handled
    // before this, so a bad index without a connection gives nullptr and no exception.
    if (AIndex < 0 || static_cast<size_t>(AIndex) >= c->Tables().size())
        throw tarnex::EOutOfRange("Argument out of range");
    return c->Tables()[static_cast<size_t>(AIndex)];
}

// Attach, register, then load: a look-up of a key that was not registered raises, so
// LoadFromConfig has to come last.
void TKelvaneClient::Load() {
    TKelvaneConfig& config = GetConfig();
    config.CreateMainConfig();
    TKelvaneDatabase::RegisterConfig(config);
    TKelvaneNetwork::RegisterConfig(config);
    TKelvaneFactory& factory = GetConnectionFactory();
    // One kind is tested in place of the whole set: once it is registered, an earlier Load has
    // filled the factory, which outlives the settings registry.
    if (!factory.IsRegistered(TKelvaneConnectionFolder::KindName())) {
        RegisterConnectionKinds(factory, config);
    } else {
        // A settings registry made anew (after ShutdownShared) needs every
        // kind's keys again.
        TKelvaneConnection::RegisterConfig(config);
        TKelvaneConnectionFolder::RegisterConfig(config);
        TKelvaneConnectionSQL::RegisterConfig(config);
    }
    Database().LoadFromConfig(config);
}

void TKelvaneClient::SaveToConfig() { Database().SaveToConfig(GetConfig()); }

void TKelvaneClient::Refresh() {
    if (FView) FView->Refresh();
}

// False means that no kind was chosen: the dialog was cancelled, or there was no view to ask while
// the list did not hold exactly one kind.
bool TKelvaneClient::NewConnection(void* AParent, TConnectionClass AConnectionClass) {
    std::vector<std::string> kinds;
    Database().ConnectionList(kinds, AConnectionClass);
    std::string key;
    bool result = true;
    if (kinds.size() == 1) {
        // A "Title=key" line such as "Files=dir" gives "dir". Without "=", find returns npos,
        // adding 1 wraps to 0, and the whole line is the key.
        key = kinds[0].substr(kinds[0].find('=') + 1);
    } else {
        const std::optional<std::string> chosen = FView ? FView->ChooseConnectionKind(kinds) : std::nullopt;
        if (!chosen) return false;
        key = *chosen;
    }
    if (TKelvaneConnection* c = Database().AddConnection(AParent, key, GetConfig()))
        if (FView) FView->AddConnectionNode(*c);
    return result;
}

void TKelvaneClient::OpenConnection(TKelvaneConnection& AConnection) { AConnection.Open(); }

void TKelvaneClient::DeleteConnection(TKelvaneConnection* AConnection, void* ANode) {
    Database().DeleteConnection(AConnection, GetConfig());
    // The connection is already deleted by now, so a failure to remove its node must not reach the
    // caller as a failed deletion.
    if (ANode && FView) try {
            FView->RemoveNode(ANode);
        } catch (...) {
        }
}

void TKelvaneClient::CloseConnections() { Database().CloseConnections(); }

TKelvaneNetwork* TKelvaneClient::NewNetwork(const TImportParams& AParam) {
    TKelvaneNetwork* n = Database().NewNetwork(AParam);
    n->SaveToConfig(GetConfig());
    if (FView) {
        // The node has to exist before it can be selected, as SelectNetworkNode does nothing for a
        // network without one.
        FView->AddNetworkNode(*n);
        FView->SelectNetworkNode(*n);
    }
    return n;
}

// The tree already has a node for this network, so it is only selected again, after the new
// parameters are stored.
void TKelvaneClient::UpdateNetwork(TKelvaneNetwork& ANetwork, const TImportParams& AParam) {
    ANetwork.LoadFromParam(AParam);
    ANetwork.SaveToConfig(GetConfig());
    if (FView) FView->SelectNetworkNode(ANetwork);
}

TKelvaneNetwork* TKelvaneClient::AddNetwork(const std::string& APath) {
    // Looking for the folder first keeps a second entry for the same network out of the workspace;
    // the existing object is returned instead.
    if (TKelvaneNetwork* known = LocateNetwork(APath)) {
        if (FView) FView->SelectNetworkNode(*known);
        return known;
    }
    TKelvaneNetwork* n = Database().AddNetwork(APath);
    if (FView) {
        FView->AddNetworkNode(*n);
        FView->SelectNetworkNode(*n);
    }
    return n;
}

TKelvaneNetwork* TKelvaneClient::LocateNetwork(const std::string& APath) { return Database().Networks().Locate(APath); }

bool TKelvaneClient::ConfirmImportInto(const std::string& AFolder, const std::string& AReImportFolder) {
    // A re-import into its own folder replaces nothing else.
    if (!AReImportFolder.empty() && SameFolder(AFolder, AReImportFolder)) return true;
    std::string folder, name;
    // The workspace entry is asked first, since it supplies both folder and name; the folder's own
    // files are examined only when no entry matches.
    if (const TKelvaneNetwork* held = LocateNetwork(AFolder)) {
        folder = held->FolderPath;
        name = held->Name;
    } else if (FolderHoldsNetwork(AFolder, name)) {
        // A network of no entry (copied there, or removed from the
        // workspace with its files kept) is replaced all the same.
        folder = NormalizeFolderPath(AFolder);
    } else {
        return true;
    }
    // A network without a name is shown by its folder, so the question never has a blank in it.
    if (name.empty()) name = folder;
    return GetPrompts().Confirm("The folder " + folder + " already holds the network " + name + ". Replace it?");
}

void TKelvaneClient::DeleteNetwork(TKelvaneNetwork* ANetwork, void* ANode) {
    Database().DeleteNetwork(ANetwork, GetConfig());
    if (ANode && FView) try {
            FView->RemoveNode(ANode);
        } catch (...) {
        }
}

void TKelvaneClient::CloseNetworks() { Database().CloseNetworks(); }

// Appends without clearing, so results of several calls can be gathered. When ANames is given and
// both lists start at equal length, the same index in each means the same network.
void TKelvaneClient::RetrieveNetworks(int32_t AConnectionID, const std::string& ATableName,
                                      std::vector<std::string>& AList, std::vector<std::string>* ANames) {
    for (const auto& n : Database().Networks()) {
        if (n->ConnectionID() != AConnectionID || !SameTextNoCase(n->TableName(), ATableName)) continue;
        AList.push_back(n->FolderPath);
        if (ANames) ANames->push_back(n->Name);
    }
}

bool TKelvaneClient::IsNetworkActive() { return Database().Networks().Active() != nullptr; }

void TKelvaneClient::ShowPage(TCalculationPage APage) {
    TKelvaneNetwork* n = Database().Networks().Active();
    if (n && FView) FView->ShowCalculationPage(APage, *n);
}

// The text is kept before the view is told, so GetStatusPanel answers without a view too.
// AttachView does not replay kept texts. AIndex must be 0 or 1, the size of FPanels.
void TKelvaneClient::SetPanel(TSPIndex AIndex, const std::string& AText) {
    FPanels[AIndex] = AText;
    if (FView) FView->SetStatusText(AIndex, AText);
}

// A count of 0 empties the panel instead of showing a zero.
void TKelvaneClient::SetPanelRecordCount(int32_t Value) {
    SetPanel(spiRecordCount, Value == 0 ? std::string() : FormatNumber(Value, 0) + StatusRecords);
}

void TKelvaneClient::SetPanelMapCatalog(bool Value) { SetPanel(spiMapCatalog, Value ? StatusMapCatalog : ""); }

int32_t TKelvaneClient::GetEPSG(const std::string& AName) {
    if (tarnex::SameTextAscii(AName, "WGS84")) return tarnex::EPSG_WGS84;
    if (tarnex::SameTextAscii(AName, "OSGB36")) return tarnex::EPSG_OSGB36;
    return 0;
}

std::string TKelvaneClient::GetPRJ(const std::string& AName) {
    if (tarnex::SameTextAscii(AName, "WGS84")) return tarnex::PRJ_WGS84;
    // The OSGB36 text is held in two constants and is complete only when joined in this order.
    if (tarnex::SameTextAscii(AName, "OSGB36")) return std::string(tarnex::PRJ_OSGB36_1) + tarnex::PRJ_OSGB36_2;
    return {};
}

std::string TKelvaneClient::GetCoordSys(const std::string& AName) {
    if (tarnex::SameTextAscii(AName, "WGS84")) return tarnex::COORDSYS_WGS84;
    if (tarnex::SameTextAscii(AName, "OSGB36")) return tarnex::COORDSYS_OSGB36;
    return {};
}

namespace {
std::mutex SharedClientLock;
std::unique_ptr<TKelvaneClient> SharedClient;
}  // namespace

TKelvaneClient& GetClient() {
    std::lock_guard<std::mutex> lock(SharedClientLock);
    if (!SharedClient) SharedClient = std::make_unique<TKelvaneClient>();
    return *SharedClient;
}

void ShutdownClient() {
    std::unique_ptr<TKelvaneClient> c;
    {
        // Only the hand-over happens under the lock. The client is destroyed after it is released,
        // because std::mutex is not recursive and a GetClient call during destruction would
        // otherwise block. References from GetClient are invalid afterwards.
        std::lock_guard<std::mutex> lock(SharedClientLock);
        c = std::move(SharedClient);
    }
    c.reset();
}

// The registry reports a failed final save through GetLog, so the log has to go last; shut down
// earlier, it would be made anew by that call.
void ShutdownShared() {
    ShutdownClient();
    ShutdownConfig();
    ShutdownLog();
}

}  // namespace kelvane
