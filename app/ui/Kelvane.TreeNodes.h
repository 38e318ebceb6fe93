// The twelve kinds of node of the connection tree.
#pragma once

#include <string>

#include "Kelvane.Connection.h"
#include "Kelvane.TreeController.h"

namespace kelvane {

class TKelvaneNetwork;
class TKelvaneVehicle;
class TNWStatisticsNode;
class TVehiclesNode;
class TVehicleNode;
class TRoadSpeedsNode;
class TRoadSpeedNode;

inline constexpr const char* NodeCatalog = "Catalog";
inline constexpr const char* NodeDatabaseConnections = "Database Connections";
inline constexpr const char* NodeFolderConnections = "Folder Connections";
inline constexpr const char* NodeNetworks = "Networks";
inline constexpr const char* NodeVehicles = "Vehicles";
inline constexpr const char* NodeRoadSpeed = "Road Speed";
inline constexpr const char* NodeStatistics = "Statistics";
inline constexpr const char* NodeVehicle = "Vehicle";
inline constexpr const char* ErrorScanningTable = "Error Scanning Table ";
inline constexpr const char* DeleteConnectionFolder = "Delete Connection ? No folder/files will be deleted.";
inline constexpr const char* DeleteConnectionSQL = "Delete Connection ?";
inline constexpr const char* DeleteNetworkQuestion = "Delete Network from Kelvane? No folder/files will be deleted.";
inline constexpr const char* SelectNetworkFolderTitle = "Select a Folder with Valid Network to be Added";
// The items of the nodes' menus, each with the letter that chooses it in
// its menu.
inline constexpr const char* MenuNewConnection = "&New Connection";
inline constexpr const char* MenuAddNetwork = "&Add Network";
inline constexpr const char* MenuOpen = "&Open";
inline constexpr const char* MenuClose = "&Close";
inline constexpr const char* MenuImport = "&Import";
inline constexpr const char* MenuImportWithParamsFrom = "Import &with params from";
inline constexpr const char* MenuRecordCount = "&Record Count";
inline constexpr const char* MenuReImport = "&Re-Import";
inline constexpr const char* MenuCheckConnection = "Chec&k Connection";
inline constexpr const char* ImportStarted = "Import Started...";
// Check Connection's answers.
inline constexpr const char* ConnectionNotFound = "Connection not found";
inline constexpr const char* CouldNotOpenConnection = "Could not Open Connection";
inline constexpr const char* TableNotFound = "Table Not Found ";
inline constexpr const char* FilesWereChanged = "Files were changed since last import";
inline constexpr const char* TablesDiffer = "Tables differ in number of records";
inline constexpr const char* NetworkIsUpToDate = "Network is Up to Date";
inline constexpr const char* ErrorRetrievingNetworkConfig = "Error retrieving Network Config: ";
// Vehicles and speed files.
inline constexpr const char* MenuAddVehicle = "&Add Vehicle";
inline constexpr const char* MenuActivate = "&Activate";
inline constexpr const char* MenuCopy = "&Copy";
inline constexpr const char* MenuAddRoadSpeed = "&Add Road Speed";
inline constexpr const char* AddVehicleCaption = "Add Vehicle";
inline constexpr const char* CopyVehicleCaption = "Copy Vehicle";
inline constexpr const char* NewVehicleNamePrompt = "New Vehicle Name:";
inline constexpr const char* NewSPDFileCaption = "New SPD File";
inline constexpr const char* CopySPDFileCaption = "Copy SPD File";
inline constexpr const char* NewSPDFileNamePrompt = "New SPD File Name:";
inline constexpr const char* VehicleAlreadyExist = "Vehicle Already Exist: ";
inline constexpr const char* SPDFileAlreadyExist = "SPD File Already Exist: ";
inline constexpr const char* DeleteThisVehicle = "Delete This Vehicle?";
inline constexpr const char* VehicleUsingSPDFile = "There is at least one Vehicle Using this SPD File: ";

class TRootNode final : public TInfoNode {
public:
    TRootNode() { SetImageIndex(0); }
};

class TConnectionListNode final : public TInfoNode {
public:
    void Show() override;
    // The table nodes of each open connection that has none yet (one that
    // was opened without its node: a page listing point tables).
    void ShowOpenTables();
    void ShowFrame() override;
    void PreparePopup(QMenu* APopup) override;
    void Refresh() override;
};

class TConnectionNode final : public TInfoNode {
public:
    TKelvaneConnection* Connection() const { return FConnection; }
    // Sets the picture by the connection's type.
    void SetConnection(TKelvaneConnection* Value);

