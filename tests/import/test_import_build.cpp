// The import frame and the network build on lines given in the test: node
// numbering, the bytes of link.bin and node.bin, loops, duplicates, the
// coordinate checks, z-level displacement, the config defaults and a
// scrambled build, each read back through TNetwork.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <numbers>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions_geometry.h"
#include "import/import_test_util.h"
#include "import/tarnex_xytree.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_encryption.h"
#include "network/tarnex_quadtree.h"
#include "support/expect_throw.h"

namespace tarnex::importtest {
namespace {

// Drives the reader steps directly, one object per line, in the output folder.
class TProbe : public TBaseImport {
public:
    // One input object: a line's points in order, plus a z-level for each end. An object becomes
    // the link whose number is its place in the list, counted from 1.
    struct TObj {
        std::vector<TFloatPoint> pts;
        // Level 0 leaves an end where it is; another level makes the import move that end by the z
        // radius.
        int zf = 0, zt = 0;
    };
    // Empty because the tests hand their lines to Run instead of naming files to read.
    void Execute() override {}
    // Takes the place of a file reader: sets the unit, opens the run, feeds each object through
    // the same steps in the same order, then builds the network. An exception from the reader
    // steps is passed on to the test after the run files are dropped.
    void Run(const std::vector<TObj>& objs, TCoordinateUnit unit) {
        fCoordinateUnit = unit;
        BeginImport();
        SettleUnit();
        try {
            for (const TObj& o : objs) {
                // Counted before the object is looked at, so a rejected object still uses up its
                // number and later links keep theirs.
                ++fLinkCount;
                fLinkCountFile = fLinkCount;
                fZFrom = o.zf;
                fZTo = o.zt;
                // Called before each object's vertices are added and once more after the loop, so
                // n objects give n + 1 entries and each link's inner points lie between two
                // neighbours. Two links of which the second has one inner point give 0, 0, 1.
                WriteCoord3Index();
                fVertices = o.pts;
                fNumPoints = static_cast<int32_t>(o.pts.size());
                AddLinkVertices(0);
            }
            WriteCoord3Index();
            CloseRunFiles();
        } catch (...) {
            DropRunFiles();
            throw;
        }
        // Comes after CloseRunFiles, since the build works from what the run wrote, and outside
        // the try, so DropRunFiles answers for the reader steps alone.
        BuildNetwork(26);
    }
    // Lets a test work out for itself where a displaced end must lie.
    double ZRadius() const { return fZRadius; }
};

// Reads a file as 32-bit words in the machine's byte order. The count is rounded down, so a tail
// shorter than four bytes does not show up in the result.
std::vector<uint32_t> Words32(const std::string& file) {
    const auto b = testfiles::ReadFileBytes(file);
    std::vector<uint32_t> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

std::vector<double> Doubles(const std::string& file) {
    const auto b = testfiles::ReadFileBytes(file);
    std::vector<double> w(b.size() / 8);
    std::memcpy(w.data(), b.data(), w.size() * 8);
    return w;
}

using BuildTest = ImportTest;

TEST_F(BuildTest, TwoLinksGiveTheDocumentedFiles) {
    // A(0,0) - B(30,40) - C(60,0) in metres: B has degree 2 and is node 1.
    TProbe p;
    p.SetDirectory(out_);
    p.Run({{{{0, 0}, {30, 40}}}, {{{30, 40}, {45, 20}, {60, 0}}}}, cuM);
    // Two words per link, from-node and to-node. A and C both have degree 1, so x decides: A at 0
    // is node 2 and C at 60 is node 3. Link 1 is 2 to 1, link 2 is 1 to 3.
    EXPECT_EQ(Words32(out_ + "/link.bin"), (std::vector<uint32_t>{2, 1, 1, 3}));
    // First the maximum degree 2, then the last node of degree 2 or more (1) and of degree 1 or
    // more (3), then the links node by node: 1 and 2 at B, 1 at A, 2 at C.
    EXPECT_EQ(Words32(out_ + "/node.bin"), (std::vector<uint32_t>{2, 1, 3, 1, 2, 1, 2}));
    EXPECT_EQ(Doubles(out_ + "/coord.bin"), (std::vector<double>{30, 40, 0, 0, 60, 0}));
    // Only inner points go here; the ends are in coord.bin, once per node.
    EXPECT_EQ(Doubles(out_ + "/coord3.bin"), (std::vector<double>{45, 20}));
    EXPECT_EQ(Words32(out_ + "/coord3i.bin"), (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(p.NodeCount(), 3);
    EXPECT_EQ(p.MaxDegree(), 2);
    // In km: link 1 is a 30-40-50 triangle of 50 m, link 2 is two pieces of 25 m.
    EXPECT_DOUBLE_EQ(p.TotalLength(), 0.1);
    const TConfig c = ReadConfigFile(out_ + "/");
    EXPECT_EQ(c.CoordSys, "CoordSys NonEarth Units \"m\" Bounds (0, 0) (60, 40)");
    EXPECT_EQ(c.LinkCount, 2);
    // The stored box is a little wider than the bounds in CoordSys: 0.03 is 1/2000 of the width
    // 60, and the 0.02 at the top is 1/2000 of the height 40.
    EXPECT_DOUBLE_EQ(c.Mbr.xmin, -0.03);
    EXPECT_DOUBLE_EQ(c.Mbr.ymax, 40.02);
    TNetwork nw;
    OpenNetwork(nw, out_);
    EXPECT_FLOAT_EQ(nw.LinkLength(1), 0.05f);
    EXPECT_FLOAT_EQ(nw.LinkLength(2), 0.05f);
    // Both ends and the one inner point.
    EXPECT_EQ(nw.GetGISSection(2).Count, 3);
}

TEST_F(BuildTest, RejectedObjectKeepsItsNumberAndLoopsFollowTheSetting) {
    // Link 2 is a loop A,B,A (rejected), link 3 a single repeated point.
    TProbe p;
    p.SetDirectory(out_);
    p.Run({{{{0, 0}, {10, 0}}}, {{{0, 0}, {5, 5}, {0, 0}}}, {{{7, 7}, {7, 7}}}, {{{10, 0}, {20, 0}}}}, cuM);
    // Link 3 counts as a loop too, because its two ends are equal; the loop check comes before the
    // count of distinct points.
    ASSERT_EQ(p.ImportErrorList().Count(), 2);
    EXPECT_EQ(p.ImportErrorList()[0].errorcode, ecLoopLink);
    EXPECT_EQ(p.ImportErrorList()[0].link, 2);
    EXPECT_EQ(p.ImportErrorList()[1].errorcode, ecLoopLink);
    // The rejected links 2 and 3 hold 0, 0. Their ends do not count towards a degree either: with
    // the loop's two ends, (0, 0) would have degree 3 and be node 1 instead of 2.
    EXPECT_EQ(Words32(out_ + "/link.bin"), (std::vector<uint32_t>{2, 1, 0, 0, 0, 0, 1, 3}));
    // The loop's inner point (5, 5) was not written, so the index stays at 0 throughout.
    EXPECT_EQ(Words32(out_ + "/coord3i.bin"), (std::vector<uint32_t>{0, 0, 0, 0, 0}));

    // Allowed, the loop's two ends share a node that lists it twice; A,A
    // then has only one distinct point.
    TProbe q;
    q.SetDirectory(out_);
    q.SetAllowLoops(true);
    q.Run({{{{0, 0}, {5, 5}, {0, 0}}}, {{{7, 7}, {7, 7}}}}, cuM);
    ASSERT_EQ(q.ImportErrorList().Count(), 1);
    EXPECT_EQ(q.ImportErrorList()[0].errorcode, ecZeroOrOneVertices);
    EXPECT_EQ(q.ImportErrorList()[0].value, 1);
    // Maximum degree 2, then 1 as the last node for both degrees, then link 1 twice, once for each
    // end of the loop.
    EXPECT_EQ(Words32(out_ + "/node.bin"), (std::vector<uint32_t>{2, 1, 1, 1, 1}));
}

TEST_F(BuildTest, ConsecutiveDuplicatesAreDropped) {
    TProbe p;
    p.SetDirectory(out_);
    // Repeats at the start and in the middle: a kept second (0, 0) would turn up in coord3.bin as
    // an inner point.
    p.Run({{{{0, 0}, {0, 0}, {1, 0}, {1, 0}, {2, 0}}}}, cuM);
    EXPECT_EQ(Doubles(out_ + "/coord3.bin"), (std::vector<double>{1, 0}));
}

TEST_F(BuildTest, LoopOnTwoLevelsIsDisplacedApart) {
    TProbe p;
    p.SetDirectory(out_);
    p.Run({{{{0, 0}, {1, 1}, {0, 0}}, 1, 2}}, cuM);
    // Loops are not allowed in this run, yet the line is accepted, because its ends no longer
    // coincide once they are displaced.
    EXPECT_EQ(p.ImportErrorList().Count(), 0);
    EXPECT_DOUBLE_EQ(p.ZRadius(), 0.1);
    const auto c = Doubles(out_ + "/coord.bin");
    ASSERT_EQ(c.size(), 4u);
    // Level 1 moves 20 degrees clockwise from north, level 2 40 degrees.
    const double r = 0.1, a1 = std::numbers::pi / 9, a2 = 2 * std::numbers::pi / 9;
    std::vector<std::pair<double, double>> got = {{c[0], c[1]}, {c[2], c[3]}};
    // Sorting by x makes the check independent of node numbers. Level 1 comes first, as sin 20
    // degrees is less than sin 40 degrees.
    std::sort(got.begin(), got.end());
    EXPECT_DOUBLE_EQ(got[0].first, r * std::sin(a1));
    EXPECT_DOUBLE_EQ(got[0].second, r * std::cos(a1));
    EXPECT_DOUBLE_EQ(got[1].first, r * std::sin(a2));
    EXPECT_DOUBLE_EQ(got[1].second, r * std::cos(a2));
}

TEST_F(BuildTest, CoordinatesOutsideTheUnitOrNotFiniteStopTheImport) {
    struct Case {
        TCoordinateUnit unit;
        TFloatPoint bad;
        std::string message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One value just past the limit in x for degrees, one past it in y for grads, and the
    // non-finite values in metres.
    const std::vector<Case> cases = {
        {cuDeg, {180.000001, 90}, "Coordinates (180.000001,90) not valid for chosen coordinate unit"},
        {cuGrad, {0, -100.5}, "Coordinates (0,-100.5) not valid for chosen coordinate unit"},
        {cuM, {nan, 1}, "Coordinates (NAN,1) not valid for chosen coordinate unit"},
        {cuM, {1, inf}, "Coordinates (1,INF) not valid for chosen coordinate unit"},
    };
    for (const Case& c : cases) {
        TProbe p;
        p.SetDirectory(out_);
        ExpectThrowMessage<Exception>([&] { p.Run({{{{0, 0}, c.bad}}}, c.unit); }, c.message);
        // The failed run must leave no run file behind; this is what the catch in Run is for.
        EXPECT_FALSE(std::filesystem::exists(out_ + "/coordfrom.bin"));
    }
    // The limits themselves are valid: 180 and 90 pass with either sign.
    TProbe ok;
    ok.SetDirectory(out_);
    ok.Run({{{{180, 90}, {-180, -90}}}}, cuDeg);
    EXPECT_EQ(ok.NodeCount(), 2);
}

TEST_F(BuildTest, LengthZeroAsSingleIsAPlaceholderInEveryFile) {
    // 1e-300 km is not 0 as a double but 0 as a single.
    TProbe p;
    p.SetDirectory(out_);
    p.Run({{{{0, 0}, {1e-300, 0}}}, {{{0, 0}, {1, 0}}}}, cuKm);
    // Link 1 keeps its place as 0, 0. Its ends are left out of the node numbering, otherwise (0,
    // 0) would have degree 2 and there would be three nodes.
    EXPECT_EQ(Words32(out_ + "/link.bin"), (std::vector<uint32_t>{0, 0, 1, 2}));
    EXPECT_EQ(Words32(out_ + "/node.bin"), (std::vector<uint32_t>{1, 2, 2, 2}));
    TNetwork nw;
    OpenNetwork(nw, out_);
    EXPECT_EQ(nw.NodeCount(), 2);
}

TEST_F(BuildTest, DegreesGetWgs84DefaultsAndScrambledFolderOpensWithItsKey) {
    TProbe plain, keyed;
    const std::vector<TProbe::TObj> objs = {{{{7.41, 43.73}, {7.42, 43.735}, {7.43, 43.74}}},
                                            {{{7.43, 43.74}, {7.44, 43.73}}}};
    plain.SetDirectory(out_);
    plain.Run(objs, cuDeg);
    const TConfig c = ReadConfigFile(out_ + "/");
    EXPECT_EQ(c.CoordSys, "CoordSys Earth Projection 1, 104");
    EXPECT_EQ(c.Epsg, 4326);
    // rfind with position 0 tests whether the text starts with this prefix.
    EXPECT_EQ(c.Prj.rfind("GEOGCS[\"GCS_WGS_1984\"", 0), 0u);
    std::filesystem::create_directory(Path("k"));
    keyed.SetDirectory(Path("k"));
    keyed.SetEncryptionKey(123456789);
    keyed.Run(objs, cuDeg);
    // The key changes the bytes of the file; the next check shows that the size stays the same.
    EXPECT_NE(testfiles::ReadFileBytes(out_ + "/coord3.bin"), testfiles::ReadFileBytes(Path("k/coord3.bin")));
    EXPECT_EQ(testfiles::ReadFileBytes(out_ + "/coord.bin").size(), testfiles::ReadFileBytes(Path("k/coord.bin")).size());
    TNetwork a, b;
    OpenNetwork(a, out_);
    OpenNetwork(b, Path("k"), 123456789);
    ASSERT_EQ(a.LinkCount(), b.LinkCount());
    for (int32_t L = 1; L <= a.LinkCount(); ++L) {
        // Exact comparison: scrambling must be undone without any loss, so both folders give
        // identical values.
        EXPECT_EQ(a.LinkLength(L), b.LinkLength(L));
        EXPECT_EQ(a.GetGISSection(L), b.GetGISSection(L));
    }
    // Link 2 has no inner point, so one great-circle distance is its whole length. The tolerance
    // of 1e-6 km leaves room for the rounding to a single.
    EXPECT_NEAR(a.LinkLength(2), HaversineKm({7.43, 43.74}, {7.44, 43.73}), 1e-6);
}

TEST_F(BuildTest, SpatialIndexEqualsTheOneBuiltFromTheFolder) {
    // A scrambled 6 x 6 grid with bent links: the index the import writes
    // from memory must equal the index builder's own reading of the folder.
    std::vector<TProbe::TObj> objs;
    // Six rows and six columns of five links each: 60 links on 36 nodes, against a limit of 11
    // nodes per cell.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 5; ++c) {
            objs.push_back({{{c * 10.0, r * 10.0}, {c * 10.0 + 5, r * 10.0 + 2}, {c * 10.0 + 10, r * 10.0}}});
            objs.push_back({{{r * 10.0, c * 10.0}, {r * 10.0 + 1, c * 10.0 + 5}, {r * 10.0, c * 10.0 + 10}}});
        }
    TProbe p;
    p.SetDirectory(out_);
    p.SetEncryptionKey(987654321);
    p.SetMaxNodesPerCell(11);
    p.Run(objs, cuM);
    TQuadTreeSetup qt;
    qt.SetDirectory(out_);
    // Must equal the limit given to the import, or the two indexes would be divided differently.
    qt.SetMaxNodesPerCell(11);
    // The builder reads link.bin plain: unscramble a copy of the folder's.
    TVeskMemoryStream built;
    {
        std::filesystem::create_directory(Path("plain"));
        // These copies stay as the keyed import wrote them, which is why Build is still given the
        // key; link.bin alone is replaced.
        for (const char* f : {"coord.bin", "length.bin", "coord3.bin", "coord3i.bin", "tarnex_config.ini"})
            std::filesystem::copy_file(out_ + "/" + f, Path(std::string("plain/") + f));
        auto words = Words32(out_ + "/link.bin");
        T32Encryption enc(987654321);
        std::vector<uint8_t> plain(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i) {
            // Encode applied to the scrambled words gives the plain ones back.
            const uint32_t w = enc.Encode(words[i]);
            std::memcpy(&plain[i * 4], &w, 4);
        }
        testfiles::WriteFileBytes(Path("plain/link.bin"), plain);
        qt.SetDirectory(Path("plain"));
        qt.Build(987654321, &built);
    }
    const auto file = testfiles::ReadFileBytes(out_ + "/spatialindex.bin");
    // Stops the test on a difference, since the memcmp below reads file.size() bytes from both
    // buffers.
    ASSERT_EQ(file.size(), static_cast<size_t>(built.GetSize()));
    EXPECT_EQ(std::memcmp(file.data(), built.Memory(), file.size()), 0);
    // Of this build's version: an open takes it as it is.
    EXPECT_EQ(SpatialIndexFileVersion(out_ + "/"), SpatialIndexVersion);
    TNetwork nw;
    OpenNetwork(nw, out_, 987654321);
    EXPECT_NE(nw.QuadTree(), nullptr);
}

TEST_F(BuildTest, NodeNumbersLinksCoordsAndLengthsMatchAStraightforwardBuild) {
    // A few thousand random links on a small lattice (degrees 1 to about 15,
    // some ends displaced by z-levels), built and compared with a reference
    // made here: nodes numbered by falling degree, then x, then y; each
    // length the sum of the segment distances.
    std::mt19937 rng(20261213);
    // 1600 possible points for 6000 ends, so most are shared by several links. The braces fix the
    // order of the two rng() calls, and with the fixed seed each run gets the same lines.
    const auto lattice = [&] { return TFloatPoint{7.4 + (rng() % 40) * 0.001, 43.7 + (rng() % 40) * 0.001}; };
    std::vector<TProbe::TObj> objs;
    while (objs.size() < 3000) {
        TProbe::TObj o;
        o.pts.push_back(lattice());
        // Each step moves x by at least 1e-6, so neighbouring inner points differ and none would
        // be dropped as a duplicate.
        for (uint32_t k = rng() % 4; k > 0; --k)
            o.pts.push_back({o.pts.back().x + (1 + rng() % 100) * 1e-6, o.pts.back().y - (rng() % 100) * 1e-6});
        o.pts.push_back(lattice());
        // Leaves out loops, which the import would reject, and lines whose last two points
        // coincide, which it would shorten. The reference below does neither, and the test expects
        // an empty error list.
        if (o.pts.front() == o.pts.back() || o.pts[o.pts.size() - 2] == o.pts.back()) continue;
        // Levels -1, 0 and 1, on the from-end alone. Level -1 moves an end to the west of north,
        // level 1 to the east.
        if (rng() % 10 == 0) o.zf = static_cast<int>(rng() % 3) - 1;
        objs.push_back(o);
    }
    TProbe p;
    p.SetDirectory(out_);
    p.SetSkipSpatialIndex(true);
    p.Run(objs, cuDeg);
    ASSERT_EQ(p.ImportErrorList().Count(), 0);

    // The ends as the build sees them (coordfrom.bin / coordto.bin are
    // gone): the shape's ends, displaced for a z-level.
    const double zr = p.ZRadius();
    // Each level turns the displacement by pi / 9, clockwise from north, hence sine for x and
    // cosine for y. The results are compared exactly, so the arithmetic has to match the import's
    // to the last bit.
    const auto end = [&](const TProbe::TObj& o, bool first) {
        TFloatPoint q = first ? o.pts.front() : o.pts.back();
        const int z = first ? o.zf : o.zt;
        if (z != 0) {
            q.x += zr * std::sin(z * std::numbers::pi / 9);
            q.y += zr * std::cos(z * std::numbers::pi / 9);
        }
        return q;
    };
    std::map<std::pair<double, double>, int> degree;
    for (const auto& o : objs)
        for (bool first : {true, false}) ++degree[{end(o, first).x, end(o, first).y}];
    // The degree is stored negated so that a plain ascending sort puts high degrees first: -5
    // comes before -3, and equal degrees fall back to x, then y.
    std::vector<std::pair<int, std::pair<double, double>>> order;
    for (const auto& [pt, d] : degree) order.push_back({-d, pt});
    std::sort(order.begin(), order.end());
    std::map<std::pair<double, double>, uint32_t> id;
    std::vector<double> coords;
    for (const auto& [d, pt] : order) {
        // The right side is evaluated before id[pt] adds its entry, so the first node gets 1, not
        // 2.
        id[pt] = static_cast<uint32_t>(id.size() + 1);
        coords.push_back(pt.first);
        coords.push_back(pt.second);
    }
    std::vector<uint32_t> links;
    std::vector<float> lengths;
    double total = 0;
    for (const auto& o : objs) {
        for (bool first : {true, false}) links.push_back(id[{end(o, first).x, end(o, first).y}]);
        std::vector<TFloatPoint> line = o.pts;
        // Lengths are measured between the displaced ends, not those of the given shape.
        line.front() = end(o, true);
        line.back() = end(o, false);
        double len = 0;
        for (size_t i = 1; i < line.size(); ++i) len += AngularDistanceDeg(line[i - 1], line[i]);
        len *= KmPerUnit(cuDeg);
        // Summed as doubles in link order, before the rounding to single; the exact comparison
        // with TotalLength depends on both.
        total += len;
        lengths.push_back(static_cast<float>(len));
    }
    // Makes sure the random lines really produced nodes of high degree, so the numbering is put to
    // the test.
    EXPECT_GT(-order.front().first, 8);
    EXPECT_EQ(p.NodeCount(), static_cast<int32_t>(order.size()));
    EXPECT_EQ(p.MaxDegree(), -order.front().first);
    EXPECT_EQ(Doubles(out_ + "/coord.bin"), coords);
    EXPECT_EQ(Words32(out_ + "/link.bin"), links);
    const auto lengthBytes = testfiles::ReadFileBytes(out_ + "/length.bin");
    ASSERT_EQ(lengthBytes.size(), lengths.size() * 4);
    EXPECT_EQ(std::memcmp(lengthBytes.data(), lengths.data(), lengthBytes.size()), 0);
    EXPECT_EQ(p.TotalLength(), total);
    // node.bin starts with the maximum degree and the last node of each degree.
    const auto nodeWords = Words32(out_ + "/node.bin");
    const uint32_t D = nodeWords.at(0);
    ASSERT_EQ(static_cast<int>(D), -order.front().first);
    // As nodes are numbered by falling degree, the last node of degree k or more equals the number
    // of such nodes. Degree D is at index 1 and degree 1 at index D; a degree that no node has
    // repeats the entry before it.
    for (uint32_t k = D; k >= 1; --k) {
        uint32_t last = 0;
        for (const auto& [d, pt] : order)
            if (static_cast<uint32_t>(-d) >= k) ++last;
        EXPECT_EQ(nodeWords.at(1 + D - k), last) << "degree " << k;
    }
}

// A value of 10 is ignored, not raised to the nearest valid one: the default of 50 stays. 11 is
// the lowest value taken.
TEST_F(BuildTest, MaxNodesPerCellIgnoresTenAndBelow) {
    TProbe p;
    p.SetMaxNodesPerCell(10);
    EXPECT_EQ(p.MaxNodesPerCell(), 50);
    p.SetMaxNodesPerCell(11);
    EXPECT_EQ(p.MaxNodesPerCell(), 11);
}

TEST(XYTree, NumbersByFallingDegreeThenXThenY) {
    TXYTree t;
    for (TFloatPoint p : {TFloatPoint{1, 1}, TFloatPoint{0, 5}, TFloatPoint{1, 1}, TFloatPoint{2, 0},
                          TFloatPoint{3, 1}, TFloatPoint{3, 0}})
        t.Add(p);
    // Numbers exist only after CreateID, so it follows the last Add and precedes the lookups.
    t.CreateID();
    EXPECT_EQ(t.NodeID({1, 1}), 1);
    EXPECT_EQ(t.NodeID({0, 5}), 2);
    EXPECT_EQ(t.NodeID({2, 0}), 3);
    EXPECT_EQ(t.NodeID({3, 0}), 4);
    EXPECT_EQ(t.NodeID({3, 1}), 5);
    // Lookup is exact: even the next double after 1 is another point, and an unknown point gives
    // 0.
    EXPECT_EQ(t.NodeID({std::nextafter(1.0, 2.0), 1}), 0);
    EXPECT_EQ(t.GetLeg(2).last, 1);
    EXPECT_EQ(t.GetLeg(1).last, 5);
    EXPECT_EQ(t.GetLeg(1).startpos, 2);
}

// -0.0 and 0.0 compare equal but differ in their bits, so a lookup by raw bytes would split one
// node into two.
TEST(XYTree, NegativeZeroIsTheSamePointAndTheFirstSpellingIsKept) {
    TXYTree t;
    for (TFloatPoint p : {TFloatPoint{-0.0, 1}, TFloatPoint{2, 2}, TFloatPoint{0.0, 1}, TFloatPoint{1, -0.0},
                          TFloatPoint{1, 0.0}, TFloatPoint{0.0, 1}})
        t.Add(p);
    t.CreateID();
    EXPECT_EQ(t.NodeCount(), 3);
    EXPECT_EQ(t.NodeID({0.0, 1}), 1);  // degree 3
    EXPECT_EQ(t.NodeID({-0.0, 1}), 1);
    EXPECT_EQ(t.NodeID({1, 0.0}), 2);  // degree 2
    EXPECT_EQ(t.NodeID({2, 2}), 3);
    const std::vector<TFloatPoint> pts = t.Points();
    ASSERT_EQ(pts.size(), 3u);
    // signbit is needed because == cannot tell the two zeros apart. Points are in node order, so
    // pts[0] is node 1, first added with x = -0.0.
    EXPECT_TRUE(std::signbit(pts[0].x));
    EXPECT_TRUE(std::signbit(pts[1].y));
}

TEST(XYTree, ManyPointsNumberAsASortedReference) {
    // Enough points to regrow the lookup table several times, with
    // repeats of every degree up to 6 and both signs of each coordinate.
    std::mt19937 rng(77);
    std::map<std::pair<double, double>, int> degree;
    std::vector<TFloatPoint> added;
    TXYTree t;
    for (int i = 0; i < 20000; ++i) {
        // Steps of 0.25 and 0.5 are exact in binary, so equal draws give equal doubles in both the
        // map and the tree.
        const TFloatPoint p{(static_cast<int>(rng() % 200) - 100) * 0.25, (static_cast<int>(rng() % 200) - 100) * 0.5};
        t.Add(p);
        added.push_back(p);
        ++degree[{p.x, p.y}];
    }
    t.CreateID();
    std::vector<std::pair<int, std::pair<double, double>>> order;
    for (const auto& [pt, d] : degree) order.push_back({-d, pt});
    std::sort(order.begin(), order.end());
    ASSERT_EQ(t.NodeCount(), static_cast<int32_t>(order.size()));
    EXPECT_EQ(t.MaxItemCount(), -order.front().first);
    const std::vector<TFloatPoint> pts = t.Points();
    for (size_t i = 0; i < order.size(); ++i) {
        const TFloatPoint p{order[i].second.first, order[i].second.second};
        EXPECT_EQ(t.NodeID(p), static_cast<int32_t>(i + 1));
        EXPECT_EQ(pts[i], p);
    }
    // Halfway between two steps in x, so it was not added.
    EXPECT_EQ(t.NodeID({0.125, 0}), 0);
}

TEST(XYTree, TwoHundredFiftyFiveEndsAtAPointAreTheLimit) {
    TXYTree t;
    for (int i = 0; i < 255; ++i) t.Add({1, 1});
    EXPECT_EQ(t.MaxItemCount(), 255);
    // The 256th end at the same point is refused, with the point named in the message.
    ExpectThrowMessage<ETooManyLinksAtNode>([&] { t.Add({1, 1}); }, "Too many links at 1, 1");
}

}  // namespace
}  // namespace tarnex::importtest
