// The topology checks on the drawn fixture network (topology_network.h),
// every output read back with GDAL; the output folder checked before any
// check runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "Kelvane.Network.Topology.h"
#include "Kelvane.Network.h"
#include "folder_put_later.h"
#include "network_output_fixture.h"
#include "output/Kelvane.OutputFolder.h"
#include "output/Kelvane.OutputSeries.h"
#include "topology_network.h"

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;
using tarnex::gistest::OgrLayer;

namespace {

class TopologyTest : public NetworkOutputTest {
protected:
    // The fixture network without the lines numbered in ADropped (16 is the
    // loop, 14 the crossing).
    TKelvaneNetwork& Open(const std::set<int>& ADropped = {}) {
        return OpenFolder(MakeTopologyNetwork(dir_.string(), "fixture", ADropped), true);
    }
    bool Exists(const char* AFile) const { return fs::exists(Out() + "/" + AFile + ".shp"); }
    // Every check ticked, the page's default numbers.
    TTopologyParams All() const {
        TTopologyParams p;
        p.Path = Out();
        p.ObjectCheck = p.ShortLinks = p.LoopLinks = p.ParallelLinks = true;
        p.NonConnectedN = p.NonConnectedL = p.OverPasses = true;
        p.SubNet = p.SubNetExtended = p.CulDeSacCurb = true;
        p.ShortLinksValue = 2;
        p.NonConnectedNValue = p.NonConnectedLValue = 5;
        return p;
    }
    int32_t Link(int ANumber) const { return FixtureLink(network_->Network(), ANumber); }
    int32_t Node(tarnex::TFloatPoint P) const { return FixtureNode(network_->Network(), P); }
    // The network's geometry of ALink, as GDAL reads it back.
    std::vector<tarnex::TFloatPoint> Geometry(int32_t ALink) const {
        const auto s = network_->Network().GetGISSection(ALink);
        return {s.Pnt.begin(), s.Pnt.begin() + s.Count};
    }
    static std::string Value(const OgrLayer& L, size_t AFeature, const char* AField) {
        const int i = L.FieldIndex(AField);
        EXPECT_GE(i, 0) << AField;
        return i < 0 ? std::string() : L.Features[AFeature].Values[static_cast<size_t>(i)];
    }
    static int IntValue(const OgrLayer& L, size_t AFeature, const char* AField) {
        return std::stoi(Value(L, AFeature, AField));
    }

};

void ExpectSamePoints(const std::vector<tarnex::TFloatPoint>& A, const std::vector<tarnex::TFloatPoint>& B) {
    ASSERT_EQ(A.size(), B.size());
    for (size_t i = 0; i < A.size(); ++i) {
        EXPECT_NEAR(A[i].x, B[i].x, 1e-6) << i;
        EXPECT_NEAR(A[i].y, B[i].y, 1e-6) << i;
    }
}

TEST_F(TopologyTest, EveryCheckOnANetworkWithALoop) {
    TKelvaneNetwork& n = Open();
    ASSERT_TRUE(n.Network().LoopLinks());
    n.TopologyCheck(All());

    // Short links: the 1.5 m link, not the one of exactly 2 m.
    const OgrLayer shortLinks = Layer(TopologyShortLinks.File);
    ASSERT_TRUE(shortLinks.Opened) << shortLinks.Error;
    ASSERT_EQ(shortLinks.Features.size(), 1u);
    EXPECT_EQ(IntValue(shortLinks, 0, "LinkID"), Link(3));
    EXPECT_NEAR(std::stod(Value(shortLinks, 0, "Length")), 0.0015, 1e-8);
    ASSERT_EQ(shortLinks.Features[0].Parts.size(), 1u);
    ExpectSamePoints(shortLinks.Features[0].Parts[0], Geometry(Link(3)));

    const OgrLayer loops = Layer(TopologyLoopLinks.File);
    ASSERT_EQ(loops.Features.size(), 1u);
    EXPECT_EQ(IntValue(loops, 0, "LinkID"), Link(16));
    ExpectSamePoints(loops.Features[0].Parts[0], Geometry(Link(16)));

    const OgrLayer parallel = Layer(TopologyParallelLinks.File);
    std::set<int> parallelLinks;
    for (size_t f = 0; f < parallel.Features.size(); ++f) parallelLinks.insert(IntValue(parallel, f, "Link"));
    EXPECT_EQ(parallelLinks, (std::set<int>{Link(7), Link(8)}));

    // j lies 3 m from i; nothing else within 5 m is unjoined.
    const OgrLayer nodes = Layer(TopologyNonConnectedN.File);
    ASSERT_EQ(nodes.Features.size(), 1u);
    EXPECT_EQ((std::set<int>{IntValue(nodes, 0, "Node1"), IntValue(nodes, 0, "Node2")}),
              (std::set<int>{Node({100, 100}), Node({103, 100})}));
    EXPECT_NEAR(std::stod(Value(nodes, 0, "distance")), 0.003, 1e-6);

    // m lies 3 m from link 2; j 3 m from the two links at i, and i 3 m from
    // the link that starts at j. A node is drawn to one link of each cell of
    // the spatial index, so j to one of the two links at i.
    const OgrLayer links = Layer(TopologyNonConnectedL.File);
    std::set<std::pair<int, int>> nodeLinks;
    for (size_t f = 0; f < links.Features.size(); ++f) {
        nodeLinks.insert({IntValue(links, f, "Node"), IntValue(links, f, "Link")});
        EXPECT_NEAR(std::stod(Value(links, f, "distance")), 0.003, 1e-6);
    }
    const int i = Node({100, 100}), j = Node({103, 100}), m = Node({150, 3});
    const int jLink = nodeLinks.count({j, Link(9)}) ? Link(9) : Link(10);
    EXPECT_EQ(nodeLinks, (std::set<std::pair<int, int>>{{m, Link(2)}, {j, jLink}, {i, Link(11)}}));

    // Links 4 and 14 cross at (250, 0) without a node.
    const OgrLayer over = Layer(TopologyOverPasses.File);
    std::set<int> overLinks;
    for (size_t f = 0; f < over.Features.size(); ++f) {
        overLinks.insert(IntValue(over, f, "Link"));
        ASSERT_EQ(over.Features[f].Parts.size(), 1u);
        EXPECT_NEAR(over.Features[f].Parts[0][0].x, 1250, 1e-6);
        EXPECT_NEAR(over.Features[f].Parts[0][0].y, 1000, 1e-6);
    }
    EXPECT_EQ(over.Features.size(), 2u);
    EXPECT_EQ(overLinks, (std::set<int>{Link(4), Link(14)}));

    // With the loop the sub-network checks are skipped.
    for (const auto& o : {TopologySubNet, TopologySubNetEx, TopologyCulDeSacCurb}) EXPECT_FALSE(Exists(o.File)) << o.File;
    EXPECT_TRUE(host_.Last.Modal);
    EXPECT_FALSE(host_.Last.ShowCancel);
    EXPECT_EQ(host_.Last.Text, TopologyOverPasses.Text);
    EXPECT_NE(DebugLog().find(std::string("DEBUG    : ") + TopologyCheckCompleted), std::string::npos);
}

// With CSV chosen every check keeps the same rows as with SHP: a check that
// found something keeps its file, one that found nothing leaves none.
TEST_F(TopologyTest, CsvOutputKeepsWhatShpKeeps) {
    TKelvaneNetwork& n = Open();
    const auto run = [&](tarnex::TGISFormat AFormat, const char* ASub) {
        db_.SetOutputFormat(AFormat);
        TTopologyParams p = All();
        p.Path = Out() + "/" + ASub;
        fs::create_directories(p.Path);
        n.TopologyCheck(p);
        return p.Path;
    };
    const std::string shp = run(tarnex::gfSHP, "shp"), csv = run(tarnex::gfCSV, "csv");
    for (const auto& o : {TopologyObjectCheck, TopologyShortLinks, TopologyLoopLinks, TopologyParallelLinks,
                          TopologyNonConnectedN, TopologyNonConnectedL, TopologyOverPasses}) {
        SCOPED_TRACE(o.File);
        const bool written = fs::exists(shp + "/" + o.File + ".shp");
        ASSERT_EQ(fs::exists(csv + "/" + o.File + ".csv"), written);
        if (!written) continue;
        const OgrLayer a = tarnex::gistest::ReadWithOgr(shp + "/" + o.File + ".shp");
        // A line per row after the header (GDAL opens no CSV of one column).
        const std::string text = tarnex::testfiles::ReadFileText(csv + "/" + o.File + ".csv");
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), a.Features.size() + 1);
    }
    // The parallel links and the two non-connected checks find something here.
    for (const auto& o : {TopologyParallelLinks, TopologyNonConnectedN, TopologyNonConnectedL})
        EXPECT_TRUE(fs::exists(csv + "/" + o.File + ".csv")) << o.File;
}