    // The map-catalog panel, then the table nodes, each table put through
    // the connection's scan.
    void Show() override;
    void ShowFrame() override;
    bool DoubleClick() override {
        Open();
        return true;
    }
    bool IsBold() const override;
    void PreparePopup(QMenu* APopup) override;
    void HandlePopup(QMenu* APopup) override;
    void Refresh() override;
    void Changed() override;
    bool CanDeleteNode() override;
    void DeleteNode() override { ActionDelete(); }

    // The table nodes of an open connection in a tree built anew: only the
    // tables not scanned yet go through the scan (the others show what their
    // last scan read); the status bar is left alone.
    void ShowTables();
    void Open();
    void Close();
    // Asks, then removes the connection from the workspace with its node.
    void ActionDelete();

private:
    void AddTableNodes(bool AScanAll);

    TKelvaneConnection* FConnection = nullptr;
};

class TTableNode final : public TInfoNode {
public:
    const TKelvaneTablePtr& Table() const { return FTable; }
    TKelvaneConnection* Connection() const { return FConnection; }
    void SetTable(TKelvaneTablePtr ATable, TKelvaneConnection* AConnection);
    void SetNodeType(TNodeType Value) override;
    void Show() override;
    void ShowFrame() override;
    void PreparePopup(QMenu* APopup) override;
    // "Import" and "Import with params from" only while no network is open.
    void HandlePopup(QMenu* APopup) override;

    // Shows the import page of this table (the file page for a folder
    // connection, else the database page), prefilled from ANetwork's import
    // when given.
    void ShowImport(TKelvaneNetwork* ANetwork);
    // Runs the import the page set up on a worker behind the progress dialog
    // and registers the network it wrote; true when it wrote one.
    bool ActionImport(const TImportParams& AParams);
    // The count asked of the database now, shown in the status bar.
    void ActionRecordCount();

private:
    // "Import", "Import with params from", "Record Count" as the table has them.
    void AddActionItems(QMenu* APopup);
    // The import page prefilled from the AIndex-th network imported from
    // this table.
    void ShowImportFrom(size_t AIndex);

    TKelvaneTablePtr FTable;
    TKelvaneConnection* FConnection = nullptr;
};

class TFieldNode final : public TInfoNode {
public:
    TKelvaneField* Field() const { return FField; }
    // Sets the picture by the field's type.
    void SetField(TKelvaneTablePtr ATable, TKelvaneField* AField);
    void ShowFrame() override;

private:
    TKelvaneTablePtr FTable;  // keeps the field alive
    TKelvaneField* FField = nullptr;
};

class TNetworkListNode final : public TInfoNode {
public:
    void Show() override;
    void ShowFrame() override;
    void PreparePopup(QMenu* APopup) override;
    // The first child whose network is open.
    TNetworkNode* Active() const;
    void ActionAddNetwork();
};

class TNetworkNode final : public TInfoNode {
public:
    TKelvaneNetwork* Network() const { return FNetwork; }
    void SetNetwork(TKelvaneNetwork* Value) { FNetwork = Value; }

    // An open network's children: "Vehicles", "Road Speed", "Statistics",
    // unfolded with all their levels; none while it is closed.
    void Show() override;
    void ShowFrame() override;
    bool DoubleClick() override {
        Open();
        return true;
    }
    bool IsBold() const override;
    void PreparePopup(QMenu* APopup) override;
    void HandlePopup(QMenu* APopup) override;
    void Changed() override;
    bool CanDeleteNode() override;
    void DeleteNode() override;

