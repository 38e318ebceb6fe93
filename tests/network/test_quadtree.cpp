#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <set>
#include <functional>
#include <tuple>

#include "support/io_test_util.h"
#include "support/network_folder.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_encryption.h"
#include "network/tarnex_quadtree.h"
#include "support/expect_throw.h"

using namespace tarnex;

namespace {

struct TLinkDef {
    int32_t from, to;
    TFloatPointArray shape;  // intermediate points
    float length = 1.0f;     // 0: a placeholder left out of the index
};

struct TNet {
    std::vector<TFloatPoint> nodes;  // node 1 first
    std::vector<TLinkDef> links;     // link 1 first
    TFloatRect mbr;
};

// The files Build reads, written straight from their layouts: coord.bin
// and length.bin through the sequential scrambler, link.bin plain (the build
// runs before the import scrambles it), the shapes and the config file.
void WriteFolder(const std::string& dir, const TNet& net, int64_t key) {
    {
        T32Encryption enc(key);
        TVeskFileStream f(dir + "coord.bin", fmCreate);
        for (const TFloatPoint& p : net.nodes) {
            f.WriteInt64(enc.Encode(p.x));
            f.WriteInt64(enc.Encode(p.y));
        }
    }
    {
        T32Encryption enc(key);
        TVeskFileStream ls(dir + "length.bin", fmCreate), ks(dir + "link.bin", fmCreate);
        for (const TLinkDef& l : net.links) {
            ls.WriteUInt32(enc.Encode(l.length));
            ks.WriteInt32(l.length == 0 ? 0 : l.from);
            ks.WriteInt32(l.length == 0 ? 0 : l.to);
        }
    }
    TCoord3FileWriter w(dir, key);
    for (const TLinkDef& l : net.links) w.Add(l.shape);
    w.Finish();
    WriteConfigFile(dir, key != 0, cuM, "", "", 0, static_cast<int32_t>(net.links.size()), net.mbr);
}

// The same tree without files.
std::unique_ptr<TQuadTreeSetup> BuildInMemory(const TNet& net, int32_t maxNodes = 50) {
    auto q = std::make_unique<TQuadTreeSetup>();
    q->SetMaxNodesPerCell(maxNodes);
    q->Setup(net.mbr, net.nodes);
    for (size_t i = 0; i < net.links.size(); ++i) {
        const TLinkDef& l = net.links[i];
        if (l.length == 0) continue;
        TFloatPointArray pl{net.nodes[static_cast<size_t>(l.from) - 1]};
        pl.insert(pl.end(), l.shape.begin(), l.shape.end());
        pl.push_back(net.nodes[static_cast<size_t>(l.to) - 1]);
        q->InsertLink(static_cast<int32_t>(i) + 1, pl.data(), static_cast<int32_t>(pl.size()));
    }
    return q;
}

std::vector<uint8_t> Bytes(const TQuadTreeSetup& q) {
    TVeskMemoryStream s;
    q.Write(s);
    return {s.Memory(), s.Memory() + s.GetSize()};
}

// Cells in pre-order with their depth.
void Collect(const TQuadTreeCell* c, int depth, std::vector<std::pair<const TQuadTreeCell*, int>>& out) {
    if (!c) return;
    out.push_back({c, depth});
    for (const auto& ch : c->QTCellArray) Collect(ch.get(), depth + 1, out);
}

std::vector<std::pair<const TQuadTreeCell*, int>> Cells(const TQuadTreeBase& q) {
    std::vector<std::pair<const TQuadTreeCell*, int>> out;
    Collect(q.MainCell(), 0, out);
    return out;
}

void ExpectSameTree(const TQuadTreeCell* a, const TQuadTreeCell* b) {
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) return;
    EXPECT_EQ(a->ID, b->ID);
    EXPECT_EQ(a->Divided, b->Divided);
    EXPECT_EQ(std::tie(a->Rect.xmin, a->Rect.ymin, a->Rect.xmax, a->Rect.ymax),
              std::tie(b->Rect.xmin, b->Rect.ymin, b->Rect.xmax, b->Rect.ymax));
    EXPECT_EQ(std::vector<int32_t>(a->nodes.begin(), a->nodes.end()), std::vector<int32_t>(b->nodes.begin(), b->nodes.end()));
    EXPECT_EQ(std::vector<TSubLink>(a->SLL.begin(), a->SLL.end()), std::vector<TSubLink>(b->SLL.begin(), b->SLL.end()));
    for (int i = 1; i <= 4; ++i) ExpectSameTree(a->Child(i), b->Child(i));
}

