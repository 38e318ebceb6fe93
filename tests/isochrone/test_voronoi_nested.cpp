// A band with a hole that holds an island of the same band: with every
// combination of holes and islands kept or dropped, the written object is
// valid for GEOS and covers what GEOS's Voronoi cells of the band cover
// (its pieces kept by the island rule, their holes filled when holes are
// dropped).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "isochrone/voronoi_polygons_util.h"

namespace tarnex {
namespace {

using namespace geostest;

// A jittered 21 x 21 grid in square rings around its centre: the centre
// (ring 0..1) and rings 4..7 are reached (cost 1), rings 2..3 and 8.. are not
// (cost 100). With a step of 10 the band is rings 4..7 with a hole (rings
// 2..3) that holds an island (rings 0..1). The start point lies in ring 5;
// startInIsland adds one at the centre.
TPolyGeneration NestedBandSites(bool startInIsland) {
    TPolyGeneration pg;
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(-0.2, 0.2);
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const int ring = std::max(std::abs(i - 10), std::abs(j - 10));
            TCoordCostSite s;
            // Jittered so that no four sites are cocircular.
            s.P = {i + u(rng), j + u(rng)};
            s.Cost = ring <= 1 || (ring >= 4 && ring <= 7) ? 1.0f : 100.0f;
            s.Site = 65535;
            pg.CoordCostSiteList.Add(s);
            if ((i == 15 && j == 10) || (startInIsland && i == 10 && j == 10)) pg.StartPoints.push_back(s.P);
        }
    return pg;
}

bool HoldsAStart(const Context& c, const GEOSGeometry* poly, const TFloatPointArray& starts) {
    for (const TFloatPoint& p : starts) {
        Geom pt = Own(c, GEOSGeom_createPointFromXY_r(c.h, p.x, p.y));
        if (GEOSContains_r(c.h, poly, pt.get()) == 1) return true;
    }
    return false;
}

// The union of the band's GEOS cells, reduced to its pieces that hold a start
// point without islands, and with each piece's holes filled without holes.
Geom ExpectedCover(const Context& c, const TPolyGeneration& pg, const TFloatRect& frame, double step, bool holes,
                   bool islands) {
    auto cells = GeosCells(c, pg.CoordCostSiteList, frame);
    Geom band = UnionOf(c, pg.CoordCostSiteList, cells, [&](const TCoordCostSite& s) { return s.Cost <= step; });
    std::vector<GEOSGeometry*> kept;
    for (int k = 0; k < GEOSGetNumGeometries_r(c.h, band.get()); ++k) {
        const GEOSGeometry* piece = GEOSGetGeometryN_r(c.h, band.get(), k);
        if (!islands && !HoldsAStart(c, piece, pg.StartPoints)) continue;
        if (holes) {
            kept.push_back(GEOSGeom_clone_r(c.h, piece));
        } else {
            GEOSGeometry* shell = GEOSGeom_clone_r(c.h, GEOSGetExteriorRing_r(c.h, piece));
            kept.push_back(GEOSGeom_createPolygon_r(c.h, shell, nullptr, 0));
        }
    }
    Geom coll = Own(c, GEOSGeom_createCollection_r(c.h, GEOS_GEOMETRYCOLLECTION, kept.data(),
                                                   static_cast<unsigned>(kept.size())));
    return Own(c, GEOSUnaryUnion_r(c.h, coll.get()));
}

struct NestedCase {
    const char* name;
    bool holes, islands, startInIsland;
};

class VoronoiNestedBand : public ::testing::TestWithParam<NestedCase> {};

TEST_P(VoronoiNestedBand, ObjectIsValidAndCoversTheBandsCells) {
    const NestedCase& nc = GetParam();
    Context c;
    TPolyGeneration pg = NestedBandSites(nc.startInIsland);
    TStepList steps;
    steps.Add(10.f);
    TGISWriterArray w;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(vmIsochrone);
    v.SetStepList(&steps);
    v.SetDoughnut(false);
    v.SetIncludeHoles(nc.holes);
    v.SetIncludeIslands(nc.islands);
    v.execute();
    ASSERT_EQ(w.GISarray->RecCount, 1);
    int holes = 0;
    Geom g = RecordGeom(c, w.GISarray->Rec[0], &holes);
    EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1) << GEOSisValidReason_r(c.h, g.get());
    if (!nc.holes) {
        EXPECT_EQ(holes, 0);
    }
    Geom ref = ExpectedCover(c, pg, v.Frame(), steps[0], nc.holes, nc.islands);
    // The area the written polygons cover, each counted once.
    double covered = 0;
    for (int k = 0; k < GEOSGetNumGeometries_r(c.h, g.get()); ++k) covered += Area(c, GEOSGetGeometryN_r(c.h, g.get(), k));
    const double a = Area(c, ref.get());
    ASSERT_GT(a, 0);
    EXPECT_NEAR(covered, a, 1e-9 * a);
    EXPECT_LT(SymDiffArea(c, g.get(), ref.get()), 1e-9 * a);
}

INSTANTIATE_TEST_SUITE_P(Settings, VoronoiNestedBand,
                         ::testing::Values(NestedCase{"HolesAndIslands", true, true, false},
                                           NestedCase{"IslandsWithoutHoles", false, true, false},
                                           NestedCase{"HolesWithoutIslands", true, false, false},
                                           NestedCase{"NeitherHolesNorIslands", false, false, false},
                                           NestedCase{"StartInIslandWithoutHoles", false, false, true},
                                           NestedCase{"StartInIslandWithHoles", true, false, true}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tarnex
