// The roads' tiles: together they hold exactly the triangles of one
// triangulation of the whole network that can be kept (grids, whose
// corners are cocircular, included); a run makes and costs only the tiles
// near what it reached; a cancel while tiles are made stops at once and
// keeps nothing half made; a one-way swap keeps the tiles; a road across
// the 180th meridian is as long as on the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_grid.h"
#include "isochrone/alphashape_roads.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"

using namespace tarnex;
using namespace tarnex::geostest;
using namespace tarnex_test;
using roads::Grid;
using roads::RunFrom;

namespace {

using TTriple = std::tuple<uint64_t, uint64_t, uint64_t>;

// The triangles the tiles over the whole network keep, as sorted keys: each
// tile made alone, or blocks of side tiles made together.
std::set<TTriple> TiledTriangles(const TAlphaShapeTiling& tiling, const TNetwork& nw, int32_t side = 1) {
    std::set<TAlphaShapeTileId> ids;
    const TFloatRect& r = nw.MBR();
    std::vector<TAlphaShapeTileId> near;
    tiling.TilesNear(tiling.Plane().Plane({r.xmin, r.ymin}), tiling.Plane().Plane({r.xmax, r.ymax}),
                     AlphaShapeSpacingCap + 10, near);
    ids.insert(near.begin(), near.end());
    std::map<std::pair<int32_t, int32_t>, std::vector<TAlphaShapeTileId>> blocks;
    for (const TAlphaShapeTileId& id : ids)
        blocks[{static_cast<int32_t>(std::floor(id.i / double(side))), static_cast<int32_t>(std::floor(id.j / double(side)))}]
            .push_back(id);
    std::vector<std::shared_ptr<const TAlphaShapeTile>> tiles;
    for (const auto& [b, block] : blocks) {
        const auto made = tiling.MakeMany(block, {});
        EXPECT_EQ(made.size(), block.size());
        tiles.insert(tiles.end(), made.begin(), made.end());
    }
    std::set<TTriple> out;
    for (const auto& tile : tiles) {
        for (size_t t = 0; t < tile->Radii.size(); ++t) {
            const TTriple k{tile->CornerKey(t, 0), tile->CornerKey(t, 1), tile->CornerKey(t, 2)};
            EXPECT_TRUE(out.insert(k).second) << "a triangle kept by two tiles";
        }
    }
    return out;
}

// GEOS's triangles of every point at once, under their corners' bounds (the
// widest of a place's points), as sorted keys.
std::set<TTriple> WholeTriangles(const TAlphaShapeTiling& tiling) {
    const TAlphaShapePlane& pl = tiling.Plane();
    std::map<uint64_t, TFloatPoint> places;
    std::map<uint64_t, double> bound;
    for (const TAlphaShapeRoadPoint& p : tiling.AllPoints()) {
        places.emplace(p.Rep, p.Q);
        bound[p.Rep] = std::max(bound[p.Rep], p.Bound);
    }
    std::vector<TFloatPoint> local;
    std::vector<uint64_t> keys;
    std::map<std::pair<double, double>, uint64_t> keyAt;
    const TFloatPoint o = places.begin()->second;
    for (const auto& [k, q] : places) {
        local.push_back({pl.Wrap(q.x - o.x), q.y - o.y});
        keys.push_back(k);
        keyAt[{local.back().x, local.back().y}] = k;
    }
    Context c;
    std::set<TTriple> out;
    for (const Tri& t : DelaunayTriangles(c, local)) {
        uint64_t k[3];
        for (int j = 0; j < 3; ++j) k[j] = keyAt.at({t.v[j].x, t.v[j].y});
        std::sort(k, k + 3);
        if (AlphaShapeCircle(pl, places[k[0]], places[k[1]], places[k[2]]).RadiusM <
            std::min({bound[k[0]], bound[k[1]], bound[k[2]]}))
            out.insert({k[0], k[1], k[2]});
    }
    return out;
}

}  // namespace