std::vector<int32_t> Nodes(const TQuadTreeCell* c) { return {c->nodes.begin(), c->nodes.end()}; }
std::vector<TSubLink> Runs(const TQuadTreeCell* c) { return {c->SLL.begin(), c->SLL.end()}; }

void LoadBytes(TQuadTree& q, const std::vector<uint8_t>& bytes) {
    TVeskMemoryStream s;
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
    q.LoadFromStream(s);
}

// Little-endian pieces for files written by hand.
void Put(std::vector<uint8_t>& b, const void* v, size_t n) {
    const auto* p = static_cast<const uint8_t*>(v);
    b.insert(b.end(), p, p + n);  // the test machine is little-endian, as the files are
}
void PutD(std::vector<uint8_t>& b, double v) { Put(b, &v, 8); }
void Put32(std::vector<uint8_t>& b, int32_t v) { Put(b, &v, 4); }
void Put16(std::vector<uint8_t>& b, uint16_t v) { Put(b, &v, 2); }
void PutCell(std::vector<uint8_t>& b, double x1, double y1, double x2, double y2, int32_t id, bool divided) {
    PutD(b, x1), PutD(b, y1), PutD(b, x2), PutD(b, y2);
    Put32(b, id);
    b.push_back(divided ? 1 : 0);
}
void PutEntry(std::vector<uint8_t>& b, int32_t n, uint16_t s1, uint16_t s2) {
    Put32(b, n), Put16(b, s1), Put16(b, s2);
}

class QuadTreeTest : public tarnex_test::TempDirTest {};

}  // namespace

TEST(SubLinkListTest, IncSub2AndVertexCount) {
    TSubLinkList l;
    l.Add({7, 0, 1});
    l.Add({9, 0, 0});  // a node entry counts no vertices
    l.Add({8, 3, 4});
    l.incsub2();
    EXPECT_EQ(l.Last(), (TSubLink{8, 3, 5}));
    EXPECT_EQ(l.Vertexcount(), 2 + 3);
    TSubLinkList empty;
    EXPECT_THROW(empty.incsub2(), EOutOfRange);
}

TEST_F(QuadTreeTest, TinyTreeByteForByte) {
    // Two nodes and one link with one shape point: a single leaf.
    TNet net{{{0, 0}, {10, 10}}, {{1, 2, {{2, 8}}}}, {0, 0, 10, 10}};
    std::vector<uint8_t> expected;
    Put32(expected, 1);
    PutCell(expected, 0, 0, 10, 10, 1, false);
    Put16(expected, 3);
    PutEntry(expected, 1, 0, 0);
    PutEntry(expected, 2, 0, 0);
    PutEntry(expected, 1, 0, 2);
    EXPECT_EQ(Bytes(*BuildInMemory(net)), expected);

    WriteFolder(dir_.string() + "/", net, 0);
    TQuadTreeSetup b;
    b.SetDirectory(dir_.string());
    b.Build(0, nullptr);
    EXPECT_EQ(ReadFileBytes(Path("spatialindex.bin")), expected);
}

TEST_F(QuadTreeTest, FiftyNodesMakeOneLeaf) {
    TNet net;
    net.mbr = {0, 0, 100, 100};
    for (int i = 0; i < 50; ++i) net.nodes.push_back({i * 2.0, i * 2.0});
    auto q = BuildInMemory(net);
    EXPECT_EQ(q->CellCount(), 1);
    EXPECT_FALSE(q->MainCell()->Divided);
    EXPECT_EQ(q->MainCell()->ID, 1);
    EXPECT_EQ(q->MainCell()->nodes.Count(), 50);
}

