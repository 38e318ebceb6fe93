// Alpha shapes on the Monaco roads (cost_s, one-ways).
//
// Many starts: every 13th node a start (319 starts all over the network),
// link points every 0.05 km, steps of one to five minutes. Reaches that meet
// and part leave shapes that touch themselves at single sites; every record
// must still be a valid polygon by GEOS, equal to GEOS's band: the union of
// the kept Delaunay triangles of the run's points and the smaller steps'
// bands (with islands), or the parts of it holding a start (without).
//
// The ten points of points_10.shp at their nearest locations, all together
// and each alone, as the isochrone job runs them: bands nest, and each
// start's own band lies in the band of all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/isochrone_layer_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "support/monaco_network.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

namespace {

class AlphaShapeMonaco : public MonacoCostNetworkTest {
protected:
    void SetUp() override {
        MonacoCostNetworkTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        Initialize();
        for (float s : {60.f, 120.f, 180.f, 240.f, 300.f}) steps.Add(s);
        calc = std::make_unique<TCalc>(nw, false);
        calc->SetCost(0);
        calc->SetCheapest(false);
        calc->SetMaxCost(steps.Max());
        TIntegerList NL;
        for (int32_t n = 1; n <= nw.NodeCount(); n += 13) NL.Add(n);
        PG = IsoPolyFast(*calc, &NL, nullptr, {}, 0.05f, 0, 0, nullptr, nullptr);
    }

    // Checks record rec of the table against GEOS's band of step k.
    void CheckRecord(const Context& c, const TRec& rec, int32_t k, const GEOSGeometry* ref, const GEOSGeometry* all,
                     const GEOSGeometry* roads, bool islands) {
        SCOPED_TRACE("step " + std::to_string(k + 1) + (islands ? " with islands" : " without islands"));
        ASSERT_EQ(std::get<int32_t>(rec.Attr[0]), k + 1);
        Geom got = RecordGeometry(c, rec);
        ASSERT_TRUE(got) << "a hole before any outer ring";
        EXPECT_EQ(InvalidReason(c, got.get()), "");
        ExpectRoadBand(c, nw, got.get(), ref, all, roads);
        // Most starts lie in the band, and every reached site the band holds.
        int32_t covered = 0;
        for (const TFloatPoint& p : PG->StartPoints) covered += Covers(c, got.get(), p) ? 1 : 0;
        EXPECT_GT(covered, 100);
    }

    TStepList steps;
    std::unique_ptr<TCalc> calc;
    std::unique_ptr<TPolyGeneration> PG;
};

}  // namespace

// The in-memory table, outer rings clockwise and holes counter-clockwise,
// one record per step from the largest down.
TEST_F(AlphaShapeMonaco, ManyStartsGiveValidPolygonsInMemory) {
    ASSERT_GT(PG->StartPoints.size(), 300u);
    Context c;
    const Geom roads = RoadsWithin(c, nw, AlphaShapeStripHalfWidth * 1.02);
    for (bool islands : {true, false}) {
        AlphaShape(*calc, "", gfArray, *PG, steps, islands);
        ASSERT_TRUE(calc->GISarray);
        const TGISArray& a = *calc->GISarray;
        ASSERT_EQ(a.RecCount, steps.Count());
        const std::vector<Geom> ref = RoadReferenceBands(c, *calc, *PG, steps, islands);
        const std::vector<Geom> all = RoadReferenceBands(c, *calc, *PG, steps, true);
        for (int32_t r = 0; r < a.RecCount; ++r) {
            const int32_t k = steps.Count() - 1 - r;
            CheckRecord(c, a.Rec[r], k, ref[static_cast<size_t>(k)].get(), all[static_cast<size_t>(k)].get(), roads.get(),
                        islands);
        }
    }
}

// The shapefile, read back with GDAL, is valid at every step.
TEST_F(AlphaShapeMonaco, ManyStartsGiveValidPolygonsInAShapefile) {
    const std::string dir = testfiles::MakeTempDir("tarnex_alphamonaco");
    ASSERT_FALSE(dir.empty());
    AlphaShape(*calc, dir + "/alpha", gfSHP, *PG, steps, false);
    const auto f = ReadLayer(dir + "/alpha.shp");
    ASSERT_EQ(f.size(), static_cast<size_t>(steps.Count()));
    Context c;
    for (const auto& feature : f) {
        SCOPED_TRACE(feature->GetFieldAsInteger("sequence"));
        Geom g = FromOgr(c, feature->GetGeometryRef());
        EXPECT_EQ(InvalidReason(c, g.get()), "");
    }
    std::filesystem::remove_all(dir);
}

