#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/io_test_util.h"
#include "network/network_test_util.h"
#include "network/tarnex_arealist.h"
#include "foundation/tarnex_integerlist.h"
#include "network/tarnex_network.h"

using namespace tarnex;
using tarnex_test::Straight;
using tarnex_test::TTestLink;
using tarnex_test::TTestNetwork;
using tarnex_test::TTestNetworkFolder;

namespace {

constexpr uint16_t NDT = 256;  // no-drive-through bit

// ---- brute-force references -----------------------------------------------------------------------

// Cul-de-sac links by peeling: remove dead-end nodes (degree 1, a loop
// counting twice) until none is left; every removed link hangs in a tree.
std::set<int32_t> PeelCulDeSacs(const TNetwork& nw) {
    std::vector<int32_t> degree(static_cast<size_t>(nw.NodeCount()) + 1, 0);
    std::vector<bool> gone(static_cast<size_t>(nw.LinkCount()) + 1, false);
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
        if (nw.FLength[l] == 0) continue;
        ++degree[nw.Fromnode[l]];
        ++degree[nw.tonode[l]];
    }
    std::set<int32_t> r;
    for (bool changed = true; changed;) {
        changed = false;
        for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
            if (nw.FLength[l] == 0 || gone[l]) continue;
            const int32_t f = nw.Fromnode[l], t = nw.tonode[l];
            if (f != t && (degree[f] == 1 || degree[t] == 1)) {
                gone[l] = true;
                --degree[f];
                --degree[t];
                r.insert(l);
                changed = true;
            }
        }
    }
    return r;
}

std::set<int32_t> MarkedCulDeSacs(const TNetwork& nw) {
    std::set<int32_t> r;
    for (int32_t l = 1; l <= nw.LinkCount(); ++l)
        if (nw.GetCulDeSac(l)) r.insert(l);
    return r;
}

// Groups of links with bit 8 that touch each other (union-find over nodes).
int32_t CountBit8Groups(const TNetwork& nw, const std::vector<uint16_t>& words) {
    std::vector<int32_t> parent(static_cast<size_t>(nw.NodeCount()) + 1);
    std::iota(parent.begin(), parent.end(), 0);
    std::function<int32_t(int32_t)> find = [&](int32_t x) { return parent[x] == x ? x : parent[x] = find(parent[x]); };
    std::set<int32_t> nodes;
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
        if (nw.FLength[l] == 0 || !(words[l] & NDT)) continue;
        parent[find(nw.Fromnode[l])] = find(nw.tonode[l]);
        nodes.insert(nw.Fromnode[l]);
    }
    std::set<int32_t> roots;
    for (int32_t n : nodes) roots.insert(find(n));
    return static_cast<int32_t>(roots.size());
}

// A small hand-drawn network (metres):
//
//        9          10
//   A ------- B ------- C ----11---- K
//   |         |         |            |
//   1         2         3            12
//   |         |         |            |
//   D ---4--- E ---5--- F ----13---- L
//   |                   |
//   6                   7
//   |                   |
//   G                   H ---8--- I    (tree: 7, 8 and 14 hang off F)
//                       |
//                      14
//                       |
//                       J
//   M ---15--- N   (a component on its own: a tree)
//   loop 16 at K, placeholder 17, 18 a second link D-E (parallel to 4)
struct Drawn {
    TTestNetwork net;
    std::set<int32_t> culDeSacs;  // by eye
};

Drawn HandDrawn() {
    const TFloatPoint A{0, 200}, B{100, 200}, C{200, 200}, D{0, 100}, E{100, 100}, F{200, 100}, G{0, 0},
        H{200, 0}, I{300, 0}, J{200, -100}, K{350, 200}, L{350, 100}, M{500, 0}, N{600, 0};
    const auto link = [](TFloatPoint p, TFloatPoint q) { return Straight(p.x, p.y, q.x, q.y); };
    Drawn d;
    TTestLink loop;
    loop.Shape = {K, {400, 250}, {400, 150}, K};
    TTestLink parallel;
    parallel.Shape = {D, {50, 80}, E};
    d.net.Links = {link(A, D), link(B, E), link(C, F), link(D, E), link(E, F), link(D, G), link(F, H),
                   link(H, I), link(A, B), link(B, C), link(C, K), link(K, L), link(F, L), link(H, J),
                   link(M, N), loop, TTestLink{}, parallel};
    d.culDeSacs = {6, 7, 8, 14, 15};
    d.net.WriteAttributes = true;
    return d;
}