// Over grids (every block's corners on one circle) in metres and in
// degrees, far north too, with tile borders across the blocks: the tiles,
// made alone or three by three together, keep every triangle of the whole
// triangulation under its corners' bounds, each once, and no other.
TEST(AlphaShapeTiles, TilesTogetherAreTheWholeTriangulation) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    struct TCase {
        const char* name;
        double block;
        bool degrees;
        double lat;
    } cases[] = {{"100 m blocks, metres", 100, false, 0},
                 {"100 m blocks at 45 N", 100, true, 45},
                 {"250 m blocks at 68 N", 250, true, 68},
                 {"400 m blocks at 30 S", 400, true, -30}};
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.name);
        roads::TOpenRoads open(Grid(static_cast<int>(4500 / k.block), k.block, k.degrees, k.lat));
        const TAlphaShapeRoads roads(open.Nw);
        const std::set<TTriple> whole = WholeTriangles(roads.Tiling());
        EXPECT_GT(whole.size(), 150u);
        for (const int32_t side : {1, 3}) {
            SCOPED_TRACE(side == 1 ? "alone" : "together");
            const std::set<TTriple> tiled = TiledTriangles(roads.Tiling(), open.Nw, side);
            std::vector<TTriple> missing, extra;
            std::set_difference(whole.begin(), whole.end(), tiled.begin(), tiled.end(), std::back_inserter(missing));
            std::set_difference(tiled.begin(), tiled.end(), whole.begin(), whole.end(), std::back_inserter(extra));
            EXPECT_TRUE(missing.empty()) << missing.size() << " triangles of the whole triangulation in no tile";
            EXPECT_TRUE(extra.empty()) << extra.size() << " triangles of the tiles not in the whole triangulation";
        }
    }
}

