// The last repair of a band or service-area record keeps what the record
// means, the union of its polygons, each its outer ring less its holes, and
// raises where it cannot make a valid record. Rings made by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "isochrone/geos_test_util.h"
#include "isochrone/tarnex_voronoi_repair.h"
#include "isochrone/tarnex_voronoi_ringindex.h"

namespace tarnex {
namespace {

using namespace geostest;

// A closed ring through the corners, in the order given.
TFloatPointArrayEx2 Ring(std::vector<TFloatPoint> corners) {
    TFloatPointArrayEx2 r;
    corners.push_back(corners.front());
    r.Pnt = corners;
    r.Last = static_cast<int32_t>(corners.size()) - 1;
    return r;
}

// Clockwise square [x0, x1] x [y0, y1]; anticlockwise when ccw.
TFloatPointArrayEx2 Box(double x0, double y0, double x1, double y1, bool ccw = false) {
    if (ccw) return Ring({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    return Ring({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

// The rebuilt record as GEOS polygons, each outer ring with its holes.
Geom RecordOf(const Context& c, const std::vector<TFloatPointArrayEx2>& rings,
              const std::vector<std::vector<size_t>>& polys) {
    std::vector<GEOSGeometry*> parts;
    for (const std::vector<size_t>& p : polys) {
        std::vector<TFloatPointArrayEx2> holes;
        for (size_t k = 1; k < p.size(); ++k) holes.push_back(rings[p[k]]);
        parts.push_back(Polygon(c, rings[p[0]], holes).release());
    }
    return Own(c, GEOSGeom_createCollection_r(c.h, GEOS_MULTIPOLYGON, parts.data(), static_cast<unsigned>(parts.size())));
}

TEST(VoronoiRepairMeaning, RebuiltRecordsKeepTheirArea) {
    struct Row {
        const char* what;
        std::vector<TFloatPointArrayEx2> rings;
        std::vector<std::vector<size_t>> polys;
        double area;  // of the union of the shells less each one's holes
    };
    const Row rows[] = {
        {"two overlapping shells", {Box(0, 0, 2, 2), Box(1, 1, 3, 3)}, {{0}, {1}}, 7},
        {"a hole poking out of its shell", {Box(0, 0, 4, 4), Box(3, 1, 5, 3, true)}, {{0, 1}}, 14},
        {"a shell overlapping another's hole", {Box(0, 0, 4, 4), Box(1, 1, 3, 3, true), Box(2, 2, 5, 5)}, {{0, 1}, {2}},
         18},
        {"a shell crossing itself (a bow tie)", {Ring({{0, 0}, {0, 2}, {2, 0}, {2, 2}})}, {{0}}, 2},
    };
    Context c;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<TFloatPointArrayEx2> rings = r.rings;
        std::vector<std::vector<size_t>> polys = r.polys;
        ASSERT_TRUE(RebuildInvalidRecord(rings, polys));
        Geom g = RecordOf(c, rings, polys);
        ASSERT_TRUE(g);
        EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1);
        EXPECT_NEAR(Area(c, g.get()), r.area, 1e-9);
        for (const std::vector<size_t>& p : polys) {
            EXPECT_LT(RingArea2(rings[p[0]]), 0) << "outer ring clockwise";
            for (size_t k = 1; k < p.size(); ++k) EXPECT_GT(RingArea2(rings[p[k]]), 0) << "hole anticlockwise";
        }
    }
}

TEST(VoronoiRepairMeaning, ValidRecordIsLeftAsItIs) {
    std::vector<TFloatPointArrayEx2> rings = {Box(0, 0, 4, 4), Box(1, 1, 2, 2, true), Box(5, 0, 6, 1)};
    std::vector<std::vector<size_t>> polys = {{0, 1}, {2}};
    const auto before = rings;
    EXPECT_FALSE(RebuildInvalidRecord(rings, polys));
    EXPECT_EQ(rings.size(), before.size());
    for (size_t i = 0; i < rings.size(); ++i) EXPECT_TRUE(rings[i].Pnt == before[i].Pnt);
}

TEST(VoronoiRepairMeaning, RecordThatCannotBeMadeValidRaises) {
    // A ring of three points (no area) that meets a shell.
    TFloatPointArrayEx2 spike;
    spike.Pnt = {{1, 1}, {5, 1}, {1, 1}};
    spike.Last = 2;
    std::vector<TFloatPointArrayEx2> rings = {Box(0, 0, 4, 4), spike};
    std::vector<std::vector<size_t>> polys = {{0}, {1}};
    EXPECT_THROW(RebuildInvalidRecord(rings, polys), Exception);
}

}  // namespace
}  // namespace tarnex