class NetworkAreasTest : public tarnex_test::TempDirTest {
protected:
    TTestNetworkFolder Write(const TTestNetwork& net) {
        return tarnex_test::WriteNetworkFolder(dir_.string(), net);
    }
    void OpenIn(TNetwork& nw, const TTestNetworkFolder& f, bool attributes) {
        nw.SetDirectory(f.Directory);
        nw.Open(attributes, false, false, 0);
    }
};

// ---- cul-de-sacs ----------------------------------------------------------------------------------

TEST_F(NetworkAreasTest, HandDrawnCulDeSacsAgreeWithPeeling) {
    const Drawn d = HandDrawn();
    const TTestNetworkFolder f = Write(d.net);
    TNetwork nw;
    OpenIn(nw, f, false);
    EXPECT_EQ(d.culDeSacs, MarkedCulDeSacs(nw));
    EXPECT_EQ(PeelCulDeSacs(nw), MarkedCulDeSacs(nw));
    EXPECT_FALSE(nw.GetCulDeSac(17));  // placeholder
    EXPECT_FALSE(nw.GetCulDeSac(16));  // loop
}

TEST_F(NetworkAreasTest, PathAndTriangleWithTail) {
    {
        TTestNetwork net;
        net.Links = {Straight(0, 0, 10, 0), Straight(10, 0, 20, 0)};
        const TTestNetworkFolder f = Write(net);
        TNetwork nw;
        OpenIn(nw, f, false);
        EXPECT_TRUE(nw.GetCulDeSac(1));
        EXPECT_TRUE(nw.GetCulDeSac(2));
        TIntegerList nodes;
        nodes.Add(42);
        nw.NonCulDeSacNodes(nodes);
        ASSERT_EQ(1, nodes.Count());  // only what was there
        EXPECT_EQ(42, nodes[0]);
    }
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    TTestNetwork net;
    net.Links = {Straight(0, 0, 10, 0), Straight(10, 0, 5, 10), Straight(5, 10, 0, 0), Straight(10, 0, 20, 0),
                 Straight(20, 0, 30, 0)};
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    OpenIn(nw, f, false);
    EXPECT_EQ((std::set<int32_t>{4, 5}), MarkedCulDeSacs(nw));
    TIntegerList nodes;
    nw.NonCulDeSacNodes(nodes);
    // The triangle's three nodes, ascending.
    ASSERT_EQ(3, nodes.Count());
    std::set<int32_t> expected{nw.Fromnode[1], nw.tonode[1], nw.tonode[2]};
    EXPECT_EQ(expected, std::set<int32_t>(nodes.begin(), nodes.end()));
    EXPECT_TRUE(std::is_sorted(nodes.begin(), nodes.end()));
}

TEST_F(NetworkAreasTest, RandomNetworksAgreeWithPeeling) {
    // Sparse random graphs on a grid of points: trees, cycles, parallels, loops.
    for (uint32_t seed = 1; seed <= 25; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> pt(0, 14);
        TTestNetwork net;
        const int links = 8 + static_cast<int>(seed % 13);
        for (int i = 0; i < links; ++i) {
            const int p = pt(rng), q = pt(rng);
            TTestLink l;
            const TFloatPoint P{double(p % 5) * 10, double(p / 5) * 10}, Q{double(q % 5) * 10, double(q / 5) * 10};
            if (p == q)
                l.Shape = {P, {P.x + 3, P.y + 3}, {P.x - 3, P.y + 3}, P};
            else
                l.Shape = {P, {(P.x + Q.x) / 2 + i * 0.1, (P.y + Q.y) / 2}, Q};
            net.Links.push_back(l);
        }
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const TTestNetworkFolder f = Write(net);
        TNetwork nw;
        OpenIn(nw, f, false);
        EXPECT_EQ(PeelCulDeSacs(nw), MarkedCulDeSacs(nw)) << "seed " << seed;
    }
}

