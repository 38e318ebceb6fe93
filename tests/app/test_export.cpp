// The network export, read back with GDAL: the link layer against the layer
// the network was imported from, the node layer against the line ends of that
// layer; the single-layer and empty-turn cases; the output folder checked
// before anything is written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "Kelvane.Network.Export.h"
#include "Kelvane.Network.h"
#include "folder_put_later.h"
#include "network_output_fixture.h"
#include "output/Kelvane.OutputFolder.h"
#include "topology_network.h"

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;
using tarnex::gistest::OgrLayer;
using tarnex::gistest::ReadWithOgr;

namespace {

class ExportTest : public NetworkOutputTest {
protected:
    TKelvaneNetwork& Open(const std::string& AFolder) { return OpenFolder(AFolder, false); }
    TExportParams Params(bool ALinks, bool ANodes, bool ATurns) const {
        TExportParams p;
        p.Path = Out();
        p.ExportLinks = ALinks;
        p.ExportNodes = ANodes;
        p.ExportTurns = ATurns;
        return p;
    }
    std::set<std::string> OutFiles() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(Out())) names.insert(e.path().filename().string());
        return names;
    }

    // Every layer of the network imported from ASource, checked against it.
    void ExpectLayersMatchTheSource(const std::string& AFolder, const std::string& ASource) {
        TKelvaneNetwork& n = Open(AFolder);
        ASSERT_TRUE(n.Active());
        n.ExportNetwork(Params(true, true, true));
        const tarnex::TNetwork& nw = n.Network();
        const OgrLayer source = ReadWithOgr(ASource);
        ASSERT_TRUE(source.Opened) << source.Error;

        // Links: one per link, the source line in the network's stored
        // precision (single precision for the coordinates).
        const OgrLayer links = Layer(ExportLinksLayer.File);
        ASSERT_TRUE(links.Opened) << links.Error;
        // A line of no length is kept as a placeholder link, which has no
        // geometry to export.
        int32_t drawn = 0;
        for (int32_t l = 1; l <= nw.LinkCount(); ++l) drawn += nw.LinkLength(l) != 0;
        EXPECT_EQ(static_cast<int32_t>(links.Features.size()), drawn);
        ASSERT_EQ(static_cast<int32_t>(source.Features.size()), nw.LinkCount());
        const int id = links.FieldIndex("ID");
        ASSERT_GE(id, 0);
        for (const auto& f : links.Features) {
            const size_t k = static_cast<size_t>(std::stoi(f.Values[static_cast<size_t>(id)]) - 1);
            ASSERT_LT(k, source.Features.size());
            ASSERT_EQ(f.Parts.size(), 1u);
            ASSERT_EQ(source.Features[k].Parts.size(), 1u);
            const auto &got = f.Parts[0], &want = source.Features[k].Parts[0];
            ASSERT_EQ(got.size(), want.size()) << "link " << k + 1;
            for (size_t i = 0; i < got.size(); ++i) {
                const double tol = 1e-6 * std::max({1.0, std::abs(want[i].x), std::abs(want[i].y)});
                EXPECT_NEAR(got[i].x, want[i].x, tol) << "link " << k + 1;
                EXPECT_NEAR(got[i].y, want[i].y, tol) << "link " << k + 1;
            }
        }

        // Nodes: one per node, its degree the number of line ends at its
        // point (a loop's two ends both count; a line of no length makes no
        // link).
        std::map<std::pair<double, double>, int> ends;
        const auto key = [](const tarnex::TFloatPoint& P) {
            return std::make_pair(std::round(P.x * 1e5) / 1e5, std::round(P.y * 1e5) / 1e5);
        };
        for (size_t k = 0; k < source.Features.size(); ++k) {
            if (nw.LinkLength(static_cast<int32_t>(k) + 1) == 0) continue;  // no link at this point
            ++ends[key(source.Features[k].Parts[0].front())];
            ++ends[key(source.Features[k].Parts[0].back())];
        }
        const OgrLayer nodes = Layer(ExportNodesLayer.File);
        ASSERT_TRUE(nodes.Opened) << nodes.Error;
        EXPECT_EQ(static_cast<int32_t>(nodes.Features.size()), nw.NodeCount());
        EXPECT_EQ(nodes.Features.size(), ends.size());
        const int degree = nodes.FieldIndex("Degree");
        ASSERT_GE(degree, 0);
        for (const auto& f : nodes.Features) {
            const auto it = ends.find(key(f.Parts[0][0]));
            ASSERT_NE(it, ends.end()) << f.Wkt;
            EXPECT_EQ(std::stoi(f.Values[static_cast<size_t>(degree)]), it->second) << f.Wkt;
        }

        // Opened without a turn file: set 0 holds nothing.
        const OgrLayer turns = Layer(ExportTurnsLayer.File);
        EXPECT_TRUE(turns.Opened) << turns.Error;
        EXPECT_EQ(turns.Features.size(), 0u);

        EXPECT_TRUE(host_.Last.Modal);
        EXPECT_FALSE(host_.Last.ShowCancel);
        EXPECT_EQ(host_.Last.Text, ExportTurnsLayer.Text);
        EXPECT_NE(DebugLog().find(std::string("DEBUG    : ") + ExportNetworkCompleted), std::string::npos);
    }
};