TEST_F(QuadTreeTest, FiftyOneNodesSplitOnceIntoQuadrants) {
    TNet net;
    net.mbr = {0, 0, 100, 100};
    // Node 1 at the centre, node 2 on the vertical line below it, node 3 on
    // the horizontal line left of it, then 12 nodes per quadrant.
    net.nodes = {{50, 50}, {50, 10}, {10, 50}};
    const TFloatPoint corner[4] = {{75, 75}, {25, 75}, {25, 25}, {75, 25}};
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < 12; ++i) net.nodes.push_back({corner[q].x + i, corner[q].y - i});
    ASSERT_EQ(net.nodes.size(), 51u);
    auto q = BuildInMemory(net);
    EXPECT_EQ(q->CellCount(), 5);
    const TQuadTreeCell* root = q->MainCell();
    EXPECT_TRUE(root->Divided);
    EXPECT_EQ(root->nodes.Count(), 0);
    const TFloatRect rects[4] = {{50, 50, 100, 100}, {0, 50, 50, 100}, {0, 0, 50, 50}, {50, 0, 100, 50}};
    for (int i = 1; i <= 4; ++i) {
        const TQuadTreeCell* c = root->Child(i);
        EXPECT_EQ(c->ID, i + 1);
        EXPECT_EQ(std::tie(c->Rect.xmin, c->Rect.ymin, c->Rect.xmax, c->Rect.ymax),
                  std::tie(rects[i - 1].xmin, rects[i - 1].ymin, rects[i - 1].xmax, rects[i - 1].ymax));
        std::vector<int32_t> expected;
        if (i == 1) expected.push_back(1);  // the centre goes right and up
        if (i == 2) expected.push_back(3);  // on the horizontal line: up
        if (i == 4) expected.push_back(2);  // on the vertical line: right
        for (int k = 0; k < 12; ++k) expected.push_back(4 + 12 * (i - 1) + k);
        EXPECT_EQ(Nodes(c), expected) << "child " << i;
    }
}

TEST_F(QuadTreeTest, CoincidentNodesSplitDownToDepthSixteenOnly) {
    TNet net;
    net.mbr = {0, 0, 1, 1};
    for (int i = 0; i < 60; ++i) net.nodes.push_back({0.3, 0.3});
    auto q = BuildInMemory(net);
    // Every level from 0 to 15 splits into four: 1 + 16 * 4 cells.
    EXPECT_EQ(q->CellCount(), 65);
    int deepest = 0;
    for (auto [c, depth] : Cells(*q)) {
        if (!c->Divided && c->nodes.Count() > 0) {
            EXPECT_EQ(c->nodes.Count(), 60);
            deepest = depth;
        }
    }
    EXPECT_EQ(deepest, 16);
}

TEST_F(QuadTreeTest, LinksAreRecordedOncePerStretchInEachLeaf) {
    TNet net;
    net.mbr = {0, 0, 100, 100};
    // Fill the four quadrants so the root splits.
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < 13; ++i) net.nodes.push_back({(q % 2 ? 60.0 : 10.0) + i, (q < 2 ? 60.0 : 10.0) + i});
    const int32_t a = static_cast<int32_t>(net.nodes.size()) + 1;
    net.nodes.push_back({5, 40});   // a: lower left
    net.nodes.push_back({95, 40});  // b: lower right
    net.nodes.push_back({5, 45});   // c
    net.nodes.push_back({5, 95});   // d: upper left
    // Link 1: straight from a to b through lower left and lower right.
    net.links.push_back({a, a + 1, {}});
    // Link 2: c to d, out into the lower right, down there, back and up:
    // it leaves the lower left for one segment, so gets two runs there.
    net.links.push_back({a + 2, a + 3, {{90, 45}, {90, 10}, {20, 10}}});
    // Link 3: a placeholder of length 0.
    net.links.push_back({a, a + 3, {}, 0.0f});
    auto q = BuildInMemory(net);
    ASSERT_EQ(q->CellCount(), 5);
    const TQuadTreeCell* root = q->MainCell();
    EXPECT_EQ(Runs(root->Child(1)), std::vector<TSubLink>{});
    // Link 2's last segment (20,10)-(5,95) crosses y = 50 into upper left.
    EXPECT_EQ(Runs(root->Child(2)), (std::vector<TSubLink>{{2, 3, 4}}));
    EXPECT_EQ(Runs(root->Child(3)), (std::vector<TSubLink>{{1, 0, 1}, {2, 0, 1}, {2, 2, 4}}));
    EXPECT_EQ(Runs(root->Child(4)), (std::vector<TSubLink>{{1, 0, 1}, {2, 0, 3}}));
}

