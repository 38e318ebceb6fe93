// The local rules of alpha shapes that follow the roads: which points share
// costs, the blocks of the roads and the bounds that fill them, and what a
// band claims of a road that runs beside a reached one without meeting it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_drawn.h"
#include "isochrone/alphashape_roads.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_rules.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_quadtree.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;
using namespace tarnex_test::drawn;

// Points share costs along one road and between roads that meet at a node,
// never between roads that only lie near each other.
TEST(AlphaShapeRules, PointsShareAlongARoadAndAcrossItsJunctions) {
    TDrawn d;
    d.Add({{0, 0}, {100, 0}});    // 1
    d.Add({{100, 0}, {200, 0}});  // 2, joined to 1
    d.Add({{0, 10}, {200, 10}});  // 3, beside both, joined to neither
    roads::TOpenRoads open(d.R);
    const TNetwork& nw = open.Nw;
    // The network numbers nodes by degree: find them by place.
    int32_t middle = 0, far = 0;
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
        const TFloatPoint p = nw.Node2Coordinate_raw(n);
        if (p.x == 100 && p.y == 0) middle = n;
        if (p.x == 200 && p.y == 10) far = n;
    }
    ASSERT_GT(middle, 0);
    ASSERT_GT(far, 0);
    const struct {
        TAlphaShapePointOwner a, b;
        bool share;
    } cases[] = {
        {{1, 0}, {1, 0}, true},        {{1, 0}, {2, 0}, true},         {{2, 0}, {1, 0}, true},
        {{1, 0}, {3, 0}, false},       {{3, 0}, {2, 0}, false},        {{0, middle}, {1, 0}, true},
        {{2, 0}, {0, middle}, true},   {{0, middle}, {3, 0}, false},   {{0, far}, {3, 0}, true},
        {{0, far}, {0, middle}, false}, {{0, middle}, {0, middle}, true},
    };
    for (const auto& k : cases)
        EXPECT_EQ(AlphaShapePointsShare(nw, k.a, k.b), k.share)
            << "link " << k.a.Link << " node " << k.a.Node << " with link " << k.b.Link << " node " << k.b.Node;
    EXPECT_LE(AlphaShapeJoinShare(), 2 * AlphaShapeRoadHalfWidth);
}

// The blocks on either side of a link: a square block with a dead end
// inside (its area, and a perimeter without the dead end), the outside of
// the network (no block), a large square of open land (a block too large to
// fill), and a block whose sides are cut by short streets leaving it.
TEST(AlphaShapeRules, BlocksOfTheRoads) {
    TDrawn d;
    // A 200 m square, anticlockwise, with a 50 m dead end from its bottom.
    d.Road({0, 0}, {200, 0}, 100);      // links 1, 2
    d.Road({200, 0}, {200, 200}, 200);  // 3
    d.Road({200, 200}, {0, 200}, 200);  // 4
    d.Road({0, 200}, {0, 0}, 200);      // 5
    d.Add({{100, 0}, {100, 50}});       // 6: the dead end
    // A 1 km square 2 km away.
    d.Road({2000, 0}, {3000, 0}, 1000);     // 7
    d.Road({3000, 0}, {3000, 1000}, 1000);  // 8
    d.Road({3000, 1000}, {2000, 1000}, 1000);
    d.Road({2000, 1000}, {2000, 0}, 1000);
    roads::TOpenRoads open(d.R);
    const TNetwork& nw = open.Nw;
    // Links keep their order.
    const TAlphaShapeBlock inside = AlphaShapeBlockOf(nw, 1, true);
    EXPECT_TRUE(inside.Closed);
    EXPECT_NEAR(inside.Area, 40000, 1);
    EXPECT_NEAR(inside.Perimeter, 800, 0.5);
    const TAlphaShapeBlock fromDeadEnd = AlphaShapeBlockOf(nw, 6, false);
    EXPECT_TRUE(fromDeadEnd.Closed);
    EXPECT_NEAR(fromDeadEnd.Area, 40000, 1);
    EXPECT_NEAR(AlphaShapeBlockBound(inside), 1.5 * 2 * 40000 / 800, 1);
    const TAlphaShapeBlock outside = AlphaShapeBlockOf(nw, 3, false);
    EXPECT_FALSE(outside.Closed && outside.Area > 0);
    EXPECT_EQ(AlphaShapeBlockBound(outside), 0);
    const TAlphaShapeBlock large = AlphaShapeBlockOf(nw, 7, true);
    EXPECT_TRUE(large.Closed);
    EXPECT_NEAR(large.Area, 1e6, 10);
    EXPECT_EQ(AlphaShapeBlockBound(large), 0) << "open land of 1 km2 is filled";
    // The same for every link at once.
    const std::vector<TAlphaShapeLinkBounds> all = AlphaShapeAllLinkBounds(nw, nw.RoadChainLengths());
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
        const TAlphaShapeLinkBounds one = AlphaShapeLinkBoundsOf(nw, nw.RoadChainLengths(), l);
        EXPECT_DOUBLE_EQ(one.Left, all[static_cast<size_t>(l)].Left) << "link " << l;
        EXPECT_DOUBLE_EQ(one.Right, all[static_cast<size_t>(l)].Right) << "link " << l;
    }
    // The square's sides are one road of 800 m (its corners join them) and
    // its block asks for 150: the inner side keeps its own; the dead end
    // (50 m) is raised on both sides to what the block asks.
    EXPECT_DOUBLE_EQ(all[6].Left, 150);
    EXPECT_DOUBLE_EQ(all[6].Right, 150);
}