// A run on a grid of 20,000 km of road makes only the tiles near what it
// reached, and gives costs only to points near it; a second run from the
// same start makes none, one far away makes its own. A first run cancelled
// at once makes nothing.
TEST(AlphaShapeTiles, ARunMakesAndCostsOnlyWhatLiesNearItsReach) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    const int side = 317;  // 2 x 316 x 316 links of 100 m: 19,972 km
    roads::TOpenRoads open(Grid(side, 100));
    const std::shared_ptr<const TAlphaShapeRoads> roads = TAlphaShapeRoads::Of(open.Nw);
    const TAlphaShapePlane& pl = roads->Tiling().Plane();
    TStepList steps;
    steps.Add(60);
    steps.Add(300);
    const TFloatRect& box = open.Nw.MBR();
    const TFloatPoint middle{(box.xmin + box.xmax) / 2 + 30, (box.ymin + box.ymax) / 2};
    const auto reachBox = [&](const TPolyGeneration& PG) {
        TFloatRect r{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const TCoordCostSite& s : PG.CoordCostSiteList) {
            if (!(s.Cost <= steps.Max())) continue;
            const TFloatPoint q = pl.Plane(s.P);
            r = {std::min(r.xmin, q.x), std::min(r.ymin, q.y), std::max(r.xmax, q.x), std::max(r.ymax, q.y)};
        }
        return r;
    };
    // Tiles within the cap, the share and a link (100 m) of the sites' box.
    const auto tilesNear = [&](const TFloatRect& r) {
        std::vector<TAlphaShapeTileId> ids;
        roads->Tiling().TilesNear({r.xmin, r.ymin}, {r.xmax, r.ymax}, AlphaShapeSpacingCap + 162, ids);
        return std::set<TAlphaShapeTileId>(ids.begin(), ids.end()).size();
    };

    // First a run cancelled at the progress's first report: it stops before
    // its first tile is made.
    {
        TCalc cancelled(open.Nw, false);
        const auto PG = RunFrom(cancelled, middle, steps.Max());
        cancelled.SetOnProgress([](void*, int32_t, bool& cancel) { cancel = true; });
        AlphaShape(cancelled, "", gfArray, *PG, steps, false);
        EXPECT_TRUE(cancelled.Cancelled());
        EXPECT_EQ(roads->Counts().TilesMade, 0);
        EXPECT_EQ(roads->Cache().Count(), 0u);
    }
    TCalc calc(open.Nw, false);
    const auto PG = RunFrom(calc, middle, steps.Max());
    AlphaShape(calc, "", gfArray, *PG, steps, false);
    ASSERT_TRUE(calc.GISarray);
    EXPECT_EQ(calc.GISarray->RecCount, 2);
    const TFloatRect reach = reachBox(*PG);
    const TAlphaShapeRoadsCounts first = roads->Counts();
    const double allTiles = (side * 100.0 / AlphaShapeTileSide) * (side * 100.0 / AlphaShapeTileSide);
    EXPECT_GT(first.TilesMade, 0);
    EXPECT_LE(first.TilesMade, static_cast<int64_t>(tilesNear(reach)));
    EXPECT_LT(first.TilesMade, allTiles / 4);

    // Every point costed lies within the share and a site's spacing (50 m)
    // of the reach.
    const TAlphaShapeRoadsRun run = roads->Run(calc, *PG, {steps.Max()}, {}, {.KeepPlaces = true});
    EXPECT_GT(run.Costed, 0u);
    for (size_t i = 0; i < run.Keys.size(); ++i) {
        if (!(run.Costs[i] <= steps.Max())) continue;
        const TFloatPoint q = pl.Plane(run.Points[i]);
        ASSERT_TRUE(q.x >= reach.xmin - 111 && q.x <= reach.xmax + 111 && q.y >= reach.ymin - 111 &&
                    q.y <= reach.ymax + 111)
            << "a point costed " << run.Costs[i] << " away from the reach";
    }
    EXPECT_EQ(roads->Counts().TilesMade, first.TilesMade) << "the same run made tiles again";

    // Far away: its own tiles, as many.
    TCalc far(open.Nw, false);
    const auto farPG = RunFrom(far, {box.xmin + 3000, box.ymin + 3000}, steps.Max());
    AlphaShape(far, "", gfArray, *farPG, steps, false);
    const int64_t more = roads->Counts().TilesMade - first.TilesMade;
    EXPECT_GT(more, 0);
    EXPECT_LE(more, static_cast<int64_t>(tilesNear(reachBox(*farPG))));
}

// A cancel from the job's progress at its first report, while the first run
// makes its tiles: the run stops, writes nothing and keeps no tile; the next
// run gives the bands a fresh network gives.
TEST(AlphaShapeTiles, ACancelDuringTheFirstRunStopsAndLeavesTheNetworkUsable) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    const roads::TRoads grid = Grid(60, 100);
    roads::TOpenRoads open(grid), fresh(grid);
    TStepList steps;
    steps.Add(60);
    steps.Add(240);
    const TFloatPoint at{1234.5 + 2950, 2345.5 + 3020};

    TCalc calc(open.Nw, false);
    const auto PG = RunFrom(calc, at, steps.Max());
    int32_t reports = 0;
    calc.SetOnProgress([&](void*, int32_t, bool& cancel) {
        ++reports;
        cancel = true;
    });
    const std::vector<int32_t> empty = AlphaShape(calc, "", gfArray, *PG, steps, false);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(calc.Cancelled());
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(!calc.GISarray || calc.GISarray->RecCount == 0) << "a cancelled run wrote bands";
    const auto roads = TAlphaShapeRoads::Of(open.Nw);
    EXPECT_EQ(roads->Cache().Count(), 0u);
    EXPECT_EQ(roads->Counts().TilesMade, 0);

    TCalc again(open.Nw, false);
    const auto PG2 = RunFrom(again, at, steps.Max());
    AlphaShape(again, "", gfArray, *PG2, steps, false);
    TCalc other(fresh.Nw, false);
    const auto PG3 = RunFrom(other, at, steps.Max());
    AlphaShape(other, "", gfArray, *PG3, steps, false);
    ASSERT_TRUE(again.GISarray && other.GISarray);
    ASSERT_EQ(again.GISarray->RecCount, other.GISarray->RecCount);
    Context c;
    for (int32_t r = 0; r < other.GISarray->RecCount; ++r) {
        const Geom got = RecordGeometry(c, again.GISarray->Rec[r]);
        const Geom want = RecordGeometry(c, other.GISarray->Rec[r]);
        ASSERT_TRUE(got && want);
        EXPECT_GT(Area(c, want.get()), 0);
        EXPECT_EQ(SymDiffArea(c, got.get(), want.get()), 0) << "record " << r;
    }
}

