// A square grid network for the benchmarks: Side x Side nodes 100 m apart,
// nodes numbered by falling degree (4, 3, 2) as a network folder numbers
// them, one link to the east and one to the north of each node, each with
// one shape point 4 m off the straight line.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tarnex_types.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_networkfiles.h"

namespace tarnex_bench {

struct TGridNetwork {
    tarnex::TNetworkGraph graph;
    std::vector<tarnex::TFloatPoint> shape;  // one point per link, link 1 first
};

inline TGridNetwork MakeGridNetwork(int Side) {
    using namespace tarnex;
    const auto degree = [Side](int r, int c) { return 4 - (r == 0 || r == Side - 1) - (c == 0 || c == Side - 1); };
    std::vector<int32_t> order(static_cast<size_t>(Side) * Side);
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
        return degree(x / Side, x % Side) > degree(y / Side, y % Side);
    });
    std::vector<int32_t> number(order.size());
    for (size_t i = 0; i < order.size(); ++i) number[static_cast<size_t>(order[i])] = static_cast<int32_t>(i) + 1;

    TGridNetwork grid;
    TNetworkGraph& g = grid.graph;
    g.NodeCount = Side * Side;
    g.FX.assign(static_cast<size_t>(g.NodeCount) + 1, 0);
    g.FY.assign(static_cast<size_t>(g.NodeCount) + 1, 0);
    for (int r = 0; r < Side; ++r)
        for (int c = 0; c < Side; ++c) {
            const size_t n = static_cast<size_t>(number[static_cast<size_t>(r * Side + c)]);
            g.FX[n] = c * 100.0;
            g.FY[n] = r * 100.0;
        }
    g.FLength.push_back(0);
    g.Fromnode.push_back(0);
    g.tonode.push_back(0);
    for (int r = 0; r < Side; ++r)
        for (int c = 0; c < Side; ++c) {
            const int32_t here = number[static_cast<size_t>(r * Side + c)];
            if (c + 1 < Side) {
                g.Fromnode.push_back(here);
                g.tonode.push_back(number[static_cast<size_t>(r * Side + c + 1)]);
                g.FLength.push_back(0.1002f);
                grid.shape.push_back({c * 100.0 + 50, r * 100.0 + 4});
            }
            if (r + 1 < Side) {
                g.Fromnode.push_back(here);
                g.tonode.push_back(number[static_cast<size_t>((r + 1) * Side + c)]);
                g.FLength.push_back(0.1002f);
                grid.shape.push_back({c * 100.0 - 4, r * 100.0 + 50});
            }
        }
    g.LinkCount = static_cast<int32_t>(g.FLength.size()) - 1;
    g.Nodes = BuildNodeArray(g.LinkCount, g.NodeCount, g.FLength, g.Fromnode, g.tonode);
    return grid;
}

// A private temporary folder; dir ends with a slash. Removed with the object.
struct TBenchFolder {
    ~TBenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

// Creates a new temporary folder whose name starts with Prefix into f.
inline void MakeBenchFolder(TBenchFolder& f, const std::string& Prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (Prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    f.dir = pattern + "/";
}

// Writes the grid of MakeGridNetwork(Side) as a network folder in Dir: the
// graph, the given attribute words, one shape point per link and the
// configuration.
inline void WriteGridNetworkFolder(const std::string& Dir, int Side, const TGridNetwork& grid,
                                   const tarnex::TWordArray& Words) {
    using namespace tarnex;
    const TNetworkGraph& g = grid.graph;
    WriteGraphFiles(Dir, g, 0);
    WriteAttributeFile(Dir, Words, g.LinkCount, 0);
    {
        TCoord3FileWriter w(Dir, 0);
        for (const TFloatPoint& p : grid.shape) w.Add(&p, 1);
        w.Finish();
    }
    WriteConfigFile(Dir, false, cuM, "", "", 0, g.LinkCount,
                    TFloatRect{0, 0, (Side - 1) * 100.0, (Side - 1) * 100.0});
}

}  // namespace tarnex_bench
