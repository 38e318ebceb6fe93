// The polygons of a union made GEOS-valid without GEOS's repair: rings
// touching themselves, a hole's point on its outer ring's edge, a spike,
// and a small hole whose edges cross, as Clipper's union leaves them on
// a city's bands.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geos_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape_loops.h"

namespace tarnex {
namespace {

using Path = ClipperLib::Path;

// The polygons in GEOS, each point taken through map (a linear map
// that rounds: as the bands' coordinates are made from the grid).
geostest::Geom GeometryOf(const geostest::Context& c, const std::vector<TAlphaShapeLoopPolygon>& polygons,
                          double scale = 1, double shift = 0, bool fine = true) {
    if (fine) scale /= static_cast<double>(AlphaShapeLoopFine);
    const auto ring = [&](const Path& p) {
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(c.h, static_cast<unsigned>(p.size() + 1), 2);
        for (size_t i = 0; i <= p.size(); ++i) {
            const ClipperLib::IntPoint& q = p[i % p.size()];
            GEOSCoordSeq_setXY_r(c.h, s, static_cast<unsigned>(i), shift + static_cast<double>(q.X) * scale,
                                 shift + static_cast<double>(q.Y) * scale);
        }
        return GEOSGeom_createLinearRing_r(c.h, s);
    };
    std::vector<GEOSGeometry*> polys;
    for (const TAlphaShapeLoopPolygon& p : polygons) {
        std::vector<GEOSGeometry*> holes;
        for (const Path& h : p.Holes) holes.push_back(ring(h));
        polys.push_back(GEOSGeom_createPolygon_r(c.h, ring(p.Outer), holes.data(), static_cast<unsigned>(holes.size())));
    }
    return geostest::Own(c, GEOSGeom_createCollection_r(c.h, GEOS_MULTIPOLYGON, polys.data(), static_cast<unsigned>(polys.size())));
}

double AreaOf(const geostest::Context& c, const GEOSGeometry* g) {
    double a = 0;
    GEOSArea_r(c.h, g, &a);
    return a;
}

Path Square(ClipperLib::cInt x0, ClipperLib::cInt y0, ClipperLib::cInt side, bool hole = false) {
    Path p{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
    if (hole) std::reverse(p.begin(), p.end());
    return p;
}

struct TCase {
    const char* name;
    std::vector<TAlphaShapeLoopPolygon> in;
    size_t polygons;  // made of the case
    double area;      // the case's area
};

TEST(AlphaShapeLoops, TouchingRingsComeOutValidWithTheirArea) {
    std::vector<TCase> cases;
    // Two squares one ring, passing their common corner twice.
    cases.push_back({"figure of eight",
                     {{{{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 10}}, {}}},
                     2,
                     200});
    // An outer ring that runs round a hole of its own, touching it at a point.
    cases.push_back({"hole in the outer ring",
                     {{{{0, 0}, {30, 0}, {30, 30}, {10, 30}, {10, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 30}, {0, 30}}, {}}},
                     1,
                     800});
    // A hole whose corner lies on its outer ring's edge, not at a point of it.
    cases.push_back({"hole touching the outer edge",
                     {{Square(0, 0, 100), {{{50, 0}, {40, 20}, {60, 20}}}}},
                     1,
                     10000 - 200});
    // A hole that touches itself, the loops making two holes.
    cases.push_back({"hole of two loops",
                     {{Square(0, 0, 100), {{{10, 10}, {10, 40}, {40, 40}, {40, 70}, {70, 70}, {70, 40}, {40, 40}, {40, 10}}}}},
                     1,
                     10000 - 1800});
    // A hole's ring round an island of its own, touching it at a point.
    cases.push_back({"island in a hole's ring",
                     {{Square(0, 0, 100), {{{10, 10}, {10, 90}, {50, 90}, {50, 70}, {30, 70}, {30, 30}, {50, 30}, {50, 70}, {50, 90}, {90, 90}, {90, 10}}}}},
                     2,
                     10000 - 6400 + 800});
    // A spike: out and back to a point a unit off where it left.
    cases.push_back({"spike",
                     {{{{0, 0}, {100, 0}, {100, 100}, {50, 100}, {50, 400}, {51, 101}, {0, 100}}, {}}},
                     1,
                     10000});
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.name);
        const geostest::Context c;
        const TAlphaShapeLoopBand band = AlphaShapeValidPolygons(t.in);
        const std::vector<TAlphaShapeLoopPolygon>& out = band.Polygons;
        EXPECT_EQ(out.size(), t.polygons);
        EXPECT_TRUE(band.Valid);
        EXPECT_TRUE(AlphaShapeLoopsValid(out));
        // Valid as the grid, and taken to coordinates far from the origin
        // with a scale that rounds.
        for (const auto& [scale, shift] : {std::pair{1.0, 0.0}, std::pair{1.0 / 3e5, 9.137}}) {
            const geostest::Geom g = GeometryOf(c, out, scale, shift);
            EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1);
            EXPECT_NEAR(AreaOf(c, g.get()), t.area * scale * scale, 1.5 * scale * scale * 100);
        }
    }
}