// The one-way swap of a reversed vehicle keeps the roads' tiles: the same
// object before and after, and no tile made again.
TEST(AlphaShapeTiles, AOneWaySwapKeepsTheTiles) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    roads::TRoads grid = Grid(20, 100);
    for (size_t l = 0; l < grid.Net.Links.size(); l += 3) grid.Net.Links[l].Attribute = 512;
    roads::TOpenRoads open(grid);
    TStepList steps;
    steps.Add(60);
    const TFloatPoint at{1234.5 + 950, 2345.5 + 1020};
    TCalc calc(open.Nw, false);
    const auto PG = RunFrom(calc, at, steps.Max());
    AlphaShape(calc, "", gfArray, *PG, steps, false);
    const auto before = TAlphaShapeRoads::Of(open.Nw);
    const int64_t made = before->Counts().TilesMade;
    EXPECT_GT(made, 0);
    open.Nw.SwapOneWay();
    TCalc reversed(open.Nw, false);
    const auto PG2 = RunFrom(reversed, at, steps.Max());
    AlphaShape(reversed, "", gfArray, *PG2, steps, false);
    open.Nw.SwapOneWay();
    EXPECT_EQ(TAlphaShapeRoads::Of(open.Nw), before);
    EXPECT_EQ(before->Counts().TilesMade, made);
}

// Three 1 km links at 16.8 S across the 180th meridian: the run makes a few
// tiles and its band spans only that road (east-west the short way).
TEST(AlphaShapeTiles, ARoadAcrossThe180thMeridianIsAsLongAsOnTheGround) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    roads::TRoads r;
    r.Net.Unit = cuDeg;
    r.Net.Epsg = 4326;
    r.Net.CoordSys = "CoordSys Earth Projection 1, 104";
    const double lat = -16.8, km = 1 / (roads::EarthKm * DegToRad * std::cos(lat * DegToRad));
    const double xs[] = {180 - 1.5 * km, 180 - 0.5 * km, -180 + 0.5 * km, -180 + 1.5 * km};
    for (int k = 0; k < 3; ++k) {
        TTestLink l;
        l.Shape = {{xs[k], lat}, {xs[k + 1], lat}};
        l.Length = 1;
        r.Net.Links.push_back(l);
        r.Cost.push_back(72);  // 50 km/h
    }
    roads::TOpenRoads open(r);
    TStepList steps;
    steps.Add(300);
    TCalc calc(open.Nw, false);
    const auto PG = RunFrom(calc, {xs[0] + 0.2 * km, lat}, steps.Max());
    AlphaShape(calc, "", gfArray, *PG, steps, true);
    const auto roads = TAlphaShapeRoads::Of(open.Nw);
    EXPECT_LE(roads->Counts().TilesMade, 12);
    EXPECT_LE(roads->Counts().PointsMade, 2000);
    ASSERT_TRUE(calc.GISarray);
    ASSERT_EQ(calc.GISarray->RecCount, 1);
    double xmin = INFINITY, xmax = -INFINITY;
    for (const TFloatPointArray& part : calc.GISarray->Rec[0].Coord)
        for (const TFloatPoint& p : part) {
            xmin = std::min(xmin, p.x);
            xmax = std::max(xmax, p.x);
        }
    EXPECT_LT(xmax - xmin, 3.2 * km) << "the band spans " << xmax - xmin << " degrees";
    EXPECT_GT(xmax - xmin, 2 * km);
}

