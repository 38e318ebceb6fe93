// The shared Monaco network fixture (tests/support/monaco_network.h): the
// folder opens with every option and carries the data's counts, lengths and
// one-way directions. Skipped without KELVANE_TEST_DATA.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "network/tarnex_network.h"
#include "support/monaco_network.h"

using namespace tarnex;

namespace {

class MonacoNetworkFixtureTest : public tarnex_test::MonacoNetworkTest {};

// Joins two OSM nodes at one coordinate: length 0, a placeholder.
constexpr int32_t ZeroLengthLink = 4217;

TEST_F(MonacoNetworkFixtureTest, CountsAreThoseOfTheData) {
    const tarnex_test::TMonacoNetwork& m = Monaco();
    EXPECT_EQ(5344, m.LinkCount);
    // Nodes are the distinct end coordinates, counted here from the shapes.
    std::set<std::pair<double, double>> ends;
    for (int32_t l = 1; l <= m.LinkCount; ++l) {
        const auto& s = m.Shapes[static_cast<size_t>(l)];
        ends.insert({s.front().x, s.front().y});
        ends.insert({s.back().x, s.back().y});
    }
    EXPECT_EQ(static_cast<int32_t>(ends.size()), m.NodeCount);
    EXPECT_EQ(4137, m.NodeCount);  // README: 4,137 distinct coordinates
    int one = 0, against = 0, both = 0;
    for (int32_t l = 1; l <= m.LinkCount; ++l) {
        const int32_t o = m.Oneway[static_cast<size_t>(l)];
        (o == 1 ? one : o == -1 ? against : both)++;
    }
    EXPECT_EQ(1371, one);
    EXPECT_EQ(3, against);
    EXPECT_EQ(3970, both);
}

TEST_F(MonacoNetworkFixtureTest, OpensWithEveryOptionAndKeepsTheDirections) {
    const tarnex_test::TMonacoNetwork& m = Monaco();
    TNetwork nw;
    nw.SetDirectory(m.Directory);
    nw.Open(true, true, true, 3);
    ASSERT_EQ(m.LinkCount, nw.LinkCount());
    ASSERT_EQ(m.NodeCount, nw.NodeCount());
    EXPECT_EQ(cuDeg, nw.CoordinateUnit());
    EXPECT_EQ(4326, nw.EPSG());
    EXPECT_EQ("CoordSys Earth Projection 1, 104", nw.Coordsys());
    EXPECT_EQ(0u, nw.PRJ().rfind("GEOGCS[\"GCS_WGS_1984\"", 0)) << nw.PRJ();  // roads.prj
    ASSERT_NE(nullptr, nw.QuadTree());
    for (int32_t l = 1; l <= m.LinkCount; ++l) {
        SCOPED_TRACE("link " + std::to_string(l));
        const size_t i = static_cast<size_t>(l);
        const auto& shape = m.Shapes[i];
        ASSERT_EQ(l, nw.ExternalID2Link(std::to_string(1000 + l)));
        if (l == ZeroLengthLink) {
            ASSERT_EQ(0.0f, nw.FLength[i]);
            ASSERT_EQ(0, nw.Fromnode[i]);
            continue;
        }
        // Ends at the nodes with the same coordinates, in drawing order.
        const TFloatPoint& from = m.Nodes[static_cast<size_t>(nw.Fromnode[i])];
        const TFloatPoint& to = m.Nodes[static_cast<size_t>(nw.tonode[i])];
        ASSERT_EQ(shape.front().x, from.x);
        ASSERT_EQ(shape.front().y, from.y);
        ASSERT_EQ(shape.back().x, to.x);
        ASSERT_EQ(shape.back().y, to.y);
        const uint16_t w = nw.Fattribute[i];
        const int32_t o = m.Oneway[i];
        ASSERT_EQ(o == 1, (w & 512) != 0);
        ASSERT_EQ(o == -1, (w & 1024) != 0);
        // The one-way bits reach the adjacency: the link enters its node
        // against its direction with a negative entry.
        const auto entry = [&](int32_t node) {
            for (int32_t k = 1; k <= nw.Degree_raw(node); ++k) {
                const int32_t e = nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)];
                if (e == l || e == -l) return e;
            }
            return 0;
        };
        ASSERT_EQ(o == 1 ? -l : l, entry(nw.tonode[i]));
        ASSERT_EQ(o == -1 ? -l : l, entry(nw.Fromnode[i]));
    }
    // A shape read back through the network has every vertex of the data.
    TFloatPointArrayEx section;
    nw.GetGISSection_raw(1, section);
    ASSERT_EQ(m.Shapes[1].size(), static_cast<size_t>(section.Count));
    for (size_t k = 0; k < m.Shapes[1].size(); ++k) {
        EXPECT_EQ(m.Shapes[1][k].x, section.Pnt[k].x);
        EXPECT_EQ(m.Shapes[1][k].y, section.Pnt[k].y);
    }
}

TEST_F(MonacoNetworkFixtureTest, LengthsAgreeWithTheDataOnTheLibrarysSphere) {
    const tarnex_test::TMonacoNetwork& m = Monaco();
    // length_m is the haversine length on a sphere of 6371.0088 km, ours on
    // one of 6378.13 km: the same angle, scaled. The data keeps 3 decimals
    // and our lengths are single precision.
    const double scale = 6371.0088 / EarthRadiusKm;
    double total = 0;
    for (int32_t l = 1; l <= m.LinkCount; ++l) {
        const size_t i = static_cast<size_t>(l);
        const double ours = m.Folder.Graph.FLength[i] * 1000.0 * scale;
        EXPECT_NEAR(m.LengthM[i], ours, 0.001 + 1e-6 * m.LengthM[i]) << "link " << l;
        total += m.Folder.Graph.FLength[i];
    }
    EXPECT_NEAR(511.8, total * scale, 0.05);  // README: 511.8 km in all
}

TEST_F(MonacoNetworkFixtureTest, DataVerticesMapOntoNodesByCoordinate) {
    const tarnex_test::TMonacoNetwork& m = Monaco();
    // Each of the data's vertex ids on a link of non-zero length lands on
    // one node of its own: one of the two OSM nodes at one coordinate has no
    // link but the placeholder.
    std::map<int32_t, int32_t> nodeOf;
    bool consistent = true;
    for (int32_t l = 1; l <= m.LinkCount; ++l) {
        const size_t i = static_cast<size_t>(l);
        if (l == ZeroLengthLink) continue;
        for (auto [v, n] : {std::pair{m.FNode[i], m.Folder.Graph.Fromnode[i]}, std::pair{m.TNode[i], m.Folder.Graph.tonode[i]}}) {
            auto [it, added] = nodeOf.try_emplace(v, n);
            consistent = consistent && it->second == n;
        }
    }
    EXPECT_TRUE(consistent);
    EXPECT_EQ(static_cast<size_t>(m.NodeCount), nodeOf.size());
    std::set<int32_t> nodes;
    for (const auto& e : nodeOf) nodes.insert(e.second);
    EXPECT_EQ(static_cast<size_t>(m.NodeCount), nodes.size());
    // Costs are there for every link but the placeholder, as a cost set
    // needs them.
    for (int32_t l = 1; l <= m.LinkCount; ++l) {
        if (l == ZeroLengthLink) continue;
        ASSERT_GT(m.CostS[static_cast<size_t>(l)], 0.0f) << "link " << l;
    }
    EXPECT_EQ(0.0f, m.CostS[ZeroLengthLink]);
}

}  // namespace