    // Closes every other network, opens this one behind the progress dialog
    // and adds "Vehicles", "Road Speed" and "Statistics". A failure to open
    // (a part of) it is said in an error box once the dialog has closed.
    void Open();
    void Close();
    void CloseAllNetworks();
    void ActionDelete();
    // Opens the source connection and shows the import page of the source
    // table prefilled from this network; silent when any of them is gone.
    void ActionReImport();
    // Compares the network with its source table and says what it found.
    void ActionCheckConnection();
    // The source connection is in the workspace and can import.
    bool CanReImport() const;

private:
    TKelvaneNetwork* FNetwork = nullptr;
    TNWStatisticsNode* FNodeNWStatistics = nullptr;
    TVehiclesNode* FNodeVehicles = nullptr;
    TRoadSpeedsNode* FNodeRoadSpeeds = nullptr;
};

// The children of an open network node know it.
class TNetworkChildNode : public TInfoNode {
public:
    TNetworkNode* NetworkNode() const { return FNetwork; }
    void SetNetworkNode(TNetworkNode* Value) { FNetwork = Value; }

protected:
    TNetworkNode* FNetwork = nullptr;
};

class TNWStatisticsNode final : public TNetworkChildNode {
public:
    TNWStatisticsNode() { SetImageIndex(19); }
    void ShowFrame() override;
};

class TVehiclesNode final : public TNetworkChildNode {
public:
    TVehiclesNode() { SetImageIndex(26); }
    void Show() override;
    void ShowFrame() override;
    void PreparePopup(QMenu* APopup) override;

    // A new vehicle of the network named AName with its node; the first
    // vehicle becomes the active one; the network's settings are saved.
    TVehicleNode* NewVehicle(const std::string& AName);
    TVehicleNode* AddVehicleNode(const std::string& AName, TKelvaneVehicle* AVehicle);
    void ActionAddVehicle();
};

class TVehicleNode final : public TNetworkChildNode {
public:
    TVehicleNode() { SetImageIndex(27); }
    TKelvaneVehicle* Vehicle() const { return FVehicle; }
    void SetVehicle(TKelvaneVehicle* Value) { FVehicle = Value; }
    bool IsBold() const override;
    void ShowFrame() override;
    // After the vehicle page saved: the name shown, the vehicle written into
    // the network's settings file.
    void Changed() override;
    bool DoubleClick() override {
        Activate();
        return true;
    }
    void PreparePopup(QMenu* APopup) override;
    void HandlePopup(QMenu* APopup) override;
    // The active vehicle cannot be deleted.
    bool CanDeleteNode() override;
    void DeleteNode() override;

    // Makes the vehicle the network's active one and saves the settings.
    void Activate();
    void ActionCopy();
    void ActionDelete();

private:
    TKelvaneVehicle* FVehicle = nullptr;
};

class TRoadSpeedsNode final : public TNetworkChildNode {
public:
    TRoadSpeedsNode() { SetImageIndex(29); }
    void Show() override;
    void ShowFrame() override;
    void PreparePopup(QMenu* APopup) override;

    // The node of the speed file AName in the network folder; nullptr for an
    // empty name.
    TRoadSpeedNode* AddRoadSpeedNode(const std::string& AName);
    void ActionAddRoadSpeed();
};

class TRoadSpeedNode final : public TNetworkChildNode {
public:
    TRoadSpeedNode() { SetImageIndex(29); }
    const std::string& SPDFile() const { return FSPDFile; }
    void SetSPDFile(const std::string& Value) { FSPDFile = Value; }
    TRoadSpeedsNode* RoadSpeeds() const { return FRoadSpeeds; }
    void SetRoadSpeeds(TRoadSpeedsNode* Value) { FRoadSpeeds = Value; }
    void ShowFrame() override;
    void PreparePopup(QMenu* APopup) override;
    // A file that a vehicle uses cannot be deleted.
    bool CanDeleteNode() override;
    void DeleteNode() override { ActionDelete(); }

    void ActionCopy();
    void ActionDelete();

private:
    TRoadSpeedsNode* FRoadSpeeds = nullptr;
    std::string FSPDFile;
};

}  // namespace kelvane