// With the search's reach recorded per link, the costs follow it: along a
// link from the end the search drove in at, and from a start on a link in
// the directions it may drive; a link the search did not reach stays
// unreached even where a site lies on it.
TEST(AlphaShapeTiles, CostsFollowTheLinksTheSearchReached) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    // Three 1 km links west to east, and a fourth from the middle north,
    // each with a shape point every 50 m.
    roads::TRoads r;
    for (const auto& [a, b] : std::vector<std::pair<TFloatPoint, TFloatPoint>>{
             {{0, 0}, {1000, 0}}, {{1000, 0}, {2000, 0}}, {{2000, 0}, {3000, 0}}, {{1000, 0}, {1000, 1000}}}) {
        TTestLink l;
        for (int k = 0; k <= 20; ++k) l.Shape.push_back({a.x + (b.x - a.x) * k / 20, a.y + (b.y - a.y) * k / 20});
        r.Net.Links.push_back(l);
        r.Cost.push_back(72);
    }
    roads::TOpenRoads open(r);
    TCalc calc(open.Nw, false);
    calc.SetCost(0);
    TPolyGeneration PG;
    PG.StartPoints.push_back({1500, 0});
    TCoordCostSite site;
    site.Cost = 10;  // a site on the link the search never reached
    site.infotype = 1;
    site.Location = {3, 0.5};
    site.P = {2500, 0};
    PG.CoordCostSiteList.Add(site);
    PG.HasLinkReach = true;
    // Link numbers by the links' ends.
    const auto linkAt = [&](const TFloatPoint& a, const TFloatPoint& b) {
        for (int32_t l = 1; l <= open.Nw.LinkCount(); ++l) {
            const TFloatPoint f = open.Nw.Node2Coordinate_raw(open.Nw.Fromnode[l]);
            const TFloatPoint t = open.Nw.Node2Coordinate_raw(open.Nw.tonode[l]);
            if ((f == a && t == b) || (f == b && t == a)) return l;
        }
        return 0;
    };
    const int32_t west = linkAt({0, 0}, {1000, 0}), middle = linkAt({1000, 0}, {2000, 0});
    const int32_t east = linkAt({2000, 0}, {3000, 0}), north = linkAt({1000, 0}, {1000, 1000});
    ASSERT_TRUE(west && middle && east && north);
    const bool middleForward = open.Nw.Fromnode[middle] == open.Nw.tonode[west] ||
                               open.Nw.Node2Coordinate_raw(open.Nw.Fromnode[middle]).x == 1000;
    // The start halfway along the middle link, driving west only; the search
    // then drives into the west link at its east end at 36 s, and into the
    // north link at its south end.
    TLinkStartCost start;
    start.link = middle;
    start.percent = 0.5;
    start.cost = 0;
    start.forward = !middleForward;
    start.backward = middleForward;
    PG.LinkStarts.push_back(start);
    const auto reach = [&](int32_t l, double atEastOrSouth) {
        TLinkReachCost c;
        c.link = l;
        c.CostFT = c.CostTF = 72;
        const bool fromAtJunction = open.Nw.Node2Coordinate_raw(open.Nw.Fromnode[l]) == TFloatPoint{1000, 0};
        (fromAtJunction ? c.FromCost : c.ToCost) = atEastOrSouth;
        return c;
    };
    // The start's own link, entered at neither end.
    TLinkReachCost own;
    own.link = middle;
    own.CostFT = own.CostTF = 72;
    PG.LinkReach = {reach(west, 36), reach(north, 36), own};
    std::sort(PG.LinkReach.begin(), PG.LinkReach.end(),
              [](const TLinkReachCost& a, const TLinkReachCost& b) { return a.link < b.link; });
    const auto roads = TAlphaShapeRoads::Of(open.Nw);
    const TAlphaShapeRoadsRun run = roads->Run(calc, PG, {300}, {}, {.KeepPlaces = true});
    // The cost expected at each point on a road's centre line, away from
    // the junction and the start (where costs are shared).
    int32_t checked = 0;
    for (size_t i = 0; i < run.Keys.size(); ++i) {
        const TFloatPoint p = run.Points[i];
        if (std::fabs(p.y) > 0.5 && std::fabs(p.x - 1000) > 0.5) continue;  // beside the road
        double want;
        if (std::fabs(p.x - 1000) <= 0.5 && p.y > 70) {
            want = 36 + p.y * 0.072;  // north
        } else if (p.y == 0 && p.x < 930) {
            want = 36 + (1000 - p.x) * 0.072;  // west
        } else if (p.y == 0 && p.x > 1070 && p.x < 1430) {
            want = (1500 - p.x) * 0.072;  // middle, behind the start
        } else if (p.y == 0 && p.x > 1570) {
            want = INFINITY;  // middle ahead of the start, and east
        } else {
            continue;
        }
        SCOPED_TRACE("at " + std::to_string(p.x) + " " + std::to_string(p.y));
        if (std::isinf(want)) {
            EXPECT_TRUE(std::isinf(run.Costs[i])) << run.Costs[i];
        } else {
            EXPECT_NEAR(run.Costs[i], want, 1e-3);
        }
        ++checked;
    }
    EXPECT_GT(checked, 25);
}

