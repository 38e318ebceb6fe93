// A reached road keeps its whole ribbon in the alpha-shape bands when a
// road it does not meet runs close beside it (the other carriageway, a
// motorway under a bridge, a frontage road), and that road, not reached, is
// not claimed: without islands the reached road lies inside the band
// (nothing of it falls out as an island or into a hole), and nothing of the
// other road lies inside beyond the ribbon's half width of the reached one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_reach_checks.h"
#include "isochrone/alphashape_roads.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_calc.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;

namespace {

struct TRibbonCase {
    std::string Name;
    std::vector<TTestLink> Links;  // the reached roads first
    int32_t Reached;               // how many of the links the start reaches
    TFloatPoint Start;             // a node of the reached roads
};

// In metres; 50 km/h. Where the other road does not meet the reached one it
// is a network of its own, so the search never reaches it.
std::vector<TRibbonCase> Cases() {
    std::vector<TRibbonCase> out;
    for (const double gap : {10.0, 15.0, 20.0}) {
        TRibbonCase c;
        c.Name = "one-way carriageways " + std::to_string(static_cast<int>(gap)) + " m apart";
        TTestLink east{{{0, 0}, {700, 0}, {2000, 0}}}, west{{{2000, gap}, {1300, gap}, {0, gap}}};
        east.Attribute = west.Attribute = 512;  // driven in the digitising direction only
        c.Links = {east, west};
        c.Reached = 1;
        c.Start = {0, 0};
        out.push_back(c);
    }
    TRibbonCase bridge;
    bridge.Name = "a bridge over a motorway";
    bridge.Links = {{{{0, -300}, {0, -1200}}}, {{{0, -300}, {0, 1200}}}, {{{-1500, 0}, {1500, 0}}}};
    bridge.Reached = 2;
    bridge.Start = {0, -300};
    out.push_back(bridge);
    TRibbonCase frontage;
    frontage.Name = "a frontage road";
    frontage.Links = {{{{0, 0}, {1000, 0}}}, {{{1000, 0}, {2200, 0}}}, {{{100, 14}, {1100, 14}, {2100, 14}}}};
    frontage.Reached = 2;
    frontage.Start = {0, 0};
    out.push_back(frontage);
    return out;
}

roads::TRoads RoadsOf(const TRibbonCase& rc) {
    roads::TRoads r;
    r.Net.Unit = cuM;
    r.Net.Links = rc.Links;
    for (const TTestLink& l : r.Net.Links)
        r.Cost.push_back(static_cast<float>(roads::ShapeKm(l.Shape, cuM) * 3600 / 50));
    return r;
}

Geom LinkGeometry(const Context& c, const TNetwork& nw, int32_t link) {
    TFloatPointArrayEx section;
    nw.GetGISSection_raw(link, section);
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(c.h, static_cast<unsigned>(section.Count), 2);
    for (int32_t i = 0; i < section.Count; ++i)
        GEOSCoordSeq_setXY_r(c.h, s, static_cast<unsigned>(i), section.Pnt[size_t(i)].x, section.Pnt[size_t(i)].y);
    return Own(c, GEOSGeom_createLineString_r(c.h, s));
}

// Length of a link's geometry inside the band, beyond ribbon metres of the
// reached roads.
double OtherRoadInside(const Context& c, const TNetwork& nw, int32_t link, const std::vector<int32_t>& reached,
                       const GEOSGeometry* band, double ribbon) {
    const Geom road = LinkGeometry(c, nw, link);
    std::vector<GEOSGeometry*> near;
    for (const int32_t r : reached) near.push_back(GEOSBuffer_r(c.h, LinkGeometry(c, nw, r).get(), ribbon, 8));
    const Geom all = Own(c, GEOSGeom_createCollection_r(c.h, GEOS_GEOMETRYCOLLECTION, near.data(),
                                                       static_cast<unsigned>(near.size())));
    const Geom zone = Own(c, GEOSUnaryUnion_r(c.h, all.get()));
    const Geom beyond = Own(c, GEOSDifference_r(c.h, road.get(), zone.get()));
    const Geom in = Own(c, GEOSIntersection_r(c.h, beyond.get(), band));
    double len = 0;
    if (in) GEOSLength_r(c.h, in.get(), &len);
    return len;
}

}  // namespace

TEST(AlphaShapeRibbons, AReachedRoadStaysWholeBesideARoadItDoesNotMeet) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    Context c;
    for (const TRibbonCase& rc : Cases()) {
        SCOPED_TRACE(rc.Name);
        roads::TOpenRoads open(RoadsOf(rc));
        TNetwork& nw = open.Nw;
        TCalc calc(nw, false);
        calc.SetCost(0);
        calc.SetCheapest(false);
        TStepList steps;
        steps.Add(60);
        steps.Add(300);
        calc.SetMaxCost(steps.Max());
        TIntegerList start;
        for (int32_t n = 1; n <= nw.NodeCount(); ++n)
            if (nw.Node2Coordinate_raw(n) == rc.Start) start.Add(n);
        ASSERT_EQ(start.Count(), 1);
        const TRoadPieces pieces(calc, start, steps.Max());
        std::vector<int32_t> reached, other;
        for (int32_t l = 1; l <= nw.LinkCount(); ++l) (l <= rc.Reached ? reached : other).push_back(l);

        const auto PG = IsoPolyFast(calc, &start, nullptr, {}, 0.05f, 0, 1, nullptr, nullptr);
        AlphaShape(calc, "", gfArray, *PG, steps, false);
        ASSERT_TRUE(calc.GISarray);
        ASSERT_EQ(calc.GISarray->RecCount, 2);
        for (int32_t r = 0; r < 2; ++r) {
            const double step = steps[1 - r];
            SCOPED_TRACE("step " + std::to_string(static_cast<int>(step)));
            const Geom band = RecordGeometry(c, calc.GISarray->Rec[r]);
            ASSERT_TRUE(band);
            EXPECT_EQ(InvalidReason(c, band.get()), "");
            const TReachFigures f = ReachFigures(c, pieces, band.get(), step);
            EXPECT_GT(f.Reached, 0);
            EXPECT_GE(f.Covered(), 0.95) << "of the road reached inside the band";
            for (const int32_t l : other)
                EXPECT_LT(OtherRoadInside(c, nw, l, reached, band.get(), AlphaShapeRoadHalfWidth), 0.01)
                    << "the band claims link " << l;
        }
    }
}
