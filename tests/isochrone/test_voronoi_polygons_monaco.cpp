// Bands and service areas on real sites: IsoPolyFast on the Monaco roads
// (cost_s) from the nearest nodes of the ten points of points_10.shp, link
// points every 0.05 km, steps 100, 200 and 300 s; every polygon agrees with
// the union of GEOS's Voronoi cells of the same sites.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "isochrone/tarnex_isopoly.h"
#include "isochrone/voronoi_polygons_util.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "support/monaco_network.h"

namespace tarnex {
namespace {

using namespace geostest;
using namespace tarnex_test;

class VoronoiPolygonsMonaco : public MonacoNetworkTest {};

TEST_F(VoronoiPolygonsMonaco, BandsAndAreasAgreeWithGeos) {
    const TMonacoNetwork& m = Monaco();
    TNetwork nw;
    OpenMonacoCostS(nw, m);
    const std::vector<TFloatPoint> pts = MonacoPoints10();
    ASSERT_EQ(pts.size(), 10u);
    TSpatialSearch ss(nw);
    TIntegerList NL;
    for (const TFloatPoint& p : pts) {
        int32_t node = 0;
        double d = 0;
        ss.NearestNode(p, node, d);
        ASSERT_GT(node, 0);
        NL.Add(node);
    }
    TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    calc.SetMaxCost(300);
    auto sites = IsoPolyFast(calc, &NL, nullptr, {}, 0.05f, 0, 0, nullptr, nullptr);
    ASSERT_GT(sites->CoordCostSiteList.Count(), 1000);
    TStepList steps;
    for (float s : {100.f, 200.f, 300.f}) steps.Add(s);

    Context c;
    struct Case {
        TVoronoiMode mode;
        bool doughnut;
    };
    for (const Case& k : {Case{vmIsochrone, false}, Case{vmIsochrone, true}, Case{vmServiceArea, false}}) {
        TPolyGeneration pg = *sites;
        TGISWriterArray w;
        TVoronoi v;
        v.SetPolyGeneration(&pg);
        v.SetGISwriter(&w);
        v.SetMode(k.mode);
        v.SetStepList(&steps);
        v.SetDoughnut(k.doughnut);
        v.execute();
        const TFloatRect f = v.Frame();
        const double fa = (f.xmax - f.xmin) * (f.ymax - f.ymin);
        auto cells = GeosCells(c, pg.CoordCostSiteList, f);
        ASSERT_GT(w.GISarray->RecCount, 0);
        for (int32_t i = 0; i < w.GISarray->RecCount; ++i) {
            const TRec& r = w.GISarray->Rec[static_cast<size_t>(i)];
            std::function<bool(const TCoordCostSite&)> keep;
            if (k.mode == vmServiceArea) {
                const int32_t area = std::get<int32_t>(r.Attr[0]);
                keep = [area](const TCoordCostSite& s) { return s.Site == area; };
            } else {
                const int32_t seq = std::get<int32_t>(r.Attr[0]);
                const double lo = k.doughnut && seq > 1 ? steps[seq - 2] : -1, hi = steps[seq - 1];
                keep = [lo, hi](const TCoordCostSite& s) { return s.Cost > lo && s.Cost <= hi; };
            }
            Geom g = RecordGeom(c, r);
            Geom ref = UnionOf(c, pg.CoordCostSiteList, cells, keep);
            EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1) << int(k.mode) << " " << i;
            EXPECT_LT(SymDiffArea(c, g.get(), ref.get()), 1e-9 * fa) << int(k.mode) << k.doughnut << " " << i;
        }
    }
}

// Every node a start: the service areas of all of them and the bands of the
// reach from all of them, on a real network's sites (nodes, link points
// every 0.05 km and the shape points of roundabouts, whose groups of sites
// lie on circles). Every record is valid; the areas tile the frame.
TEST_F(VoronoiPolygonsMonaco, EveryNodeAsAStartGivesValidAreasAndBands) {
    const TMonacoNetwork& m = Monaco();
    TNetwork nw;
    OpenMonacoCostS(nw, m);
    TIntegerList NL;
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) NL.Add(n);
    TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    // Every site lies within one link of a node.
    calc.SetMaxCost(600);
    auto sites = IsoPolyFast(calc, &NL, nullptr, {}, 0.05f, 0, 0, nullptr, nullptr);
    TStepList steps;
    for (float s : {5.f, 15.f, 30.f}) steps.Add(s);

    Context c;
    for (const TVoronoiMode mode : {vmServiceArea, vmIsochrone})
        for (const bool doughnut : {false, true}) {
            if (mode == vmServiceArea && doughnut) continue;
            TPolyGeneration pg = *sites;
            TGISWriterArray w;
            TVoronoi v;
            v.SetPolyGeneration(&pg);
            v.SetGISwriter(&w);
            v.SetMode(mode);
            v.SetStepList(&steps);
            v.SetDoughnut(doughnut);
            v.execute();
            ASSERT_GT(w.GISarray->RecCount, 0);
            std::vector<Geom> all;
            double total = 0;
            for (int32_t i = 0; i < w.GISarray->RecCount; ++i) {
                Geom g = RecordGeom(c, w.GISarray->Rec[static_cast<size_t>(i)]);
                if (GEOSisValid_r(c.h, g.get()) != 1) {
                    char* why = GEOSisValidReason_r(c.h, g.get());
                    ADD_FAILURE() << int(mode) << doughnut << ": record " << i << ": " << why;
                    GEOSFree_r(c.h, why);
                    continue;
                }
                total += Area(c, g.get());
                all.push_back(std::move(g));
            }
            if (mode != vmServiceArea) continue;
            // Areas that add up to the area of their union overlap nowhere.
            const TFloatRect f = v.Frame();
            const double fa = (f.xmax - f.xmin) * (f.ymax - f.ymin);
            std::vector<GEOSGeometry*> parts;
            for (Geom& g : all) parts.push_back(g.release());
            Geom coll = Own(c, GEOSGeom_createCollection_r(c.h, GEOS_GEOMETRYCOLLECTION, parts.data(),
                                                           static_cast<unsigned>(parts.size())));
            Geom cover = Own(c, GEOSUnaryUnion_r(c.h, coll.get()));
            EXPECT_NEAR(total, Area(c, cover.get()), 1e-9 * fa);
        }
}

}  // namespace
}  // namespace tarnex
