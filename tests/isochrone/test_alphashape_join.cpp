// A band's join: what it hands out whatever projection the band is taken to
// next.
#include <gtest/gtest.h>

#include <cmath>

#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_join.h"

namespace tarnex {
namespace {

TEST(AlphaShapeJoin, NoEdgeOfABandIsLongerThanTenMetres) {
    // The strips' plane as the bands' coordinates (metres), a block of
    // 200 m by 35 m with a strip along a road of 300 m beside it.
    const auto same = [](const TFloatPoint& p) { return p; };
    TAlphaShapeStripJoin join(same, same);
    TAlphaShapeObject shape;
    TFloatPointArrayEx2 block;
    block.Pnt = {{0, 0}, {200, 0}, {200, 35}, {0, 35}, {0, 0}};
    block.Last = 4;
    shape.parts.push_back(block);
    shape.sections.push_back(0);
    shape.groups = 1;
    TAlphaShapeStripLines strips;
    strips.Lines.push_back({{-50, -20}, {250, -20}});
    strips.HalfWidths.push_back(5);
    const TAlphaShapeJoinedBand band = join.Join(shape, strips, {}, nullptr);
    ASSERT_TRUE(band.Valid);
    ASSERT_EQ(band.Polygons.size(), 2u);
    double area = 0;
    for (const TAlphaShapeJoined& p : band.Polygons) {
        ASSERT_TRUE(p.Holes.empty());
        const TFloatPointArray& r = p.Outer;
        for (size_t i = 0; i + 1 < r.size(); ++i) {
            EXPECT_LE(std::hypot(r[i + 1].x - r[i].x, r[i + 1].y - r[i].y), 10 + 1e-9);
            area += r[i].x * r[i + 1].y - r[i + 1].x * r[i].y;
        }
    }
    // The points along the edges lie on them: the area is the block's and
    // the strip's.
    EXPECT_NEAR(std::fabs(area) / 2, 200 * 35 + 300 * 10, 1e-3);
}

}  // namespace
}  // namespace tarnex
