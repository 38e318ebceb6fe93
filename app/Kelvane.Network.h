// TKelvaneNetwork: the application's object for one network of the
// workspace. It ties the network folder, the network's section of the main
// settings file ("network005": path) and the network's own settings file
// "Kelvane2_Network.ini" (open options, import provenance, captions,
// vehicles, the last isochrone parameters) to the library network, which is
// made on first use.
//
// Folder paths are kept in one normal form (NormalizeFolderPath); whether
// two paths are one network's folder the file system says (SameFolder,
// Kelvane.Network.Folder.h), so "/d/net/", "/d/./net" and a link to
// "/d/net" are one network.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kelvane.Connection.h"
#include "Kelvane.Format.h"
#include "Kelvane.Link.h"
#include "Kelvane.Network.Folder.h"
#include "Kelvane.Network.Vehicle.h"
#include "foundation/tarnex_types.h"
#include "network/tarnex_configfile.h"

namespace tarnex {
class TNetwork;
}

namespace kelvane {

class TKelvaneConfig;
class TKelvaneDatabase;
struct TExportParams;
struct TTopologyParams;

// Sections and keys of the network settings file.
inline constexpr const char* NetSectionSettings = "Settings";
inline constexpr const char* NetSectionInfo = "Info";
inline constexpr const char* NetSectionVehicle = "Vehicle";  // the template of Vehicle001 ...
inline constexpr const char* NetSectionCalculations = "Calculations";
inline constexpr const char* NetSectionIsochrone = "Isochrone";
inline constexpr const char* NetKeyActiveVehicle = "ActiveVehicle";
// Main settings file: the template of network001 ... and its key.
inline constexpr const char* NetworkTemplate = "Network";
inline constexpr const char* NetworkPathKey = "path";
inline constexpr const char* NetworkSectionPrefix = "network";

// The number formed by all digits of a section name; 0 without digits and
// when the digits pass the 32-bit range.
int32_t SectionNumber(const std::string& ASection);

// What one run of the open thread does (TKelvaneThreadNetwork).
enum TThreadNetworkAction : int32_t {
    tnaOpenAll,       // the network files, then the road-name set, then the limits
    tnaOpen,          // the network files only
    tnaOpenLimit,     // the limit files only
    tnaOpenRoadName,  // the road-name set only
};

class TKelvaneNetwork {
public:
    // ADatabase: the workspace the network belongs to (its connections are
    // the sources); nullptr means the client's workspace.
    explicit TKelvaneNetwork(TKelvaneDatabase* ADatabase = nullptr);
    // Closes the library network; the registry writes the settings file.
    ~TKelvaneNetwork();
    TKelvaneNetwork(const TKelvaneNetwork&) = delete;
    TKelvaneNetwork& operator=(const TKelvaneNetwork&) = delete;

    // Network.path on the main settings registry.
    static void RegisterConfig(TKelvaneConfig& AConfig);
    // Every registered key of "Kelvane2_Network.ini", in file order.
    static void RegisterNetworkConfig(TKelvaneConfig& AConfig);

    // Reads the folder from the main settings and, when the folder holds its
    // settings file, that file; returns whether it did (IsValid at load).
    bool LoadFromConfig(TKelvaneConfig& AConfig, const std::string& ASection);
    void SaveToConfig(TKelvaneConfig& AConfig);
    void Delete(TKelvaneConfig& AConfig);
    bool IsValid() const;
    std::string IsValidMessage() const;

    void LoadFromParam(const TImportParams& AParam);
    void WriteImportInfo(const TImportParams& AParam);
    void LoadNetworkConfig();
    // An ImportDate that is no time stamp is logged as a warning and read as
    // no date.
    void LoadConfigInfo();

    // The library limit ID of slot 1..4 (Limit1, Limit2, Limit3, Avoid1):
    // the number of open flags among slots 1..ASlot.
    int32_t GetLimitID(int32_t ASlot) const;
    // Flag B (1..8) is set when any byte of limit<ALimit>.bin has bit B-1.
    void RetrieveLimitPattern(int32_t ALimit, std::array<bool, 8>& ABitArray) const;
    const std::string& GetLimitBit(int32_t ALimit, int32_t ABit) const;
    void SetLimitBit(int32_t ALimit, int32_t ABit, const std::string& Value);

    // The names of the folder's .spd files.
    void RetrieveSPDFiles(std::vector<std::string>& AStrings) const;
    std::unique_ptr<TKelvaneLink> RetieveSPD(const std::string& AFile) const;
    // The road classes of the links of non-zero length of the open network.
    void RetrieveSpeedClasses(std::array<bool, 32>& ASpeedRoad);
    // The source table's numeric fields after "<pick a field>".
    void RetrieveTableFields(std::vector<std::string>& AStrings);
    bool CheckProjection(TKelvaneTable& ATable);