namespace {

// A random network with a fixed seed: clustered nodes (so that cells split
// to different depths) and links of 0..4 shape points.
TNet RandomNet(uint32_t seed, int nodes, int links) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    TNet net;
    net.mbr = {-500, 200, 1500, 1200};
    auto inside = [&] { return TFloatPoint{-500 + 2000 * u(rng), 200 + 1000 * u(rng)}; };
    const TFloatPoint centres[3] = {{0, 300}, {700, 700}, {1400, 1150}};
    for (int i = 0; i < nodes; ++i) {
        if (i % 4 == 0) {
            net.nodes.push_back(inside());
        } else {
            const TFloatPoint c = centres[i % 3];
            net.nodes.push_back({std::clamp(c.x + 40 * (u(rng) - 0.5), -500.0, 1500.0),
                                 std::clamp(c.y + 40 * (u(rng) - 0.5), 200.0, 1200.0)});
        }
    }
    for (int i = 0; i < links; ++i) {
        TLinkDef l{1 + static_cast<int32_t>(rng() % nodes), 1 + static_cast<int32_t>(rng() % nodes), {}};
        const int n = static_cast<int>(rng() % 5);
        for (int k = 0; k < n; ++k) l.shape.push_back(inside());
        if (i % 17 == 5) l.length = 0;
        net.links.push_back(l);
    }
    return net;
}

