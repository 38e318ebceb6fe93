/*
 * Keeps the workspace's connections and networks: loads them from the sections of the settings,
 * adds and deletes entries, finds them and writes them back. The lists own their entries through
 * unique pointers, so the raw pointers handed out survive a sort but not the deletion of their
 * entry. Loading raises two section counters to the numbers in use, and new entries draw their
 * section names from them, so loading has to come before adding. Each method that adds an entry
 * sorts the list again and saves the whole workspace to the settings.
 */
#include "Kelvane.Database.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "Kelvane.Config.h"
#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Factory.Connection.h"
#include "Kelvane.FileParser.h"
#include "Kelvane.Log.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"
#include "network/tarnex_network.h"

namespace kelvane {

namespace {

// Only AName is lowered, so AWord has to be given in lower case to be found.
bool Contains(const std::string& AName, const char* AWord) {
    return LowerCaseText(AName).find(AWord) != std::string::npos;
}

}  // namespace

// ---- TListConnection ----------------------------------------------------------------

TKelvaneConnection* TListConnection::LocateID(int32_t AID) const {
    // ConnectionID is 0 for a section without digits, so AID 0 finds the first such connection.
    for (const auto& c : *this)
        if (c->ConnectionID() == AID) return c.get();
    return nullptr;
}

TKelvaneConnection* TListConnection::LocateName(const std::string& AName) const {
    // When several connections share a name, the first in list order wins; case is ignored for
    // ASCII letters only.
    for (const auto& c : *this)
        if (tarnex::SameTextAscii(c->ConnectionName(), AName)) return c.get();
    return nullptr;
}

// Appends the matching tables to AListTable without clearing it. The walk may open connections and
// scan tables, so a call can take time and changes their state although the method is const.
void TListConnection::LocateTables(std::vector<TKelvaneTablePtr>& AListTable, const std::set<TTableType>& ATableType,
                                   const std::set<TKelvaneTableObjectType>& AObjectType) const {
    const bool sql = ATableType.count(ttSQLTable) != 0;
    const bool files = ATableType.count(ttTABFile) != 0 || ATableType.count(ttSHPFile) != 0;
    for (const auto& c : *this) {
        const bool takes = (sql && c->ConnectionClass() == ccSQL) || (files && c->ConnectionClass() == ccFolder);
        if (!takes) continue;
        // A closed connection holds no tables; Open lists them.
        if (!c->Active()) c->Open();
        for (const TKelvaneTablePtr& t : c->Tables()) {
            // The scan runs before the tests below because FileParserIfMade does not make a
            // parser: a table whose parser nobody has needed yet would give nullptr and be passed
            // over.
            if (!t->Scanned) t->Scan();
            const TKelvaneFileParser* parser = t->FileParserIfMade();
            if (AObjectType.count(t->ObjectType()) != 0 && parser && parser->GoodForPointInput())
                AListTable.push_back(t);
        }
    }
}

void TListConnection::Sort() {
    // Names are compared without case, and entries whose names then agree keep their relative
    // order, so repeated sorting does not shuffle them.
    std::stable_sort(begin(), end(), [](const auto& a, const auto& b) {
        return LowerCaseText(a->ConnectionName()) < LowerCaseText(b->ConnectionName());
    });
}

// ---- TListNetworks -----------------------------------------------------------------

TKelvaneNetwork* TListNetworks::Active() const {
    for (const auto& n : *this)
        if (n->Active()) return n.get();
    return nullptr;
}

TKelvaneNetwork* TListNetworks::Locate(const std::string& APath) const {
    // Two passes over the list: first the normalised text, then the identity of the folder on
    // disk, which also finds an entry reached by another path, such as a link. An empty path
    // matches nothing.
    const std::string p = NormalizeFolderPath(APath);
    if (p.empty()) return nullptr;
    // The spelling of an entry first: it needs no look at the disk.
    for (const auto& n : *this)
        if (n->FolderPath == p) return n.get();
    // Built once for the path sought, while each entry's identity is worked out only as the loop
    // reaches it.
    const TFolderIdentity folder(p);
    for (const auto& n : *this)
        if (TFolderIdentity(n->FolderPath) == folder) return n.get();
    return nullptr;
}

TKelvaneNetwork* TListNetworks::LocateTable(const std::string& ATable) const {
    // The first network with that table name is returned, though several networks may have been
    // built from one table.
    for (const auto& n : *this)
        if (tarnex::SameTextAscii(n->TableName(), ATable)) return n.get();
    return nullptr;
}

void TListNetworks::Sort() {
    std::stable_sort(begin(), end(),
                     [](const auto& a, const auto& b) { return LowerCaseText(a->Name) < LowerCaseText(b->Name); });
}

// ---- TKelvaneDatabase ------------------------------------------------------------

TKelvaneDatabase::TKelvaneDatabase(TKelvaneFactory* AFactory) : FFactory(AFactory) {}

TKelvaneDatabase::~TKelvaneDatabase() = default;

// A factory given to the constructor takes precedence over the shared one, so a caller can supply
// its own connection kinds.
TKelvaneFactory& TKelvaneDatabase::Factory() const { return FFactory ? *FFactory : GetConnectionFactory(); }

void TKelvaneDatabase::RegisterConfig(TKelvaneConfig& AConfig) {
    AConfig.RegisterKey(MainSection, MainKeyGISoutput, nctString, std::string(), false);
    AConfig.RegisterKey(MainSection, MainKeyUnit, nctString, std::string(), false);
    AConfig.RegisterKey(MainSection, MainKeyAlphaShapeTileMemoryMB, nctInteger, int32_t{0}, false);
}

void TKelvaneDatabase::LoadFromConfig(TKelvaneConfig& AConfig) {
    // A value that is no number reads as 0, the default.
    const int32_t tileMB = VarToInt(AConfig.GetValue(MainSection, MainKeyAlphaShapeTileMemoryMB));
    // The setting is in megabytes and the shift by 20 turns it into bytes: 64 gives 67108864. The
    // cast comes before the shift, since 4096 MB is 4294967296 bytes and would not fit 32 bits.
    // Zero and negative values both give 0.
    tarnex::SetAlphaShapeTileBudget(tileMB > 0 ? static_cast<size_t>(tileMB) << 20 : 0);
    std::vector<std::string> sections;
    AConfig.LoadSections(sections);
    // The first unknown kind is remembered here and raised only at the very end, so that one such
    // section does not stop the others from loading.
    std::exception_ptr unknownKind;
    // The folder of each network loaded so far, looked at once each.
    std::vector<std::pair<TFolderIdentity, const TKelvaneNetwork*>> folders;
    // The names were copied into a local list, so sections can be erased from the settings inside
    // the loop without disturbing the walk.
    for (const std::string& section : sections) {
        if (Contains(section, "connection")) {
            // Done before anything can reject the section: one that stays in the file without
            // being loaded still holds its number, and a new connection must not be given the same
            // one.
            RaiseSectionCounter(FMaxSection, section);
            const std::string provider = VarToStr(AConfig.GetValueTemplate(section, "provider", "connection"));
            std::unique_ptr<TKelvaneConnection> c;
            try {
                c = Factory().GetInstance(provider, this);
            } catch (const TFactoryMethodKeyNotRegisteredException& e) {
                // A kind this build does not know: the section stays in the
                // file for a build that does; the rest of the workspace loads.
                GetLog().LogException(e, "section " + section + ", provider \"" + provider + "\"");
                if (!unknownKind) unknownKind = std::current_exception();
            }
            // Empty when the kind was unknown; nothing is loaded and the section is not touched.
            if (c) {
                c->LoadFromConfig(AConfig, section);
                // Validity can be judged only after the settings are read. An invalid connection
                // is logged, its section erased, and the object freed at the end of this block.
                if (c->IsValid()) {
                    FConnections.push_back(std::move(c));
                } else {
                    GetLog().LogWarning(c->IsValidMessage() + RemovedFromList);
                    c->Delete(AConfig);
                }
            }
        }
        if (Contains(section, "network")) {
            // Counted first for the same reason as with connections: a network whose settings
            // cannot be read keeps its section and therefore its number.
            RaiseSectionCounter(FMaxNetwork, section);
            // A folder listed twice (an edited file, or once through a link
            // to it) is one network: two entries would each keep a copy of
            // its settings file, and the later save would undo the other's
            // changes.
            const std::string folder =
                NormalizeFolderPath(VarToStr(AConfig.GetValueTemplate(section, NetworkPathKey, NetworkTemplate)));
            const TFolderIdentity identity(folder);
            // An empty folder is never taken for a repeat; it goes on to the validity check below.
            const auto first = folder.empty() ? folders.end()
                                              : std::find_if(folders.begin(), folders.end(),
                                                             [&](const auto& f) { return f.first == identity; });
            if (first != folders.end()) {
                GetLog().LogWarning("Network " + folder + " is listed already in section " + first->second->Section +
                                    "." + RemovedFromList);
                // The first section met wins. Only the later section goes; the network's folder
                // and the entry already loaded are left alone.
                AConfig.DeleteSection(section);
                continue;
            }
            auto n = std::make_unique<TKelvaneNetwork>(this);
            bool valid = false;
            try {
                valid = n->LoadFromConfig(AConfig, section);
            } catch (const std::exception& e) {
                // An unreadable settings file: the entry stays in the main
                // file and the rest of the workspace loads.
                GetLog().LogException(e, "section " + section);
                continue;
            }
            if (valid) {
                // Recorded before the move below empties n. The pointer stays good afterwards, as
                // moving the unique pointer does not move the network. Only networks that loaded
                // are recorded, so a later section for a folder that failed is tried again.
                folders.emplace_back(identity, n.get());
                FNetworks.push_back(std::move(n));
            } else {
                GetLog().LogWarning(n->IsValidMessage() + RemovedFromList);
                n->Delete(AConfig);
            }
        }
    }
    const std::string format = VarToStr(AConfig.GetValue(MainSection, MainKeyGISoutput));
    // Stays in force when the stored text matches no format name. The index of the matching name
    // is cast to the enum, so GISFormatNames must keep the order of TGISFormat.
    FOutputFormat = tarnex::gfSHP;
    for (size_t i = 0; i < tarnex::GISFormatNames.size(); ++i)
        if (tarnex::SameTextAscii(format, tarnex::GISFormatNames[i])) {
            FOutputFormat = static_cast<tarnex::TGISFormat>(i);
            break;
        }
    const std::string unit = VarToStr(AConfig.GetValue(MainSection, MainKeyUnit));
    // Any text other than the name for miles gives kilometres.
    FUnitType = tarnex::SameTextAscii(unit, UnitNames[1]) ? tarnex::duMiles : tarnex::duKm;
    FConnections.Sort();
    FNetworks.Sort();
    // Raised last, when the lists are filled and sorted and the format and unit are set: a caller
    // that catches it has a usable workspace lacking only the unknown kinds.
    if (unknownKind) std::rethrow_exception(unknownKind);
}

void TKelvaneDatabase::SaveToConfig(TKelvaneConfig& AConfig) {
    // Each entry writes its own section. The format and unit are stored as the names
    // LoadFromConfig looks up; the tile memory setting is only read and never written here.
    for (auto& c : FConnections) c->SaveToConfig(AConfig);
    for (auto& n : FNetworks) n->SaveToConfig(AConfig);
    AConfig.SetValue(MainSection, MainKeyGISoutput, std::string(tarnex::GISFormatNames[FOutputFormat]));
    AConfig.SetValue(MainSection, MainKeyUnit, std::string(UnitNames[FUnitType == tarnex::duMiles ? 1 : 0]));
}

void TKelvaneDatabase::ConnectionList(std::vector<std::string>& AList, TConnectionClass AConnectionClass) const {
    // ccNone stands for no restriction to a class.
    AList = AConnectionClass == ccNone ? Factory().KindList() : Factory().KindList(AConnectionClass);
}

// Returns nullptr when the user cancels; the new connection is then freed, and neither the list
// nor the settings change.
TKelvaneConnection* TKelvaneDatabase::AddConnection(void* AParent, const std::string& AConnection,
                                                     TKelvaneConfig& AConfig) {
    // Refused before the user fills in the dialog.
    CheckSectionRoom(FMaxSection, ConnectionSectionPrefix);
    std::unique_ptr<TKelvaneConnection> c = Factory().GetInstance(AConnection, this);
    if (!c->LoadFromDialog(AParent)) return nullptr;
    // The section name is drawn only after OK, so a cancelled dialog uses up no number.
    c->SetSection(NextSection(FMaxSection, ConnectionSectionFormat, ConnectionSectionPrefix, AConfig.IniFile()));
    // Taken before the move empties c; it stays valid through the sort, which reorders the unique
    // pointers and not the connections.
    TKelvaneConnection* result = c.get();
    FConnections.push_back(std::move(c));
    FConnections.Sort();
    SaveToConfig(AConfig);
    return result;
}

// Makes a connection without a dialog. The name is not checked for repeats, and settings special
// to the kind are not filled in before the save, so a caller that sets them has to save again.
TKelvaneConnection* TKelvaneDatabase::NewConnection(const std::string& AConnection, const std::string& AName,
                                                     TKelvaneConfig& AConfig) {
    std::unique_ptr<TKelvaneConnection> c = Factory().GetInstance(AConnection, this);
    c->SetSection(NextSection(FMaxSection, ConnectionSectionFormat, ConnectionSectionPrefix, AConfig.IniFile()));
    c->SetConnectionName(AName);
    TKelvaneConnection* result = c.get();
    FConnections.push_back(std::move(c));
    FConnections.Sort();
    SaveToConfig(AConfig);
    return result;
}

TKelvaneNetwork* TKelvaneDatabase::NewNetwork(const TImportParams& AParam) {
    auto n = std::make_unique<TKelvaneNetwork>(this);
    n->Section = NextSection(FMaxNetwork, NetworkSectionFormat, NetworkSectionPrefix, GetConfig().IniFile());
    n->LoadFromParam(AParam);
    // The new network starts with one active vehicle, which uses the speed file chosen for the
    // import.
    TKelvaneVehicle* v = n->NewVehicle();
    v->Name = FirstVehicleName;
    v->SpeedFile = AParam.SpeedFile;
    v->SetActive(true);
    TKelvaneNetwork* result = n.get();
    FNetworks.push_back(std::move(n));
    FNetworks.Sort();
    SaveToConfig(GetConfig());
    return result;
}

TKelvaneNetwork* TKelvaneDatabase::AddNetwork(const std::string& APath) {
    std::error_code ec;
    // With the error code given, is_directory does not throw: a folder that cannot be examined
    // counts as absent and raises the same exception.
    if (APath.empty() || !std::filesystem::is_directory(APath, ec))
        throw tarnex::Exception("Folder " + APath + " does not exist");
    // A folder that is a network already (by any path to it) stays one
    // entry.
    if (TKelvaneNetwork* known = FNetworks.Locate(APath)) return known;
    auto n = std::make_unique<TKelvaneNetwork>(this);
    n->Section = NextSection(FMaxNetwork, NetworkSectionFormat, NetworkSectionPrefix, GetConfig().IniFile());
    n->FolderPath = NormalizeFolderPath(APath);
    // What the folder already holds is loaded first; a vehicle is made below only when that
    // brought none.
    n->LoadNetworkConfig();
    n->LoadVehicles();
    n->LoadCalculations();
    if (n->Vehicles().empty()) {
        TKelvaneVehicle* v = n->NewVehicle();
        v->Name = FirstVehicleName;
        // An existing speed file is preferred and a default one is created only when none is
        // found. Without attributes in the folder the vehicle keeps an empty speed file.
        if (TKelvaneAttribParser::Exists(n->FolderPath)) {
            std::string spd = TKelvaneAttribParser::LoopSPD(n->FolderPath);
            if (spd.empty()) spd = TKelvaneAttribParser::CreateDefaultSPD(n->FolderPath);
            v->SpeedFile = spd;
        }
        v->SetActive(true);
    }
    TKelvaneNetwork* result = n.get();
    FNetworks.push_back(std::move(n));
    FNetworks.Sort();
    SaveToConfig(GetConfig());
    return result;
}

void TKelvaneDatabase::DeleteConnection(TKelvaneConnection* AConnection, TKelvaneConfig& AConfig) {
    if (!AConnection) return;
    // Closing and erasing the section need the live object, so both come before the list entry,
    // which owns it, is removed. AConnection must not be used after this call.
    if (AConnection->Active()) AConnection->Close();
    AConnection->Delete(AConfig);
    for (auto it = FConnections.begin(); it != FConnections.end(); ++it)
        if (it->get() == AConnection) {
            // The erase invalidates the iterator, so the method returns at once instead of going
            // on with the loop.
            FConnections.erase(it);
            return;
        }
}

void TKelvaneDatabase::DeleteNetwork(TKelvaneNetwork* ANetwork, TKelvaneConfig& AConfig) {
    if (!ANetwork) return;
    // A failure while closing or deleting is only logged, so the network leaves the list in either
    // case and ANetwork is no longer valid afterwards.
    try {
        if (ANetwork->Active()) ANetwork->Network().Close();
        ANetwork->Delete(AConfig);
    } catch (const std::exception& e) {
        GetLog().LogDebug(std::string("Deleting network ") + ANetwork->FolderPath + ": " + e.what());
    }
    for (auto it = FNetworks.begin(); it != FNetworks.end(); ++it)
        if (it->get() == ANetwork) {
            FNetworks.erase(it);
            return;
        }
}

void TKelvaneDatabase::CloseConnections() {
    // The connections stay in the list and can be opened again.
    for (auto& c : FConnections) c->Close();
}

void TKelvaneDatabase::CloseNetworks() {
    for (auto& n : FNetworks)
        if (n->Active()) n->Network().Close();
}

TKelvaneConnection* TKelvaneDatabase::CreateSampleData(const std::string& APath, const std::string& AName) {
    // A connection of that name is returned as it is, so repeated calls add no second one; APath
    // is then not applied.
    if (TKelvaneConnection* c = FConnections.LocateName(AName)) return c;
    TKelvaneConfig& config = GetConfig();
    TKelvaneConnection* c = NewConnection(TKelvaneConnectionFolder::KindName(), AName, config);
    // The factory returns the base type, and the path belongs to the folder kind alone.
    // NewConnection has already saved without the path, hence the second save below.
    if (auto* folder = dynamic_cast<TKelvaneConnectionFolder*>(c)) folder->SetPath(APath);
    SaveToConfig(config);
    config.Save();
    return c;
}

}  // namespace kelvane
