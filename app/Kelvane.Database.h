// TKelvaneDatabase: the workspace. The connections and networks the user
// keeps between runs and the two output options (GIS output format, distance
// unit), rebuilt from the main settings file at start-up and written back
// into it. Sections are numbered "connection%.3d" and "network%.3d"; a
// number once given out is not given out again (see NextSection): once the
// numbers are used up, a new connection or network is refused.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Kelvane.Connection.h"
#include "Kelvane.Network.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"

namespace kelvane {

class TKelvaneConfig;
class TKelvaneFactory;

inline constexpr const char* MainSection = "Main";
inline constexpr const char* MainKeyGISoutput = "GISoutput";
inline constexpr const char* MainKeyUnit = "Unit";
// The memory (MB) the alpha shapes of a network may keep of its triangulated
// roads; 0 or none: the library's share of the machine. Set by hand in the
// file, never written by the program.
inline constexpr const char* MainKeyAlphaShapeTileMemoryMB = "AlphaShapeTileMemoryMB";
inline constexpr const char* ConnectionSectionPrefix = "connection";
inline constexpr const char* ConnectionSectionFormat = "connection%.3d";
inline constexpr const char* NetworkSectionFormat = "network%.3d";
inline constexpr const char* RemovedFromList = " Removed from list.";
inline constexpr const char* UnitNames[2] = {"Km", "Mi"};
// The folder connections of the shipped sample data (File menu).
inline constexpr const char* SampleShpConnectionName = "OSM SHP Sample";
inline constexpr const char* SampleTabConnectionName = "OSM TAB Sample";

// Both lists own their objects and keep them sorted by name.
class TListConnection : public std::vector<std::unique_ptr<TKelvaneConnection>> {
public:
    TKelvaneConnection* LocateID(int32_t AID) const;
    // Ignoring the case of A to Z.
    TKelvaneConnection* LocateName(const std::string& AName) const;
    // Appends the point tables good for point input of the folder (and, with
    // ttSQLTable, database) connections, opening and scanning as needed.
    void LocateTables(std::vector<TKelvaneTablePtr>& AListTable, const std::set<TTableType>& ATableType,
                      const std::set<TKelvaneTableObjectType>& AObjectType) const;
    void Sort();
};

class TListNetworks : public std::vector<std::unique_ptr<TKelvaneNetwork>> {
public:
    // The first open network.
    TKelvaneNetwork* Active() const;
    // The network of that folder: the entry whose path names the same folder
    // (SameFolder: any spelling of it, or a link to it); nullptr for "".
    TKelvaneNetwork* Locate(const std::string& APath) const;
    // The first network built from a table of that name (A to Z without case).
    TKelvaneNetwork* LocateTable(const std::string& ATable) const;
    void Sort();
};

class TKelvaneDatabase {
public:
    // AFactory: the connection kinds; the program's factory by default.
    explicit TKelvaneDatabase(TKelvaneFactory* AFactory = nullptr);
    ~TKelvaneDatabase();

    static void RegisterConfig(TKelvaneConfig& AConfig);

    // Rebuilds the workspace, after handing the library the alpha shapes'
    // tile memory of the Main section. A connection whose provider names no
    // registered kind is skipped and its section left as it is; everything
    // else is loaded, then the factory's error for the first such section
    // is raised. A network folder named by a second section (by any path
    // to it) keeps its first entry; the second section is dropped from the
    // file.
    void LoadFromConfig(TKelvaneConfig& AConfig);
    // Every connection and network into its section (networks write their
    // own settings files too) and the Main keys; the main file is not saved.
    void SaveToConfig(TKelvaneConfig& AConfig);

    // "Title=key" per registered kind (of AConnectionClass unless ccNone).
    void ConnectionList(std::vector<std::string>& AList, TConnectionClass AConnectionClass) const;
    // Runs the kind's dialog; nullptr when cancelled.
    TKelvaneConnection* AddConnection(void* AParent, const std::string& AConnection, TKelvaneConfig& AConfig);
    TKelvaneConnection* NewConnection(const std::string& AConnection, const std::string& AName, TKelvaneConfig& AConfig);
    TKelvaneNetwork* NewNetwork(const TImportParams& AParam);
    // The network of an existing folder; the folder's entry when it has one.
    TKelvaneNetwork* AddNetwork(const std::string& APath);
    void DeleteConnection(TKelvaneConnection* AConnection, TKelvaneConfig& AConfig);
    void DeleteNetwork(TKelvaneNetwork* ANetwork, TKelvaneConfig& AConfig);
    void CloseConnections();
    void CloseNetworks();
    // The folder connection named AName (made, saved and written to disk at
    // once when there is none).
    TKelvaneConnection* CreateSampleData(const std::string& APath, const std::string& AName);

    TListConnection& Connections() { return FConnections; }
    const TListConnection& Connections() const { return FConnections; }
    TListNetworks& Networks() { return FNetworks; }
    const TListNetworks& Networks() const { return FNetworks; }
    tarnex::TGISFormat OutputFormat() const { return FOutputFormat; }
    void SetOutputFormat(tarnex::TGISFormat Value) { FOutputFormat = Value; }
    tarnex::TDistanceUnit UnitType() const { return FUnitType; }
    void SetUnitType(tarnex::TDistanceUnit Value) { FUnitType = Value; }
    int32_t MaxSection() const { return FMaxSection; }
    int32_t MaxNetwork() const { return FMaxNetwork; }

private:
    TKelvaneFactory& Factory() const;

    TListConnection FConnections;
    TListNetworks FNetworks;
    int32_t FMaxSection = 0;
    int32_t FMaxNetwork = 0;
    tarnex::TGISFormat FOutputFormat = tarnex::gfSHP;
    tarnex::TDistanceUnit FUnitType = tarnex::duKm;
    TKelvaneFactory* FFactory;
};

}  // namespace kelvane