// A road of 200 km with no shape point between its ends, reached for about
// 4 km from one end: the run asks for the tiles about what it reached (the
// cap and a tile each way), not for those along the whole road; the road's
// reached stretch keeps its strip in the band, and the band stops near
// where the reach does.
TEST(AlphaShapeTiles, ALongRoadReachedAtOneEndMakesTilesOnlyNearItsReach) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    roads::TRoads r;
    TTestLink lead;
    lead.Shape = {{-500, 0}, {0, 0}};
    r.Net.Links.push_back(lead);
    r.Cost.push_back(36);  // 500 m at 50 km/h
    TTestLink far;
    far.Shape = {{0, 0}, {200000, 0}};
    r.Net.Links.push_back(far);
    r.Cost.push_back(14400);  // 200 km at 50 km/h
    roads::TOpenRoads open(r);
    TCalc calc(open.Nw, false);
    calc.SetCost(0);
    TStepList steps;
    steps.Add(324);  // the lead, then 4 km of the long road
    const auto PG = roads::RunFrom(calc, {-500, 0}, steps.Max());
    const auto roadsOf = TAlphaShapeRoads::Of(open.Nw);
    const TAlphaShapeRoadsRun run = roadsOf->Run(calc, *PG, {steps.Max()});
    // About 6.5 km of road with the cap (1 km) and a share each way, in
    // tiles of 2 km: at most 6 x 3.
    EXPECT_LE(run.Tiles, 18);
    AlphaShape(calc, "", gfArray, *PG, steps, true);
    ASSERT_TRUE(calc.GISarray);
    ASSERT_EQ(calc.GISarray->RecCount, 1);
    Context c;
    const Geom band = RecordGeometry(c, calc.GISarray->Rec[0]);
    ASSERT_TRUE(band);
    EXPECT_EQ(InvalidReason(c, band.get()), "");
    double xmin = 0, xmax = 0;
    GEOSGeom_getXMin_r(c.h, band.get(), &xmin);
    GEOSGeom_getXMax_r(c.h, band.get(), &xmax);
    EXPECT_NEAR(xmax, 4000, 20) << "the band ends where the reach does";
    EXPECT_LE(xmin, -500);
    EXPECT_TRUE(Covers(c, band.get(), {2000, 0}));
    EXPECT_FALSE(Covers(c, band.get(), {2000, 10})) << "the strip is about 10 m wide";
}