TEST_F(TopologyTest, WithoutLoopsSubNetListsTheSeparatePiece) {
    TKelvaneNetwork& n = Open({16});
    TTopologyParams p;
    p.Path = Out();
    p.SubNet = true;
    n.TopologyCheck(p);
    const OgrLayer sub = Layer(TopologySubNet.File);
    ASSERT_TRUE(sub.Opened) << sub.Error;
    std::set<std::pair<int, int>> rows;
    for (size_t f = 0; f < sub.Features.size(); ++f) {
        rows.insert({IntValue(sub, f, "LinkID"), IntValue(sub, f, "Subnet")});
        ExpectSamePoints(sub.Features[f].Parts[0], Geometry(IntValue(sub, f, "LinkID")));
    }
    EXPECT_EQ(rows, (std::set<std::pair<int, int>>{{Link(17), 1}, {Link(18), 1}}));
    EXPECT_EQ(host_.Last.Text, TopologySubNet.Text);
    // Not asked for: not written.
    for (const auto& o : {TopologyShortLinks, TopologyLoopLinks, TopologyOverPasses, TopologySubNetEx})
        EXPECT_FALSE(Exists(o.File)) << o.File;
}

TEST_F(TopologyTest, NoCrossingStillWritesAnEmptyOverpassFile) {
    TKelvaneNetwork& n = Open({14, 16});
    TTopologyParams p;
    p.Path = Out();
    p.OverPasses = true;
    p.ShortLinks = true;
    p.ShortLinksValue = 1;  // below every link
    n.TopologyCheck(p);
    for (const auto& o : {TopologyShortLinks, TopologyOverPasses}) {
        const OgrLayer l = Layer(o.File);
        EXPECT_TRUE(l.Opened) << o.File << ": " << l.Error;
        EXPECT_EQ(l.Features.size(), 0u) << o.File;
    }
    EXPECT_EQ(Layer(TopologyOverPasses.File).Fields.size(), 2u);
}

