// The sample workspace scripts/run starts the program on, made in a private
// home: after a restart the workspace loads through the client, holds both
// sample connections and the network, and the network opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "Kelvane.Client.h"
#include "Kelvane.Database.h"
#include "Kelvane.Network.Vehicle.h"
#include "Kelvane.Network.h"
#include "Kelvane.SampleWorkspace.h"
#include "app_test_support.h"
#include "gis/tarnex_init.h"
#include "network/tarnex_network.h"

namespace kelvane_test {
namespace {

namespace fs = std::filesystem;

class SampleWorkspace : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        for (const char* v : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(v);
            saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        // No user-dirs.dirs: the documents folder is <home>/Documents.
        ::setenv("HOME", dir_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        tarnex::Initialize();
    }
    void TearDown() override {
        kelvane::ShutdownShared();
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        AppTest::TearDown();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SampleWorkspace, LoadsAfterARestartAndItsNetworkOpens) {
    const std::string shipped = (fs::path(KELVANE_SOURCE_DIR) / "data").string();
    kelvane::MakeSampleWorkspace(kelvane::GetClient(), shipped);
    kelvane::ShutdownShared();
    // Made again on a finished workspace: nothing is added twice.
    kelvane::MakeSampleWorkspace(kelvane::GetClient(), shipped);
    kelvane::ShutdownShared();

    kelvane::TKelvaneClient& client = kelvane::GetClient();
    client.Load();
    const kelvane::TKelvaneDatabase& db = client.Database();
    std::set<std::string> connections;
    for (const auto& c : db.Connections()) connections.insert(c->ConnectionName());
    EXPECT_EQ(connections, (std::set<std::string>{"OSM SHP Sample", "OSM TAB Sample"}));
    ASSERT_EQ(db.Networks().size(), 1u);
    kelvane::TKelvaneNetwork& n = *db.Networks()[0];
    EXPECT_EQ(n.Name, "Sample Town");
    EXPECT_EQ(fs::path(n.FolderPath).lexically_normal(),
              (dir_ / "Documents" / "Kelvane 2" / "Networks" / "Sample Town").lexically_normal());
    EXPECT_TRUE(n.IsValid()) << n.IsValidMessage();
    n.LoadVehicles();  // as the tree does when it shows the network
    ASSERT_EQ(n.Vehicles().size(), 1u);
    EXPECT_EQ(n.Vehicles()[0]->Name, "Vehicle 1");
    EXPECT_EQ(n.Vehicles()[0]->SpeedFile, "link.spd");
    EXPECT_TRUE(fs::exists(fs::path(n.FolderPath) / "link.spd"));

    tarnex::TNetwork nw;
    nw.SetDirectory((fs::path(n.FolderPath) / "").string());
    nw.Open(true, false, true, 0);
    EXPECT_EQ(nw.LinkCount(), 340);
    EXPECT_GT(nw.NodeCount(), 100);

    // The points come with the SHP sample connection.
    kelvane::TKelvaneConnection* shp = db.Connections().LocateName("OSM SHP Sample");
    ASSERT_NE(shp, nullptr);
    shp->Open();
    EXPECT_NE(shp->Tables().Locate("points.shp"), nullptr);
    shp->Close();
}

// The sample network opens with its road names: the import wrote set 1 and
// the network names it, so the network page and the calculations see them.
TEST_F(SampleWorkspace, ItsNetworkOpensWithItsRoadNames) {
    const std::string shipped = (fs::path(KELVANE_SOURCE_DIR) / "data").string();
    kelvane::MakeSampleWorkspace(kelvane::GetClient(), shipped);
    kelvane::ShutdownShared();

    kelvane::TKelvaneClient& client = kelvane::GetClient();
    client.Load();
    ASSERT_EQ(client.Database().Networks().size(), 1u);
    kelvane::TKelvaneNetwork& n = *client.Database().Networks()[0];
    EXPECT_EQ(n.RoadNameCount(), 1);
    EXPECT_EQ(n.RoadName, 1);
    ASSERT_TRUE(n.OpenAll());
    ASSERT_TRUE(n.IsRoadNameOpen);
    // The first sample road is "Street 1" (upper or lower case alike).
    tarnex::TNetwork& nw = n.Network();
    const int32_t street = nw.RoadName2RoadNameID(1, "STREET 1", true);
    EXPECT_GE(street, 0);
    EXPECT_EQ(nw.Link2RoadNameID(1, 1), street);
    EXPECT_EQ(nw.RoadName2RoadNameID(1, "No Such Street", true), -1);
}

}  // namespace
}  // namespace kelvane_test