    // The statistics text of the open network (tarnex::ENetworkIsClosed when
    // closed), lengths and areas in the workspace's unit.
    void Statistics(std::vector<std::string>& AStrings);
    void Statistics(std::vector<std::string>& AStrings, tarnex::TDistanceUnit AUnit,
                    const TFormatSettings& AFormat);

    // ---- opening and closing (Kelvane.Network.Thread.cpp) ----
    // Each runs its action behind the progress window (low priority, no
    // Cancel) and returns whether the action ran to its end. A failure is in
    // the log; the network stays as far as it got (Active tells whether the
    // files are open).
    bool Open();
    bool OpenAll();
    bool OpenLimit();
    bool OpenRoadName();
    bool RunAction(TThreadNetworkAction AAction);
    // Why the last of these runs did not reach its end (the message that
    // went to the log); empty when it did.
    const std::string& OpenFailure() const { return FOpenFailure; }
    // Closes the library network when it is open; vehicles and settings
    // stay, and nothing counts as loaded any more.
    void Close();

    // ---- topology checks and export (Kelvane.Network.Topology.cpp,
    //      Kelvane.Network.Export.cpp) ----
    // The output folder is checked first (a clear error, nothing written);
    // then the work runs behind the modal progress window without Cancel.
    // Raise tarnex::ENetworkIsClosed on a closed network, and whatever ended
    // the work (files written until then stay).
    // Each returns what values of its outputs lost characters to the output
    // code page (RunNetworkTool); "" when none did. The topology checks
    // first name the checks that found nothing and the earlier files that
    // went for them (TTopologyResult::Note).
    std::string TopologyCheck(const TTopologyParams& AParams);
    std::string ExportNetwork(const TExportParams& AParams);
    // The workspace's output format.
    tarnex::TGISFormat OutputFormat() const;

    // ---- vehicles ----
    TKelvaneVehicle* NewVehicle();
    void DeleteVehicle(TKelvaneVehicle* AVehicle);
    void LoadVehicles();
    void LoadCalculations();
    int32_t ActiveVehicle() const;
    void SetActiveVehicle(int32_t Value);
    TKelvaneVehicleList& Vehicles() { return FVehicles; }
    const TKelvaneVehicleList& Vehicles() const { return FVehicles; }
    int32_t MaxVehicle() const { return FMaxVehicle; }

    // ---- computed ----
    // Whether the library network's files are open. While a run of the open
    // thread works on the network, the answer is the state from before the
    // run: the UI thread asks (to draw the node) while the worker writes, so
    // it never reads the library network then.
    bool Active() const;
    tarnex::TNetwork& Network();
    TKelvaneConfig& Config();
    network::TKelvaneIsochrone& Isochrone();
    bool IsochroneMade() const { return FIsochrone != nullptr; }
    int32_t NetworkID() const { return SectionNumber(Section); }
    int32_t ConnectionID();
    std::string TableName();
    // The schema the import read Table from; empty for a file or an older
    // network.
    std::string TableSchema();
    TKelvaneConnection* Connection();
    // Raises "Could not locate source connection to retrieve fields" without
    // a source connection; nullptr when it lists no such table.
    TKelvaneTablePtr Table();
    // The table's .dat (TAB) or .dbf (SHP) file; "" for a database table.
    // Raises when the source connection lists no such table.
    std::string TableDATA();
    bool ExistExternalID() const;
    bool ExistLimit(int32_t N) const;
    int32_t RoadNameCount() const;
    tarnex::TConfig TarnexConfig() const;
    std::string SettingsFileName() const;

    // ---- stored fields ----
    std::string Name, FolderPath, Section;
    bool Attributes = false, Coord3Cache = false;
    int32_t ExternalID = 0;
    bool Limit1 = false, Limit2 = false, Limit3 = false, Avoid1 = false;
    std::string Limit1Caption, Limit2Caption, Limit3Caption;
    int32_t RoadName = 0;
    bool SpatialIndex = false, Turn = false;
    std::string TurnFile;
    std::string Attributefield, Externalidfield;
    bool Externalidfield_int64 = false;
    std::optional<TImportTime> ImportDate;
    std::string Limit1field, Limit2field, Limit3field, Avoid1field, Roadnamefield, Zfromfield, Ztofield;
    bool TurnsHasBeenLoaded = false;
    bool IsRoadNameOpen = false;

private:
    friend class TKelvaneVehicle;
    TKelvaneDatabase* FDatabase;
    int32_t FMaxVehicle = 0;
    TKelvaneVehicleList FVehicles;
    std::array<std::array<std::string, 8>, 4> FLimitBit;
    std::unique_ptr<TKelvaneConfig> FConfig;
    std::unique_ptr<tarnex::TNetwork> FNetwork;
    // Set by RunAction for the time of its run; FActiveBeforeRun is written
    // before it is set, so a reader that sees it set sees that state.
    std::atomic<bool> FRunning{false};
    bool FActiveBeforeRun = false;
    std::string FOpenFailure;
    std::unique_ptr<network::TKelvaneIsochrone> FIsochrone;
};

}  // namespace kelvane
