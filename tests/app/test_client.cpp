// The client facade: one shared client and workspace, the view interface
// (faked here), the reference systems, the status panels, the connection
// and network operations, and the fixed shutdown order of the shared
// objects.
#include <gtest/gtest.h>

#include <filesystem>

#include "Kelvane.Client.h"
#include "Kelvane.Config.h"
#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Factory.Connection.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"
#include "network/tarnex_network.h"
#include "network_fixtures.h"
#include "support/network_folder.h"
#include "support/test_files.h"

using namespace kelvane;
using namespace kelvane_test;
using tarnex::testfiles::ReadFileText;
using tarnex::testfiles::WriteFileText;
namespace fs = std::filesystem;

namespace {

// Records what the client asks of the window.
class FakeView : public TKelvaneClientView {
public:
    std::vector<std::string> Calls;
    std::optional<std::string> Kind;
    bool FailRemove = false;
    void Refresh() override { Calls.push_back("Refresh"); }
    void AddConnectionNode(TKelvaneConnection& c) override { Calls.push_back("AddConnectionNode " + c.ConnectionName()); }
    void AddNetworkNode(TKelvaneNetwork& n) override { Calls.push_back("AddNetworkNode " + n.Name); }
    void SelectNetworkNode(TKelvaneNetwork& n) override { Calls.push_back("SelectNetworkNode " + n.Name); }
    void RemoveNode(void*) override {
        Calls.push_back("RemoveNode");
        if (FailRemove) throw std::runtime_error("node gone");
    }
    std::optional<std::string> ChooseConnectionKind(const std::vector<std::string>& kinds) override {
        std::string s = "ChooseConnectionKind";
        for (const auto& k : kinds) s += " " + k;
        Calls.push_back(s);
        return Kind;
    }
    void SetStatusText(TSPIndex p, const std::string& t) override {
        Calls.push_back("SetStatusText " + std::to_string(p) + " " + t);
    }
    void ShowCalculationPage(TCalculationPage p, TKelvaneNetwork& n) override {
        Calls.push_back("ShowCalculationPage " + std::to_string(static_cast<int>(p)) + " " + n.Name);
    }
};

// A database kind for the connection-type choice.
class FakeSqlConnection : public TKelvaneConnection {
public:
    FakeSqlConnection() { FConnectionClass = ccSQL; }
    bool CheckMapCatalog() override { return false; }
    std::string Name() const override { return "fakesql"; }
    std::string Title() const override { return "Fake SQL"; }
    bool LoadFromDialog(void*) override { return true; }
    void RetrieveTables() override {}
    void RetrieveCount(TKelvaneTable&) override {}
    std::unique_ptr<TKelvaneDataset> RetrieveTable(const std::string&, const std::string&) override { return nullptr; }
    void Scan(TKelvaneTable&) override {}
};

class ClientTest : public LocaleAppTest {
protected:
    void SetUp() override {
        LocaleAppTest::SetUp();
        if (IsSkipped()) return;
        TKelvaneFactory& f = GetConnectionFactory();
        if (!f.IsRegistered("fakesql")) {
            f.RegisterFactoryMethod("fakesql", [](TFactoryArg) { return std::make_unique<FakeSqlConnection>(); });
            f.RegisterParam("fakesql", "Fake SQL", ccSQL);
        }
    }
    void TearDown() override {
        UnregisterConnectionDialog("folder");
        ShutdownClient();
        LocaleAppTest::TearDown();
    }
    std::string MainFile() { return AppFolder() + "/Kelvane2.ini"; }
    FakeView view_;
};

TEST_P(ClientTest, OneClientOneWorkspace) {
    TKelvaneClient& a = GetClient();
    EXPECT_EQ(&a, &GetClient());
    EXPECT_EQ(&a.Database(), &GetClient().Database());
    ShutdownClient();
    EXPECT_EQ(GetClient().Database().Connections().size(), 0u);
}

TEST_P(ClientTest, ReferenceSystemsByName) {
    EXPECT_EQ(TKelvaneClient::GetEPSG("wgs84"), 4326);
    EXPECT_EQ(TKelvaneClient::GetEPSG("WGS 84"), 0);
    EXPECT_EQ(TKelvaneClient::GetPRJ("WGS 84"), "");
    EXPECT_EQ(TKelvaneClient::GetPRJ("WGS84"), tarnex::PRJ_WGS84);
    EXPECT_EQ(TKelvaneClient::GetCoordSys("WGS84"), "CoordSys Earth Projection 1, 104");
    EXPECT_EQ(TKelvaneClient::GetEPSG("Osgb36"), 27700);
    EXPECT_EQ(TKelvaneClient::GetPRJ("OSGB36"), std::string(tarnex::PRJ_OSGB36_1) + tarnex::PRJ_OSGB36_2);
    EXPECT_EQ(TKelvaneClient::GetCoordSys("OSGB36"), tarnex::COORDSYS_OSGB36);
    EXPECT_EQ(TKelvaneClient::GetCoordSys("OSGB"), "");
}

TEST_P(ClientTest, StatusPanels) {
    TKelvaneClient& c = GetClient();
    c.AttachView(&view_);
    c.SetPanelRecordCount(1234567);
    EXPECT_EQ(c.GetStatusPanel(spiRecordCount), Grouped("1,234,567") + " records");
    c.SetPanelRecordCount(0);
    EXPECT_EQ(c.GetStatusPanel(spiRecordCount), "");
    c.SetPanelMapCatalog(true);
    EXPECT_EQ(c.GetStatusPanel(spiMapCatalog), "MapCatalog");
    c.SetPanelMapCatalog(false);
    EXPECT_EQ(view_.Calls, (std::vector<std::string>{"SetStatusText 0 " + Grouped("1,234,567") + " records",
                                                     "SetStatusText 0 ", "SetStatusText 1 MapCatalog",
                                                     "SetStatusText 1 "}));
}

TEST_P(ClientTest, NewConnectionWithOneKindOrTheTypeChoice) {
    TKelvaneClient& c = GetClient();
    c.AttachView(&view_);
    WriteFileText(MainFile(), "");
    c.Load();
    // One folder kind: its dialog directly; true even when cancelled.
    RegisterConnectionDialog("folder", [](void*, TKelvaneConnection&) { return false; });
    EXPECT_TRUE(c.NewConnection(nullptr, ccFolder));
    EXPECT_TRUE(view_.Calls.empty());
    EXPECT_EQ(c.Database().Connections().size(), 0u);
    // Every kind: the type choice; Cancel gives false.
    EXPECT_FALSE(c.NewConnection(nullptr, ccNone));
    ASSERT_EQ(view_.Calls.size(), 1u);
    // The factory's order is not defined.
    EXPECT_NE(view_.Calls[0].find(" GIS Files (SHP, TAB)=folder"), std::string::npos) << view_.Calls[0];
    EXPECT_NE(view_.Calls[0].find(" Fake SQL=fakesql"), std::string::npos) << view_.Calls[0];
    view_.Kind = "fakesql";
    EXPECT_TRUE(c.NewConnection(nullptr, ccNone));
    ASSERT_EQ(c.Database().Connections().size(), 1u);
    EXPECT_EQ(view_.Calls.back(), "AddConnectionNode ");
    EXPECT_EQ(c.Database().Connections()[0]->Section(), "connection001");
    // Deleting tolerates a failing node removal.
    view_.FailRemove = true;
    int node = 0;
    c.DeleteConnection(c.Database().Connections()[0].get(), &node);
    EXPECT_EQ(view_.Calls.back(), "RemoveNode");
    EXPECT_TRUE(c.Database().Connections().empty());
    EXPECT_EQ(ReadFileText(MainFile()).find("connection001"), std::string::npos);
}

// Networks: new, located in any form of their folder, listed by source
// table, the calculation pages only with an open network.
TEST_P(ClientTest, NetworksAndCalculationPages) {
    TKelvaneClient& c = GetClient();
    c.AttachView(&view_);
    WriteFileText(MainFile(), "");
    c.Load();
    tarnex_test::TTestNetwork net;
    net.Links = {{{{0, 0}, {100, 0}}}, {{{100, 0}, {100, 50}}}};
    fs::create_directories(Path("net"));
    const auto folder = tarnex_test::WriteNetworkFolder(Path("net"), net);
    TImportParams p;
    p.Path = folder.Directory;
    p.NetworkName = "Roads";
    p.Connection = 2;
    p.Table = "Roads.SHP";
    TKelvaneNetwork* n = c.NewNetwork(p);
    EXPECT_EQ(view_.Calls, (std::vector<std::string>{"AddNetworkNode Roads", "SelectNetworkNode Roads"}));
    EXPECT_EQ(c.LocateNetwork(Path("net")), n);
    EXPECT_EQ(c.LocateNetwork(Path("net") + "/./"), n);
    // Adding its folder again selects its node: no second entry.
    view_.Calls.clear();
    EXPECT_EQ(c.AddNetwork(Path("net") + "/"), n);
    EXPECT_EQ(view_.Calls, std::vector<std::string>{"SelectNetworkNode Roads"});
    EXPECT_EQ(c.Database().Networks().size(), 1u);
    std::vector<std::string> paths{"keep"}, names;
    c.RetrieveNetworks(2, "roads.shp", paths, &names);
    EXPECT_EQ(paths, (std::vector<std::string>{"keep", Path("net")}));
    EXPECT_EQ(names, (std::vector<std::string>{"Roads"}));
    c.RetrieveNetworks(3, "roads.shp", paths, nullptr);
    EXPECT_EQ(paths.size(), 2u);
    view_.Calls.clear();
    c.Isochrone();
    EXPECT_TRUE(view_.Calls.empty());
    EXPECT_FALSE(c.IsNetworkActive());
    n->Network().SetDirectory(folder.Directory);
    n->Network().Open(true, false, false, 0);
    EXPECT_TRUE(c.IsNetworkActive());
    c.Isochrone();
    c.ExportNetwork();
    EXPECT_EQ(view_.Calls, (std::vector<std::string>{"ShowCalculationPage 1 Roads", "ShowCalculationPage 4 Roads"}));
    c.CloseNetworks();
    EXPECT_FALSE(c.IsNetworkActive());
    // The source connection is looked up in the client's workspace.
    EXPECT_EQ(n->Connection(), nullptr);
    c.DeleteNetwork(n, nullptr);
    EXPECT_EQ(c.LocateNetwork(Path("net")), nullptr);
}

// The client goes first (a network's settings file that cannot be written
// any more is reported in the log), then the registry's final save, then
// the log.
TEST_P(ClientTest, ShutdownOrderClientRegistryLog) {
    const std::string n = Path("n1");
    fs::create_directories(n);
    WriteFileText(n + "/Kelvane2_Network.ini", "[Settings]\r\nName=one\r\n");
    WriteFileText(MainFile(), "[network001]\r\npath=" + n + "\r\n");
    TKelvaneClient& c = GetClient();
    c.Load();
    ASSERT_EQ(c.Database().Networks().size(), 1u);
    c.Database().SetUnitType(tarnex::duMiles);
    c.SaveToConfig();
    fs::remove_all(n);
    // Saving with a network folder gone still writes the options.
    c.Database().SetOutputFormat(tarnex::gfCSV);
    c.SaveToConfig();
    ShutdownShared();
    EXPECT_NE(ReadFileText(MainFile()).find("GISoutput=CSV\r\n"), std::string::npos);
    EXPECT_NE(ReadFileText(MainFile()).find("Unit=Mi\r\n"), std::string::npos);
    const std::string log = LogText();
    EXPECT_NE(log.find("Opening Config File at " + MainFile()), std::string::npos);
    EXPECT_NE(log.find("Problems saving to " + n + "/Kelvane2_Network.ini"), std::string::npos) << log;
}

// The memory the alpha shapes keep of a network's triangulated roads: the
// key AlphaShapeTileMemoryMB of [Main], read when the workspace loads and
// handed to the library; 0, no key or no number: the library's share of the
// machine. The program leaves the key in the file as it was.
TEST_P(ClientTest, TheAlphaShapeTileMemoryComesFromTheSettings) {
    tarnex::SetAlphaShapeTileBudget(0);
    const size_t machine = tarnex::AlphaShapeTileBudgetBytes();
    const std::string text = "[Main]\r\nAlphaShapeTileMemoryMB=1536\r\n";
    WriteFileText(MainFile(), text);
    TKelvaneClient& c = GetClient();
    c.Load();
    EXPECT_EQ(tarnex::AlphaShapeTileBudgetBytes(), size_t{1536} << 20);
    c.SaveToConfig();
    ShutdownShared();
    EXPECT_NE(ReadFileText(MainFile()).find("AlphaShapeTileMemoryMB=1536\r\n"), std::string::npos)
        << ReadFileText(MainFile());
    for (const std::string other : {"[Main]\r\nAlphaShapeTileMemoryMB=0\r\n", "[Main]\r\nUnit=Km\r\n",
                                    "[Main]\r\nAlphaShapeTileMemoryMB=much\r\n"}) {
        tarnex::SetAlphaShapeTileBudget(size_t{77} << 20);
        WriteFileText(MainFile(), other);
        GetClient().Load();
        EXPECT_EQ(tarnex::AlphaShapeTileBudgetBytes(), machine) << other;
        ShutdownShared();
    }
    tarnex::SetAlphaShapeTileBudget(0);
}

INSTANTIATE_TEST_SUITE_P(Locales, ClientTest, ::testing::ValuesIn(NumberLocales), LocaleName);

}  // namespace