// A dead end leaving a road at a junction, for roads of 30, 60 and 200 m
// each way: the dead end is raised near the junction to the road's bound,
// at least two of the shortest steps and at most AlphaShapeJunctionBoundMost;
// the node at its tip takes what the dead end's points take there (raised
// when the dead end is shorter than that, its own bound when longer).
TEST(AlphaShapeRules, ADeadEndAndItsTipTakeTheJunctionsBound) {
    for (const double road : {30.0, 60.0, 200.0})
        for (const double stub : {10.0, 100.0}) {
            SCOPED_TRACE(std::to_string(road) + " m road, " + std::to_string(stub) + " m dead end");
            TDrawn d;
            d.Add({{-road, 0}, {0, 0}});  // link 1
            d.Add({{0, 0}, {road, 0}});   // 2
            d.Add({{0, 0}, {0, stub}});   // 3: the dead end, from the junction
            roads::TOpenRoads open(d.R);
            const TNetwork& nw = open.Nw;
            const std::vector<TAlphaShapeLinkBounds> all = AlphaShapeAllLinkBounds(nw, nw.RoadChainLengths());
            const TAlphaShapeLinkBounds& b = all[3];
            const double junction =
                std::clamp(AlphaShapeRadiusOf(road), 2 * AlphaShapeRoadStep, AlphaShapeJunctionBoundMost);
            // Lengths are kept in single precision.
            EXPECT_NEAR(b.FromJunction, junction, 1e-3);
            EXPECT_EQ(b.ToJunction, 0);
            const double tip = AlphaShapeNodeBound(nw, all, nw.tonode[3]);
            EXPECT_DOUBLE_EQ(tip, AlphaShapeLinkPointBound(b, 0, stub, 0));
            EXPECT_NEAR(tip, stub <= junction ? junction : AlphaShapeRadiusOf(stub), 1e-3);
        }
}

// A dead end of two links leaving a road of 200 m each way: a first piece
// of 6 or 200 m, then 13 m to the tip, the node between them of two links
// or a junction with a 30 m stub. A first piece shorter than the junction's
// bound carries it on to the second (a road going on through a node of two
// links, a cluster of short links) and to the tip; a longer one does not.
TEST(AlphaShapeRules, AShortLinkCarriesItsJunctionsBoundToTheLinksBeyond) {
    const double junction = std::clamp(AlphaShapeRadiusOf(200), 2 * AlphaShapeRoadStep, AlphaShapeJunctionBoundMost);
    const struct {
        double first;
        bool stub;
        double beyond;  // the second piece's bound at the node between
    } cases[] = {{6, false, junction}, {6, true, junction}, {200, false, 0}, {200, true, junction}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.first) + " m first piece" + (k.stub ? ", a stub between" : ""));
        TDrawn d;
        d.Add({{-200, 0}, {0, 0}});                // link 1
        d.Add({{0, 0}, {200, 0}});                 // 2
        d.Add({{0, 0}, {0, k.first}});             // 3: the first piece
        d.Add({{0, k.first}, {0, k.first + 13}});  // 4: on to the tip
        if (k.stub) d.Add({{0, k.first}, {30, k.first}});
        roads::TOpenRoads open(d.R);
        const TNetwork& nw = open.Nw;
        const std::vector<TAlphaShapeLinkBounds> all = AlphaShapeAllLinkBounds(nw, nw.RoadChainLengths());
        // Lengths are kept in single precision.
        EXPECT_NEAR(all[3].FromJunction, junction, 1e-3);
        EXPECT_NEAR(all[4].FromJunction, k.beyond, 1e-3);
        if (k.first < junction) {
            EXPECT_NEAR(AlphaShapeNodeBound(nw, all, nw.tonode[4]), junction, 1e-3);
        }
    }
}

