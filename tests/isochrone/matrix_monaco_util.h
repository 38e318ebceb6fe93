// The Monaco roads (tests/support/monaco_network.h) with cost_s as the cost
// set, the points of points_100.shp read with GDAL and snapped to their
// nearest vertex (plain degree distance to the link ends; vertices become
// network nodes by coordinate), and pgRouting's matrix between them
// (monaco/reference/pgr_matrix_points100.csv, empty cost when unreachable).
#pragma once

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "isochrone/matrix_test_util.h"
#include "support/monaco_network.h"

namespace tarnex_test {

class MatrixMonaco : public MonacoNetworkTest {
protected:
    void SetUp() override {
        MonacoNetworkTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        const TMonacoNetwork& m = Monaco();
        nw.SetDirectory(m.Directory);
        nw.Open(true, true, true, 0);
        nw.CreateArrayCost(1);
        for (int32_t l = 1; l <= m.LinkCount; ++l)
            if (nw.FLength[size_t(l)] != 0) nw.SetCost(0, l, m.CostS[size_t(l)]);
        std::map<std::pair<double, double>, int32_t> nodeAt;
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) nodeAt[{nw.FX[size_t(n)], nw.FY[size_t(n)]}] = n;
        std::map<int32_t, tarnex::TFloatPoint> vertexAt;
        for (int32_t l = 1; l <= m.LinkCount; ++l) {
            vertexAt[m.FNode[size_t(l)]] = m.Shapes[size_t(l)].front();
            vertexAt[m.TNode[size_t(l)]] = m.Shapes[size_t(l)].back();
        }
        std::map<int32_t, int32_t> vertexNode;
        for (const auto& [vid, p] : vertexAt) vertexNode[vid] = nodeAt.at({p.x, p.y});

        const std::string root = std::getenv("KELVANE_TEST_DATA");
        GDALAllRegister();
        GDALDatasetH ds = GDALOpenEx((root + "/monaco/points_100.shp").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                     nullptr, nullptr, nullptr);
        ASSERT_NE(ds, nullptr);
        OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
        const int fId = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "ID");
        std::map<int32_t, int32_t> pointVertex;
        while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            const double x = OGR_G_GetX(g, 0), y = OGR_G_GetY(g, 0);
            int32_t best = 0;
            double bestD = 1e300;
            for (const auto& [vid, p] : vertexAt) {
                const double d = std::hypot(p.x - x, p.y - y);
                if (d < bestD) {
                    bestD = d;
                    best = vid;
                }
            }
            pointVertex[OGR_F_GetFieldAsInteger(f, fId)] = best;
            OGR_F_Destroy(f);
        }
        GDALClose(ds);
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

    tarnex::TNetwork nw;
    tarnex::TIntegerList NL;             // the nearest node of each point, by id
    std::vector<int32_t> Vertex;  // the data's vertex id of each point
    std::vector<std::vector<double>> Ref;  // -1: unreachable
};

}  // namespace tarnex_test