namespace {

class AlphaShapeMonacoTenPoints : public MonacoCostNetworkTest {
protected:
    // The bands of one run by step, from the in-memory table, each checked
    // valid by GEOS.
    std::vector<Geom> Bands(const Context& c, TCalc& calc, const TLocationList& starts, bool islands) {
        const auto PG = IsoPolyFast(calc, nullptr, &starts, {}, 0.05f, 0, 5, nullptr, nullptr);
        AlphaShape(calc, "", gfArray, *PG, steps, islands);
        std::vector<Geom> bands;
        const TGISArray& a = *calc.GISarray;
        for (int32_t r = a.RecCount - 1; r >= 0; --r) {
            bands.push_back(RecordGeometry(c, a.Rec[r]));
            EXPECT_EQ(InvalidReason(c, bands.back().get()), "") << "step " << a.RecCount - r;
        }
        return bands;
    }

    TStepList steps;
};

}  // namespace

// Steps of one, two and four minutes: in the run of all ten and in each
// start's own, every band lies inside the next; each start's own band lies
// inside the band of all (at most 1 % of its area outside, where the
// triangulation of more sites differs); every record is valid.
TEST_F(AlphaShapeMonacoTenPoints, BandsNestAndEachStartsBandLiesInTheBandOfAll) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    const std::vector<TFloatPoint> pts = MonacoPoints10();
    ASSERT_EQ(pts.size(), 10u);
    TSpatialSearch ss(nw);
    TLocationList all;
    for (const TFloatPoint& p : pts) all.Add4(ss.NearestLocationSimple(p), p);
    for (float s : {60.f, 120.f, 240.f}) steps.Add(s);
    TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    calc.SetMaxCost(steps.Max());
    Context c;
    for (bool islands : {false, true}) {
        SCOPED_TRACE(islands ? "with islands" : "without islands");
        const std::vector<Geom> together = Bands(c, calc, all, islands);
        ASSERT_EQ(together.size(), 3u);
        for (size_t k = 0; k + 1 < together.size(); ++k)
            EXPECT_LT(OutsideShare(c, together[k].get(), together[k + 1].get()), NestedWithin) << "step " << k + 1;
        for (int32_t i = 0; i < all.Count(); ++i) {
            SCOPED_TRACE("start " + std::to_string(i));
            TLocationList one;
            one.Add4(all[i].loc, all[i].P);
            const std::vector<Geom> own = Bands(c, calc, one, islands);
            for (size_t k = 0; k < own.size(); ++k) {
                SCOPED_TRACE("step " + std::to_string(k + 1));
                if (k + 1 < own.size()) {
                    EXPECT_LT(OutsideShare(c, own[k].get(), own[k + 1].get()), NestedWithin);
                }
                const size_t at = together.size() - own.size() + k;  // steps left out are the smallest
                EXPECT_LE(OutsideShare(c, own[k].get(), together[at].get()), 0.01);
            }
        }
    }
}

// Starts on the roads, as a whole table locates them: each lies inside the
// band of every step by about a strip's half width, whether its own dot
// puts it there or the strip or triangles of its road already do (then it
// takes no dot).
TEST_F(AlphaShapeMonacoTenPoints, EveryStartOnARoadLiesInsideEachBandByAStripsHalfWidth) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    TLocationList starts;
    for (int32_t l = 1; l <= nw.LinkCount(); l += 17)
        if (nw.Fromnode[static_cast<size_t>(l)] >= 1 && nw.tonode[static_cast<size_t>(l)] >= 1) starts.Add2(l, 0.5);
    for (float s : {60.f, 180.f}) steps.Add(s);
    TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    calc.SetMaxCost(steps.Max());
    const auto PG = IsoPolyFast(calc, nullptr, &starts, {}, 0.05f, 0, 5, nullptr, nullptr);
    ASSERT_GT(PG->StartPoints.size(), 300u);
    // Metres per degree on Monaco, the least of east-west and north-south:
    // a distance in degrees times it is at most the distance on the ground.
    constexpr double LeastMetresPerDegree = 80000;
    Context c;
    for (bool islands : {false, true}) {
        SCOPED_TRACE(islands ? "with islands" : "without islands");
        AlphaShape(calc, "", gfArray, *PG, steps, islands);
        const TGISArray& a = *calc.GISarray;
        ASSERT_EQ(a.RecCount, 2);
        for (int32_t r = 0; r < a.RecCount; ++r) {
            SCOPED_TRACE("record " + std::to_string(r));
            const Geom band = RecordGeometry(c, a.Rec[r]);
            ASSERT_EQ(InvalidReason(c, band.get()), "");
            const Geom edge = Own(c, GEOSBoundary_r(c.h, band.get()));
            int32_t shallow = 0;
            for (const TFloatPoint& p : PG->StartPoints) {
                const Geom q = Own(c, GEOSGeom_createPointFromXY_r(c.h, p.x, p.y));
                double d = 0;
                GEOSDistance_r(c.h, edge.get(), q.get(), &d);
                const bool deep = Covers(c, band.get(), p) && d * LeastMetresPerDegree >= 0.7 * AlphaShapeStripHalfWidth;
                shallow += deep ? 0 : 1;
                if (!deep && shallow <= 3) ADD_FAILURE() << "start at " << p.x << " " << p.y << ", " << d * LeastMetresPerDegree << " m inside or outside";
            }
            EXPECT_EQ(shallow, 0);
        }
    }
}