TEST_F(NetworkAreasTest, GetCulDeSacChecks) {
    TNetwork nw;
    EXPECT_THROW(nw.GetCulDeSac(1), ENetworkIsClosed);
    const TTestNetworkFolder f = Write(HandDrawn().net);
    OpenIn(nw, f, false);
    try {
        nw.GetCulDeSac(0);
        FAIL();
    } catch (const EOutOfRange& e) {
        EXPECT_STREQ("Link-ID must be >=1: 0", e.what());
    }
    try {
        nw.GetCulDeSac(19);
        FAIL();
    } catch (const EOutOfRange& e) {
        EXPECT_STREQ("Link-ID must be <=18: 19", e.what());
    }
}

// ---- no-drive-through areas -------------------------------------------------------------------

TEST_F(NetworkAreasTest, NoAreasWithoutBit8) {
    const TTestNetworkFolder f = Write(HandDrawn().net);
    TNetwork nw;
    OpenIn(nw, f, true);
    EXPECT_FALSE(nw.NoDriveThroughSet());
    EXPECT_EQ(0, nw.AreaList().Count());
    TRoute r;
    r.links = {9, 10, 11, 12};
    EXPECT_FALSE(nw.NoDriveThroughCheck(r));
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) EXPECT_EQ(0, nw.NodeArea(n));
}

TEST_F(NetworkAreasTest, HandDrawnAreasAgreeWithBruteForce) {
    Drawn d = HandDrawn();
    // Two areas: links 4 and 5 (D-E-F) with 18 (D-E), and link 12 (K-L).
    for (int l : {4, 5, 18, 12}) d.net.Links[static_cast<size_t>(l - 1)].Attribute |= NDT;
    d.net.WriteAttributes = true;
    const TTestNetworkFolder f = Write(d.net);
    TNetwork nw;
    OpenIn(nw, f, true);
    EXPECT_TRUE(nw.NoDriveThroughSet());
    EXPECT_EQ(CountBit8Groups(nw, f.Attributes), nw.AreaList().MaxArea());
    EXPECT_EQ(2, nw.AreaList().MaxArea());
    const int32_t a1 = nw.AreaList().GetArea(4), a2 = nw.AreaList().GetArea(12);
    EXPECT_EQ(1, a1);  // numbered from the lowest link
    EXPECT_EQ(2, a2);
    EXPECT_EQ(a1, nw.AreaList().GetArea(5));
    EXPECT_EQ(a1, nw.AreaList().GetArea(18));
    EXPECT_EQ(0, nw.AreaList().GetArea(1));
    // Node D has links 1 (ordinary), 4, 6 (dead end), 18: not absorbed, so
    // link 6 keeps its word. F has 3, 5, 7 (tree), 13: 3 and 13 are ordinary.
    EXPECT_EQ(0, nw.Fattribute[6] & NDT);
    EXPECT_EQ(0, nw.Fattribute[7] & NDT);
    // Exits, brute force: a bit-8 link's end where bit-8 and other links meet.
    const auto mixed = [&](int32_t node) {
        bool in = false, out = false;
        for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
            if (nw.FLength[l] == 0 || (nw.Fromnode[l] != node && nw.tonode[l] != node)) continue;
            (nw.Fattribute[l] & NDT ? in : out) = true;
        }
        return in && out;
    };
    for (int32_t i = 0; i < nw.AreaList().Count(); ++i) {
        const TAreaListItem& it = nw.AreaList().Item(i);
        EXPECT_EQ(mixed(nw.tonode[it.link]), it.exitFT) << it.link;
        EXPECT_EQ(mixed(nw.Fromnode[it.link]), it.exitTF) << it.link;
    }
    // NodeArea: E has links 2 (ordinary), 4, 5, 18.
    const int32_t E = nw.tonode[4];
    EXPECT_EQ(0, nw.NodeArea(E));
}

