// Rectangle selections against brute force where links lie on the network's
// outer edges: generated grids (their northern and eastern rows and columns
// are the bounding box's own edges) and, when present, the Monaco network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "search/spatialsearch_test_util.h"
#include "support/grid_network.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Every link with a shape point inside R (edges included), by a plain scan.
std::vector<int32_t> BruteLinksRect(TNetwork& nw, const TFloatRect& R) {
    std::vector<int32_t> links;
    TFloatPointArrayEx line;
    for (int32_t L = 1; L <= nw.LinkCount(); ++L) {
        if (nw.FLength[static_cast<size_t>(L)] == 0) continue;
        nw.GetGISSection_raw(L, line);
        for (int32_t j = 0; j < line.Count; ++j) {
            const TFloatPoint& Q = line.Pnt[static_cast<size_t>(j)];
            if (R.xmin <= Q.x && Q.x <= R.xmax && R.ymin <= Q.y && Q.y <= R.ymax) {
                links.push_back(L);
                break;
            }
        }
    }
    return links;
}

std::vector<int32_t> Selected(TSpatialSearch& s, const TFloatRect& R) {
    TIntegerList got;
    s.SelectLinksRect(R, got);
    return {got.begin(), got.end()};
}

// The whole extent, each outer edge as a zero-width strip, and random
// rectangles whose corners are snapped to node rows and columns half the time.
void CompareRects(TNetwork& nw, const TFloatRect& M, double step, int randomRects) {
    TSpatialSearch s(nw);
    std::vector<TFloatRect> rects{M,
                                  {M.xmin, M.ymax, M.xmax, M.ymax},
                                  {M.xmax, M.ymin, M.xmax, M.ymax},
                                  {M.xmin, M.ymin, M.xmax, M.ymin},
                                  {M.xmin, M.ymin, M.xmin, M.ymax},
                                  {M.xmax, M.ymax, M.xmax, M.ymax}};
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> ux(M.xmin, M.xmax), uy(M.ymin, M.ymax);
    const auto snap = [&](double v, double lo) { return step > 0 ? lo + std::round((v - lo) / step) * step : v; };
    for (int i = 0; i < randomRects; ++i) {
        double x1 = ux(rng), x2 = ux(rng), y1 = uy(rng), y2 = uy(rng);
        if (i % 2) {
            x1 = snap(x1, M.xmin), x2 = snap(x2, M.xmin), y1 = snap(y1, M.ymin), y2 = snap(y2, M.ymin);
        }
        rects.push_back({std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
    }
    for (size_t i = 0; i < rects.size(); ++i) {
        const std::vector<int32_t> want = BruteLinksRect(nw, rects[i]);
        EXPECT_EQ(Selected(s, rects[i]), want) << "rectangle " << i;
        if (i == 0) {
            // The whole extent holds every link that has a shape.
            int32_t shaped = 0;
            for (int32_t L = 1; L <= nw.LinkCount(); ++L) shaped += nw.FLength[static_cast<size_t>(L)] != 0;
            EXPECT_EQ(static_cast<int32_t>(want.size()), shaped);
        }
    }
}

class SpatialSearchEdges : public SpatialSearchTestBase {};

TEST_F(SpatialSearchEdges, GridEdgesAreSelected) {
    // Grids of several shapes, planar and in degrees, so that the index's
    // dividing lines fall on node rows as well as between them.
    struct TCase {
        int32_t Rows, Cols;
        bool Degrees;
    };
    for (const TCase c : {TCase{12, 110, false}, TCase{110, 12, false}, TCase{16, 16, false}, TCase{12, 110, true},
                          TCase{33, 65, true}}) {
        SCOPED_TRACE(testing::Message() << c.Rows << " x " << c.Cols << (c.Degrees ? " degrees" : " metres"));
        TGridOptions o;
        o.Rows = c.Rows;
        o.Cols = c.Cols;
        o.Degrees = c.Degrees;
        const TGridNetwork grid = MakeGridNetwork(o);
        auto nw = OpenIndexed(grid.Net);
        const TFloatPoint lo = grid.Point(0, 0), hi = grid.Point(c.Rows - 1, c.Cols - 1);
        const double step = c.Degrees ? 0 : o.SpacingKm * 1000;
        CompareRects(*nw, {lo.x, lo.y, hi.x, hi.y}, step, 60);
    }
}

class SpatialSearchEdgesMonaco : public MonacoNetworkTest {};

TEST_F(SpatialSearchEdgesMonaco, RectanglesEqualBruteForce) {
    TNetwork nw;
    nw.SetDirectory(Monaco().Directory);
    nw.Open(false, true, true, 0);
    nw.SetCoordinateWindow(-1);
    TFloatRect M{1e300, 1e300, -1e300, -1e300};
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
        const TFloatPoint p = nw.Node2Coordinate_raw(n);
        M = {std::min(M.xmin, p.x), std::min(M.ymin, p.y), std::max(M.xmax, p.x), std::max(M.ymax, p.y)};
    }
    CompareRects(nw, M, 0, 100);
}

}  // namespace
