// A topology check or a network export that fails (an error from wherever
// it comes) after its writer has made the layer's files but before the
// first record leaves the layer of an earlier run byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Kelvane.Network.Export.h"
#include "Kelvane.Network.Topology.h"
#include "hooked_progress_host.h"
#include "network_output_fixture.h"
#include "support/test_files.h"
#include "topology_network.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

// The files of AFolder with their bytes.
std::map<std::string, std::string> FolderContent(const std::string& AFolder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(AFolder))
        files[e.path().filename().string()] = tarnex::testfiles::ReadFileText(e.path().string());
    return files;
}

struct TToolCase {
    const char* Name;
    const char* File;  // the layer's file name
    std::function<void(TKelvaneNetwork&, const std::string&)> Run;
};

class ToolFailureTest : public NetworkOutputTest {};

// The checks and layers that report between beginning their layer and its
// first record (the short, loop and overpass checks write theirs without a
// report).
TEST_F(ToolFailureTest, AFailureBeforeTheFirstRecordLeavesTheEarlierLayerAsItWas) {
    const auto check = [](void (*ATick)(TTopologyParams&)) {
        return [ATick](TKelvaneNetwork& N, const std::string& AOut) {
            TTopologyParams p;
            p.Path = AOut;
            p.ShortLinksValue = 2;
            p.NonConnectedNValue = p.NonConnectedLValue = 5;
            ATick(p);
            N.TopologyCheck(p);
        };
    };
    const auto layer = [](void (*ATick)(TExportParams&)) {
        return [ATick](TKelvaneNetwork& N, const std::string& AOut) {
            TExportParams p;
            p.Path = AOut;
            ATick(p);
            N.ExportNetwork(p);
        };
    };
    const std::vector<TToolCase> cases = {
        {"object check", TopologyObjectCheck.File, check([](TTopologyParams& p) { p.ObjectCheck = true; })},
        {"parallel links", TopologyParallelLinks.File, check([](TTopologyParams& p) { p.ParallelLinks = true; })},
        {"non-connected nodes", TopologyNonConnectedN.File, check([](TTopologyParams& p) { p.NonConnectedN = true; })},
        {"non-connected links", TopologyNonConnectedL.File, check([](TTopologyParams& p) { p.NonConnectedL = true; })},
        {"links", ExportLinksLayer.File, layer([](TExportParams& p) { p.ExportLinks = true; })},
        {"nodes", ExportNodesLayer.File, layer([](TExportParams& p) { p.ExportNodes = true; })},
    };
    TKelvaneNetwork& n = OpenFolder(MakeTopologyNetwork(dir_.string(), "fixture", {}), true);
    for (const TToolCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto& e : fs::directory_iterator(Out())) fs::remove_all(e.path());
        c.Run(n, Out());
        const auto before = FolderContent(Out());
        ASSERT_GE(before.size(), 3u);
        HookedProgressHost fault;
        bool failed = false;
        const std::string file = c.File;
        fault.OnReport = FailOnceWhen([&] { return OutputBegun(Out(), file); }, failed);
        SetProgressHost(&fault);
        EXPECT_THROW(c.Run(n, Out()), tarnex::Exception);
        SetProgressHost(&host_);
        EXPECT_TRUE(failed) << "no report after the layer was begun";
        EXPECT_EQ(FolderContent(Out()), before);
    }
}

}  // namespace