TEST_F(NetworkAreasTest, DeadEndsReachedOnlyThroughAnAreaJoinIt) {
    // A ring road P-Q-R-S-P; an area S-T-Y-P (links 5, 6, 7, bit 8) closes a
    // second cycle; T-U (8, bit 8) leads into the tree U-V-W, U-X without
    // bit 8. The absorbing flood follows only links without bit 8, so the
    // area link 8 in front of the tree keeps the tree out.
    //   P(0,0) Q(100,0) R(100,100) S(0,100) T(-100,100) Y(-100,0) U(-200,100)
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0),        Straight(100, 0, 100, 100),      Straight(100, 100, 0, 100),
                 Straight(0, 100, 0, 0),        Straight(0, 100, -100, 100, NDT), Straight(-100, 100, -100, 0, NDT),
                 Straight(-100, 0, 0, 0, NDT), Straight(-100, 100, -200, 100, NDT), Straight(-200, 100, -300, 100),
                 Straight(-300, 100, -400, 100), Straight(-200, 100, -200, 200)};
    net.WriteAttributes = true;
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    OpenIn(nw, f, true);
    // 5, 6, 7 form a cycle with the ring's corner: links 5-7 are no dead ends;
    // 8 hangs off T as a dead end with bit 8 already.
    EXPECT_EQ((std::set<int32_t>{8, 9, 10, 11}), MarkedCulDeSacs(nw));
    EXPECT_EQ(1, nw.AreaList().MaxArea());
    // U (end of 8) sees only dead ends (8 counts as one): no area link that is
    // not a dead end, so nothing joins from there. T sees 5, 6 (area) and 8
    // (dead end): the flood from T gives bit 8 only to links without it, and
    // 8 already has it, so 9, 10 and 11 stay outside.
    for (int32_t l : {9, 10, 11}) {
        EXPECT_EQ(0, nw.Fattribute[l] & NDT) << l;
        EXPECT_EQ(0, nw.AreaList().GetArea(l)) << l;
    }
    EXPECT_EQ(1, nw.AreaList().GetArea(8));
}

TEST_F(NetworkAreasTest, DeadEndTreeBehindAnAreaNodeIsAbsorbed) {
    // Ring P-Q-R-S; S-T and T-P are bit 8 (an area closing a cycle S-T-P);
    // T also has a tree T-U, U-V, U-W without bit 8. At T only area links and
    // dead ends meet: the tree joins the area with bit 8.
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0),         Straight(100, 0, 100, 100),      Straight(100, 100, 0, 100),
                 Straight(0, 100, -100, 50, NDT), Straight(-100, 50, 0, 0, NDT),   Straight(-100, 50, -200, 50),
                 Straight(-200, 50, -300, 50),    Straight(-200, 50, -200, 150)};
    net.WriteAttributes = true;
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    OpenIn(nw, f, true);
    EXPECT_EQ((std::set<int32_t>{6, 7, 8}), MarkedCulDeSacs(nw));
    EXPECT_EQ(1, nw.AreaList().MaxArea());
    for (int32_t l : {4, 5, 6, 7, 8}) {
        EXPECT_NE(0, nw.Fattribute[l] & NDT) << l;
        EXPECT_EQ(1, nw.AreaList().GetArea(l)) << l;
    }
    // The adjacency signs did not change (bit 8 is no one-way bit).
    for (int32_t n = 1; n <= nw.NodeCount(); ++n)
        for (int32_t k = 1; k <= nw.Degree_raw(n); ++k) EXPECT_GT(nw.FNodearray[k][n], 0);
    // Exits are at S and P only (ends of 4 and 5 on the ring).
    const TAreaList& al = nw.AreaList();
    for (int32_t i = 0; i < al.Count(); ++i) {
        const TAreaListItem& it = al.Item(i);
        const bool atRing = [&](int32_t node) { return node == nw.Fromnode[1] || node == nw.tonode[1] || node == nw.tonode[2] || node == nw.tonode[3]; }(nw.tonode[it.link]);
        EXPECT_EQ(atRing, it.exitFT) << it.link;
    }
    // NodeArea of T (all links in area 1) is 1; of a ring node 0.
    EXPECT_EQ(1, nw.NodeArea(nw.tonode[4]));
    EXPECT_EQ(0, nw.NodeArea(nw.Fromnode[1]));
}