// Two roads 40 to 60 m apart that never meet near the start (one alone, or
// joined to the first only 1 km away): the band of a start on the first
// holds it and nothing of the second.
TEST(AlphaShapeRules, AParallelRoadThatIsNotReachedIsNotClaimed) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    for (const double gap : {40.0, 50.0, 60.0})
        for (const bool joinedFar : {false, true}) {
            SCOPED_TRACE(std::to_string(gap) + " m apart" + (joinedFar ? ", joined 1 km away" : ""));
            TDrawn d;
            d.Road({0, 0}, {1000, 0}, 100);
            d.Road({0, gap}, {1000, gap}, 100);
            if (joinedFar) d.Add({{1000, 0}, {1000, gap}});
            roads::TOpenRoads open(d.R);
            Context c;
            // 30 s and 50 s at 50 km/h: 417 m and 694 m of the first road.
            const TStepList steps = Seconds({30, 50});
            const std::vector<Geom> bands = Bands(c, open.Nw, {0, 0}, steps, false);
            for (size_t k = 0; k < bands.size(); ++k) {
                ASSERT_TRUE(bands[k]) << "step " << k + 1;
                const double reach = steps[static_cast<int32_t>(k)] / Kmh50;
                // Up to the last road point reached (points at most a step apart).
                EXPECT_GE(LengthInside(c, bands[k].get(), {0, 0}, {reach, 0}), reach - AlphaShapeRoadStepMost)
                    << "step " << k + 1;
                EXPECT_LE(LengthInside(c, bands[k].get(), {0, gap}, {1000, gap}), 1e-6) << "step " << k + 1;
            }
        }
}

// A 300 m block whose every side is cut into 30 m roads by streets leaving
// it: reached all round within the step, it lies whole in the band.
TEST(AlphaShapeRules, ABlockEnclosedByReachedRoadsIsFilled) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    TDrawn d;
    const TFloatPoint corners[] = {{0, 0}, {300, 0}, {300, 300}, {0, 300}};
    for (int s = 0; s < 4; ++s) {
        const TFloatPoint a = corners[s], b = corners[(s + 1) % 4];
        d.Road(a, b, 30);
        // Outward stubs of 30 m at every node of the side but the corners.
        const double nx = (b.y - a.y) / 300, ny = -(b.x - a.x) / 300;
        for (int i = 1; i < 10; ++i) {
            const TFloatPoint p{a.x + (b.x - a.x) * i / 10, a.y + (b.y - a.y) * i / 10};
            d.Add({p, {p.x + 30 * nx, p.y + 30 * ny}});
        }
    }
    roads::TOpenRoads open(d.R);
    Context c;
    // 1,200 m around at 50 km/h from a corner: 600 m each way, 43.2 s.
    const TStepList steps = Seconds({60});
    const std::vector<Geom> bands = Bands(c, open.Nw, {0, 0}, steps, false);
    ASSERT_TRUE(bands[0]);
    TFloatPointArrayEx2 block;
    block.Pnt = {{0, 0}, {300, 0}, {300, 300}, {0, 300}, {0, 0}};
    block.Last = 4;
    const Geom g = Polygon(c, block, {});
    const Geom in = Own(c, GEOSIntersection_r(c.h, g.get(), bands[0].get()));
    EXPECT_GE(Area(c, in.get()) / 90000, 0.99);
}

// A 50 km road drawn west along the lower edge of the network's extent,
// where the spatial index's bottom cells meet it only along their edge, with
// unreached roads 1 to 2 km north so that the index divides finely along it:
// each step's band holds the whole road reached within it.
TEST(AlphaShapeRules, ARoadAlongTheExtentsLowerEdgeLiesWholeInItsBand) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    TDrawn d;
    d.Add({{50000, 0}, {0, 0}});
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 4; ++j) {
            const double x = 250 + 500 * i, y = 1000 + 300 * j;
            d.Add({{x, y}, {x + 100, y}});
        }
    roads::TOpenRoads open(d.R);
    const TQuadTreeCell* root = open.Nw.QuadTree()->MainCell();
    ASSERT_TRUE(root && root->Divided);
    EXPECT_EQ(root->Rect.ymin, 0);
    Context c;
    // 1200 s and 2400 s at 50 km/h: 16.7 and 33.3 km of the road.
    const TStepList steps = Seconds({1200, 2400});
    const std::vector<Geom> bands = Bands(c, open.Nw, {0, 0}, steps, false);
    for (size_t k = 0; k < bands.size(); ++k) {
        ASSERT_TRUE(bands[k]) << "step " << k + 1;
        const double reach = steps[static_cast<int32_t>(k)] / Kmh50;
        EXPECT_GE(LengthInside(c, bands[k].get(), {0, 0}, {reach, 0}), reach - AlphaShapeRoadStepMost)
            << "step " << k + 1;
    }
}
