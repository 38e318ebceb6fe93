// The topology checks on the Monaco roads (KELVANE_TEST_DATA) against plain
// references: the overpasses against GEOS's intersection of every pair of
// links (through GDAL), the non-connected node pairs against a distance
// check of every pair of nodes.
#include <gtest/gtest.h>

#include <ogr_api.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "Kelvane.Network.Topology.h"
#include "Kelvane.Network.h"
#include "network/tarnex_network.h"
#include "network_fixtures.h"
#include "network_output_fixture.h"

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;
using tarnex::gistest::OgrLayer;

namespace {

// Great-circle distance in kilometres by the haversine formula, with x as longitude and y as
// latitude, both in degrees. One degree of latitude gives pi / 180 * 6378.13, about 111.32 km, so
// the 5 m limit used below is 0.005 here.
double HaversineKm(const tarnex::TFloatPoint& a, const tarnex::TFloatPoint& b) {
    const double d2r = std::numbers::pi / 180;
    const double s1 = std::sin((b.y - a.y) * d2r / 2), s2 = std::sin((b.x - a.x) * d2r / 2);
    const double h = s1 * s1 + std::cos(a.y * d2r) * std::cos(b.y * d2r) * s2 * s2;
    // Rounding can lift the root slightly above 1, where asin returns NaN; the min keeps it in
    // range.
    return 2 * std::asin(std::min(1.0, std::sqrt(h))) * 6378.13;
}

// The tolerance applies to each axis separately and is inclusive, so a tolerance of 0 asks for
// exactly equal coordinates. In degrees, 1e-9 is about 0.1 mm of latitude and 1e-7 about 1 cm.
bool SamePoint(const tarnex::TFloatPoint& a, const tarnex::TFloatPoint& b, double tol) {
    return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol;
}

class TopologyMonacoTest : public NetworkOutputTest {
protected:
    void SetUp() override {
        NetworkOutputTest::SetUp();
        // Skipping, like a failed ASSERT, in SetUp also keeps the test body from running, so the
        // tests can rely on an opened network.
        if (MonacoRoads().empty()) GTEST_SKIP() << "KELVANE_TEST_DATA with monaco/roads.shp is not set";
        const TImportedFolder f = ImportMonaco(dir_.string());
        ASSERT_FALSE(f.Folder.empty());
        OpenFolder(f.Folder, true);
    }
    // The parameters come by value, so setting Path leaves the caller's copy alone. AOutput has to
    // be the output that belongs to the check switched on in p, since its file is the one read
    // back.
    OgrLayer Run(TTopologyParams p, const TTopologyOutput& AOutput) {
        p.Path = Out();
        network_->TopologyCheck(p);
        return Layer(AOutput.File);
    }
};

TEST_F(TopologyMonacoTest, OverpassesEqualGeosIntersectionsOfEveryPair) {
    TTopologyParams p;
    p.OverPasses = true;
    const OgrLayer out = Run(p, TopologyOverPasses);
    ASSERT_TRUE(out.Opened) << out.Error;
    const int linkField = out.FieldIndex("Link");
    ASSERT_GE(linkField, 0);

    // The library's crossings: the links listed at each point.
    std::vector<std::pair<int32_t, tarnex::TFloatPoint>> items;
    for (const auto& f : out.Features) items.push_back({std::stoi(f.Values[static_cast<size_t>(linkField)]), f.Parts[0][0]});
    // A feature names one link and one point, so pairs are rebuilt from links listed at the same
    // place: links 3, 7 and 9 at one point give (3,7), (3,9) and (7,9). Requiring the smaller
    // number first drops self-pairs and gives the same key order as the GEOS pairs.
    std::set<std::pair<int32_t, int32_t>> libraryPairs;
    for (size_t a = 0; a < items.size(); ++a)
        for (size_t b = 0; b < items.size(); ++b)
            if (items[a].first < items[b].first && SamePoint(items[a].second, items[b].second, 1e-9))
                libraryPairs.insert({items[a].first, items[b].first});

    // GEOS: every pair of links without a common node whose lines meet in a
    // point that is no end of either line.
    tarnex::TNetwork& nw = network_->Network();
    const int32_t n = nw.LinkCount();
    // Link numbers start at 1, hence the extra slot. A null handle marks a link without a line,
    // and the pair loop below skips it.
    std::vector<OGRGeometryH> lines(static_cast<size_t>(n) + 1, nullptr);
    std::vector<OGREnvelope> boxes(static_cast<size_t>(n) + 1);
    std::vector<std::vector<tarnex::TFloatPoint>> pts(static_cast<size_t>(n) + 1);
    for (int32_t l = 1; l <= n; ++l) {
        if (nw.LinkLength(l) == 0) continue;  // a placeholder has no line
        const auto s = nw.GetGISSection(l);
        OGRGeometryH g = OGR_G_CreateGeometry(wkbLineString);
        // Count, not the size of Pnt, says how many points belong to the link; the copy into pts
        // keeps to the same limit.
        for (int32_t k = 0; k < s.Count; ++k) OGR_G_AddPoint_2D(g, s.Pnt[static_cast<size_t>(k)].x, s.Pnt[static_cast<size_t>(k)].y);
        lines[static_cast<size_t>(l)] = g;
        OGR_G_GetEnvelope(g, &boxes[static_cast<size_t>(l)]);
        pts[static_cast<size_t>(l)].assign(s.Pnt.begin(), s.Pnt.begin() + s.Count);
    }
    std::set<std::pair<int32_t, int32_t>> geosPairs;
    std::map<std::pair<int32_t, int32_t>, std::vector<tarnex::TFloatPoint>> geosPoints;
    for (int32_t a = 1; a <= n; ++a) {
        if (!lines[static_cast<size_t>(a)]) continue;
        const OGREnvelope& ea = boxes[static_cast<size_t>(a)];
        // Starting at a + 1 visits each pair once and never compares a link with itself.
        for (int32_t b = a + 1; b <= n; ++b) {
            if (!lines[static_cast<size_t>(b)]) continue;
            const OGREnvelope& eb = boxes[static_cast<size_t>(b)];
            // Cheap rejection before the costly GEOS call. The comparisons are strict, so boxes
            // that merely touch are still examined.
            if (ea.MaxX < eb.MinX || eb.MaxX < ea.MinX || ea.MaxY < eb.MinY || eb.MaxY < ea.MinY) continue;
            const int32_t fa = nw.Link2FromNode(a), ta = nw.Link2ToNode(a), fb = nw.Link2FromNode(b),
                          tb = nw.Link2ToNode(b);
            // Links sharing a node are left out altogether, even if their lines also cross
            // elsewhere.
            if (fa == fb || fa == tb || ta == fb || ta == tb) continue;
            OGRGeometryH x = OGR_G_Intersection(lines[static_cast<size_t>(a)], lines[static_cast<size_t>(b)]);
            if (!x) continue;
            // Stays empty for any result other than a point or multipoint, such as a shared
            // stretch of line, so such a result adds no pair. The parts of a multipoint are
            // borrowed from x, which is therefore destroyed only after the loop over them.
            std::vector<OGRGeometryH> parts;
            if (wkbFlatten(OGR_G_GetGeometryType(x)) == wkbPoint) parts.push_back(x);
            else if (wkbFlatten(OGR_G_GetGeometryType(x)) == wkbMultiPoint)
                for (int k = 0; k < OGR_G_GetGeometryCount(x); ++k) parts.push_back(OGR_G_GetGeometryRef(x, k));
            for (OGRGeometryH q : parts) {
                const tarnex::TFloatPoint P{OGR_G_GetX(q, 0), OGR_G_GetY(q, 0)};
                const auto& A = pts[static_cast<size_t>(a)];
                const auto& B = pts[static_cast<size_t>(b)];
                // Exact comparison: only a point identical to an end of either line is dropped.
                // The continue moves on to the next part, so a pair still counts if another of its
                // points lies inside both lines.
                if (SamePoint(P, A.front(), 0) || SamePoint(P, A.back(), 0) || SamePoint(P, B.front(), 0) ||
                    SamePoint(P, B.back(), 0))
                    continue;
                geosPairs.insert({a, b});
                geosPoints[{a, b}].push_back(P);
            }
            OGR_G_DestroyGeometry(x);
        }
    }
    for (OGRGeometryH g : lines)
        if (g) OGR_G_DestroyGeometry(g);

    // Without this, two empty sets would compare equal and the test would pass having checked
    // nothing.
    EXPECT_FALSE(geosPairs.empty());
    EXPECT_EQ(libraryPairs, geosPairs);
    // Each listed point is one of GEOS's points of that pair.
    for (const auto& [a, b] : libraryPairs) {
        // Takes the points of link a that are listed for link b as well. The match with GEOS is
        // looser (1e-7) than the match within the output (1e-9), because the two sides compute the
        // crossing independently.
        for (const auto& [link, P] : items) {
            if (link != a) continue;
            bool listedForB = false;
            for (const auto& [l2, P2] : items) listedForB = listedForB || (l2 == b && SamePoint(P, P2, 1e-9));
            if (!listedForB) continue;
            bool found = false;
            for (const auto& G : geosPoints[{a, b}]) found = found || SamePoint(P, G, 1e-7);
            EXPECT_TRUE(found) << a << " " << b << " " << P.x << " " << P.y;
        }
    }
}

TEST_F(TopologyMonacoTest, NonConnectedNodePairsEqualADistanceCheckOfEveryPair) {
    TTopologyParams p;
    p.NonConnectedN = true;
    // The limit is in metres, while the distance field is compared below in kilometres.
    p.NonConnectedNValue = 5;
    const OgrLayer out = Run(p, TopologyNonConnectedN);
    ASSERT_TRUE(out.Opened) << out.Error;
    const int f1 = out.FieldIndex("Node1"), f2 = out.FieldIndex("Node2"), fd = out.FieldIndex("distance");
    ASSERT_TRUE(f1 >= 0 && f2 >= 0 && fd >= 0);

    tarnex::TNetwork& nw = network_->Network();
    std::set<std::pair<int32_t, int32_t>> joined;
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
        if (nw.LinkLength(l) == 0) continue;  // a placeholder joins nothing
        const int32_t a = nw.Link2FromNode(l), b = nw.Link2ToNode(l);
        // Smaller node first, so that the direction of a link does not matter and the lookup with
        // i < j finds it.
        joined.insert({std::min(a, b), std::max(a, b)});
    }
    // Pairs clearly inside and clearly outside the 5 m, so that a pair at the
    // very edge does not hang on the distance formula's last digit.
    std::set<std::pair<int32_t, int32_t>> inside, nearly;
    const int32_t N = nw.NodeCount();
    for (int32_t i = 1; i <= N; ++i)
        for (int32_t j = i + 1; j <= N; ++j) {
            if (joined.count({i, j})) continue;
            const double d = HaversineKm(nw.Node2Coordinate(i), nw.Node2Coordinate(j));
            // A pair at 5.004 m lands in nearly but not in inside, so the output may list it or
            // leave it out; one at 4 m lands in both and must be listed.
            if (d < 0.00499) inside.insert({i, j});
            if (d < 0.00501) nearly.insert({i, j});
        }

    std::set<std::pair<int32_t, int32_t>> listed;
    for (const auto& f : out.Features) {
        const int32_t a = std::stoi(f.Values[static_cast<size_t>(f1)]), b = std::stoi(f.Values[static_cast<size_t>(f2)]);
        // Ordering the two nodes makes (7,3) after (3,7) count as a repeat; insert then returns
        // false in second.
        EXPECT_TRUE(listed.insert({std::min(a, b), std::max(a, b)}).second) << "listed twice: " << a << " " << b;
        // The tolerance of 1e-5 km is 1 cm.
        EXPECT_NEAR(std::stod(f.Values[static_cast<size_t>(fd)]),
                    HaversineKm(nw.Node2Coordinate(a), nw.Node2Coordinate(b)), 1e-5);
    }
    EXPECT_FALSE(inside.empty());
    // Together the two loops bound the output: everything clearly inside must be listed, and
    // nothing clearly outside may be.
    for (const auto& pair : inside) EXPECT_TRUE(listed.count(pair)) << "missing " << pair.first << " " << pair.second;
    for (const auto& pair : listed) EXPECT_TRUE(nearly.count(pair)) << "extra " << pair.first << " " << pair.second;
}

}  // namespace
