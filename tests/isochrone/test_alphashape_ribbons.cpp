// A reached road beside one that is not reached (the other carriageway, a
// motorway under a bridge without a junction, a frontage road): the band
// holds the reached road whole and claims the other only where they meet.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_drawn.h"
#include "isochrone/alphashape_reach_checks.h"
#include "isochrone/alphashape_roads.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "search/tarnex_calc.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;
using namespace tarnex_test::drawn;

namespace {

struct TRibbonCase {
    std::string Name;
    TDrawn Roads;
    TFloatPoint Start;
    // Where the road not reached meets the reached one (a junction or where
    // one passes over the other).
    std::vector<TFloatPoint> Meets;
};

std::vector<TRibbonCase> RibbonCases() {
    std::vector<TRibbonCase> cases;
    // Two one-way carriageways gap metres apart, joined only 6 km away: the
    // start's own is reached, the other not (it leads back to the start).
    // Their links differ in length, so their points do not lie abreast.
    for (const double gap : {10.0, 15.0, 20.0}) {
        TRibbonCase k{"carriageways " + std::to_string(static_cast<int>(gap)) + " m apart", {}, {0, 0}, {}};
        k.Roads.Road({0, 0}, {6000, 0}, 100, true);
        k.Roads.Road({6000, gap}, {0, gap}, 90, true);
        k.Roads.Add({{6000, 0}, {6000, gap}}, true);
        cases.push_back(std::move(k));
    }
    {
        // A road on a bridge over a motorway's two carriageways, 20 m
        // apart, without a junction (the motorway's nodes off the bridge).
        TRibbonCase k{"bridge over a motorway", {}, {3000, -300}, {{3000, -10}, {3000, 10}}};
        k.Roads.Road({3000, -6000}, {3000, 6000}, 100);
        k.Roads.Road({0, -10}, {6000, -10}, 175, true);
        k.Roads.Road({6000, 10}, {0, 10}, 175, true);
        cases.push_back(std::move(k));
    }
    {
        // One link of 10 km that turns back 15 m beside itself (a hairpin),
        // the start at its end: the leg back is not reached within 300 s.
        TRibbonCase k{"hairpin", {}, {0, 0}, {}};
        std::vector<TFloatPoint> shape{{0, 0}};
        for (int i = 1; i <= 50; ++i) shape.push_back({100.0 * i, 0});
        for (int i = 1; i < 12; ++i)
            shape.push_back({5000 + 7.5 * std::sin(M_PI * i / 12), 7.5 - 7.5 * std::cos(M_PI * i / 12)});
        for (int i = 50; i >= 0; --i) shape.push_back({100.0 * i - 45, 15});
        k.Roads.Add(shape);
        cases.push_back(std::move(k));
    }
    {
        // A one-way frontage road 15 m beside a main road, entered from it
        // 5 km beyond the start and leaving into it behind the start.
        TRibbonCase k{"frontage road", {}, {2000, 0}, {{1000, 0}}};
        k.Roads.Road({0, 0}, {8000, 0}, 100);
        k.Roads.Add({{7100, 0}, {7000, 15}}, true);
        k.Roads.Road({7000, 15}, {1000, 15}, 90, true);
        k.Roads.Add({{1000, 15}, {1000, 0}}, true);
        cases.push_back(std::move(k));
    }
    return cases;
}

// Metres of road not reached within 1.2 x step (the band's edge may pass the
// step a little along the reached road) that lie inside the band farther
// than within from every place in meets.
double ClaimedBeyond(const Context& c, const TRoadPieces& roads, const GEOSGeometry* band, double step,
                     const std::vector<TFloatPoint>& meets, double within) {
    const GEOSPreparedGeometry* prep = GEOSPrepare_r(c.h, band);
    double claimed = 0;
    for (size_t i = 0; i < roads.At.size(); ++i) {
        if (roads.Cost[i] <= 1.2 * step) continue;
        const TFloatPoint& p = roads.At[i];
        bool near = false;
        for (const TFloatPoint& m : meets) near = near || std::hypot(p.x - m.x, p.y - m.y) <= within;
        if (near) continue;
        const Geom q = Own(c, GEOSGeom_createPointFromXY_r(c.h, p.x, p.y));
        if (GEOSPreparedIntersects_r(c.h, prep, q.get()) == 1) claimed += roads.Metres[i];
    }
    GEOSPreparedGeom_destroy_r(c.h, prep);
    return claimed;
}

}  // namespace

// At 60 and 300 s without islands: at least 95 % of the reached road lies
// inside the band, and of the road not reached nothing farther than 5 m
// from where it meets the reached one (road cut into pieces of 1 m).
TEST(AlphaShapeRibbons, AReachedRoadStaysWholeBesideOneThatIsNotReached) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    for (TRibbonCase& k : RibbonCases()) {
        SCOPED_TRACE(k.Name);
        roads::TOpenRoads open(k.Roads.R);
        Context c;
        const TStepList steps = Seconds({60, 300});
        const std::vector<Geom> bands = Bands(c, open.Nw, k.Start, steps, false);
        TCalc ref(open.Nw, false);
        ref.SetCost(0);
        ref.SetCheapest(false);
        const TRoadPieces roads(ref, StartAt(open.Nw, k.Start), 1.3f * steps.Max(), 1.0);
        for (size_t s = 0; s < bands.size(); ++s) {
            const double step = steps[static_cast<int32_t>(s)];
            ASSERT_TRUE(bands[s]) << step << " s";
            EXPECT_EQ(InvalidReason(c, bands[s].get()), "") << step << " s";
            const TReachFigures f = ReachFigures(c, roads, bands[s].get(), step);
            const double claimed = ClaimedBeyond(c, roads, bands[s].get(), step, k.Meets, 5);
            std::printf("[ figures  ] %s, %g s: reached road inside %.3f, road not reached inside beyond 5 m %.1f m\n",
                        k.Name.c_str(), step, f.Covered(), claimed);
            EXPECT_GE(f.Covered(), 0.95) << step << " s";
            EXPECT_LE(claimed, 0) << step << " s";
        }
    }
}
