// Topology checks against brute force written here and GEOS's simplicity
// test, each layer read back with GDAL/OGR.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/tarnex_random.h"
#include "network/network_export_test_util.h"
#include "network/network_geometry_test_util.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

class TopologyCheck : public NetworkExportTest {};

// Whether the polyline crosses itself, by GEOS.
bool GeosSelfCrossing(const std::vector<TFloatPoint>& pts) {
    // The _r calls keep their state in this handle, so each check opens and finishes its own
    // context.
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(pts.size()), 2);
    for (unsigned i = 0; i < pts.size(); ++i) GEOSCoordSeq_setXY_r(h, seq, i, pts[i].x, pts[i].y);
    // The line string takes ownership of the coordinate sequence, so only the line is destroyed
    // below; destroying seq as well would free it twice.
    GEOSGeometry* line = GEOSGeom_createLineString_r(h, seq);
    // GEOSisSimple_r returns 1 for simple, 0 for not simple and 2 on an exception, so a GEOS
    // failure is reported here as a crossing.
    const bool simple = GEOSisSimple_r(h, line) == 1;
    GEOSGeom_destroy_r(h, line);
    GEOS_finish_r(h);
    return !simple;
}

// Deviation in degrees from a full reversal of each turn, by atan2.
std::vector<double> ReversalDeviations(const std::vector<TFloatPoint>& p) {
    std::vector<double> r;
    // Adding 2 to i, instead of subtracting from the unsigned size, keeps the loop empty for lines
    // of fewer than three points.
    for (size_t i = 0; i + 2 < p.size(); ++i) {
        const double a1 = std::atan2(p[i + 1].y - p[i].y, p[i + 1].x - p[i].x);
        const double a2 = std::atan2(p[i + 2].y - p[i + 1].y, p[i + 2].x - p[i + 1].x);
        double turn = std::fabs(a2 - a1) * 180 / M_PI;
        // Headings jump from 180 to -180, so headings of 170 and -170 differ by 340 here and fold
        // to the real turn of 20 degrees.
        if (turn > 180) turn = 360 - turn;
        // Straight on gives 180, a right angle 90 and an exact reversal 0, so small values are the
        // sharp ones.
        r.push_back(180 - turn);
    }
    return r;
}

TEST_F(TopologyCheck, ObjectCheckAgreesWithBruteForceAndGeos) {
    TRandom r;
    r.SetSeed(7411);
    TTestNetwork net;
    std::vector<std::vector<TFloatPoint>> shapes;
    for (int k = 0; k < 120; ++k) {
        std::vector<TFloatPoint> s;
        // Shapes are at most 100 wide and start 1000 apart, so no two links touch and each is
        // judged alone.
        const double ox = 1000.0 * k;
        const int n = 3 + static_cast<int>(r.NextDouble() * 4);
        for (int i = 0; i < n; ++i) s.push_back({ox + r.NextDouble() * 100, r.NextDouble() * 100});
        // This applies to k = 3, 13, ..., 113, twelve shapes, whose points then run s0, s1, s0,
        // and so on.
        if (k % 10 == 3) s.insert(s.begin() + 2, s[0]);  // a repeated point
        shapes.push_back(s);
        net.Links.push_back(Polyline(s));
    }
    auto nw = Open(net);
    const int32_t written = nw->ObjectCheck(Path("oc"), gfSHP, 45);
    const OgrLayer l = ReadWithOgr(Path("oc.shp"));
    ASSERT_TRUE(l.Opened) << l.Error;
    EXPECT_EQ(written, static_cast<int32_t>(l.Features.size()));
    EXPECT_EQ(FieldNames(l), (std::vector<std::string>{"Link", "Duplicate", "SelfInter", "SharpTurn"}));

    std::map<int, const OgrFeature*> byLink;
    // The map points into l.Features, which is const and outlives it. A link without an entry was
    // not written, meaning it was found sound.
    for (const auto& f : l.Features) byLink[std::stoi(f.Values[0])] = &f;
    int crossings = 0, sharps = 0, dups = 0;
    for (size_t k = 0; k < shapes.size(); ++k) {
        SCOPED_TRACE(k + 1);
        const auto& s = shapes[k];
        bool dup = false;
        for (size_t i = 0; i < s.size(); ++i)
            for (size_t j = i + 1; j < s.size(); ++j) dup = dup || (s[i].x == s[j].x && s[i].y == s[j].y);
        // A repeated point takes precedence: the crossing and sharp-turn tests are skipped, and
        // both fields are expected to be 0.
        const bool cross = !dup && GeosSelfCrossing(s);
        double sharp = -1;
        bool nearBoundary = false;
        if (!dup)
            for (const double d : ReversalDeviations(s)) {
                nearBoundary = nearBoundary || std::fabs(d - 45) < 1;
                // The first turn under 45 degrees is expected, not the sharpest: deviations of 80,
                // 30 and 10 give 30. Turns after it are not looked at, not even for nearBoundary.
                if (d < 45) {
                    sharp = d;
                    break;
                }
            }
        if (nearBoundary) continue;  // whole-degree rounding decides there
        const auto it = byLink.find(static_cast<int>(k) + 1);
        const bool expected = dup || cross || sharp >= 0;
        ASSERT_EQ(it != byLink.end(), expected);
        if (!expected) continue;
        const OgrFeature& f = *it->second;
        EXPECT_EQ(f.Values[1], dup ? "1" : "0");
        EXPECT_EQ(f.Values[2], cross ? "1" : "0");
        if (sharp >= 0) {
            // The field holds whole degrees while sharp is unrounded, hence the tolerance of one
            // degree.
            EXPECT_NEAR(std::stod(f.Values[3]), sharp, 1.0);
        } else {
            EXPECT_EQ(f.Values[3], "0");
        }
        EXPECT_TRUE(PointsNear(s, f.Parts[0], 1e-6));
        dups += dup;
        crossings += cross;
        sharps += sharp >= 0;
    }
    // The sample holds every kind of defect.
    EXPECT_GT(dups, 5);
    // Without these minimum counts the loop could pass on a sample that hardly exercises a defect.
    EXPECT_GT(crossings, 5);
    EXPECT_GT(sharps, 5);
}