TEST_F(NetworkAreasTest, NoDriveThroughCheckOfRoutes) {
    // A line of links 1..5; link 3 is in area 1 (bit 8), links 1 and 5 not.
    TTestNetwork net;
    for (int i = 0; i < 5; ++i) net.Links.push_back(Straight(i * 10, 0, (i + 1) * 10, 0, i == 2 ? NDT : 0));
    net.Links.push_back(Straight(0, 0, 0, 10));
    net.WriteAttributes = true;
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    OpenIn(nw, f, true);
    ASSERT_NE(0, nw.AreaList().GetArea(3));
    struct Case {
        std::vector<int32_t> links;
        bool through;
    };
    for (const Case& c : {Case{{2, 3, 4}, true}, Case{{-4, -3, -2}, true}, Case{{3, 4}, false}, Case{{2, 3}, false},
                          Case{{3, 4, 5}, false}, Case{{1, 2, 3}, false}, Case{{}, false}}) {
        TRoute r;
        r.links = c.links;
        EXPECT_EQ(c.through, nw.NoDriveThroughCheck(r)) << c.links.size();
    }
    // Short routes are answered before the open check.
    TNetwork closed;
    TRoute two;
    two.links = {1, 2};
    EXPECT_FALSE(closed.NoDriveThroughCheck(two));
    two.links = {1, 2, 3};
    EXPECT_THROW(closed.NoDriveThroughCheck(two), ENetworkIsClosed);
}

TEST_F(NetworkAreasTest, NoDriveThroughInitRebuildsFromTheWords) {
    const Drawn d = HandDrawn();
    const TTestNetworkFolder f = Write(d.net);
    TNetwork nw;
    OpenIn(nw, f, true);
    EXPECT_EQ(0, nw.AreaList().Count());
    nw.Fattribute[9] |= NDT;
    nw.Fattribute[10] |= NDT;
    nw.NoDriveThroughInit();
    EXPECT_EQ(1, nw.AreaList().MaxArea());
    EXPECT_EQ(1, nw.AreaList().GetArea(9));
    EXPECT_EQ(1, nw.AreaList().GetArea(10));
    TNetwork closed;
    EXPECT_THROW(closed.NoDriveThroughInit(), ENetworkIsClosed);
}

TEST_F(NetworkAreasTest, LargeAreaDoesNotExhaustTheStack) {
    // 20000 links of bit 8 in one line: the floods need no recursion.
    TTestNetwork net;
    const int n = 20000;
    for (int i = 0; i < n; ++i) net.Links.push_back(Straight(i, 0, i + 1, 0, NDT));
    net.WriteAttributes = true;
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    OpenIn(nw, f, true);
    EXPECT_EQ(1, nw.AreaList().MaxArea());
    EXPECT_EQ(n, nw.AreaList().Count());
    EXPECT_EQ(n, static_cast<int>(MarkedCulDeSacs(nw).size()));
}

// ---- duplicate links ------------------------------------------------------------------------------

