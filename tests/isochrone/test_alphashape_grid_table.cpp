// A whole table of starts on a large generated grid: 317 nodes a side, 100 m
// blocks at 50 km/h (about 20,000 km of road).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_grid.h"
#include "isochrone/alphashape_monaco_test.h"
#include "isochrone/alphashape_roads.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_spatialsearch.h"
#include "isochrone/scattered_locations.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

// 6 and 300 starts scattered at random (fixed seed) at 900 s with islands
// kept: the band is valid, has no hole under 0.1 ha (every block is a
// square of reached roads whose triangles its bound takes) and at most 5 %
// of its pieces are under 0.01 km2.
TEST(AlphaShapeGridTable, AWholeTableHasNoPinholesAndFewSpecks) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    roads::TOpenRoads open(roads::Grid(317, 100));
    TNetwork& nw = open.Nw;
    TSpatialSearch ss(nw);
    Context c;
    for (const int count : {6, 300}) {
        SCOPED_TRACE(std::to_string(count) + " starts");
        const TLocationList at = tarnex_test::ScatteredLocations(nw, ss, count);
        TStepList steps;
        steps.Add(900);
        auto calc = CostCalc(nw, steps.Max());
        const std::vector<Geom> bands = RunBands(c, *calc, &at, nullptr, steps, 0.05f, true);
        ASSERT_TRUE(bands[0]);
        EXPECT_EQ(InvalidReason(c, bands[0].get()), "");
        const int pieces = GEOSGetNumGeometries_r(c.h, bands[0].get());
        int specks = 0, pinholes = 0;
        for (int i = 0; i < pieces; ++i) {
            const GEOSGeometry* p = GEOSGetGeometryN_r(c.h, bands[0].get(), i);
            double a = 0;
            GEOSArea_r(c.h, p, &a);
            if (a < 10000) ++specks;
            for (int j = 0; j < GEOSGetNumInteriorRings_r(c.h, p); ++j) {
                const Geom hole = Own(
                    c, GEOSGeom_createPolygon_r(c.h, GEOSGeom_clone_r(c.h, GEOSGetInteriorRingN_r(c.h, p, j)), nullptr, 0));
                GEOSArea_r(c.h, hole.get(), &a);
                if (a < 1000) ++pinholes;
            }
        }
        std::printf("[ figures  ] grid, %d starts, 900 s: %d pieces, %d under 0.01 km2, %d holes under 0.1 ha\n",
                    count, pieces, specks, pinholes);
        EXPECT_GE(pieces, 1);
        EXPECT_LE(specks, 0.05 * pieces);
        EXPECT_EQ(pinholes, 0);
    }
}
