// Routes on the Monaco roads (tests/support/monaco_network.h) with cost_s as
// the cost set and the data's one-ways, against pgRouting's cost matrix
// between the points of points_100.shp snapped to their nearest vertex
// (monaco/reference/pgr_matrix_points100.csv: point ids, vertex ids, cost_s,
// empty when unreachable). The points are read with GDAL and snapped here
// the same way (plain degree distance to the link ends); vertices become
// network nodes by coordinate. pgRouting sums in double precision, so costs
// agree within 1e-3 s.
#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "search/routecalc_test_util.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

class RouteMonaco : public MonacoCostNetworkTest {
protected:
    void SetUp() override {
        MonacoCostNetworkTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        const TMonacoNetwork& m = Monaco();
        std::map<int32_t, TFloatPoint> vertexAt;  // the data's vertex ids at the link ends
        ASSERT_EQ(MonacoVertexNodes(nw, m, vertexAt, vertexNode), "");
        ASSERT_EQ(MonacoPoints100Vertices(vertexAt, pointVertex), "");
        const std::string root = std::getenv("KELVANE_TEST_DATA");
        ASSERT_EQ(pointVertex.size(), 100u);

        std::ifstream in(root + "/monaco/reference/pgr_matrix_points100.csv");
        ASSERT_TRUE(in);
        std::string line;
        std::getline(in, line);  // from_id,to_id,from_vid,to_vid,cost_s
        while (std::getline(in, line)) {
            std::stringstream ls(line);
            std::string f[5];
            for (auto& s : f) std::getline(ls, s, ',');
            TCell c;
            c.from = std::stoi(f[0]);
            c.to = std::stoi(f[1]);
            ASSERT_EQ(pointVertex[c.from], std::stoi(f[2])) << "point " << c.from << " snapped elsewhere";
            ASSERT_EQ(pointVertex[c.to], std::stoi(f[3])) << "point " << c.to << " snapped elsewhere";
            c.cost = f[4].empty() ? -1 : std::stod(f[4]);
            cells.push_back(c);
        }
        ASSERT_EQ(cells.size(), 10000u);
    }

    struct TCell {
        int32_t from, to;
        double cost;  // -1: unreachable
    };
    std::map<int32_t, int32_t> vertexNode, pointVertex;
    std::vector<TCell> cells;
};

TEST_F(RouteMonaco, RoutesBetweenSnappedPointsReproducePgRoutingsMatrix) {
    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "turn mode" : "node mode");
        TRouteCalc calc(nw, turn);
        calc.SetCost(0);
        calc.SetCheapest(false);
        // Turn mode as pgRouting routes: U-turns allowed, cul-de-sacs open.
        calc.SetUTurnAllowed(true);
        calc.SetSkipCulDeSacOptimization(true);
        int32_t reachable = 0, expected = 0, checked = 0;
        for (const TCell& c : cells) {
            // Turn mode (slower per route) takes the rows of every fourth point.
            if (turn && c.from % 4 != 1) continue;
            expected += c.cost >= 0;
            const int32_t n1 = vertexNode[pointVertex[c.from]], n2 = vertexNode[pointVertex[c.to]];
            const float r = calc.Route(n1, n2);
            if (c.cost < 0) {
                EXPECT_EQ(r, -1) << c.from << " -> " << c.to;
                continue;
            }
            ++reachable;
            EXPECT_NEAR(r, c.cost, 1e-3) << c.from << " -> " << c.to;
            if (n1 != n2 && ++checked % 7 == 0) {
                const TRoute route = calc.BuildRoute(n2);
                EXPECT_EQ(CheckNodeRoute(calc, route, n1, n2, r), "") << c.from << " -> " << c.to;
            }
        }
        EXPECT_EQ(reachable, expected);
        if (!turn) {
            EXPECT_EQ(reachable, 10000 - 965);  // the reference's empty cells
        }
    }
}

}  // namespace
