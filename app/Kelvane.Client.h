// TKelvaneClient: the one object through which the main window, the tree
// and the jobs reach the workspace. What it has to show (tree nodes, the
// selection, status-bar texts, the connection-type choice, calculation
// pages) goes through TKelvaneClientView, which the main window implements
// and the tests fake.
//
// The three shared objects are made on first use (GetConfig, GetLog,
// GetClient) and shut down by ShutdownShared in a fixed order: the client
// first, then the registry (its final save), then the log.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kelvane.Connection.h"
#include "Kelvane.Database.h"
#include "Kelvane.Network.h"

namespace kelvane {

enum TSPIndex { spiRecordCount = 0, spiMapCatalog = 1 };
enum class TCalculationPage { DistanceMatrix, Isochrone, SpatialJoin, TopologyChecks, ExportNetwork };

inline constexpr const char* StatusRecords = " records";
inline constexpr const char* StatusMapCatalog = "MapCatalog";

class TKelvaneClientView {
public:
    virtual ~TKelvaneClientView() = default;
    virtual void Refresh() = 0;
    virtual void AddConnectionNode(TKelvaneConnection& AConnection) = 0;
    virtual void AddNetworkNode(TKelvaneNetwork& ANetwork) = 0;
    // Finds the network's node and selects it (nothing when there is none).
    virtual void SelectNetworkNode(TKelvaneNetwork& ANetwork) = 0;
    // Removes a node with its children; may raise (the client ignores it).
    virtual void RemoveNode(void* ANode) = 0;
    // The connection-type dialog over "Title=key" lines: the chosen key,
    // none on Cancel.
    virtual std::optional<std::string> ChooseConnectionKind(const std::vector<std::string>& AKinds) = 0;
    virtual void SetStatusText(TSPIndex APanel, const std::string& AText) = 0;
    // Shows the page for the open network (reusing a shown page of its kind).
    virtual void ShowCalculationPage(TCalculationPage APage, TKelvaneNetwork& ANetwork) = 0;
};

class TKelvaneClient {
public:
    TKelvaneClient();
    ~TKelvaneClient();
    TKelvaneClient(const TKelvaneClient&) = delete;
    TKelvaneClient& operator=(const TKelvaneClient&) = delete;

    // Made on first use.
    TKelvaneDatabase& Database();
    // The view is borrowed; nullptr detaches it.
    void AttachView(TKelvaneClientView* AView) { FView = AView; }
    TKelvaneClientView* View() const { return FView; }
    // The first active connection.
    TKelvaneConnection* Current();
    // nullptr without an active connection; an index outside its table list
    // raises EOutOfRange.
    TKelvaneTablePtr GetTable(int32_t AIndex);

    // Attaches the main settings file, registers the workspace's keys and
    // loads the workspace.
    void Load();
    void SaveToConfig();
    void Refresh();

    bool NewConnection(void* AParent, TConnectionClass AConnectionClass);
    void OpenConnection(TKelvaneConnection& AConnection);
    void DeleteConnection(TKelvaneConnection* AConnection, void* ANode);
    void CloseConnections();

    TKelvaneNetwork* NewNetwork(const TImportParams& AParam);
    void UpdateNetwork(TKelvaneNetwork& ANetwork, const TImportParams& AParam);
    // A folder that is a workspace network already gets its node selected.
    TKelvaneNetwork* AddNetwork(const std::string& APath);
    TKelvaneNetwork* LocateNetwork(const std::string& APath);
    // Before an import into AFolder: when AFolder holds a network (a
    // workspace entry's, or one of no entry: its files or its settings file)
    // and is not the folder of the network being re-imported
    // (AReImportFolder, empty for a new import), asks whether to replace
    // it. Folders are compared as SameFolder does. True when the import may
    // go on.
    bool ConfirmImportInto(const std::string& AFolder, const std::string& AReImportFolder);
    void DeleteNetwork(TKelvaneNetwork* ANetwork, void* ANode);
    void CloseNetworks();
    void RetrieveNetworks(int32_t AConnectionID, const std::string& ATableName, std::vector<std::string>& AList,
                          std::vector<std::string>* ANames);
    bool IsNetworkActive();

    void DistanceMatrix() { ShowPage(TCalculationPage::DistanceMatrix); }
    void Isochrone() { ShowPage(TCalculationPage::Isochrone); }
    void SpatialJoin() { ShowPage(TCalculationPage::SpatialJoin); }
    void TopologyChecks() { ShowPage(TCalculationPage::TopologyChecks); }
    void ExportNetwork() { ShowPage(TCalculationPage::ExportNetwork); }

    const std::string& GetStatusPanel(TSPIndex AIndex) const { return FPanels[AIndex]; }
    void SetPanelRecordCount(int32_t Value);
    void SetPanelMapCatalog(bool Value);

    // By reference name "WGS84" or "OSGB36" (whole, any case); 0 or "" else.
    static int32_t GetEPSG(const std::string& AName);
    static std::string GetPRJ(const std::string& AName);
    static std::string GetCoordSys(const std::string& AName);

private:
    void ShowPage(TCalculationPage APage);
    void SetPanel(TSPIndex AIndex, const std::string& AText);

    std::unique_ptr<TKelvaneDatabase> FDatabase;
    TKelvaneClientView* FView = nullptr;
    std::string FPanels[2];
};

// The shared client, made on first use.
TKelvaneClient& GetClient();
// Frees the shared client (nothing is saved: the window saves at exit).
void ShutdownClient();
// The program's end: the client, then the registry's final save, then the
// log.
void ShutdownShared();

}  // namespace kelvane