// Exact segment-rectangle intersection (closed rectangle) by clipping the
// segment's parameter range to each slab, independent of the builder's test.
bool SegmentMeetsRect(TFloatPoint p, TFloatPoint q, const TFloatRect& r) {
    double t0 = 0, t1 = 1;
    const double d[2] = {q.x - p.x, q.y - p.y};
    const double s[2] = {p.x, p.y};
    const double lo[2] = {r.xmin, r.ymin}, hi[2] = {r.xmax, r.ymax};
    for (int a = 0; a < 2; ++a) {
        if (d[a] == 0) {
            if (s[a] < lo[a] || s[a] > hi[a]) return false;
            continue;
        }
        double ta = (lo[a] - s[a]) / d[a], tb = (hi[a] - s[a]) / d[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

}  // namespace

namespace {

// Every leaf holds the nodes inside it and, merged into maximal stretches,
// exactly the segments that meet its closed rectangle; returns the leaves.
int32_t ExpectLeavesAgreeWithOracle(const TNet& net, const TQuadTreeSetup& q) {
    std::vector<int> nodeSeen(net.nodes.size() + 1, 0);
    int32_t expectedId = 0, leaves = 0;
    for (auto [c, depth] : Cells(q)) {
        EXPECT_EQ(c->ID, ++expectedId);  // pre-order numbering
        if (c->Divided) {
            EXPECT_EQ(c->nodes.Count() + c->SLL.Count(), 0);
            continue;
        }
        ++leaves;
        // Nodes: inside the cell; more than 50 only at depth 16.
        for (int32_t n : c->nodes) {
            ++nodeSeen[static_cast<size_t>(n)];
            const TFloatPoint p = net.nodes[static_cast<size_t>(n) - 1];
            EXPECT_TRUE(p.x >= c->Rect.xmin && p.x <= c->Rect.xmax && p.y >= c->Rect.ymin && p.y <= c->Rect.ymax);
        }
        if (depth < 16) {
            EXPECT_LE(c->nodes.Count(), q.MaxNodesPerCell());
        }
        std::vector<TSubLink> expected;
        for (size_t i = 0; i < net.links.size(); ++i) {
            const TLinkDef& l = net.links[i];
            if (l.length == 0) continue;
            TFloatPointArray pl{net.nodes[static_cast<size_t>(l.from) - 1]};
            pl.insert(pl.end(), l.shape.begin(), l.shape.end());
            pl.push_back(net.nodes[static_cast<size_t>(l.to) - 1]);
            for (size_t k = 0; k + 1 < pl.size(); ++k) {
                if (!SegmentMeetsRect(pl[k], pl[k + 1], c->Rect)) continue;
                const int32_t link = static_cast<int32_t>(i) + 1;
                if (!expected.empty() && expected.back().Link == link && expected.back().sub2 == k)
                    ++expected.back().sub2;
                else
                    expected.push_back({link, static_cast<uint16_t>(k), static_cast<uint16_t>(k + 1)});
            }
        }
        EXPECT_EQ(Runs(c), expected) << "cell " << c->ID;
    }
    EXPECT_EQ(expectedId, q.CellCount());
    for (size_t n = 1; n < nodeSeen.size(); ++n) EXPECT_EQ(nodeSeen[n], 1) << "node " << n;
    return leaves;
}

}  // namespace

TEST_F(QuadTreeTest, LeavesAgreeWithABruteForceOracle) {
    const TNet net = RandomNet(20240611, 3000, 2000);
    auto q = BuildInMemory(net);
    ExpectLeavesAgreeWithOracle(net, *q);
    EXPECT_GT(q->CellCount(), 100);  // the clusters split deep
}

// Straight links on the extent's edges and on the dividing lines, drawn
// either way, some with a shape point on the line, are listed in every leaf
// they touch, those along a leaf's edge included.
TEST_F(QuadTreeTest, SegmentsOnEdgesAndDividingLinesAreInEveryLeafTheyTouch) {
    TNet net;
    net.mbr = {0, 0, 1024, 1024};
    // A node every 64 units (17 x 17): the tree divides at multiples of 128
    // and 256 and 512; the links below end on nodes of that lattice.
    const auto node = [](int i, int j) { return 1 + i * 17 + j; };
    for (int i = 0; i <= 16; ++i)
        for (int j = 0; j <= 16; ++j) net.nodes.push_back({64.0 * i, 64.0 * j});
    for (const int k : {0, 4, 8, 12, 16}) {
        // Whole rows and columns: the extent's edges (0, 16), the root's
        // lines (8) and lines of the next levels (4, 12), drawn both ways.
        net.links.push_back({node(0, k), node(16, k), {}});
        net.links.push_back({node(16, k), node(0, k), {}});
        net.links.push_back({node(k, 0), node(k, 16), {}});
        net.links.push_back({node(k, 16), node(k, 0), {}});
        // A shape point on the line, and runs between neighbouring nodes.
        net.links.push_back({node(16, k), node(0, k), {{300, 64.0 * k}}});
        for (int i = 0; i < 16; ++i) net.links.push_back({node(i + 1, k), node(i, k), {}});
    }
    auto q = BuildInMemory(net, 3);
    const int32_t leaves = ExpectLeavesAgreeWithOracle(net, *q);
    EXPECT_GT(leaves, 64);
    // Every leaf along the lower edge lists the two whole-row links.
    int32_t lower = 0;
    for (auto [c, depth] : Cells(*q)) {
        if (c->Divided || c->Rect.ymin != 0) continue;
        ++lower;
        std::set<int32_t> links;
        for (const TSubLink& s : Runs(c)) links.insert(s.Link);
        EXPECT_TRUE(links.count(1) && links.count(2)) << "cell " << c->ID;
    }
    EXPECT_GE(lower, 8);
}

TEST_F(QuadTreeTest, BuildFromFolderMatchesAndLoadsBack) {
    const TNet net = RandomNet(99, 800, 600);
    const auto expected = Bytes(*BuildInMemory(net, 20));
    for (int64_t key : {int64_t{0}, int64_t{1234567}}) {
        SCOPED_TRACE(key);
        WriteFolder(dir_.string() + "/", net, key);
        TQuadTreeSetup b;
        b.SetDirectory(dir_.string());
        b.SetMaxNodesPerCell(20);
        int last = -1;
        b.SetOnProgress([&](void*, int32_t p, bool&) { last = p; });
        b.Build(key, nullptr);
        EXPECT_EQ(last, 100);
        EXPECT_EQ(ReadFileBytes(Path("spatialindex.bin")), expected);
        EXPECT_EQ(SpatialIndexFileVersion(dir_.string() + "/"), SpatialIndexVersion) << "no side file written";
        // Into a caller's stream: the same bytes, no file.
        std::filesystem::remove(Path("spatialindex.bin"));
        TVeskMemoryStream s;
        b.Build(key, &s);
        EXPECT_EQ(std::vector<uint8_t>(s.Memory(), s.Memory() + s.GetSize()), expected);
        EXPECT_FALSE(std::filesystem::exists(Path("spatialindex.bin")));

        TQuadTree t;
        b.Build(key, nullptr);
        t.SetDirectory(dir_.string());
        t.Load();
        EXPECT_EQ(t.CellCount(), b.CellCount());
        ExpectSameTree(t.MainCell(), b.MainCell());
        t.CheckNumbers(static_cast<int32_t>(net.nodes.size()), static_cast<int32_t>(net.links.size()),
                       [&](int32_t link) {
                           return static_cast<int32_t>(net.links[static_cast<size_t>(link) - 1].shape.size()) + 2;
                       });
    }
}

TEST_F(QuadTreeTest, CloneIsDeep) {
    const TNet net = RandomNet(5, 300, 200);
    TQuadTree t;
    LoadBytes(t, Bytes(*BuildInMemory(net, 10)));
    TQuadTree v;
    t.Clone(v);
    EXPECT_EQ(v.CellCount(), t.CellCount());
    ExpectSameTree(v.MainCell(), t.MainCell());
    EXPECT_NE(v.MainCell(), t.MainCell());
    // Loading the source again leaves the clone alone.
    const int32_t count = v.CellCount();
    LoadBytes(t, Bytes(*BuildInMemory(RandomNet(6, 10, 1))));
    EXPECT_EQ(v.CellCount(), count);
    EXPECT_GT(static_cast<int32_t>(Cells(v).size()), 1);
}

TEST_F(QuadTreeTest, LeafOverCapacityIsRefusedBeforeWriting) {
    // One node and 65534 links in a single leaf: 65535 entries fit.
    TQuadTreeSetup q;
    q.Setup({0, 0, 10, 10}, {{5, 5}});
    const TFloatPoint seg[2] = {{1, 1}, {2, 2}};
    for (int32_t l = 1; l <= 65534; ++l) q.InsertLink(l, seg, 2);
    const auto bytes = Bytes(q);
    TQuadTree t;
    LoadBytes(t, bytes);
    EXPECT_EQ(t.MainCell()->nodes.Count() + t.MainCell()->SLL.Count(), 65535);
    EXPECT_EQ(t.MainCell()->SLL.Last(), (TSubLink{65534, 0, 1}));
    // One more cannot be counted in 16 bits.
    q.InsertLink(65535, seg, 2);
    TVeskMemoryStream s;
    ExpectThrowMessage<EOutOfRange>([&] { q.Write(s); },
                                    "Spatial index cell 1 holds 65536 entries; a cell can hold at most 65535");
    EXPECT_EQ(s.GetSize(), 0);
}

TEST_F(QuadTreeTest, OverfullLeafLeavesNoFile) {
    TNet net{{{5, 5}}, {}, {0, 0, 10, 10}};
    for (int i = 0; i < 65535; ++i) net.links.push_back({1, 1, {{1, 1}}});
    WriteFolder(dir_.string() + "/", net, 0);
    TQuadTreeSetup b;
    b.SetDirectory(dir_.string());
    EXPECT_THROW(b.Build(0, nullptr), EOutOfRange);
    EXPECT_FALSE(std::filesystem::exists(Path("spatialindex.bin")));
    EXPECT_FALSE(std::filesystem::exists(Path("spatialindex.ver")));
}

TEST_F(QuadTreeTest, LinkWithTooManyVerticesIsRefused) {
    TQuadTreeSetup q;
    q.Setup({0, 0, 10, 10}, {});
    TFloatPointArray pl(65537, TFloatPoint{1, 1});
    ExpectThrowMessage<EOutOfRange>([&] { q.InsertLink(3, pl.data(), 65537); },
                                    "Link 3 has 65537 vertices; the spatial index holds at most 65536 per link");
    q.InsertLink(3, pl.data(), 65536);
    EXPECT_EQ(q.MainCell()->SLL.Last(), (TSubLink{3, 0, 65535}));
}

TEST_F(QuadTreeTest, CancelledBuildWritesNothing) {
    const TNet net = RandomNet(11, 200, 100);
    WriteFolder(dir_.string() + "/", net, 0);
    TQuadTreeSetup b;
    b.SetDirectory(dir_.string());
    b.SetOnProgress([](void*, int32_t p, bool& cancel) { cancel = p >= 30; });
    b.Build(0, nullptr);
    EXPECT_TRUE(b.Cancelled());
    EXPECT_FALSE(std::filesystem::exists(Path("spatialindex.bin")));
    EXPECT_FALSE(std::filesystem::exists(Path("spatialindex.ver")));
}

// The most nodes per cell a tree was split with, read back from its cells:
// a tree built again with it has the same cells. The preferred value where
// it fits them.
TEST_F(QuadTreeTest, TheMostNodesPerCellAreReadBackFromTheCells) {
    const TNet net = RandomNet(21, 800, 300);
    for (const int32_t most : {2, 11, 20, 50, 400, 1000}) {
        SCOPED_TRACE(most);
        const auto built = BuildInMemory(net, most);
        const int32_t read = built->MaxNodesPerCellOf(50);
        EXPECT_EQ(Bytes(*BuildInMemory(net, read)), Bytes(*built)) << "read " << read;
        if (most == 50) {
            EXPECT_EQ(read, 50);
        }
    }
    EXPECT_LT(BuildInMemory(net, 11)->MaxNodesPerCellOf(50), 50);
    EXPECT_GE(BuildInMemory(net, 1000)->MaxNodesPerCellOf(50), 800);
    // A single leaf of 30 nodes: 50 fits it.
    EXPECT_EQ(BuildInMemory(RandomNet(3, 30, 1))->MaxNodesPerCellOf(50), 50);
}

TEST_F(QuadTreeTest, CancelledLoadLeavesCellsAbsent) {
    const auto bytes = Bytes(*BuildInMemory(RandomNet(12, 2000, 100), 10));
    TQuadTree t;
    // Cancelled at the first report, made before the root is read: the root
    // is read, none of its children.
    t.SetOnProgress([&](void*, int32_t, bool& cancel) { cancel = true; });
    LoadBytes(t, bytes);
    EXPECT_TRUE(t.Cancelled());
    ASSERT_NE(t.MainCell(), nullptr);
    EXPECT_TRUE(t.MainCell()->Divided);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(t.MainCell()->Child(i), nullptr);
}

TEST_F(QuadTreeTest, EveryTruncationRaises) {
    const auto bytes = Bytes(*BuildInMemory(RandomNet(13, 200, 60), 10));
    for (size_t n = 0; n < bytes.size(); ++n) {
        TQuadTree t;
        EXPECT_THROW(LoadBytes(t, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n))),
                     EReadError)
            << n;
        EXPECT_EQ(t.MainCell(), nullptr);
        EXPECT_EQ(t.CellCount(), 0);
    }
}

