// Node matrices on the Monaco roads (tests/support/monaco_network.h) with
// cost_s as the cost set, against pgRouting's matrix between the points of
// points_100.shp snapped to their nearest vertex
// (monaco/reference/pgr_matrix_points100.csv, empty cost when unreachable)
// and against a Boost Graph Dijkstra on the same links; DirectDist against
// PROJ's geodesic distance. The points are read with GDAL and snapped here
// (plain degree distance to the link ends); vertices become network nodes
// by coordinate.
#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <gdal.h>
#include <geodesic.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "isochrone/matrix_test_util.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Compares node matrices with two independent references. SetUp turns the hundred points into the
// node list NL and loads the reference costs into Ref, both indexed by point id - 1, so the tests
// can match rows and columns by position alone. One test checks the full 100 x 100 matrix on one
// and four threads, the other the cost and direct distance fields of a 20 x 80 output.
class MatrixMonaco : public MonacoCostNetworkTest {
protected:
    MatrixMonaco() { Coord3Cache = true; }
    void SetUp() override {
        MonacoCostNetworkTest::SetUp();
        // A fatal failure or skip in the base SetUp only returns from that function, so it has to
        // be tested here before the network is used.
        if (IsSkipped() || HasFailure()) return;
        const TMonacoNetwork& m = Monaco();
        std::map<int32_t, TFloatPoint> vertexAt;
        std::map<int32_t, int32_t> vertexNode, pointVertex;
        // Order matters: vertexAt is still empty here, and the next call snaps the points with it.
        ASSERT_EQ(MonacoVertexNodes(nw, m, vertexAt, vertexNode), "");
        ASSERT_EQ(MonacoPoints100Vertices(vertexAt, pointVertex), "");
        const std::string root = std::getenv("KELVANE_TEST_DATA");
        ASSERT_EQ(pointVertex.size(), 100u);
        // Point ids 1..100 in order: list position id - 1.
        for (const auto& [id, vid] : pointVertex) {
            ASSERT_EQ(id, NL.Count() + 1);
            NL.Add(vertexNode[vid]);
            Vertex.push_back(vid);
        }

        std::ifstream in(root + "/monaco/reference/pgr_matrix_points100.csv");
        ASSERT_TRUE(in);
        std::string line;
        std::getline(in, line);  // from_id,to_id,from_vid,to_vid,cost_s
        Ref.assign(100, std::vector<double>(100, -1));
        int32_t rows = 0;
        while (std::getline(in, line)) {
            std::stringstream ls(line);
            std::string f[5];
            for (auto& s : f) std::getline(ls, s, ',');
            const int32_t a = std::stoi(f[0]) - 1, b = std::stoi(f[1]) - 1;
            // The snapping done here must agree with the file's, or the costs would be compared
            // for different vertex pairs.
            ASSERT_EQ(Vertex[size_t(a)], std::stoi(f[2]));
            ASSERT_EQ(Vertex[size_t(b)], std::stoi(f[3]));
            // Ids count from 1: the row for 3 to 7 lands in Ref[2][6]. An unreachable pair's row
            // ends at its last comma, which leaves f[4] empty.
            Ref[size_t(a)][size_t(b)] = f[4].empty() ? -1 : std::stod(f[4]);
            ++rows;
        }
        ASSERT_EQ(rows, 10000);
    }

    TIntegerList NL;             // the nearest node of each point, by id
    std::vector<int32_t> Vertex;  // the data's vertex id of each point
    std::vector<std::vector<double>> Ref;  // -1: unreachable
};

using TBglGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                        boost::property<boost::edge_weight_t, double>>;

