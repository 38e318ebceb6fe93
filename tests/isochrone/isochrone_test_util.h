// An opened grid network (tests/support/grid_network.h) for the isochrone
// tests: written to a private temporary folder with its spatial index,
// opened, its node numbers read and its times stored in time set 0.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>
#include <filesystem>
#include <string>
#include <system_error>

#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "support/grid_network.h"
#include "support/test_files.h"

namespace tarnex_test {

class TOpenGrid {
public:
    explicit TOpenGrid(const TGridOptions& o) : Grid(MakeGridNetwork(o)) {
        dir_ = tarnex::testfiles::MakeTempDir("tarnex_isochrone");
        Folder = WriteNetworkFolder(dir_, Grid.Net);
        Grid.Number(Folder);
        nw.SetDirectory(Folder.Directory);
        nw.Open(true, false, true, 0);
        Grid.ApplyTimes(nw, 0);
    }
    ~TOpenGrid() {
        nw.Close();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TOpenGrid(const TOpenGrid&) = delete;
    TOpenGrid& operator=(const TOpenGrid&) = delete;

    // The reference graph of the grid by length or by time.
    TRefGraph RefByLength() const { return MakeRefGraph(Folder, Grid.Length); }
    TRefGraph RefByTime() const { return MakeRefGraph(Folder, Grid.Time); }

    TGridNetwork Grid;
    TTestNetworkFolder Folder;
    tarnex::TNetwork nw;

private:
    std::string dir_;
};

inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The points and the brute-force costs of the link sites: for every link
// longer than d, Trunc(L / d) points at j / (Trunc(L / d) + 1), costed
// through either end the link may be entered at from the node costs given.
struct TExpectedLinkSite {
    int32_t link;
    double fraction;
    float cost;
};
inline std::map<std::pair<double, double>, TExpectedLinkSite> ExpectedLinkSites(const tarnex::TNetwork& nw, float d, const std::vector<float>& nodeCost,
                                                    const std::vector<float>& linkCost) {
    std::map<std::pair<double, double>, TExpectedLinkSite> m;
    tarnex::TFloatPointArrayEx section;
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        const float L = nw.FLength[static_cast<size_t>(k)];
        if (L == 0 || !(L > d)) continue;
        const int32_t pieces = static_cast<int32_t>(std::trunc(double(L) / double(d)));
        nw.GetGISSection_raw(k, section);
        const int code = (nw.Fattribute[static_cast<size_t>(k)] >> 9) & 3;
        const float a = nodeCost[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(k)])];
        const float b = nodeCost[static_cast<size_t>(nw.tonode[static_cast<size_t>(k)])];
        for (int32_t j = 1; j <= pieces; ++j) {
            const double f = double(j) / (pieces + 1);
            double best = 1e38;
            if ((code == 0 || code == 1) && a < tarnex::InfiniteCost) best = std::min(best, a + linkCost[static_cast<size_t>(k)] * f);
            if ((code == 0 || code == 2) && b < tarnex::InfiniteCost) best = std::min(best, b + linkCost[static_cast<size_t>(k)] * (1 - f));
            const tarnex::TFloatPoint q = nw.SectionLocation2Coordinate(section, {k, f}, 0);
            m[{q.x, q.y}] = {k, f, static_cast<float>(best)};
        }
    }
    return m;
}

// The node nearest to the point at fractions fx, fy of the network's extent.
inline int32_t NodeNearestTo(tarnex::TNetwork& nw, double fx, double fy) {
    const tarnex::TFloatRect& m = nw.MBR();
    tarnex::TSpatialSearch ss(nw);
    int32_t node = 0;
    double d = 0;
    ss.NearestNode({m.xmin + fx * (m.xmax - m.xmin), m.ymin + fy * (m.ymax - m.ymin)}, node, d);
    return node;
}

}  // namespace tarnex_test
