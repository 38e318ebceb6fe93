// Road names that the output's code page (1252) cannot hold: the network
// export still writes them in that code page and says, in what it returns
// for the page and in the log, how many values of which field lost
// characters and the first as the network holds it; an export that fails
// after putting a layer in place says it with its error. The topology
// outputs hold numbers only: they lose nothing and say nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "Kelvane.Log.h"
#include "Kelvane.Network.Export.h"
#include "Kelvane.Network.Topology.h"
#include "hooked_progress_host.h"
#include "lost_text_checks.h"
#include "output/Kelvane.OutputSeries.h"
#include "test_job_fixtures.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

// The sample roads, each named "Łódź Ω <row>", in a shapefile whose .cpg
// says UTF-8.
const char* NamedRoadsSql =
    "SELECT Geometry, 'Łódź Ω ' || rowid AS name, roadclass + CASE oneway WHEN 1 THEN 512 ELSE 0 END AS attr "
    "FROM roads";

class NetworkLostTextTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        AppFolder();
        tarnex::Initialize();
        const std::string folder = dir_.string() + "/layers";
        fs::create_directories(folder);
        const std::string layer = folder + "/named.shp";
        const std::string err = Ogr2Ogr(SampleMif(), layer, "ESRI Shapefile",
                                        {"-lco", "ENCODING=UTF-8", "-dialect", "SQLITE", "-sql", NamedRoadsSql});
        ASSERT_EQ(err, "");
        TImportFields f;
        f.Attribute = "attr";
        f.RoadName = "name";
        ws_ = std::make_unique<JobWorkspace>(folder, layer, dir_.string() + "/net", f);
        ws_->Network->Network().OpenRoadName(1, true);
        fs::create_directories(Out());
    }
    void TearDown() override {
        ws_.reset();
        AppTest::TearDown();
    }
    std::string Out() const { return dir_.string() + "/out"; }
    // The names the network holds, one per link.
    std::vector<std::string> Names() {
        std::vector<std::string> v;
        for (int32_t l = 0; l <= ws_->Network->Network().LinkCount(); ++l) v.push_back("Łódź Ω " + std::to_string(l));
        return v;
    }

    ScopedSyncHost host_;
    std::unique_ptr<JobWorkspace> ws_;
};

TEST_F(NetworkLostTextTest, TheExportSaysWhatTheRoadNamesLost) {
    TExportParams p;
    p.Path = Out();
    p.ExportLinks = p.ExportNodes = true;
    const std::string said = ws_->Network->ExportNetwork(p);
    const std::string note = LostTextNoteFromOutput(Out() + "/" + ExportLinksLayer.File + ".dbf", Names());
    ASSERT_NE(note, "") << "the links hold no name that lost characters";
    EXPECT_EQ(said, note);
    EXPECT_EQ(note.find('\n'), std::string::npos) << "one field lost characters";
    ShutdownLog();
    EXPECT_NE(LogText().find(note), std::string::npos);
}

TEST_F(NetworkLostTextTest, AnExportThatFailsAfterALayerSaysWhatThatLayerLost) {
    TExportParams p;
    p.Path = Out();
    p.ExportLinks = p.ExportNodes = true;
    HookedProgressHost fault;
    bool failed = false;
    fault.OnReport = FailOnceWhen([&] { return OutputBegun(Out(), ExportNodesLayer.File); }, failed);
    SetProgressHost(&fault);
    std::string error;
    try {
        ws_->Network->ExportNetwork(p);
    } catch (const tarnex::Exception& e) {
        error = e.what();
    }
    SetProgressHost(&host_.Host);
    ASSERT_TRUE(failed) << "no report once the nodes were begun";
    const std::string note = LostTextNoteFromOutput(Out() + "/" + ExportLinksLayer.File + ".dbf", Names());
    ASSERT_NE(note, "") << "the links hold no name that lost characters";
    EXPECT_EQ(error, std::string(FaultMessage) + ". " + MsgOutputsPutInPlace + Out() + "/" + ExportLinksLayer.File +
                         ". " + MsgOutputsNotPutInPlace + Out() + "/" + ExportNodesLayer.File + "\n" + note);
    ShutdownLog();
    EXPECT_NE(LogText().find(note), std::string::npos);
}

TEST_F(NetworkLostTextTest, TopologyOutputsHoldNoTextAndSayNothing) {
    TTopologyParams p;
    p.Path = Out();
    p.ObjectCheck = p.ShortLinks = p.ParallelLinks = p.NonConnectedN = p.NonConnectedL = p.OverPasses = p.SubNet =
        true;
    p.ShortLinksValue = 50;
    p.NonConnectedNValue = p.NonConnectedLValue = 5;
    // The note names the checks that found nothing, and no lost text.
    const std::string note = ws_->Network->TopologyCheck(p);
    EXPECT_EQ(note.rfind(MsgCheckFoundNothing, 0), 0u) << note;
    EXPECT_EQ(note.find('\n'), std::string::npos) << note;
    ShutdownLog();
    EXPECT_EQ(LogText().find("lost characters"), std::string::npos);
}

}  // namespace