TEST_F(QuadTreeTest, DamagedFilesRaiseNamingTheFile) {
    auto leaf = [](int32_t count, int32_t id, std::initializer_list<std::tuple<int32_t, uint16_t, uint16_t>> e) {
        std::vector<uint8_t> b;
        Put32(b, count);
        PutCell(b, 0, 0, 1, 1, id, false);
        Put16(b, static_cast<uint16_t>(e.size()));
        for (auto [n, s1, s2] : e) PutEntry(b, n, s1, s2);
        return b;
    };
    // A chain of divided cells 17 deep, each followed by three empty leaves.
    std::vector<uint8_t> deep;
    {
        Put32(deep, 17 + 1 + 17 * 3);
        int32_t id = 0;
        std::function<void(int)> cell = [&](int depth) {
            const bool divided = depth <= 16;
            PutCell(deep, 0, 0, 1, 1, ++id, divided);
            if (!divided) {
                Put16(deep, 0);
                return;
            }
            cell(depth + 1);
            for (int i = 0; i < 3; ++i) {
                PutCell(deep, 0, 0, 1, 1, ++id, false);
                Put16(deep, 0);
            }
        };
        cell(0);
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"no cells", leaf(0, 1, {}), "spatialindex.bin is damaged: it declares 0 cells"},
        {"negative count", leaf(-3, 1, {}), "spatialindex.bin is damaged: it declares -3 cells"},
        {"more cells than bytes", leaf(2, 1, {}),
         "spatialindex.bin is damaged: it declares 2 cells, its 39 bytes hold at most 1"},
        {"wrong number", leaf(1, 2, {}), "spatialindex.bin is damaged: cell 1 carries the number 2"},
        {"node 0", leaf(1, 1, {{0, 0, 0}}), "spatialindex.bin is damaged: cell 1 lists node 0"},
        {"backward run", leaf(1, 1, {{4, 3, 2}}), "spatialindex.bin is damaged: cell 1 lists link 4 with the vertices 3..2"},
        {"run of link 0", leaf(1, 1, {{0, 0, 1}}), "spatialindex.bin is damaged: cell 1 lists link 0 with the vertices 0..1"},
        {"too deep", deep, "spatialindex.bin is damaged: cell 17 is divided at depth 16, below the deepest level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQuadTree t;
        ExpectThrowMessage<EReadError>([&] { LoadBytes(t, c.bytes); }, c.message);
        EXPECT_EQ(t.MainCell(), nullptr);
    }
    // Fewer cells than declared, and a file named in the message.
    auto two = leaf(2, 1, {});
    two.resize(two.size() + 37, 0);
    TQuadTree t;
    ExpectThrowMessage<EReadError>([&] { LoadBytes(t, two); }, "spatialindex.bin is damaged: it declares 2 cells but holds 1");
    WriteFileBytes(Path("spatialindex.bin"), leaf(1, 5, {}));
    t.SetDirectory(dir_.string());
    ExpectThrowMessage<EReadError>([&] { t.Load(); }, Path("spatialindex.bin") + " is damaged: cell 1 carries the number 5");
}