TEST_F(MatrixMonaco, Matrix2ReproducesPgRoutingAndBoostGraph) {
    for (const int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        TCalc calc(nw, false);
        // Cost set 0 is also what GetCost(0, k) reads for the Boost graph below.
        calc.SetCost(0);
        calc.SetCheapest(false);
        calc.SetThreads(threads);
        const TMatrix M = Matrix2(calc, NL, NL);
        int32_t reachable = 0;
        double sum = 0;
        std::set<std::pair<int32_t, int32_t>> distinct;
        for (size_t i = 0; i < 100; ++i)
            for (size_t j = 0; j < 100; ++j) {
                const float c = M[i][j];
                if (Ref[i][j] < 0) {
                    EXPECT_EQ(c, InfiniteCost) << i << " -> " << j;
                    continue;
                }
                ++reachable;
                EXPECT_NEAR(c, Ref[i][j], 1e-3) << i << " -> " << j;
                // Points can share a vertex and would repeat the same cost, so the sum takes each
                // ordered vertex pair once; a to b and b to a both count.
                if (Vertex[i] != Vertex[j] && distinct.insert({Vertex[i], Vertex[j]}).second) sum += c;
            }
        EXPECT_EQ(reachable, 9035);
        EXPECT_EQ(distinct.size(), 7923u);
        EXPECT_NEAR(sum, 7347149.7, 1.0);

        if (threads != 1) continue;
        // Boost Graph on the same directed links.
        TBglGraph g(size_t(nw.NodeCount()) + 1);
        // Links and nodes are numbered from 1; the graph's extra vertex 0 stays without edges.
        for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
            if (nw.FLength[size_t(k)] == 0) continue;
            const double c = nw.GetCost(0, k);
            const uint8_t ow = nw.OneWayGet_raw(k);
            // 0 adds an edge each way, 1 only from Fromnode to tonode, 2 only the reverse; other
            // values add none.
            if (ow == 0 || ow == 1) boost::add_edge(size_t(nw.Fromnode[size_t(k)]), size_t(nw.tonode[size_t(k)]), c, g);
            if (ow == 0 || ow == 2) boost::add_edge(size_t(nw.tonode[size_t(k)]), size_t(nw.Fromnode[size_t(k)]), c, g);
        }
        std::vector<double> dist(boost::num_vertices(g));
        for (int32_t i = 0; i < 100; ++i) {
            boost::dijkstra_shortest_paths(g, size_t(NL[i]), boost::distance_map(dist.data()));
            for (int32_t j = 0; j < 100; ++j) {
                const double d = dist[size_t(NL[j])];
                // Boost leaves unreached vertices at the largest double. For the others the
                // tolerance grows with the cost: at 5000 it is 0.001 + 0.005 = 0.006.
                if (d >= std::numeric_limits<double>::max())
                    EXPECT_EQ(M[size_t(i)][size_t(j)], InfiniteCost);
                else
                    EXPECT_NEAR(M[size_t(i)][size_t(j)], d, 1e-3 + 1e-6 * d);  // float sums
            }
        }
    }
}

TEST_F(MatrixMonaco, DirectDistAgreesWithTheGeodesicDistance) {
    TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    TIntegerList A, B;
    for (int32_t i = 0; i < 20; ++i) A.Add(NL[i]);
    for (int32_t i = 20; i < 100; ++i) B.Add(NL[i]);
    // The two lists share no position and no cost limit is set, so unreached pairs are written too
    // and the count is exactly 1600.
    MatrixOut(calc, "", gfArray, A, B, nullptr, nullptr, false, false, true, true, false, false);
    const TGISArray& T = *calc.GISarray;
    ASSERT_EQ(T.RecCount, 20 * 80);
    ASSERT_EQ(T.Field.size(), 4u);
    geod_geodesic wgs84;
    geod_init(&wgs84, 6378137, 1 / 298.257223563);
    for (int32_t r = 0; r < T.RecCount; ++r) {
        // Without ID texts the first two fields are list positions from 0, into A and B.
        const int32_t i = std::get<int32_t>(T.Rec[size_t(r)].Attr[0]), j = std::get<int32_t>(T.Rec[size_t(r)].Attr[1]);
        const TFloatPoint p = nw.Node2Coordinate(A[i]), q = nw.Node2Coordinate(B[j]);
        double s12 = 0, a1 = 0, a2 = 0;
        // geod_inverse takes latitude before longitude, hence y before x, and returns metres.
        geod_inverse(&wgs84, p.y, p.x, q.y, q.x, &s12, &a1, &a2);
        const double direct = std::get<double>(T.Rec[size_t(r)].Attr[3]);
        // Half a percent is allowed, 50 m on 10 km; the 1e-9 covers points at the same place.
        EXPECT_NEAR(direct, s12 / 1000, 0.005 * s12 / 1000 + 1e-9) << i << " -> " << j;
        // The cost field is the cost itself; unreached pairs -1.
        const double cost = std::get<double>(T.Rec[size_t(r)].Attr[2]);
        // B starts at position 20, so j = 5 is reference column 25. Ref also holds -1 for
        // unreachable pairs, so they need no branch.
        const double want = Ref[size_t(i)][size_t(20 + j)];
        EXPECT_NEAR(cost, want, 1e-3);
    }
}

}  // namespace