// Checks re-run into the folder of earlier runs on a network that has been
// mended: a check that now finds nothing writes no file, and its earlier
// file goes with the index a GIS made for it, so that old faults do not pass
// for current ones.
TEST_F(TopologyTest, ARerunThatFindsNothingRemovesTheEarlierFile) {
    TTopologyParams p;
    p.Path = Out();
    p.LoopLinks = true;
    Open().TopologyCheck(p);
    ASSERT_TRUE(Exists(TopologyLoopLinks.File));
    // Without the loop: the separate piece (17, 18) and the parallel 7 and 8.
    p = {};
    p.Path = Out();
    p.SubNet = p.ParallelLinks = true;
    OpenFolder(MakeTopologyNetwork(dir_.string(), "pieces", {16}), true).TopologyCheck(p);
    ASSERT_TRUE(Exists(TopologySubNet.File));
    ASSERT_TRUE(Exists(TopologyParallelLinks.File));
    ASSERT_TRUE(MakeSpatialIndex(Out() + "/" + TopologySubNet.File + ".shp"));

    p.LoopLinks = true;
    TKelvaneNetwork& mended = OpenFolder(MakeTopologyNetwork(dir_.string(), "mended", {8, 16, 17, 18}), true);
    mended.TopologyCheck(p);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(Out())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{});
}