TEST_F(TopologyCheck, ObjectCheckWorkedCases) {
    TTestNetwork net;
    // The second link heads east, then at 170 degrees, which leaves 10 degrees to a full reversal.
    // The third turns by 180 without repeating a vertex, so it is no duplicate. The fourth
    // deviates by 90, above the limit of 45.
    net.Links = {
        Polyline({{0, 0}, {100, 0}, {0, 0}, {0, 50}}),  // spike: the repeated point wins
        Polyline({{1000, 0}, {1100, 0}, {1100 - 100 * std::cos(10 * M_PI / 180), 100 * std::sin(10 * M_PI / 180)}}),
        Polyline({{2000, 0}, {2100, 0}, {2050, 0}}),  // an exact reversal
        Polyline({{3000, 0}, {3100, 0}, {3100, 100}}),  // sound
    };
    auto nw = Open(net);
    ASSERT_EQ(nw->ObjectCheck(Path("oc"), gfSHP, 45), 3);
    const OgrLayer l = ReadWithOgr(Path("oc.shp"));
    ASSERT_EQ(l.Features.size(), 3u);
    // Link 1 also reverses exactly at (100, 0), yet only its Duplicate field is set.
    EXPECT_EQ(l.Features[0].Values, (std::vector<std::string>{"1", "1", "0", "0"}));
    EXPECT_EQ(l.Features[1].Values, (std::vector<std::string>{"2", "0", "0", "10"}));
    // A road that doubles back exactly is a sharp turn of 0 degrees.
    EXPECT_EQ(l.Features[2].Values, (std::vector<std::string>{"3", "0", "0", "0"}));
}

TEST_F(TopologyCheck, SoundNetworkLeavesNoFile) {
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0), Straight(100, 0, 100, 100), Polyline({{100, 100}, {50, 150}, {0, 100}})};
    auto nw = Open(net);
    EXPECT_EQ(nw->ObjectCheck(Path("oc"), gfSHP, 45), 0);
    EXPECT_EQ(nw->ParallelLinks(Path("pl"), gfSHP), 0);
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
        EXPECT_FALSE(Exists(Path(std::string("oc") + ext))) << ext;
        EXPECT_FALSE(Exists(Path(std::string("pl") + ext))) << ext;
    }
    // A network that is not open must raise an error, because a return of 0 would read as a sound
    // network.
    TNetwork closed;
    ExpectFailure([&] { closed.ObjectCheck(Path("x"), gfSHP, 45); }, "ENetworkIsClosed", "Network is not open");
    ExpectFailure([&] { closed.ParallelLinks(Path("x"), gfSHP); }, "ENetworkIsClosed", "Network is not open");
}