TEST_F(QuadTreeTest, CheckNumbersAgainstTheNetwork) {
    std::vector<uint8_t> b;
    Put32(b, 1);
    PutCell(b, 0, 0, 1, 1, 1, false);
    Put16(b, 2);
    PutEntry(b, 7, 0, 0);
    PutEntry(b, 3, 0, 4);
    TQuadTree t;
    LoadBytes(t, b);
    t.CheckNumbers(7, 3, [](int32_t) { return 5; });
    ExpectThrowMessage<EReadError>([&] { t.CheckNumbers(6, 3); },
                                   "spatialindex.bin is damaged: cell 1 lists node 7, outside 1..6");
    ExpectThrowMessage<EReadError>([&] { t.CheckNumbers(7, 2); },
                                   "spatialindex.bin is damaged: cell 1 lists link 3, outside 1..2");
    ExpectThrowMessage<EReadError>([&] { t.CheckNumbers(7, 3, [](int32_t) { return 4; }); },
                                   "spatialindex.bin is damaged: cell 1 lists vertex 4 of link 3, which has 4");
}

TEST_F(QuadTreeTest, MissingInputRaisesTheOpenError) {
    TQuadTreeSetup b;
    b.SetDirectory(dir_.string());
    EXPECT_THROW(b.Build(0, nullptr), EFOpenError);
    TQuadTree t;
    t.SetDirectory(dir_.string());
    EXPECT_THROW(t.Load(), EFOpenError);
}

