// Alpha shapes of many starts on the Monaco roads (cost_s, one-ways): every
// 13th node a start (319 starts all over the network), link points every
// 0.05 km, steps of one to five minutes. Reaches that meet and part leave
// shapes that touch themselves at single sites; every record must still be
// a valid polygon by GEOS, equal to GEOS's union of the Delaunay triangles
// of the step's sites under the library's radius (with islands), or the
// parts of that union holding a start (without).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gis/tarnex_init.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/isochrone_layer_util.h"
#include "isochrone/tarnex_alphashape.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_calc.h"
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

    TFloatPointArray StepSites(float s) const {
        TFloatPointArray pts;
        for (const TCoordCostSite& site : PG->CoordCostSiteList)
            if (site.Cost <= s) pts.push_back(site.P);
        return pts;
    }

    // Checks record i of the table against GEOS for step k.
    void CheckRecord(const Context& c, const TRec& rec, int32_t k, bool islands) {
        SCOPED_TRACE("step " + std::to_string(k + 1) + (islands ? " with islands" : " without islands"));
        ASSERT_EQ(std::get<int32_t>(rec.Attr[0]), k + 1);
        Geom got = RecordGeometry(c, rec);
        ASSERT_TRUE(got) << "a hole before any outer ring";
        EXPECT_EQ(InvalidReason(c, got.get()), "");
        const TFloatPointArray pts = StepSites(steps[k]);
        const std::vector<Tri> tris = DelaunayTriangles(c, pts);
        Geom ref = UnionUnder(c, tris, 3.0 * MedianSide(tris));
        ASSERT_TRUE(ref);
        const double area = Area(c, ref.get());
        if (islands) {
            EXPECT_LT(SymDiffArea(c, got.get(), ref.get()), 1e-9 * area);
        } else {
            // Only pieces of the union: nothing outside it.
            Geom outside = Own(c, GEOSDifference_r(c.h, got.get(), ref.get()));
            ASSERT_TRUE(outside) << "GEOS cannot subtract the union";
            EXPECT_LT(Area(c, outside.get()), 1e-9 * area);
        }
        // Every start and every reached site in the union is in the record.
        int32_t missed = 0, covered = 0;
        for (const TFloatPoint& p : PG->StartPoints) {
            if (!Covers(c, ref.get(), p)) continue;
            ++covered;
            if (!Covers(c, got.get(), p)) ++missed;
        }
        EXPECT_EQ(missed, 0) << "starts missing of " << covered;
        EXPECT_GT(covered, 100);
        if (!islands) return;
        const GEOSPreparedGeometry* prep = GEOSPrepare_r(c.h, got.get());
        const GEOSPreparedGeometry* prepRef = GEOSPrepare_r(c.h, ref.get());
        missed = 0;
        for (const TFloatPoint& p : pts) {
            Geom q = Own(c, GEOSGeom_createPointFromXY_r(c.h, p.x, p.y));
            if (GEOSPreparedCovers_r(c.h, prepRef, q.get()) == 1 && GEOSPreparedCovers_r(c.h, prep, q.get()) != 1)
                ++missed;
        }
        GEOSPreparedGeom_destroy_r(c.h, prep);
        GEOSPreparedGeom_destroy_r(c.h, prepRef);
        EXPECT_EQ(missed, 0) << "reached sites missing";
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
    for (bool islands : {true, false}) {
        AlphaShape(*calc, "", gfArray, *PG, steps, islands);
        ASSERT_TRUE(calc->GISarray);
        const TGISArray& a = *calc->GISarray;
        ASSERT_EQ(a.RecCount, steps.Count());
        for (int32_t r = 0; r < a.RecCount; ++r) CheckRecord(c, a.Rec[r], steps.Count() - 1 - r, islands);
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