// On a network without loops the loop-link check, and here the object
// check, find nothing and write no file: the log names as put in place only
// outputs whose files are there, and the log and the end box's note say
// which checks found nothing and which earlier files went for that, with
// or without such files from an earlier run.
TEST_F(TopologyTest, ChecksThatFindNothingAreSaidAndNoFileNotWrittenIsNamed) {
    TKelvaneNetwork& n = Open({16});
    ASSERT_FALSE(n.Network().LoopLinks());
    const std::string loops = Out() + "/" + TopologyLoopLinks.File;
    struct TCase {
        const char* Name;
        bool Earlier;
    };
    for (const TCase& c : {TCase{"into an empty folder", false}, TCase{"over an earlier run's files", true}}) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Out());
        fs::create_directories(Out());
        if (c.Earlier)
            for (const char* ext : {".shp", ".shx", ".dbf"}) tarnex::testfiles::WriteFileText(loops + ext, "old");
        const size_t logged = DebugLog().size();
        TTopologyParams p;
        p.Path = Out();
        p.ObjectCheck = p.ShortLinks = p.LoopLinks = true;
        p.ShortLinksValue = 2;
        const std::string note = n.TopologyCheck(p);
        EXPECT_TRUE(Exists(TopologyShortLinks.File));
        EXPECT_FALSE(Exists(TopologyObjectCheck.File));
        EXPECT_FALSE(Exists(TopologyLoopLinks.File));
        std::string expected = std::string(MsgCheckFoundNothing) + TopologyObjectCheck.Text + ", " + TopologyLoopLinks.Text;
        if (c.Earlier)
            expected += "\n" + std::string(MsgChecksFilesRemoved) + loops + ".shp, " + loops + ".shx, " + loops + ".dbf";
        EXPECT_EQ(note, expected);

        // Every output the log says was put in place has its files there.
        const std::string log = DebugLog().substr(logged);
        int placed = 0;
        for (size_t at = log.find(MsgOutputPutInPlace); at != std::string::npos;
             at = log.find(MsgOutputPutInPlace, at + 1), ++placed) {
            const size_t begin = at + std::string(MsgOutputPutInPlace).size();
            const std::string output = log.substr(begin, log.find_first_of("\r\n", begin) - begin);
            EXPECT_TRUE(fs::exists(output + ".shp")) << output;
        }
        EXPECT_EQ(placed, 1) << log;
        for (const auto& o : {TopologyObjectCheck, TopologyLoopLinks})
            EXPECT_NE(log.find(MsgCheckFoundNothing + std::string(o.Text)), std::string::npos) << log;
        EXPECT_EQ(log.find(MsgCheckFilesRemoved + loops + ".shp, " + loops + ".shx, " + loops + ".dbf") !=
                      std::string::npos,
                  c.Earlier)
            << log;
    }
}

// A check that cannot put its file in place ends the run; the error names
// the checks put in place before it apart from one that found nothing and
// wrote no file.
TEST_F(TopologyTest, AFailureAfterACheckThatFoundNothingNamesNoFileNotWritten) {
    TKelvaneNetwork& n = Open({16});
    TTopologyParams p;
    p.Path = Out();
    p.ObjectCheck = p.ShortLinks = p.ParallelLinks = true;
    p.ShortLinksValue = 2;
    std::string said;
    try {
        const TFolderPutLater blocked(Out() + "/" + TopologyParallelLinks.File + ".shp");
        n.TopologyCheck(p);
    } catch (const std::exception& e) {
        said = e.what();
    }
    const std::string out = Out() + "/";
    EXPECT_NE(said.find(std::string(MsgOutputsPutInPlace) + out + TopologyShortLinks.File + ". " +
                        MsgOutputsWithoutFile + out + TopologyObjectCheck.File + ". " + MsgOutputsNotPutInPlace +
                        out + TopologyParallelLinks.File),
              std::string::npos)
        << said;
    EXPECT_TRUE(Exists(TopologyShortLinks.File));
    EXPECT_FALSE(Exists(TopologyObjectCheck.File));
}

