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
class TRoadSpeedsNode;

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

class TRootNode final : public TInfoNode {
public:
    TRootNode() { SetImageIndex(0); }
};

class TConnectionListNode final : public TInfoNode {
public:
    void Show() override;
    void ShowFrame() override;
    void PreparePopup(QMenu* APopup) override;
    void Refresh() override;
};

class TConnectionNode final : public TInfoNode {
public:
    TKelvaneConnection* Connection() const { return FConnection; }
    // Sets the picture by the connection's type.
    void SetConnection(TKelvaneConnection* Value);

    void Show() override;
    void ShowFrame() override;
    void DoubleClick() override { Open(); }
    bool IsBold() const override;
    void PreparePopup(QMenu* APopup) override;
    void HandlePopup(QMenu* APopup) override;
    void Refresh() override;
    void Changed() override;
    bool CanDeleteNode() override;
    void DeleteNode() override { ActionDelete(); }

    void Open();
    void Close();
    // Asks, then removes the connection from the workspace with its node.
    void ActionDelete();

private:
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

    // Shows the import page of this table (the file page for a folder
    // connection, else the database page), prefilled from ANetwork's import
    // when given.
    void ShowImport(TKelvaneNetwork* ANetwork);
    // Runs the import the page set up on a worker behind the progress dialog
    // and registers the network it wrote; true when it wrote one.
    bool ActionImport(const TImportParams& AParams);

private:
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

    void ShowFrame() override;
    void DoubleClick() override { Open(); }
    bool IsBold() const override;
    void PreparePopup(QMenu* APopup) override;
    void HandlePopup(QMenu* APopup) override;
    void Changed() override;
    bool CanDeleteNode() override;
    void DeleteNode() override;

    // Closes every other network, opens this one behind the progress dialog
    // and adds "Vehicles", "Road Speed" and "Statistics".
    void Open();
    void Close();
    void CloseAllNetworks();
    void ActionDelete();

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

private:
    TKelvaneVehicle* FVehicle = nullptr;
};

class TRoadSpeedsNode final : public TNetworkChildNode {
public:
    TRoadSpeedsNode() { SetImageIndex(29); }
    void Show() override;
    void ShowFrame() override;
};

class TRoadSpeedNode final : public TNetworkChildNode {
public:
    TRoadSpeedNode() { SetImageIndex(29); }
    const std::string& SPDFile() const { return FSPDFile; }
    void SetSPDFile(const std::string& Value) { FSPDFile = Value; }
    void ShowFrame() override;

private:
    std::string FSPDFile;
};

}  // namespace kelvane