TEST_F(TopologyCheck, ParallelLinksWorkedCases) {
    TTestNetwork net;
    // Links 1 and 3 join the same two nodes. Links 2, 4 and 5 join the next pair, with 5 drawn the
    // other way and 4 making a detour of about 141 against 100.
    net.Links = {Straight(0, 0, 100, 0), Straight(100, 0, 200, 0), Straight(0, 0, 100, 0),
                 Polyline({{100, 0}, {150, 50}, {200, 0}}), Straight(200, 0, 100, 0),
                 Polyline({{0, 0}, {-50, 50}, {-50, -50}, {0, 0}}), Polyline({{0, 0}, {-60, 60}, {-60, -60}, {0, 0}})};
    net.Links[0].Length = 1.5f;
    net.Links[2].Length = 1.5f;
    auto nw = Open(net);
    EXPECT_EQ(nw->ParallelLinks(Path("pl"), gfSHP), 5);
    const OgrLayer l = ReadWithOgr(Path("pl.shp"));
    ASSERT_TRUE(l.Opened) << l.Error;
    std::vector<std::string> rows;
    // Logical values read back as T or F.
    for (const auto& f : l.Features) rows.push_back(f.Values[0] + "," + f.Values[1] + "," + (f.Values[2] == "T" ? "1" : "0"));
    // Loop links 6 and 7 are never written.
    std::vector<std::string> expected = {"1,1,1", "3,1,1", "2,2,0", "4,2,0", "5,2,0"};
    // Both lists are sorted so that the order of the features in the file does not matter.
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
}

TEST_F(TopologyCheck, ParallelLinksAgreeWithBruteForceGrouping) {
    TRandom r;
    r.SetSeed(99);
    const std::vector<TFloatPoint> nodes = {{0, 0}, {100, 0}, {200, 0}, {0, 100}, {100, 100}, {200, 100}};
    TTestNetwork net;
    for (int k = 0; k < 60; ++k) {
        const auto a = static_cast<size_t>(r.NextDouble() * 6);
        // The step from a is 1 to 5 modulo 6, so b cannot equal a: a = 4 with a draw of 3 gives 8
        // % 6 = 2.
        const auto b = (a + 1 + static_cast<size_t>(r.NextDouble() * 5)) % 6;  // no loops
        // Every fourth link bends through a point that moves with k, so bent links between the
        // same nodes differ in length, while straight ones are equal. Both values of the length
        // flag can thus occur.
        if (k % 4 == 0)
            net.Links.push_back(Polyline({nodes[a], {nodes[a].x + 7, nodes[a].y + 9 + k}, nodes[b]}));
        else
            net.Links.push_back(Straight(nodes[a].x, nodes[a].y, nodes[b].x, nodes[b].y));
    }
    auto nw = Open(net);
    // Brute force: links of non-zero length between the same two distinct
    // nodes, whatever their direction.
    std::map<std::pair<int, int>, std::set<int>> pairs;
    for (int32_t i = 1; i <= nw->LinkCount(); ++i) {
        const int f = nw->Fromnode[static_cast<size_t>(i)], t = nw->tonode[static_cast<size_t>(i)];
        if (f == t) continue;
        // Ordering the node pair drops the direction: links from 3 to 5 and from 5 to 3 share the
        // key (3, 5).
        pairs[{std::min(f, t), std::max(f, t)}].insert(i);
    }
    std::set<std::set<int>> expected;
    for (const auto& [k, v] : pairs)
        if (v.size() > 1) expected.insert(v);

    const int32_t written = nw->ParallelLinks(Path("pl"), gfGeoJSON);
    const OgrLayer l = ReadWithOgr(Path("pl.geojson"));
    ASSERT_TRUE(l.Opened) << l.Error;
    EXPECT_EQ(written, static_cast<int32_t>(l.Features.size()));
    std::map<int, std::set<int>> groups;
    std::map<int, std::string> same;
    for (const auto& f : l.Features) {
        groups[std::stoi(f.Values[1])].insert(std::stoi(f.Values[0]));
        same[std::stoi(f.Values[1])] = f.Values[2];
    }
    // Groups are compared as sets of link numbers, since the brute force does not predict how the
    // groups are numbered.
    std::set<std::set<int>> got;
    for (const auto& [g, members] : groups) {
        got.insert(members);
        bool eq = true;
        // Comparing each member with the lowest-numbered one is enough, as equality with one
        // shared value makes them all equal.
        for (const int m : members) eq = eq && nw->FLength[static_cast<size_t>(m)] == nw->FLength[static_cast<size_t>(*members.begin())];
        EXPECT_EQ(same[g] == "1" || same[g] == "true", eq) << "group " << g << ": " << same[g];
    }
    EXPECT_EQ(got, expected);
    // Sixty links over the 15 possible node pairs average four to a pair, so a handful of groups
    // or fewer would mean the sample is not testing the grouping.
    EXPECT_GT(expected.size(), 5u);
}

}  // namespace
