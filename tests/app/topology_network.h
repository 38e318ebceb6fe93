// The network of the topology and export tests, drawn in metres (UTM zone
// 31N, an offset of 1000 m) and made the way a user's would be: a CSV of WKT
// lines turned into a shapefile by ogr2ogr, imported by the library.
//
//        h(0,100)---9---i(100,100) j(103,100)------11------(400,100)
//       /|              |                                     |
//      8 7              10          n(150,50)---15---p(250,50) |
//       \|              |          / |               |        |
//        a(0,0)---1---b(100,0)   13  12              14       |
//                       m(150,3)/ (m at 12's end)    |        |
//   c(200,0)-3-d(201.5,0)---4---+---e(300,0)-5-f(302,0)-6-g(400,0)  16: loop at g
//   (2 from b to c; 14 crosses 4 at (250,0) without a node, ending at q(250,-50))
//
// Link 3 is 1.5 m long, link 5 exactly 2 m; 7 and 8 join the same two nodes;
// j lies 3 m from i and m 3 m from link 2, none of them joined; 17 and 18
// form a piece of their own far away.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "foundation/tarnex_format.h"
#include "gdal_fixtures.h"
#include "network_fixtures.h"
#include "network/tarnex_network.h"

namespace kelvane_test {

struct TFixtureLine {
    int Number;  // the feature's number above (1-based)
    std::vector<tarnex::TFloatPoint> Points;  // metres, before the offset
};

inline constexpr double TopologyOffset = 1000;

// Every line but those numbered in ADropped.
inline std::vector<TFixtureLine> TopologyLines(const std::set<int>& ADropped = {}) {
    std::vector<TFixtureLine> l = {
        {1, {{0, 0}, {100, 0}}},
        {2, {{100, 0}, {200, 0}}},
        {3, {{200, 0}, {201.5, 0}}},
        {4, {{201.5, 0}, {300, 0}}},
        {5, {{300, 0}, {302, 0}}},
        {6, {{302, 0}, {400, 0}}},
        {7, {{0, 0}, {0, 100}}},
        {8, {{0, 0}, {-30, 50}, {0, 100}}},
        {9, {{0, 100}, {100, 100}}},
        {10, {{100, 0}, {100, 100}}},
        {11, {{103, 100}, {400, 100}, {400, 0}}},
        {12, {{150, 50}, {150, 3}}},
        {13, {{150, 50}, {200, 0}}},
        {14, {{250, 50}, {250, -50}}},
        {15, {{150, 50}, {250, 50}}},
        {16, {{400, 0}, {450, 0}, {450, 50}, {400, 0}}},
        {17, {{1000, 1000}, {1100, 1000}}},
        {18, {{1100, 1000}, {1200, 1000}}},
    };
    std::erase_if(l, [&](const TFixtureLine& x) { return ADropped.count(x.Number) != 0; });
    return l;
}

inline tarnex::TFloatPoint Shifted(const tarnex::TFloatPoint& P) {
    return {P.x + TopologyOffset, P.y + TopologyOffset};
}

// Writes the lines (but the dropped ones) as dir/<name>.shp (through a CSV of WKT) and imports the
// network into dir/<name>; the folder.
inline std::string MakeTopologyNetwork(const std::string& ADir, const std::string& AName,
                                       const std::set<int>& ADropped = {}) {
    std::string csv = "WKT,NR\n";
    for (const auto& line : TopologyLines(ADropped)) {
        std::string wkt = "LINESTRING (";
        for (size_t i = 0; i < line.Points.size(); ++i) {
            const auto p = Shifted(line.Points[i]);
            // The invariant number text: the process may have a decimal comma.
            wkt += (i ? "," : "") + tarnex::FloatToStrInvariant(p.x) + " " + tarnex::FloatToStrInvariant(p.y);
        }
        csv += "\"" + wkt + ")\"," + std::to_string(line.Number) + "\n";
    }
    const std::string src = WriteCsv(ADir, AName + "_src", csv, "WKT,Integer(4)\n");
    const std::string layer = ADir + "/" + AName + ".shp";
    const std::string err = Ogr2Ogr(src, layer, "ESRI Shapefile", {"-a_srs", "EPSG:32631", "-nlt", "LINESTRING"});
    if (!err.empty()) {
        ADD_FAILURE() << err;
        return {};
    }
    TImportFields f;
    f.AllowLoops = true;
    const std::string folder = ADir + "/" + AName;
    ImportNetwork(layer, folder, f);
    return folder;
}

// The network's link with the ends (either way round) and the point count
// of fixture line ANumber; 0 when none.
inline int32_t FixtureLink(const tarnex::TNetwork& NW, int ANumber) {
    for (const auto& line : TopologyLines()) {
        if (line.Number != ANumber) continue;
        const auto a = Shifted(line.Points.front()), b = Shifted(line.Points.back());
        const auto near = [](const tarnex::TFloatPoint& p, const tarnex::TFloatPoint& q) {
            return std::abs(p.x - q.x) < 1e-3 && std::abs(p.y - q.y) < 1e-3;
        };
        for (int32_t link = 1; link <= NW.LinkCount(); ++link) {
            const auto s = NW.GetGISSection(link);
            if (s.Count < 2 || static_cast<int32_t>(line.Points.size()) != s.Count) continue;
            const auto &p = s.Pnt[0], &q = s.Pnt[static_cast<size_t>(s.Count - 1)];
            // 7 and 8 share their ends but not their point count.
            if ((near(p, a) && near(q, b)) || (near(p, b) && near(q, a))) return link;
        }
    }
    return 0;
}

// The node at fixture point P (metres before the offset); 0 when none.
inline int32_t FixtureNode(const tarnex::TNetwork& NW, const tarnex::TFloatPoint& P) {
    const auto s = Shifted(P);
    for (int32_t node = 1; node <= NW.NodeCount(); ++node) {
        const auto q = NW.Node2Coordinate(node);
        if (std::abs(q.x - s.x) < 1e-3 && std::abs(q.y - s.y) < 1e-3) return node;
    }
    return 0;
}

}  // namespace kelvane_test