TEST(AlphaShapeLoops, ASmallHoleWhoseEdgesCrossIsTakenAsTheAreaItWindsRound) {
    // A hole of a band of Milan, as the union gave it: its sixth edge
    // crosses the eighth and ninth.
    const Path hole{{-128582866, -37536588}, {-127334911, -32595570}, {-127098918, -33000734}, {-127028805, -33121127},
                    {-127961503, -37084844}, {-128002088, -37108160}, {-127955375, -37189473}, {-127967893, -37196251},
                    {-127977188, -37151503}, {-128266848, -37361614}};
    const Path outer = Square(-130000000, -40000000, 10000000);
    const geostest::Context c;
    const geostest::Geom raw = GeometryOf(c, {{outer, {hole}}}, 1, 0, false);
    ASSERT_EQ(GEOSisValid_r(c.h, raw.get()), 0);
    const TAlphaShapeLoopBand band = AlphaShapeValidPolygons({{outer, {hole}}});
    EXPECT_TRUE(band.Valid);
    const geostest::Geom g = GeometryOf(c, band.Polygons);
    EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1) << GEOSisValidReason_r(c.h, g.get()) << GEOSGeomToWKT_r(c.h, g.get());
    // The hole keeps the area it winds round (what crosses is small).
    const geostest::Geom fixed = geostest::Own(c, GEOSMakeValid_r(c.h, raw.get()));
    EXPECT_NEAR(AreaOf(c, g.get()), AreaOf(c, fixed.get()), 1e-6 * AreaOf(c, fixed.get()));
}

TEST(AlphaShapeLoops, TheCheckFindsWhatGEOSWouldRefuseOrARoundingCouldMakeSo) {
    struct TBad {
        const char* name;
        std::vector<TAlphaShapeLoopPolygon> polygons;
        bool geosValid;  // on the grid, before any rounding
    };
    const Path square = Square(0, 0, 100);
    const std::vector<TBad> cases = {
        {"a hole crossing its outer ring", {{square, {{{90, 40}, {90, 60}, {110, 50}}}}}, false},
        {"a hole touching its outer ring at two points of both",
         {{{{0, 0}, {100, 0}, {100, 50}, {100, 100}, {0, 100}, {0, 50}}, {{{0, 50}, {50, 60}, {100, 50}, {50, 40}}}}},
         false},
        {"two holes touching at two points", {{square, {{{10, 10}, {10, 50}, {50, 50}, {50, 10}}, {{10, 50}, {30, 80}, {50, 50}, {30, 60}}}}}, false},
        {"a hole's point on its outer ring's edge, not a point of it", {{square, {{{50, 0}, {40, 20}, {60, 20}}}}}, true},
        {"a ring passing a point twice", {{{{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 10}}, {}}}, false},
        {"two polygons over one another", {{square, {}}, {Square(50, 50, 100), {}}}, false},
        {"edges along one another", {{square, {}}, {{{100, 20}, {150, 20}, {150, 80}, {100, 80}}, {}}}, false},
    };
    for (const TBad& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_FALSE(AlphaShapeLoopsValid(t.polygons));
        const geostest::Context c;
        const geostest::Geom g = GeometryOf(c, t.polygons, 1, 0, false);
        EXPECT_EQ(GEOSisValid_r(c.h, g.get()) == 1, t.geosValid);
    }
    // Two polygons touching at a point both have, and a hole touching its
    // outer ring at one point of both, are valid.
    const std::vector<TAlphaShapeLoopPolygon> touching = {
        {{{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}}, {{{50, 0}, {40, 20}, {60, 20}}}}, {Square(100, 100, 10), {}}};
    EXPECT_TRUE(AlphaShapeLoopsValid(touching));
    const geostest::Context c;
    EXPECT_EQ(GEOSisValid_r(c.h, GeometryOf(c, touching, 1, 0, false).get()), 1);
}

}  // namespace
}  // namespace tarnex
