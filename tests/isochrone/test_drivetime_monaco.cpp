// Drive-time hulls on the Monaco roads (cost_s) from a location on vertex
// 2673, against GEOS's convex hull of the 727 vertices pgRouting reaches
// within 300 s (tests/search/calc_monaco_test_util.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "isochrone/isochrone_layer_util.h"
#include "isochrone/tarnex_drivetime.h"
#include "isochrone/tarnex_steplist.h"
#include "search/calc_monaco_test_util.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

// Runs the drive-time hull calculation for steps of 100, 200 and 300, writes the hulls to a
// temporary shapefile and reads them back as three features. The largest is compared with a convex
// hull that GEOS builds from the coordinates of the reference vertices. The smaller ones are only
// checked for nesting, each inside the next.
TEST_F(CalcMonaco, DriveTimeHullIsTheConvexHullOfThePgRoutingReach) {
    int32_t link = 0;
    // Link numbers start at 1, and the search stops at the first match, so 0 afterwards means none
    // was found.
    for (int32_t k = 1; k <= nw.LinkCount() && link == 0; ++k)
        if (nw.Fromnode[static_cast<size_t>(k)] == start && nw.OneWayGet_raw(k) == 0) link = k;
    ASSERT_NE(link, 0) << "no two-way link leaves the source vertex";
    TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    TStepList steps;
    for (float s : {100.0f, 200.0f, 300.0f}) steps.Add(s);
    const std::string dir = testfiles::MakeTempDir("tarnex_dtmonaco");
    ASSERT_FALSE(dir.empty());
    // Fraction 0 puts the location on the link's from-node, which is the source vertex, so costs
    // start from there as in the reference.
    DriveTimeSimpleDyn(calc, dir + "/hull", gfSHP, {link, 0}, &steps, 0, false, false);
    const auto f = ReadLayer(dir + "/hull.shp");
    // Removed before the checks, since a failing ASSERT returns at once and would leave the
    // directory behind.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(f.size(), 3u);
    ASSERT_EQ(f[2]->GetFieldAsDouble("Cost_end"), 300);
    EXPECT_EQ(reference.size(), 727u);

    Context c;
    TFloatPointArray pts;
    for (const auto& [node, cost] : reference) pts.push_back(nw.Node2Coordinate(node));
    Geom mp = MultiPoint(c, pts);
    Geom hull = Own(c, GEOSConvexHull_r(c.h, mp.get()));
    Geom got = FromOgr(c, f[2]->GetGeometryRef());
    const double area = Area(c, hull.get());
    // Comparing areas ignores the vertex order and start point of the rings.
    EXPECT_LT(SymDiffArea(c, got.get(), hull.get()), 1e-12 * area);
    // The smaller steps lie inside the larger ones.
    for (size_t k = 1; k < 3; ++k)
        EXPECT_TRUE(f[k]->GetGeometryRef()->Contains(f[k - 1]->GetGeometryRef()));
}