TEST_F(NetworkAreasTest, TwoWayStreetDigitisedTwiceIsAPair) {
    // A ring with one street (nodes B-C) stored twice as one-way links with
    // identical points; no node of the ring is a dead end.
    TTestNetwork net;
    TTestLink a, b;
    a.Shape = {{100, 0}, {150, 20}, {200, 0}};
    a.Attribute = 512;
    b = a;
    b.Attribute = 1024;
    net.Links = {Straight(0, 0, 100, 0), a, Straight(200, 0, 100, 100), Straight(100, 100, 0, 0), b};
    net.WriteAttributes = true;
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    OpenIn(nw, f, true);
    EXPECT_EQ(2, nw.FindDuplicateLinks());
    EXPECT_EQ(5, nw.GetDuplicateLink(2));
    EXPECT_EQ(2, nw.GetDuplicateLink(5));
    EXPECT_EQ(0, nw.GetDuplicateLink(1));
    EXPECT_EQ(0, nw.DuplicateLink(99));
    // The clone keeps the pairs.
    TNetwork v;
    nw.Clone(v);
    EXPECT_EQ(5, v.GetDuplicateLink(2));
}

TEST_F(NetworkAreasTest, DuplicateCandidatesThatDifferAreNoPair) {
    struct Case {
        const char* name;
        std::vector<TFloatPoint> shape2;
        uint16_t code1, code2;
        float length2;
    };
    const std::vector<TFloatPoint> shape{{100, 0}, {150, 20}, {200, 0}};
    for (const Case& c : {Case{"reversed digitising", {{200, 0}, {150, 20}, {100, 0}}, 512, 512, -1},
                          Case{"reversed, opposite code", {{200, 0}, {150, 20}, {100, 0}}, 512, 1024, -1},
                          Case{"same code", shape, 512, 512, -1}, Case{"two-way", shape, 0, 1024, -1},
                          Case{"closed", shape, 512, 1536, -1}, Case{"other length", shape, 512, 1024, 0.5f},
                          Case{"other shape", {{100, 0}, {150, 21}, {200, 0}}, 512, 1024, -1}}) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        TTestNetwork net;
        TTestLink a, b;
        a.Shape = shape;
        a.Attribute = c.code1;
        b.Shape = c.shape2;
        b.Attribute = c.code2;
        b.Length = c.length2;
        net.Links = {Straight(0, 0, 100, 0), a, Straight(200, 0, 100, 100), Straight(100, 100, 0, 0), b};
        net.WriteAttributes = true;
        const TTestNetworkFolder f = Write(net);
        TNetwork nw;
        OpenIn(nw, f, true);
        EXPECT_EQ(0, nw.FindDuplicateLinks()) << c.name;
        EXPECT_EQ(0, nw.GetDuplicateLink(2)) << c.name;
    }
}

TEST_F(NetworkAreasTest, FindDuplicateLinksEndsOnARingWithoutDeadEnds) {
    // Every node has degree 2: the scan must stop at the last node.
    TTestNetwork net;
    const int n = 12;
    for (int i = 0; i < n; ++i) {
        const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
        net.Links.push_back(Straight(std::round(1000 * std::cos(a0)), std::round(1000 * std::sin(a0)),
                                     std::round(1000 * std::cos(a1)), std::round(1000 * std::sin(a1)),
                                     static_cast<uint16_t>(i % 2 ? 512 : 1024)));
    }
    net.WriteAttributes = true;
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    OpenIn(nw, f, true);
    ASSERT_EQ(2, nw.Degree_raw(nw.NodeCount()));
    EXPECT_EQ(0, nw.FindDuplicateLinks());
    EXPECT_TRUE(MarkedCulDeSacs(nw).empty());
    TNetwork closed;
    EXPECT_THROW(closed.FindDuplicateLinks(), ENetworkIsClosed);
}

TEST_F(NetworkAreasTest, DuplicatePairOnARingOfTwoNodes) {
    // Two nodes joined only by the pair: both nodes have degree 2.
    TTestNetwork net;
    TTestLink a;
    a.Shape = {{0, 0}, {5, 5}, {10, 0}};
    a.Attribute = 1024;
    TTestLink b = a;
    b.Attribute = 512;
    net.Links = {a, b};
    net.WriteAttributes = true;
    const TTestNetworkFolder f = Write(net);
    TNetwork nw;
    OpenIn(nw, f, true);
    EXPECT_EQ(2, nw.FindDuplicateLinks());
    EXPECT_EQ(2, nw.GetDuplicateLink(1));
}

}  // namespace
