// Shared pieces of the spatial search tests: a drawn network opened with its
// spatial index, random networks for the brute-force comparisons, and the
// brute-force answers themselves (every node, every segment, the search's
// own distance function).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "network/network_test_util.h"
#include "support/network_folder.h"
#include "network/tarnex_network.h"
#include "search/tarnex_spatialsearch.h"
#include "support/test_files.h"

namespace tarnex_test {

class SpatialSearchTestBase : public tarnex::testfiles::TempDirTest {
protected:
    // Writes the network (with shapes and spatial index) into a sub-folder
    // and opens it (attributes too when the network writes them), with the
    // search-area check off: drawn networks are often one line wide. Shapes
    // are cached unless asked otherwise (the searches read either way).
    std::unique_ptr<tarnex::TNetwork> OpenIndexed(const TTestNetwork& net, bool spatialIndex = true,
                                                  bool cacheShapes = true) {
        const std::string sub = (dir_ / ("net" + std::to_string(folders_++))).string();
        std::filesystem::create_directories(sub);
        const TTestNetworkFolder f = WriteNetworkFolder(sub, net);
        auto nw = std::make_unique<tarnex::TNetwork>();
        nw->SetDirectory(f.Directory);
        nw->Open(net.WriteAttributes, cacheShapes, spatialIndex, 0);
        nw->SetCoordinateWindow(-1);
        return nw;
    }

    static int32_t NodeAt(const tarnex::TNetwork& nw, double x, double y) { return ExpectNodeAt(nw, x, y); }

private:
    int folders_ = 0;
};

// Random links in the rectangle: a start point, then one to three more
// points each a small random step on; a quarter of the links start at the
// end of an earlier one, so nodes are shared.
inline TTestNetwork RandomNetwork(tarnex::TCoordinateUnit unit, const tarnex::TFloatRect& area, int links,
                                  uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> ux(area.xmin, area.xmax), uy(area.ymin, area.ymax);
    const double step = (area.xmax - area.xmin) / 40;
    std::uniform_real_distribution<double> us(-step, step);
    std::uniform_int_distribution<int> extra(1, 3), share(0, 3);
    TTestNetwork net;
    net.Unit = unit;
    for (int i = 0; i < links; ++i) {
        TTestLink l;
        tarnex::TFloatPoint p{ux(rng), uy(rng)};
        if (i > 0 && share(rng) == 0) p = net.Links[static_cast<size_t>(i / 2)].Shape.back();
        l.Shape.push_back(p);
        const int n = extra(rng);
        for (int k = 0; k < n; ++k) {
            p = {std::clamp(p.x + us(rng), area.xmin, area.xmax), std::clamp(p.y + us(rng), area.ymin, area.ymax)};
            l.Shape.push_back(p);
        }
        // No loops: move the end a little inwards.
        if (l.Shape.front().x == l.Shape.back().x && l.Shape.front().y == l.Shape.back().y)
            l.Shape.back().x += l.Shape.back().x > (area.xmin + area.xmax) / 2 ? -step / 7 : step / 7;
        net.Links.push_back(std::move(l));
    }
    return net;
}

struct TBruteNode {
    int32_t node = 0;
    double d = tarnex::TSpatialSearch::NothingFound;
};

inline TBruteNode BruteNearestNode(const tarnex::TSpatialSearch& s, const tarnex::TNetwork& nw,
                                   const tarnex::TFloatPoint& P, const tarnex::TBitArray* skip = nullptr) {
    TBruteNode b;
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
        if (skip && skip->GetBit(n)) continue;
        const double d = s.PointDistance(P, nw.Node2Coordinate_raw(n));
        if (d < b.d) b = {n, d};
    }
    return b;
}

// The distance from P to a link's polyline (radians or coordinate units).
inline double BruteLinkDistance(const tarnex::TSpatialSearch& s, const tarnex::TNetwork& nw,
                                const tarnex::TFloatPoint& P, int32_t L) {
    tarnex::TFloatPointArrayEx line;
    nw.GetGISSection_raw(L, line);
    double best = tarnex::TSpatialSearch::NothingFound;
    for (int32_t j = 1; j < line.Count; ++j)
        best = std::min(best, s.PointSegmentDistance(P, line.Pnt[static_cast<size_t>(j) - 1],
                                                     line.Pnt[static_cast<size_t>(j)]));
    return best;
}

}  // namespace tarnex_test