TEST_F(TopologyTest, NothingTickedWritesNothingAndLogsTheEnd) {
    TKelvaneNetwork& n = Open();
    const int32_t runs = host_.Runs;
    TTopologyParams p;
    p.Path = Out();
    n.TopologyCheck(p);
    EXPECT_TRUE(fs::is_empty(Out()));
    EXPECT_EQ(host_.Runs, runs + 1);
    EXPECT_NE(DebugLog().find(TopologyCheckCompleted), std::string::npos);
}

// The folder is checked before anything runs: the error names it, and no
// check has written a file or started the window.
TEST_F(TopologyTest, AnUnusableOutputFolderIsSaidFirst) {
    TKelvaneNetwork& n = Open();
    tarnex::testfiles::WriteFileText(Path("plain.txt"), "x");
    fs::create_directories(Path("locked"));
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    // The superuser writes into a folder without write permission; a folder
    // of the kernel's refuses every new file.
    const std::string locked = ::geteuid() == 0 ? "/proc" : Path("locked");
    const int32_t runs = host_.Runs;
    const std::pair<std::string, std::string> cases[] = {
        {Path("missing"), OutputFolderMissing + Path("missing")},
        {Path("plain.txt"), OutputFolderMissing + Path("plain.txt")},
        {"", NoOutputFolder},
        {locked, OutputFolderNotWritable + locked},
    };
    for (const auto& [folder, message] : cases) {
        SCOPED_TRACE(folder);
        TTopologyParams p = All();
        p.Path = folder;
        try {
            n.TopologyCheck(p);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_EQ(host_.Runs, runs);
    }
    fs::permissions(Path("locked"), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(Path("locked")));
}

TEST_F(TopologyTest, AClosedNetworkIsRefused) {
    TKelvaneNetwork& n = Open();
    n.Close();
    EXPECT_THROW(n.TopologyCheck(All()), tarnex::ENetworkIsClosed);
    EXPECT_TRUE(fs::is_empty(Out()));
}

// The ten outputs: the window's texts and the files, as the user sees them.
TEST(TopologyOutputs, TextsAndFiles) {
    const std::pair<TTopologyOutput, std::pair<std::string, std::string>> pinned[] = {
        {TopologyObjectCheck, {"Objects check", "ObjectCheck"}},
        {TopologyShortLinks, {"Short links", "ShortLinks"}},
        {TopologyLoopLinks, {"Loop links", "LoopLinks"}},
        {TopologyParallelLinks, {"Parallel links", "ParallelLinks"}},
        {TopologyNonConnectedN, {"Non-Connected Nodes", "NonConnectedNodes"}},
        {TopologyNonConnectedL, {"Non-Connected Links", "NonConnectedLinks"}},
        {TopologyOverPasses, {"Overpasses", "OverPasses"}},
        {TopologySubNet, {"Subnets", "SubNet"}},
        {TopologySubNetEx, {"Subnets - extended", "SubNetEx"}},
        {TopologyCulDeSacCurb, {"Cul-de-sac - Uturn", "CulDeSacUturn"}},
    };
    for (const auto& [o, texts] : pinned) {
        EXPECT_EQ(o.Text, texts.first);
        EXPECT_EQ(o.File, texts.second);
    }
    EXPECT_STREQ(TopologyCheckCompleted, "Topology Check Completed");
}

}  // namespace