// A re-export over the layers of an earlier one, now without a projection
// and beside a spatial index a GIS made: the folder then holds what an
// export into an empty folder holds.
TEST_F(ExportTest, AReExportLeavesNothingOfTheEarlierLayers) {
    TKelvaneNetwork& n = Open(MakeTopologyNetwork(dir_.string(), "fixture"));
    n.ExportNetwork(Params(true, true, true));
    ASSERT_TRUE(fs::exists(Out() + "/Links.prj"));
    ASSERT_TRUE(MakeSpatialIndex(Out() + "/Links.shp"));
    n.Network().SetPRJ("");
    n.ExportNetwork(Params(true, true, true));
    TExportParams fresh = Params(true, true, true);
    fresh.Path = Path("fresh");
    fs::create_directories(fresh.Path);
    n.ExportNetwork(fresh);
    std::set<std::string> want;
    for (const auto& e : fs::directory_iterator(fresh.Path)) want.insert(e.path().filename().string());
    EXPECT_EQ(OutFiles(), want);
    EXPECT_FALSE(want.count("Links.prj"));
    EXPECT_EQ(Layer(ExportLinksLayer.File).Features.size(), ReadWithOgr(fresh.Path + "/Links.shp").Features.size());
}

TEST_F(ExportTest, FixtureLayersMatchTheSourceLayer) {
    const std::string folder = MakeTopologyNetwork(dir_.string(), "fixture");
    ExpectLayersMatchTheSource(folder, Path("fixture.shp"));
}

TEST_F(ExportTest, MonacoLayersMatchTheSourceLayer) {
    if (MonacoRoads().empty()) GTEST_SKIP() << "KELVANE_TEST_DATA with monaco/roads.shp is not set";
    const TImportedFolder f = ImportMonaco(dir_.string(), "monaco", true);
    ASSERT_FALSE(f.Folder.empty());
    ExpectLayersMatchTheSource(f.Folder, f.Layer);
}

TEST_F(ExportTest, OnlyNodesWritesOneLayer) {
    TKelvaneNetwork& n = Open(MakeTopologyNetwork(dir_.string(), "fixture"));
    n.ExportNetwork(Params(false, true, false));
    std::set<std::string> stems;
    for (const auto& name : OutFiles()) stems.insert(fs::path(name).stem().string());
    EXPECT_EQ(stems, (std::set<std::string>{"Nodes"}));
    EXPECT_TRUE(fs::exists(Out() + "/Nodes.shp"));
    EXPECT_NE(DebugLog().find(ExportNetworkCompleted), std::string::npos);
}

TEST_F(ExportTest, NoLayerWritesNothingButTheLogLine) {
    TKelvaneNetwork& n = Open(MakeTopologyNetwork(dir_.string(), "fixture"));
    n.ExportNetwork(Params(false, false, false));
    EXPECT_TRUE(OutFiles().empty());
    EXPECT_NE(DebugLog().find(ExportNetworkCompleted), std::string::npos);
}

// A missing folder is said before the window opens and before any layer.
TEST_F(ExportTest, AMissingOutputFolderIsSaidFirst) {
    TKelvaneNetwork& n = Open(MakeTopologyNetwork(dir_.string(), "fixture"));
    const int32_t runs = host_.Runs;
    TExportParams p = Params(true, true, true);
    p.Path = Path("missing");
    try {
        n.ExportNetwork(p);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), OutputFolderMissing + Path("missing"));
    }
    EXPECT_EQ(host_.Runs, runs);
    EXPECT_FALSE(fs::exists(Path("missing")));
}

// A layer that cannot be put in place ends the export: the layers before it
// stay, the later ones are not written, and no completion line is logged.
TEST_F(ExportTest, AFailingLayerStopsTheLaterOnes) {
    TKelvaneNetwork& n = Open(MakeTopologyNetwork(dir_.string(), "fixture"));
    {
        const TFolderPutLater blocked(Out() + "/Nodes.shp");
        EXPECT_THROW(n.ExportNetwork(Params(true, true, true)), std::exception);
    }
    EXPECT_TRUE(fs::exists(Out() + "/Links.shp"));
    EXPECT_TRUE(fs::is_directory(Out() + "/Nodes.shp"));
    EXPECT_FALSE(fs::exists(Out() + "/Turns.shp"));
    EXPECT_EQ(DebugLog().find(ExportNetworkCompleted), std::string::npos);
}

TEST(ExportTexts, LayersAndMessages) {
    const std::pair<TExportLayer, std::pair<std::string, std::string>> pinned[] = {
        {ExportLinksLayer, {"Exporting links", "Links"}},
        {ExportNodesLayer, {"Exporting nodes", "Nodes"}},
        {ExportTurnsLayer, {"Exporting turns", "Turns"}},
    };
    for (const auto& [layer, texts] : pinned) {
        EXPECT_EQ(layer.Text, texts.first);
        EXPECT_EQ(layer.File, texts.second);
    }
    EXPECT_STREQ(ExportNetworkCompleted, "Export Network Completed");
}

}  // namespace
