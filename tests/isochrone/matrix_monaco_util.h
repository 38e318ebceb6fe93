// The Monaco roads (tests/support/monaco_network.h) with cost_s as the cost
// set, the points of points_100.shp snapped to their nearest vertex (the
// support header's helpers), and pgRouting's matrix between them
// (monaco/reference/pgr_matrix_points100.csv, empty cost when unreachable).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "isochrone/matrix_test_util.h"
#include "support/monaco_network.h"

namespace tarnex_test {

class MatrixMonaco : public MonacoCostNetworkTest {
protected:
    MatrixMonaco() { Coord3Cache = true; }
    void SetUp() override {
        MonacoCostNetworkTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        const TMonacoNetwork& m = Monaco();
        std::map<int32_t, tarnex::TFloatPoint> vertexAt;
        std::map<int32_t, int32_t> vertexNode, pointVertex;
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
            ASSERT_EQ(Vertex[size_t(a)], std::stoi(f[2]));
            ASSERT_EQ(Vertex[size_t(b)], std::stoi(f[3]));
            Ref[size_t(a)][size_t(b)] = f[4].empty() ? -1 : std::stod(f[4]);
            ++rows;
        }
        ASSERT_EQ(rows, 10000);
    }

    tarnex::TIntegerList NL;             // the nearest node of each point, by id
    std::vector<int32_t> Vertex;  // the data's vertex id of each point
    std::vector<std::vector<double>> Ref;  // -1: unreachable
};

}  // namespace tarnex_test
