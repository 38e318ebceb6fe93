/*
 * Writes small road networks into a temporary folder, opens them with TNetwork and compares the
 * loaded arrays, units, search area, errors and optional parts with what was written. The
 * fixture's Write returns both the folder path and the graph the helper built, so expectations
 * come from that graph or from brute force over the loaded arrays. OpenIn sets the directory and
 * then opens, in that order, because Open reads from the directory set before. The failure tests
 * also check whether the network ends up closed and empty or stays open. The clone tests at the
 * end close, destroy or change one of two networks and then query the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/expect_throw.h"
#include "support/io_test_util.h"
#include "network/network_test_util.h"
#include "network/tarnex_arealist.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_externid.h"
#include "foundation/tarnex_io.h"
#include "network/tarnex_network.h"
#include "network/tarnex_quadtree.h"
#include "network/tarnex_roadnamefile.h"
#include "network/tarnex_turn.h"

using namespace tarnex;
using tarnex_test::Straight;
using tarnex_test::TTestLink;
using tarnex_test::TTestNetwork;
using tarnex_test::TTestNetworkFolder;

namespace {

// A square 0-100 x 0-100 m with a bent right side, a tail to the east with a
// one-way end, and a placeholder link:
//
//   (0,100) ---3--- (100,100)
//      |              )  2 (bent through (150,50))
//      4              )
//   (0,0) ----1---- (100,0) ---5--- (200,0) ---7 (one-way 512)--- (300,0)
//
// Link 6 is a placeholder.
TTestNetwork SquareWithTail() {
    // Link numbers are positions in net.Links plus one, so Links[0] is link 1 and the default
    // TTestLink in sixth place is the placeholder. Many tests rely on these numbers, for example
    // link 2 for the bent shape and link 7 for the one-way word 512, so a new link belongs at the
    // end. Appending one still changes the link count of 7 and the array size of 8 that the tests
    // expect.
    TTestNetwork net;
    net.Unit = cuM;
    net.Epsg = 3857;
    net.CoordSys = "CoordSys Earth Projection 10, 157, \"m\", 0";
    net.Prj = "PROJCS[\"test\"]";
    TTestLink bent;
    bent.Shape = {{100, 0}, {150, 50}, {100, 100}};
    net.Links = {Straight(0, 0, 100, 0),  bent, Straight(100, 100, 0, 100), Straight(0, 100, 0, 0),
                 Straight(100, 0, 200, 0), TTestLink{}, Straight(200, 0, 300, 0, 512)};
    // Tests that open with attributes, or that damage or remove attribute.bin, depend on this
    // flag; a test that wants the file absent turns it off again.
    net.WriteAttributes = true;
    return net;
}

// Every adjacency entry of the network: node -> signed links in slot order.
std::vector<std::vector<int32_t>> Adjacency(const TNetwork& nw) {
    // Nodes are numbered from 1, so the result has one row more than there are nodes and row 0
    // stays empty. Loops over all rows pass through it without effect.
    std::vector<std::vector<int32_t>> r(static_cast<size_t>(nw.NodeCount()) + 1);
    for (int32_t n = 1; n <= nw.NodeCount(); ++n)
        for (int32_t k = 1; k <= nw.Degree_raw(n); ++k)
            r[static_cast<size_t>(n)].push_back(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)]);
    return r;
}

// Fixture for all tests here. Each test works in dir_, and a test that needs a second, different
// folder content either wipes and recreates dir_ first or writes into a subfolder of it.
class NetworkOpenTest : public tarnex_test::TempDirTest {
protected:
    TTestNetworkFolder Write(const TTestNetwork& net) { return tarnex_test::WriteNetworkFolder(dir_.string(), net); }
    // SetDirectory has no effect while the network is open, so a caller that wants another folder
    // must call Close before this. Opening again on the same folder needs no Close. The defaults
    // ask for the bare graph: no attribute words, no cache, no spatial index and no external ids.
    void OpenIn(TNetwork& nw, const TTestNetworkFolder& f, bool attributes = false, bool cache = false,
                bool spatial = false, int32_t extid = 0) {
        nw.SetDirectory(f.Directory);
        nw.Open(attributes, cache, spatial, extid);
    }
};

// The defaults hold before any Open. The road-name slots run from 1 to 99, and CheckOpen reports a
// closed network by an exception, not by a return value.
TEST_F(NetworkOpenTest, CreateGivesAClosedEmptyNetworkWithTheDefaults) {
    TNetwork nw;
    EXPECT_FALSE(nw.IsOpen());
    EXPECT_EQ(cuUnknown, nw.CoordinateUnit());
    EXPECT_EQ(0, nw.LinkCount());
    EXPECT_EQ(0, nw.NodeCount());
    EXPECT_EQ(20.0, nw.CoordinateWindow());
    EXPECT_FALSE(nw.CompactMIF());
    EXPECT_FALSE(nw.AllowNegativeCost());
    EXPECT_EQ(nullptr, nw.QuadTree());
    EXPECT_EQ(1.0, nw.cTJunction);
    EXPECT_EQ(1.5, nw.cTJunctionCrossing);
    EXPECT_EQ(2.0, nw.cStraight);
    EXPECT_EQ(4.5, nw.cSlow);
    for (int32_t i = 1; i <= 99; ++i) EXPECT_EQ(nullptr, nw.RoadNameFile(i));
    try {
        nw.CheckOpen();
        FAIL() << "CheckOpen passed on a closed network";
    } catch (const ENetworkIsClosed& e) {
        EXPECT_STREQ("Network is not open", e.what());
        EXPECT_STREQ("ENetworkIsClosed", e.ClassName());
    }
}

TEST_F(NetworkOpenTest, OpenReadsTheGraphAsWrittenWithoutOptionalFiles) {
    TTestNetwork net = SquareWithTail();
    // SquareWithTail switches attributes on, so this must be undone along with the two index
    // files; the assertions below make sure that the folder really lacks them before Open is
    // tried.
    net.WriteAttributes = false;
    net.WriteSpatialIndex = false;
    net.WriteExternalIds = false;
    const TTestNetworkFolder f = Write(net);
    // No spatialindex.bin, index1.bin, index2.bin or attribute.bin.
    for (const char* n : {"spatialindex.bin", "index1.bin", "index2.bin", "attribute.bin"})
        ASSERT_FALSE(std::filesystem::exists(f.Directory + n));
    TNetwork nw;
    OpenIn(nw, f);
    ASSERT_TRUE(nw.IsOpen());
    EXPECT_EQ(7, nw.LinkCount());
    EXPECT_EQ(f.Graph.NodeCount, nw.NodeCount());
    // These compare whole vectors, including the unused element 0, so the loaded arrays must have
    // the same size and the same 1-based layout as the graph that was written.
    EXPECT_EQ(f.Graph.FLength, nw.FLength);
    EXPECT_EQ(f.Graph.Fromnode, nw.Fromnode);
    EXPECT_EQ(f.Graph.tonode, nw.tonode);
    EXPECT_EQ(f.Graph.FX, nw.FX);
    EXPECT_EQ(f.Graph.FY, nw.FY);
    EXPECT_EQ(f.Graph.Nodes.Fmaxdegree, nw.MaxDegree());
    EXPECT_EQ(cuM, nw.CoordinateUnit());
    // Lengths are kept in kilometres, so a metre coordinate is scaled by 0.001.
    EXPECT_EQ(0.001, nw.DistFactor());
    EXPECT_EQ(3857, nw.EPSG());
    EXPECT_EQ(net.CoordSys, nw.Coordsys());
    EXPECT_EQ(net.Prj, nw.PRJ());
    EXPECT_EQ(0.0, nw.MBR().xmin);
    EXPECT_EQ(300.0, nw.MBR().xmax);
    EXPECT_EQ(100.0, nw.MBR().ymax);
    // The search area grows by 20 % of the width and height on each side.
    EXPECT_DOUBLE_EQ(-60.0, nw.SearchArea().xmin);
    EXPECT_DOUBLE_EQ(360.0, nw.SearchArea().xmax);
    EXPECT_DOUBLE_EQ(-20.0, nw.SearchArea().ymin);
    EXPECT_DOUBLE_EQ(120.0, nw.SearchArea().ymax);
    // Attribute words 0 and every adjacency entry positive.
    ASSERT_EQ(8u, nw.Fattribute.size());
    for (uint16_t w : nw.Fattribute) EXPECT_EQ(0, w);
    for (const auto& entries : Adjacency(nw))
        for (int32_t e : entries) EXPECT_GT(e, 0);
    // One empty turn set, no time or cost set.
    EXPECT_EQ(1, nw.TurnSetCount());
    // Count is the number of turns stored, Size the number of links the set is dimensioned for. An
    // empty set therefore still has Size 7.
    EXPECT_EQ(0, nw.FTurnList[0]->Count());
    EXPECT_EQ(7, nw.FTurnList[0]->Size());
    EXPECT_EQ(0, nw.TimeSetCount());
    EXPECT_EQ(0, nw.CostSetCount());
    EXPECT_EQ(0, nw.LimitCount());
    EXPECT_EQ(nullptr, nw.QuadTree());
    // After Open the external-id object exists even when no index was asked for; it is merely not
    // open. It is null after Close, so a null test alone does not tell whether ids can be looked
    // up.
    ASSERT_NE(nullptr, nw.ExternalID());
    EXPECT_FALSE(nw.ExternalID()->IsOpen());
    EXPECT_EQ(0, nw.AreaList().Count());
}

TEST_F(NetworkOpenTest, SectionsJoinTheShapeToTheEndNodes) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    // Runs with coord3 read on demand and with it held in memory; both ways must give the same
    // points.
    for (bool cache : {false, true}) {
        TNetwork nw;
        OpenIn(nw, f, false, cache);
        TFloatPointArrayEx s;
        nw.GetGISSection_raw(2, s);
        ASSERT_EQ(3, s.Count);
        EXPECT_EQ((TFloatPoint{100, 0}), s.Pnt[0]);
        EXPECT_EQ((TFloatPoint{150, 50}), s.Pnt[1]);
        EXPECT_EQ((TFloatPoint{100, 100}), s.Pnt[2]);
        // The same buffer is used again after a three-point section. Link 7 is straight and has
        // just its two end points, so Count must drop from 3 to 2 and not keep the earlier value.
        nw.GetGISSection_raw(7, s);
        ASSERT_EQ(2, s.Count);
        EXPECT_EQ((TFloatPoint{300, 0}), s.Pnt[1]);
        EXPECT_EQ(nw.Coord3File()->Cached(), cache);
    }
}

// C(d) is the number of nodes with degree d or more, and nodes are numbered by falling degree.
// Node 3 has degree 2 because 3 lies within C(2) = 3 but beyond C(3) = 1. The first dead end is
// C(2) + 1 = 4.
TEST_F(NetworkOpenTest, DegreeCountsGiveTheDegreeOfEveryNode) {
    // Degrees 3, 2, 2, 1, 1, 1: counts C(3) = 1, C(2) = 3, C(1) = 6.
    TTestNetwork net;
    net.Links = {Straight(0, 0, 10, 0), Straight(0, 0, 0, 10), Straight(0, 0, -10, 0), Straight(10, 0, 20, 0),
                 Straight(0, 10, 0, 20)};
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    OpenIn(nw, f);
    ASSERT_EQ(6, nw.NodeCount());
    EXPECT_EQ(3, nw.MaxDegree());
    // Index 0 is filler so that the node number can be the index. The last entry is for node 7,
    // one past the six nodes: Degree_raw answers 0 there, as no count reaches that far.
    const int32_t expected[] = {0, 3, 2, 2, 1, 1, 1, 0};
    for (int32_t n = 1; n <= 7; ++n) EXPECT_EQ(expected[n], nw.Degree_raw(n)) << "node " << n;
    EXPECT_EQ(4, nw.FirstDeadEndNode());
}

TEST_F(NetworkOpenTest, DistFactorFollowsTheCoordinateUnit) {
    struct Case {
        TCoordinateUnit unit;
        double factor;
    };
    // The factor turns a coordinate difference into kilometres: 0.0003048 for a foot and 1 for a
    // kilometre. Degrees and radians both give the sphere radius 6378.13, so for degrees the
    // conversion to radians has to happen elsewhere in the distance calculation.
    for (const Case c : {Case{cuFt, 0.0003048}, Case{cuDeg, 6378.13}, Case{cuRad, 6378.13}, Case{cuChain, 0.002011684026},
                         Case{cuKm, 1.0}}) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        TTestNetwork net;
        net.Unit = c.unit;
        net.Links = {Straight(0, 0, 0.001, 0.001)};
        const TTestNetworkFolder f = Write(net);
        TNetwork nw;
        OpenIn(nw, f);
        EXPECT_EQ(c.factor, nw.DistFactor()) << int(c.unit);
    }
}

// The failure must undo the whole Open: besides IsOpen being false, the link count is back at 0.
// The class name is compared too, since the plain base class is expected here and not one of the
// derived errors.
TEST_F(NetworkOpenTest, UnknownUnitFailsAndLeavesTheNetworkClosed) {
    TTestNetwork net;
    net.Unit = cuUnknown;
    net.Links = {Straight(0, 0, 1, 0)};
    // The helper measures lengths with the unit; give the length directly.
    net.Links[0].Length = 1;
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    nw.SetDirectory(f.Directory);
    try {
        nw.Open(false, false, false, 0);
        FAIL() << "opened with an unknown unit";
    } catch (const Exception& e) {
        EXPECT_STREQ("Undefined coordinate in DistFactor", e.what());
        EXPECT_STREQ("Exception", e.ClassName());
    }
    EXPECT_FALSE(nw.IsOpen());
    EXPECT_EQ(0, nw.LinkCount());
}

TEST_F(NetworkOpenTest, OnConfigReplacesTheConfigFile) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    // With the file gone, Open can succeed only if the callback supplies the header. The
    // callback's EPSG code 25832 also differs from the 3857 of the written network, so the later
    // check shows which source was used.
    std::filesystem::remove(f.Directory + ConfigFileName);
    TNetwork nw;
    int calls = 0;
    nw.SetOnConfig([&](TNetwork& sender) {
        EXPECT_EQ(&nw, &sender);
        ++calls;
        TConfig c;
        c.VersionCode = 400;
        c.Cu = cuM;
        c.LinkCount = 7;
        c.Epsg = 25832;
        c.Mbr = {0, 0, 300, 100};
        return c;
    });
    OpenIn(nw, f);
    EXPECT_EQ(1, calls);
    EXPECT_TRUE(nw.IsOpen());
    EXPECT_EQ(25832, nw.EPSG());
    EXPECT_EQ(7, nw.LinkCount());
}

// With the graph files removed, a header check that came too late would show up as a missing-file
// error instead of the expected message. Version 399 is refused; the second case uses 400 to get
// past the version check and reach the test for encrypted data with key 0, which counts as no key.
TEST_F(NetworkOpenTest, HeaderErrorsComeBeforeAnyGraphFile) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    // No graph files at all: the header must fail first.
    for (const char* n : {"length.bin", "link.bin", "coord.bin", "node.bin"}) std::filesystem::remove(f.Directory + n);
    struct Case {
        int32_t version;
        bool encrypted;
        int64_t key;
        std::string message;
        std::string className;
    };
    for (const Case& c : {Case{399, false, 0, "This network is not compatible with the software", "EWrongVersion"},
                          Case{400, true, 0, "Network is encrypted, supply a key", "EEncryptedData"}}) {
        TNetwork nw;
        nw.SetEncryptionKey(c.key);
        nw.SetOnConfig([&](TNetwork&) {
            TConfig cfg;
            cfg.VersionCode = c.version;
            cfg.Encrypted = c.encrypted;
            cfg.Cu = cuM;
            cfg.LinkCount = 7;
            return cfg;
        });
        nw.SetDirectory(f.Directory);
        try {
            nw.Open(false, false, false, 0);
            FAIL() << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(c.message, e.what());
            EXPECT_EQ(c.className, e.ClassName());
        }
        EXPECT_FALSE(nw.IsOpen());
    }
}

// Covers a key given for plain data, no key for scrambled data and the right key for scrambled
// data. In the first case the key is reset to 0, so EncryptionKey afterwards tells whether the
// open data is really scrambled.
TEST_F(NetworkOpenTest, KeysOfPlainAndScrambledFolders) {
    {
        // A plain folder opened with a key: opens, and the key becomes 0.
        const TTestNetworkFolder f = Write(SquareWithTail());
        TNetwork nw;
        nw.SetEncryptionKey(123456789);
        OpenIn(nw, f);
        EXPECT_TRUE(nw.IsOpen());
        EXPECT_EQ(0, nw.EncryptionKey());
    }
    // The plain folder is wiped before the scrambled one is written, so no unscrambled file can
    // remain and be read in its place.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    TTestNetwork net = SquareWithTail();
    net.Key = 987654321;
    const TTestNetworkFolder f = Write(net);
    {
        TNetwork nw;
        nw.SetDirectory(f.Directory);
        try {
            nw.Open(true, false, true, 1);
            FAIL() << "opened a scrambled folder without key";
        } catch (const EEncryptedData& e) {
            EXPECT_STREQ("Network is encrypted, supply a key", e.what());
        }
        EXPECT_FALSE(nw.IsOpen());
    }
    TNetwork nw;
    nw.SetEncryptionKey(net.Key);
    OpenIn(nw, f, true, false, true, 1);
    // Comparing with the graph from before scrambling shows that the key restored the values.
    // Attribute words and shape points are checked as well because they come from files of their
    // own.
    EXPECT_EQ(f.Graph.FLength, nw.FLength);
    EXPECT_EQ(f.Graph.FX, nw.FX);
    EXPECT_EQ(512, nw.Fattribute[7]);
    TFloatPointArrayEx s;
    nw.GetGISSection_raw(2, s);
    EXPECT_EQ((TFloatPoint{150, 50}), s.Pnt[1]);
}

TEST_F(NetworkOpenTest, MissingFilesNameTheirPath) {
    struct Case {
        const char* file;
        bool attributes, spatial;
    };
    // The flags switch on the part that needs the removed file: spatialindex.bin matters only with
    // the spatial flag and attribute.bin only with the attribute flag. The other files are
    // required with both flags off.
    for (const Case c : {Case{"tarnex_config.ini", false, false}, Case{"length.bin", false, false},
                         Case{"node.bin", false, false}, Case{"coord3.bin", false, false},
                         Case{"coord3i.bin", false, false}, Case{"spatialindex.bin", false, true},
                         Case{"attribute.bin", true, false}}) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const TTestNetworkFolder f = Write(SquareWithTail());
        std::filesystem::remove(f.Directory + c.file);
        TNetwork nw;
        nw.SetDirectory(f.Directory);
        try {
            nw.Open(c.attributes, false, c.spatial, 0);
            FAIL() << c.file;
        } catch (const EFileMissing& e) {
            // The message is the directory directly followed by the file name, so Directory must
            // already end in a path separator.
            EXPECT_EQ("File is missing: " + f.Directory + c.file, e.what());
        }
        // attribute.bin fails after the graph was read: the network is closed
        // again, not left open without its one-way bits.
        EXPECT_FALSE(nw.IsOpen()) << c.file;
        EXPECT_EQ(0, nw.LinkCount()) << c.file;
        EXPECT_TRUE(nw.FLength.empty()) << c.file;
    }
}

TEST_F(NetworkOpenTest, DamagedFilesGiveClearErrorsAndLeaveItClosed) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    // Cuts a file to its first bytes and returns the full content for restoring it. The size to
    // keep must be below the file's size, since resize would otherwise append zero bytes instead
    // of cutting.
    const auto damage = [&](const std::string& name, size_t keep) {
        auto bytes = ReadFileBytes(f.Directory + name);
        const auto original = bytes;
        bytes.resize(keep);
        WriteFileBytes(f.Directory + name, bytes);
        return original;
    };
    struct Case {
        const char* file;
        size_t keep;
    };
    for (const Case c : {Case{"length.bin", 8}, Case{"node.bin", 12}, Case{"coord3i.bin", 8},
                         Case{"spatialindex.bin", 10}, Case{"attribute.bin", 4}}) {
        const auto original = damage(c.file, c.keep);
        TNetwork nw;
        nw.SetDirectory(f.Directory);
        EXPECT_THROW(nw.Open(true, false, true, 0), Exception) << c.file;
        EXPECT_FALSE(nw.IsOpen()) << c.file;
        // The file is put back before the next case, so that each round has a single damaged file
        // and its error cannot be caused by an earlier one.
        WriteFileBytes(f.Directory + c.file, original);
    }
    // Restored, the folder opens.
    TNetwork nw;
    OpenIn(nw, f, true, false, true);
    EXPECT_TRUE(nw.IsOpen());
}

// Here the attributes are loaded in a second step, after a successful Open. A failure then leaves
// the network open with its old words, unlike a failure inside Open, which closes it again.
TEST_F(NetworkOpenTest, WrongSizeOfAttributeFileIsReported) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    auto bytes = ReadFileBytes(f.Directory + "attribute.bin");
    bytes.push_back(0);
    WriteFileBytes(f.Directory + "attribute.bin", bytes);
    TNetwork nw;
    OpenIn(nw, f);
    try {
        nw.OpenAttributes();
        FAIL() << "a wrong-sized attribute file was read";
    } catch (const Exception& e) {
        EXPECT_STREQ("Attribute file has incorrect size", e.what());
    }
    // The words read before stay; here: none were read.
    EXPECT_TRUE(nw.IsOpen());
    for (uint16_t w : nw.Fattribute) EXPECT_EQ(0, w);
}

// Bit 512 makes the link's entry negative at its to node, bit 1024 at its from node; a negative
// entry means that the link may not be entered from that node. Link 1 with 1024 | 3 is stored as
// -1 at its from node and +1 at its to node. Link 3 with 1536 = 512 + 1024 is negative at both
// ends. The road class in the low bits has no influence on the sign.
TEST_F(NetworkOpenTest, AttributesSignTheAdjacencyByTheirOneWayBits) {
    TTestNetwork net = SquareWithTail();
    net.Links[0].Attribute = 1024 | 3;  // link 1: to -> from only, road class 3
    net.Links[2].Attribute = 1536;      // link 3: closed
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    OpenIn(nw, f, true);
    for (int32_t l = 1; l <= 7; ++l) EXPECT_EQ(f.Attributes[static_cast<size_t>(l)], nw.Fattribute[static_cast<size_t>(l)]);
    // Brute force: the sign of every entry from the words.
    for (int32_t n = 1; n <= nw.NodeCount(); ++n)
        for (int32_t k = 1; k <= nw.Degree_raw(n); ++k) {
            // FNodearray is indexed by slot first and node second. The entry carries the link
            // number in its absolute value and the blocked direction in its sign, so the sign must
            // be removed before it is used as an index.
            const int32_t e = nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)];
            const int32_t l = std::abs(e);
            const uint16_t w = nw.Fattribute[static_cast<size_t>(l)];
            const bool negative = (n == nw.tonode[static_cast<size_t>(l)] && (w & 512)) ||
                                  (n == nw.Fromnode[static_cast<size_t>(l)] && (w & 1024));
            EXPECT_EQ(negative, e < 0) << "link " << l << " at node " << n;
        }
    // Opened again without attributes: words 0, signs positive, no limits.
    nw.Close();
    // Signs and words from the first opening must not survive Close; otherwise a network opened
    // without attributes would still block links.
    OpenIn(nw, f);
    for (uint16_t w : nw.Fattribute) EXPECT_EQ(0, w);
    for (const auto& entries : Adjacency(nw))
        for (int32_t e : entries) EXPECT_GT(e, 0);
    EXPECT_EQ(0, nw.LimitCount());
}

// Opens with all optional parts so that Close has something of each to release. A second Close
// must do nothing, and calls that need an open network must throw ENetworkIsClosed afterwards.
TEST_F(NetworkOpenTest, CloseReleasesEverythingAndMayBeRepeated) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    TNetwork nw;
    OpenIn(nw, f, true, true, true, 3);
    ASSERT_NE(nullptr, nw.QuadTree());
    nw.Close();
    EXPECT_FALSE(nw.IsOpen());
    EXPECT_EQ(nullptr, nw.QuadTree());
    EXPECT_EQ(nullptr, nw.Coord3File());
    EXPECT_EQ(nullptr, nw.ExternalID());
    EXPECT_TRUE(nw.FLength.empty());
    EXPECT_TRUE(nw.FNodearray.empty());
    EXPECT_TRUE(nw.Fattribute.empty());
    EXPECT_TRUE(nw.FTurnList.empty());
    EXPECT_EQ(0, nw.CulDeSacBits().Size());
    EXPECT_EQ(0, nw.AreaList().Count());
    nw.Close();
    EXPECT_FALSE(nw.IsOpen());
    EXPECT_THROW(nw.OpenAttributes(), ENetworkIsClosed);
    // Opened again on the same folder.
    OpenIn(nw, f);
    EXPECT_TRUE(nw.IsOpen());
    EXPECT_EQ(7, nw.LinkCount());
}

TEST_F(NetworkOpenTest, OpenOnAnOpenNetworkReplacesIt) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    TNetwork nw;
    OpenIn(nw, f, true);
    const auto sub = dir_ / "other";
    std::filesystem::create_directories(sub);
    TTestNetwork small;
    small.Links = {Straight(0, 0, 5, 0)};
    const TTestNetworkFolder g = tarnex_test::WriteNetworkFolder(sub.string(), small);
    nw.SetDirectory(g.Directory);  // ignored while open
    EXPECT_EQ(f.Directory, nw.Directory());
    nw.Close();
    OpenIn(nw, g);
    EXPECT_EQ(1, nw.LinkCount());
    // A second Open without Close must replace the arrays, not append to them: one link gives an
    // FLength of size 2, the unused element 0 plus link 1.
    OpenIn(nw, g, false);  // open again while open
    EXPECT_EQ(1, nw.LinkCount());
    EXPECT_EQ(2u, nw.FLength.size());
}

// Options 1 to 3 open the index during Open. Option 4 only hands over the directory, so that the
// index can be opened later by hand, and 0 leaves it closed. The helper's external ids are 1000
// plus the link number, so "1005" is link 5.
TEST_F(NetworkOpenTest, ExternalIdOptionsOpenTheIndexAsAsked) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    for (int32_t option : {0, 1, 2, 3, 4}) {
        TNetwork nw;
        OpenIn(nw, f, false, false, false, option);
        ASSERT_NE(nullptr, nw.ExternalID());
        EXPECT_EQ(option >= 1 && option <= 3, nw.ExternalID()->IsOpen()) << option;
        if (option > 0) {
            EXPECT_EQ(f.Directory, nw.ExternalID()->Directory()) << option;
        }
        if (nw.ExternalID()->IsOpen()) {
            int32_t link = 0;
            EXPECT_TRUE(nw.ExternalID()->FindIndex("1005", link));
            EXPECT_EQ(5, link);
        }
    }
}

// An index of another network's links would hand out link numbers this
// network does not have: Open refuses it, and so does a lookup through an
// index opened later by hand.
TEST_F(NetworkOpenTest, ExternalIdIndexOfAnotherLinkCountIsRefused) {
    const TTestNetworkFolder f = Write(SquareWithTail());  // 7 links
    // One index has too many ids and one too few. With 9 ids, "1009" would lead to link 9, which
    // does not exist. With 5 ids, "1002" would still find a valid link, yet it is refused too,
    // because the count is compared before any lookup.
    for (int32_t count : {9, 5}) {
        SCOPED_TRACE(count);
        std::vector<int32_t> ids;
        for (int32_t i = 1; i <= count; ++i) ids.push_back(1000 + i);
        WriteExternalIdIndexFiles(f.Directory, ids);
        const std::string message = f.Directory + "index1.bin has a wrong size: it holds the ids of " +
                                    std::to_string(count) + " links, the network has 7";
        for (int32_t option : {1, 2, 3}) {
            TNetwork nw;
            ExpectThrowMessage<EWrongFileSize>([&] { OpenIn(nw, f, true, false, true, option); }, message);
            EXPECT_FALSE(nw.IsOpen());
        }
        TNetwork nw;
        // Option 4 sets the directory without reading the index, so Open succeeds and the mismatch
        // first shows in the lookups, in both directions.
        OpenIn(nw, f, false, false, false, 4);
        nw.ExternalID()->Open(false, false);
        ExpectThrowMessage<EWrongFileSize>([&] { nw.ExternalID2Link("1009"); }, message);
        ExpectThrowMessage<EWrongFileSize>([&] { nw.ExternalID2Link("1002"); }, message);
        ExpectThrowMessage<EWrongFileSize>([&] { nw.Link2ExternalID(2); }, message);
    }
}

TEST_F(NetworkOpenTest, StreamsReplaceTheFolderFiles) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    // The order of these names must match the assignments from s[0] to s[9] below. Each file is
    // deleted once it is loaded, so the data can only come from the streams; the config file stays
    // in the folder and is read from there.
    const char* names[] = {"length.bin", "link.bin", "coord.bin", "node.bin", "attribute.bin",
                           "spatialindex.bin", "index1.bin", "index2.bin", "coord3.bin", "coord3i.bin"};
    std::vector<std::unique_ptr<TVeskMemoryStream>> s;
    for (const char* n : names) {
        s.push_back(std::make_unique<TVeskMemoryStream>());
        s.back()->LoadFromFile(f.Directory + n);
        std::filesystem::remove(f.Directory + n);
    }
    TNetwork nw;
    nw.LengthStream = s[0].get();
    nw.LinkStream = s[1].get();
    nw.CoordStream = s[2].get();
    nw.NodeStream = s[3].get();
    nw.AttributeStream = s[4].get();
    nw.SpatialIndexStream = s[5].get();
    nw.ExternalIdIndex1Stream = s[6].get();
    nw.ExternalIdIndex2Stream = s[7].get();
    nw.Coord3Stream = s[8].get();
    nw.Coord3iStream = s[9].get();
    OpenIn(nw, f, true, false, true, 1);
    EXPECT_EQ(f.Graph.FLength, nw.FLength);
    EXPECT_EQ(512, nw.Fattribute[7]);
    ASSERT_NE(nullptr, nw.QuadTree());
    int32_t link = 0;
    EXPECT_TRUE(nw.ExternalID()->FindIndex("1003", link));
    EXPECT_EQ(3, link);
    TFloatPointArrayEx sec;
    nw.GetGISSection_raw(2, sec);
    EXPECT_EQ((TFloatPoint{150, 50}), sec.Pnt[1]);
    // The network frees none of them: a clone reads on after the network
    // and the streams' contents are gone.
    TNetwork clone;
    nw.Clone(clone);
    // The network holds plain pointers to the streams, so it is closed before they are destroyed.
    // The clone was opened from uncached data and must have its own copy of the shape and index
    // content to answer now.
    nw.Close();
    s.clear();
    EXPECT_TRUE(clone.ExternalID()->FindIndex("1007", link));
    EXPECT_EQ(7, link);
    clone.GetGISSection_raw(2, sec);
    EXPECT_EQ((TFloatPoint{150, 50}), sec.Pnt[1]);
}

// The open check is tested with the valid slot 1, the range check with the values just outside 1
// to 99 and a negative one. A slot is filled only when its file could be opened; after the failure
// on slot 3 it is still null.
TEST_F(NetworkOpenTest, OpenRoadNameChecksTheSlot) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    TNetwork nw;
    EXPECT_THROW(nw.OpenRoadName(1, false), ENetworkIsClosed);
    OpenIn(nw, f);
    for (int32_t id : {0, 100, -1}) {
        try {
            nw.OpenRoadName(id, false);
            FAIL() << id;
        } catch (const EOutOfRange& e) {
            EXPECT_EQ("RoadFileID should be from 1 to 99, not " + std::to_string(id), e.what());
        }
    }
    // No such files in the folder: the road-name file's own error, slot empty.
    EXPECT_THROW(nw.OpenRoadName(3, true), Exception);
    EXPECT_EQ(nullptr, nw.RoadNameFile(3));
}

TEST_F(NetworkOpenTest, LengthAlphaIsTheLargestChordToLengthRatio) {
    {
        // Straight links, lengths equal to their drawn lengths: alpha 1.
        TTestNetwork net;
        net.Links = {Straight(0, 0, 100, 0), Straight(100, 0, 100, 100)};
        const TTestNetworkFolder f = Write(net);
        TNetwork nw;
        OpenIn(nw, f);
        EXPECT_EQ(1.0f, nw.LengthAlpha());
    }
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Bent links: the largest chord / length over the links.
    TTestNetwork net;
    TTestLink a, b;
    a.Shape = {{0, 0}, {50, 50}, {100, 0}};  // chord 100, length 141.42
    b.Shape = {{100, 0}, {150, 10}, {200, 0}};
    b.Length = 0.2f;                         // chord 100 m of 200 m
    net.Links = {a, b, TTestLink{}};
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    OpenIn(nw, f);
    // The ratio is computed in double and narrowed to float before the maximum is taken. The exact
    // comparison below depends on the same order of steps.
    float expected = 0;
    for (int32_t l = 1; l <= 2; ++l) {
        const double chord = std::hypot(f.Graph.FX[f.Graph.tonode[l]] - f.Graph.FX[f.Graph.Fromnode[l]],
                                        f.Graph.FY[f.Graph.tonode[l]] - f.Graph.FY[f.Graph.Fromnode[l]]) * 0.001;
        expected = std::max(expected, static_cast<float>(chord / f.Graph.FLength[l]));
    }
    EXPECT_EQ(expected, nw.LengthAlpha());
    EXPECT_NEAR(100.0 / 141.4213562, nw.LengthAlpha(), 1e-6);
}

TEST_F(NetworkOpenTest, AChordRatioOfSingle0999CountsAsStraight) {
    // Chord 0.999 km of 1 km: the ratio is 0.999f, which lies above 0.999.
    TTestNetwork net;
    TTestLink l = Straight(0, 0, 999, 0);
    l.Length = 1.0f;
    net.Links = {l};
    const TTestNetworkFolder f = Write(net);
    ASSERT_EQ(cuM, net.Unit);
    ASSERT_GT(static_cast<double>(0.999f), 0.999);
    TNetwork nw;
    OpenIn(nw, f);
    EXPECT_EQ(1.0f, nw.LengthAlpha());
}

// The callback asks for a cancel on every call, and Open ignores it. The last value reported is 0,
// not 100, so a progress display is reset at the end.
TEST_F(NetworkOpenTest, ProgressIsReportedAndACancelDoesNotStopTheOpen) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    TNetwork nw;
    std::vector<int32_t> seen;
    nw.SetOnProgress([&](void*, int32_t p, bool& cancel) {
        seen.push_back(p);
        cancel = true;
    });
    OpenIn(nw, f, true, true, true);
    EXPECT_TRUE(nw.IsOpen());
    ASSERT_NE(nullptr, nw.QuadTree());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(0, seen.back());
    for (int32_t p : seen) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
    }
    // The whole spatial index was read although cancel was asked for.
    TNetwork plain;
    OpenIn(plain, f, true, true, true);
    EXPECT_EQ(plain.QuadTree()->CellCount(), nw.QuadTree()->CellCount());
}

// The window is a percentage of the box size added on each side. With 50, the width of 300 gives
// 150 and xmin = -150, and the height of 100 gives 50 and ymax = 150. A negative value is stored
// but the area is not recomputed, so it keeps the bounds for 50.
TEST_F(NetworkOpenTest, CoordinateWindowSetsTheSearchArea) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    TNetwork nw;
    OpenIn(nw, f);
    nw.SetCoordinateWindow(0);
    EXPECT_EQ(0.0, nw.SearchArea().xmin);
    EXPECT_EQ(300.0, nw.SearchArea().xmax);
    nw.SetCoordinateWindow(50);
    EXPECT_DOUBLE_EQ(-150.0, nw.SearchArea().xmin);
    EXPECT_DOUBLE_EQ(150.0, nw.SearchArea().ymax);
    // Negative: the test is off, the area stays.
    nw.SetCoordinateWindow(-1);
    EXPECT_EQ(-1.0, nw.CoordinateWindow());
    EXPECT_DOUBLE_EQ(-150.0, nw.SearchArea().xmin);
}

TEST_F(NetworkOpenTest, DegreeCoordinatesMeasureOnTheSphere) {
    TTestNetwork net;
    net.Unit = cuDeg;
    net.Links = {Straight(0, 0, 1, 0), Straight(1, 0, 1, 1)};
    net.Links[0].Length = 111.3f;
    net.Links[1].Length = 111.3f;
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    OpenIn(nw, f);
    // One degree of the 6378.13 km sphere.
    const double oneDegree = 6378.13 * M_PI / 180;
    EXPECT_NEAR(oneDegree, nw.DistanceBetweenPoints_raw({0, 0}, {1, 0}), 1e-9);
    EXPECT_NEAR(oneDegree, nw.DistanceBetweenPoints_raw({5, 0}, {5, 1}), 1e-9);
}

// ---- clones -------------------------------------------------------------------------------------

class NetworkCloneTest : public NetworkOpenTest {};

TEST_F(NetworkCloneTest, CloneAnswersLikeItsSource) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    for (bool cache : {false, true}) {
        TNetwork nw;
        OpenIn(nw, f, true, cache, true, 2);
        // Open leaves time sets, turns and limits empty, so they are filled by hand to check that
        // Clone copies them too. The arrays have 8 elements for 7 links because element 0 is
        // unused.
        nw.FTime.push_back(TCostArray(8, 2.5f));
        nw.FTurnList[0]->AddSimple(1, 5, -1);
        nw.FlimitX = 1;
        nw.FlimitA[1].assign(8, 7);
        nw.FlimitBP[1] = true;
        nw.SetTag(&nw);
        TNetwork v;
        nw.Clone(v);
        ASSERT_TRUE(v.IsOpen());
        EXPECT_EQ(nw.Directory(), v.Directory());
        EXPECT_EQ(nw.LinkCount(), v.LinkCount());
        EXPECT_EQ(nw.NodeCount(), v.NodeCount());
        EXPECT_EQ(nw.FLength, v.FLength);
        EXPECT_EQ(nw.Fromnode, v.Fromnode);
        EXPECT_EQ(nw.tonode, v.tonode);
        EXPECT_EQ(nw.FX, v.FX);
        EXPECT_EQ(nw.FY, v.FY);
        EXPECT_EQ(nw.a, v.a);
        EXPECT_EQ(nw.FNodearray, v.FNodearray);
        EXPECT_EQ(nw.Fattribute, v.Fattribute);
        EXPECT_EQ(nw.FTime, v.FTime);
        EXPECT_EQ(nw.DistFactor(), v.DistFactor());
        EXPECT_EQ(nw.LengthAlpha(), v.LengthAlpha());
        EXPECT_EQ(nw.Coordsys(), v.Coordsys());
        EXPECT_EQ(nw.EPSG(), v.EPSG());
        EXPECT_EQ(1, v.LimitCount());
        EXPECT_EQ(nw.FlimitA[1], v.FlimitA[1]);
        EXPECT_TRUE(v.FlimitBP[1]);
        EXPECT_EQ(&nw, v.Tag());
        ASSERT_EQ(1, v.TurnSetCount());
        EXPECT_EQ(1, v.FTurnList[0]->Count());
        // The turn set must be a separate object with equal content; a shared one would let a turn
        // added to one network appear in the other. The tag, in contrast, is copied as a bare
        // pointer.
        EXPECT_NE(nw.FTurnList[0].get(), v.FTurnList[0].get());
        EXPECT_EQ(nw.CulDeSacBits().Words(), v.CulDeSacBits().Words());
        EXPECT_EQ(nw.QuadTree()->CellCount(), v.QuadTree()->CellCount());
        int32_t link = 0;
        EXPECT_TRUE(v.ExternalID()->FindIndex("1002", link));
        EXPECT_EQ(2, link);
        // Arrays are the clone's own.
        v.FLength[1] = 99;
        v.Fattribute[1] = 5;
        EXPECT_NE(99.0f, nw.FLength[1]);
        EXPECT_NE(5, nw.Fattribute[1]);
    }
}

// Runs all index modes with and without cache, because each may hold its data differently and none
// may still refer to the source. The source is both closed and destroyed before the clone is used.
TEST_F(NetworkCloneTest, CloneWorksAfterItsSourceClosedAndWentAway) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    for (int32_t extid : {1, 2, 3}) {
        for (bool cache : {false, true}) {
            auto nw = std::make_unique<TNetwork>();
            OpenIn(*nw, f, true, cache, true, extid);
            TNetwork v;
            nw->Clone(v);
            nw->Close();
            nw.reset();
            ASSERT_TRUE(v.IsOpen());
            int32_t link = 0;
            EXPECT_TRUE(v.ExternalID()->FindIndex("1006", link)) << extid << cache;
            EXPECT_EQ(6, link);
            EXPECT_EQ("1004", v.ExternalID()->FindExternalid(4));
            TFloatPointArrayEx s;
            v.GetGISSection_raw(2, s);
            EXPECT_EQ((TFloatPoint{150, 50}), s.Pnt[1]);
            ASSERT_NE(nullptr, v.QuadTree());
            EXPECT_NE(nullptr, v.QuadTree()->MainCell());
            // The clone's own clone, and closing the clone.
            TNetwork w;
            v.Clone(w);
            v.Close();
            EXPECT_TRUE(w.ExternalID()->FindIndex("1001", link));
            EXPECT_EQ(1, link);
        }
    }
}

// The reverse direction: closing and destroying the clone must not release data that the source
// still reads, such as its index or shape file.
TEST_F(NetworkCloneTest, ClosingTheCloneLeavesTheSourceUsable) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    TNetwork nw;
    OpenIn(nw, f, true, false, true, 1);
    {
        TNetwork v;
        nw.Clone(v);
        v.Close();
    }
    int32_t link = 0;
    EXPECT_TRUE(nw.ExternalID()->FindIndex("1007", link));
    EXPECT_EQ(7, link);
    TFloatPointArrayEx s;
    nw.GetGISSection_raw(2, s);
    EXPECT_EQ(3, s.Count);
}

TEST_F(NetworkCloneTest, CloneIntoAnOpenNetworkReplacesItAndACloseSourceGivesAClosedClone) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    TNetwork nw, v;
    OpenIn(nw, f);
    // v starts with attributes, so link 7 has the word 512. Cloning a closed network empties v,
    // and cloning nw, which was opened without attributes, must then give zeros throughout with
    // nothing left of the old words.
    OpenIn(v, f, true);
    TNetwork closed;
    closed.Clone(v);
    EXPECT_FALSE(v.IsOpen());
    EXPECT_TRUE(v.FLength.empty());
    nw.Clone(v);
    EXPECT_TRUE(v.IsOpen());
    for (uint16_t w : v.Fattribute) EXPECT_EQ(0, w);
    nw.Clone(nw);  // onto itself: nothing
    EXPECT_TRUE(nw.IsOpen());
}

TEST_F(NetworkCloneTest, CloneCopiesOpenRoadNameFiles) {
    const TTestNetworkFolder f = Write(SquareWithTail());
    // Road names of set 2 for the 7 links, from a CSV of the import.
    const std::string csv = Path("names.csv");
    {
        std::string text;
        for (int i = 1; i <= 7; ++i) text += std::to_string(i) + ",Street " + std::to_string(i % 3) + "\r\n";
        WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
    }
    TRoadNameFile importer;
    importer.Import1({csv}, f.Directory, 1252, 2, 1);
    auto nw = std::make_unique<TNetwork>();
    OpenIn(*nw, f);
    nw->OpenRoadName(2, false);
    ASSERT_NE(nullptr, nw->RoadNameFile(2));
    TNetwork v;
    nw->Clone(v);
    nw.reset();
    ASSERT_NE(nullptr, v.RoadNameFile(2));
    // The names were written as "Street " plus the link number modulo 3, so link 4 has "Street 1".
    // Slot 1 was not opened in the source and must be null in the clone as well.
    EXPECT_EQ("Street 1", v.RoadNameFile(2)->RoadName1(4));
    EXPECT_EQ(nullptr, v.RoadNameFile(1));
}

}  // namespace