TEST_F(QuadTreeTest, BuildsFromACompleteNetworkFolder) {
    // The folder written by the shared test helper, rebuilt with smaller cells.
    tarnex_test::TTestNetwork net;
    net.Links = {{{{0, 0}, {40, 10}, {100, 0}}},
                 {{{100, 0}, {100, 50}}},
                 {},  // a placeholder
                 {{{100, 50}, {60, 90}, {20, 70}, {0, 0}}},
                 {{{0, 0}, {-30, -20}}}};
    const auto folder = tarnex_test::WriteNetworkFolder(dir_.string(), net);
    TQuadTreeSetup b;
    b.SetDirectory(folder.Directory);
    b.SetMaxNodesPerCell(2);
    b.Build(0, nullptr);

    TNet expected;
    expected.mbr = folder.Mbr;
    for (int32_t n = 1; n <= folder.Graph.NodeCount; ++n)
        expected.nodes.push_back({folder.Graph.FX[static_cast<size_t>(n)], folder.Graph.FY[static_cast<size_t>(n)]});
    for (size_t i = 0; i < net.Links.size(); ++i) {
        const auto& s = net.Links[i].Shape;
        TLinkDef l{folder.Graph.Fromnode[i + 1], folder.Graph.tonode[i + 1], {}, folder.Graph.FLength[i + 1]};
        if (s.size() > 2) l.shape.assign(s.begin() + 1, s.end() - 1);
        expected.links.push_back(l);
    }
    EXPECT_EQ(ReadFileBytes(Path("spatialindex.bin")), Bytes(*BuildInMemory(expected, 2)));
    EXPECT_GT(b.CellCount(), 1);
}
