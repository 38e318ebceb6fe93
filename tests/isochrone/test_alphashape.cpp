#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "foundation/tarnex_functions_geometry.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/isochrone_test_util.h"
#include "support/network_folder.h"
#include "support/test_files.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_calc.h"

using namespace tarnex;
using namespace tarnex::geostest;

namespace {

TPairList Edges(std::initializer_list<TPair> pairs) {
    TPairList l;
    for (const TPair& p : pairs) l.Add(p);
    return l;
}

// The chaining as first described: for each ring, rescan the remaining edges
// from the start for the first one touching the last point, until the ring
// returns to its first point (quadratic; only for inputs where every chain
// closes).
std::vector<TIntegerArray> PlainChaining(const TPairList& edges) {
    std::vector<TPair> rest;
    for (int32_t i = 0; i < edges.Count(); ++i) rest.push_back(edges[i]);
    std::vector<TIntegerArray> rings;
    while (!rest.empty()) {
        TIntegerArray ring{rest[0].i, rest[0].j};
        rest.erase(rest.begin());
        while (ring.back() != ring.front()) {
            size_t k = 0;
            while (k < rest.size() && rest[k].i != ring.back() && rest[k].j != ring.back()) ++k;
            if (k == rest.size()) return {};
            ring.push_back(rest[k].i == ring.back() ? rest[k].j : rest[k].i);
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k));
        }
        if (ring.size() >= 4) rings.push_back(ring);
    }
    return rings;
}

bool Simple(const TIntegerArray& ring) {
    std::vector<int32_t> v(ring.begin(), ring.end() - 1);
    std::sort(v.begin(), v.end());
    return std::adjacent_find(v.begin(), v.end()) == v.end() && ring.front() == ring.back();
}

std::vector<TFloatPoint> RoadSites(uint32_t seed, double spread = 2000) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, spread);
    std::vector<TFloatPoint> pts;
    for (int s = 0; s < 80; ++s) {
        const TFloatPoint a{u(rng), u(rng)};
        const TFloatPoint b{a.x + u(rng) / 5 - spread / 10, a.y + u(rng) / 5 - spread / 10};
        const int n = 2 + static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 20);
        for (int i = 0; i <= n; ++i) pts.push_back({a.x + (b.x - a.x) * i / n, a.y + (b.y - a.y) * i / n});
    }
    return pts;
}

// Three times the spacing of RoadSites: fills the blocks between streets
// that lie close, leaves wider gaps open.
constexpr double RoadRadius = 60;

// A ring as a comparable value: rotated to start at its smallest index,
// direction kept.
TIntegerArray Canonical(const TIntegerArray& ring) {
    TIntegerArray open(ring.begin(), ring.end() - 1);
    std::rotate(open.begin(), std::min_element(open.begin(), open.end()), open.end());
    open.push_back(open.front());
    return open;
}

std::vector<TIntegerArray> CanonicalSet(const std::vector<TIntegerArray>& rings) {
    std::vector<TIntegerArray> out;
    for (const TIntegerArray& r : rings) out.push_back(Canonical(r));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Hand-made boundaries (the shape on the left of each edge unless said) and
// the rings worked out for them.
TEST(AlphaShapeRings, ChainingTable) {
    // A triangle 0-1-2 (counter-clockwise) and a square 0-1-2-5 with a
    // second square 2-3-4-6 touching it at 2.
    const TFloatPointArray squares = {{0, 0}, {2, 0}, {2, 2}, {4, 2}, {4, 4}, {0, 2}, {2, 4}, {0, 0}};
    // The square 0-1-2-3 with a triangular hole: touching the bottom side
    // at 4 (hole 4-5-6), or the bottom side at 4 and the top at 7 (hole
    // 4-5-7-6), which cuts the square into a left and a right piece.
    const TFloatPointArray frame = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 0}, {1, 2}, {3, 2}, {2, 4}};
    struct Row {
        std::string name;
        const TFloatPointArray& points;
        TPairList edges;
        std::vector<TIntegerArray> rings;
    };
    const std::vector<Row> rows = {
        {"a triangle in any order", squares, Edges({{2, 0}, {1, 2}, {0, 1}}), {{0, 1, 2, 0}}},
        {"a triangle given clockwise keeps the shape on the left when turned", squares,
         Edges({{0, 2}, {2, 1}, {1, 0}}), {{0, 1, 2, 0}}},
        {"two squares touching at a corner are two rings", squares,
         Edges({{2, 3}, {0, 1}, {3, 4}, {1, 2}, {4, 6}, {2, 5}, {6, 2}, {5, 0}}),
         {{0, 1, 2, 5, 0}, {2, 3, 4, 6, 2}}},
        {"a hole touching the outline is cut off at the touching point", frame,
         Edges({{0, 4}, {4, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 4}}),
         {{0, 4, 1, 2, 3, 0}, {4, 5, 6, 4}}},
        {"a hole touching the outline at two points leaves two pieces", frame,
         Edges({{0, 4}, {4, 1}, {1, 2}, {2, 7}, {7, 3}, {3, 0}, {4, 5}, {5, 7}, {7, 6}, {6, 4}}),
         {{0, 4, 5, 7, 3, 0}, {1, 2, 7, 6, 4, 1}}},
        {"the same with edges either way round, directed by containment", frame,
         Edges({{4, 0}, {4, 1}, {1, 2}, {7, 2}, {7, 3}, {3, 0}, {4, 5}, {7, 5}, {7, 6}, {6, 4}}),
         {{0, 4, 5, 7, 3, 0}, {1, 2, 7, 6, 4, 1}}},
        {"the hole turned the wrong way round is turned back", frame,
         Edges({{0, 4}, {4, 1}, {1, 2}, {2, 7}, {7, 3}, {3, 0}, {4, 6}, {6, 7}, {7, 5}, {5, 4}}),
         {{0, 4, 5, 7, 3, 0}, {1, 2, 7, 6, 4, 1}}},
        {"a chain that does not close ends and is dropped", squares, Edges({{0, 1}, {1, 2}, {2, 3}}), {}},
        {"there and back is no ring", squares, Edges({{0, 1}, {1, 0}}), {}},
        {"indexes outside the points are ignored", squares,
         Edges({{0, 1}, {1, 99}, {1, 2}, {2, 0}, {-1, 0}}), {{0, 1, 2, 0}}},
        {"equal points are one, an edge given twice counts once", squares,
         Edges({{0, 1}, {1, 2}, {2, 7}, {0, 1}}), {{0, 1, 2, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CanonicalSet(AlphaShapeChainRings(r.edges, r.points)), CanonicalSet(r.rings));
    }
}

// On the library's own edges of road sites where no point has more than two
// boundary edges (so the rings are fixed by the edges alone): the same rings
// in the same order as the first description's chaining, each simple. The
// radius, three times the median Delaunay side, leaves several seeds
// without such points.
TEST(AlphaShapeRings, SameRingsAsThePlainChaining) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    Context c;
    int compared = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const std::vector<TFloatPoint> pts = RoadSites(seed);
        const int32_t n = static_cast<int32_t>(pts.size());
        std::vector<int32_t> buf(6 * static_cast<size_t>(n));
        int32_t counts[2] = {3 * n, 0};
        const double alpha = 1 / (3 * MedianSide(DelaunayTriangles(c, pts)));
        AlphaShapeCreateProc()(reinterpret_cast<const double*>(pts.data()), n, alpha, 0, counts, buf.data());
        TPairList edges;
        std::vector<int32_t> degree(static_cast<size_t>(n), 0);
        for (int32_t e = 0; e < counts[1]; ++e) {
            edges.Add(buf[2 * e], buf[2 * e + 1]);
            ++degree[buf[2 * e]];
            ++degree[buf[2 * e + 1]];
        }
        const std::vector<TIntegerArray> rings = AlphaShapeChainRings(edges, pts);
        for (const TIntegerArray& r : rings) EXPECT_TRUE(Simple(r));
        if (*std::max_element(degree.begin(), degree.end()) > 2) continue;
        EXPECT_EQ(rings, PlainChaining(edges)) << "seed " << seed;
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// Against GEOS: the object of a step equals the union of the Delaunay
// triangles under the radius 1 / alpha, every polygon is valid, every site of
// a kept triangle is covered, outer rings run clockwise and holes
// counter-clockwise, and section indexes mark the groups.
TEST(AlphaShapeRings, ObjectEqualsTheUnionOfTheKeptTriangles) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    Context c;
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const std::vector<TFloatPoint> pts = RoadSites(seed);
        const TAlphaShapeObject obj = AlphaShapeStepObject(pts, 1 / RoadRadius, {}, true, true);
        ASSERT_FALSE(obj.parts.empty());
        const std::vector<Tri> tris = DelaunayTriangles(c, pts);
        Geom ref = UnionUnder(c, tris, RoadRadius);
        Geom got = ObjectGeometry(c, obj);
        EXPECT_EQ(GEOSisValid_r(c.h, got.get()), 1);
        const double area = Area(c, ref.get());
        EXPECT_LT(SymDiffArea(c, got.get(), ref.get()), 1e-9 * area);
        EXPECT_EQ(GEOSGetNumGeometries_r(c.h, got.get()), obj.groups);
        for (size_t i = 0; i < obj.parts.size(); ++i) {
            const bool outer = obj.sections[i] <= 0;
            EXPECT_EQ(IsClockwise(obj.parts[i]), outer) << "part " << i;
            EXPECT_EQ(obj.sections[i], outer ? -static_cast<int32_t>(i) : static_cast<int32_t>(i));
        }
        for (const Tri& t : tris) {
            if (!(t.radius < RoadRadius)) continue;
            for (const TFloatPoint& v : t.v) {
                Geom p = Own(c, GEOSGeom_createPointFromXY_r(c.h, v.x, v.y));
                EXPECT_EQ(GEOSCovers_r(c.h, got.get(), p.get()), 1);
            }
        }
    }
}

// A unit grid with an 11 x 11 block missing: one object of two parts, the
// hole second; without orientation the rings keep their chained direction.
TEST(AlphaShapeRings, HoleIsTheSecondPart) {
    Initialize();
    std::vector<TFloatPoint> pts;
    for (int y = 0; y <= 20; ++y)
        for (int x = 0; x <= 20; ++x)
            if (x < 5 || x > 15 || y < 5 || y > 15) pts.push_back({double(x), double(y)});
    const TAlphaShapeObject obj = AlphaShapeStepObject(pts, 1, {{0, 0}}, false, true);
    ASSERT_EQ(obj.parts.size(), 2u);
    EXPECT_EQ(obj.sections, (TIntegerArray{0, 1}));
    EXPECT_EQ(obj.groups, 1);
    EXPECT_TRUE(IsClockwise(obj.parts[0]));
    EXPECT_FALSE(IsClockwise(obj.parts[1]));
    EXPECT_TRUE(PointInPolygon({10, 10}, obj.parts[1]));
}

// Two blocks of sites far apart: with a start in each, one multi-polygon of
// two groups; with a start in one, the other is an island, written only with
// IncludeIslands; with no start inside, nothing is left.
TEST(AlphaShapeRings, IslandsAndMultiPolygons) {
    Initialize();
    std::vector<TFloatPoint> pts;
    for (int y = 0; y <= 5; ++y)
        for (int x = 0; x <= 5; ++x) {
            pts.push_back({double(x), double(y)});
            pts.push_back({100.0 + x, double(y)});
        }
    struct Row {
        std::string name;
        TFloatPointArray starts;
        bool islands;
        int32_t groups;
        TIntegerArray sections;
    };
    const std::vector<Row> rows = {
        {"a start in each piece", {{2.5, 2.5}, {102.5, 2.5}}, false, 2, {0, -1}},
        {"one start, islands left out", {{102.5, 2.5}}, false, 1, {0}},
        {"one start, islands kept", {{102.5, 2.5}}, true, 2, {0, -1}},
        {"no start inside", {{50, 50}}, false, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TAlphaShapeObject obj = AlphaShapeStepObject(pts, 1, r.starts, r.islands, false);
        EXPECT_EQ(obj.groups, r.groups);
        EXPECT_EQ(obj.sections, r.sections);
    }
    // The piece kept with one start is the one holding it.
    const TAlphaShapeObject one = AlphaShapeStepObject(pts, 1, {{102.5, 2.5}}, false, false);
    ASSERT_EQ(one.parts.size(), 1u);
    EXPECT_TRUE(PointInPolygon({102.5, 2.5}, one.parts[0]));
}

// Rings that share a vertex: a hole touching its outer ring and two pieces
// touching each other are told apart by a vertex they do not share.
TEST(AlphaShapeRings, RingsTouchingAtAVertex) {
    const TFloatPointArray pts = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}, {10, 5}, {5, 8},
                                  {20, 10}, {20, 0}};
    // The square 0-1-5-2-3 (point 5 splits its right side), the hole 4-6-5
    // touching it at 5, and the triangle 2-7-8 right of it touching it at 2.
    const std::vector<TIntegerArray> rings = {{0, 1, 5, 2, 3, 0}, {4, 6, 5, 4}, {2, 7, 8, 2}};
    const TAlphaShapeObject obj = AlphaShapeAssemble(pts, rings, {{1, 1}, {19, 5}}, false, true);
    EXPECT_EQ(obj.groups, 2);
    EXPECT_EQ(obj.sections, (TIntegerArray{0, 1, -2}));
    Context c;
    Geom g = ObjectGeometry(c, obj);
    EXPECT_EQ(GEOSisValid_r(c.h, g.get()), 1);
    EXPECT_NEAR(Area(c, g.get()), 100 - 0.5 * 5 * 3 + 0.5 * 10 * 10, 1e-9);
}

// Rings that cross (never from the library): a "hole" held only by another
// hole fits no group and is dropped; the grouping still ends. (The crossing
// ring starts with its side inside the outer ring, which the containment
// test probes at its middle.)
TEST(AlphaShapeRings, HoleFittingNoGroupIsDropped) {
    const TFloatPointArray pts = {{0, 0}, {10, 0}, {10, 10}, {0, 10},  // outer
                                  {8, 2}, {14, 2}, {14, 6}, {8, 6},   // crosses the outer's right side
                                  {11, 3}, {12, 3}, {12, 4}};        // inside that one only
    const std::vector<TIntegerArray> rings = {{0, 1, 2, 3, 0}, {7, 4, 5, 6, 7}, {8, 9, 10, 8}};
    const TAlphaShapeObject obj = AlphaShapeAssemble(pts, rings, {}, true, false);
    EXPECT_EQ(obj.groups, 1);
    EXPECT_EQ(obj.sections, (TIntegerArray{0, 1}));
    ASSERT_EQ(obj.parts.size(), 2u);
    EXPECT_EQ(obj.parts[1].Pnt[0], (TFloatPoint{8, 6}));
}

namespace {

// Point k of a regular 16-gon of the given radius round the origin.
TFloatPoint OnCircle(double radius, int k) {
    const double a = 2 * std::numbers::pi * k / 16;
    return {radius * std::cos(a), radius * std::sin(a)};
}

TFloatPointArrayEx2 Ring(const TFloatPointArray& pts) {
    TFloatPointArrayEx2 r;
    r.Pnt = pts;
    r.Pnt.push_back(pts.front());
    r.Last = static_cast<int32_t>(r.Pnt.size()) - 1;
    return r;
}

Geom Multi(const Context& c, std::vector<Geom> polys) {
    std::vector<GEOSGeometry*> g;
    for (Geom& p : polys) g.push_back(p.release());
    return Own(c, GEOSGeom_createCollection_r(c.h, GEOS_MULTIPOLYGON, g.data(), static_cast<unsigned>(g.size())));
}

}  // namespace

// Sites whose alpha shape touches itself at single sites, and the polygons
// worked out for them. The library keeps a triangle whose circumradius is
// below 3 (alpha 1 / 3):
//   - wedges: the tip (0, 0) with (-2, +-0.2) and (2, +-0.2); each wedge has
//     radius 1.01, the triangles above and below the tip 10.1;
//   - rings: a band between regular 16-gons of radius 9.6 and 10 (trapezoids
//     of radius 1.96), where at angle 0 (and at angle pi) both corners give
//     way to one site at radius 9.8: the wedges there have radius 1.95, the
//     triangle across the hole at that site 7.7, the hole's others 9.6.
// The inner corners come first in the site list, backwards, so that no
// ring follows from the order of the sites. One start on the tip of the
// wedges (on both pieces' boundary), one in each piece of the rings.
TEST(AlphaShapeRings, ShapesTouchingThemselvesAtASite) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    Context c;
    struct Row {
        std::string name;
        TFloatPointArray sites, starts;
        std::vector<Geom> expected;
    };
    std::vector<Row> rows;
    {
        Row r{"two wedges sharing their tip", {{0, 0}, {-2, -0.2}, {-2, 0.2}, {2, 0.2}, {2, -0.2}}, {{0, 0}}, {}};
        r.expected.push_back(Polygon(c, Ring({{0, 0}, {-2, 0.2}, {-2, -0.2}})));
        r.expected.push_back(Polygon(c, Ring({{0, 0}, {2, -0.2}, {2, 0.2}})));
        rows.push_back(std::move(r));
    }
    for (const bool twice : {false, true}) {
        Row r{twice ? "a hole touching the outer ring at two sites leaves two pieces"
                    : "a hole touching the outer ring at one site",
              {}, {{0, 9.8}, {0, -9.8}}, {}};
        auto pinched = [&](int k) { return k == 0 || (twice && k == 8); };
        for (int k = 0; k < 16; ++k) {
            if (pinched(k)) {
                r.sites.push_back(OnCircle(9.8, k));
            } else {
                r.sites.push_back(OnCircle(10, k));
                r.sites.insert(r.sites.begin(), OnCircle(9.6, k));
            }
        }
        // Walks round the outer polygon from a to b, then back round the
        // inner one: the outer ring of one piece.
        auto piece = [&](int a, int b) {
            TFloatPointArray pts;
            for (int k = a; k <= b; ++k) pts.push_back(OnCircle(pinched(k % 16) ? 9.8 : 10, k));
            for (int k = b - 1; k > a; --k) pts.push_back(OnCircle(9.6, k));
            return pts;
        };
        if (twice) {
            r.expected.push_back(Polygon(c, Ring(piece(0, 8))));
            r.expected.push_back(Polygon(c, Ring(piece(8, 16))));
        } else {
            TFloatPointArray outer, inner;
            for (int k = 0; k < 16; ++k) {
                outer.push_back(OnCircle(k == 0 ? 9.8 : 10, k));
                inner.push_back(OnCircle(k == 0 ? 9.8 : 9.6, -k));
            }
            r.expected.push_back(Polygon(c, Ring(outer), {Ring(inner)}));
        }
        rows.push_back(std::move(r));
    }
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        const size_t pieces = r.expected.size();
        Geom expected = Multi(c, std::move(r.expected));
        ASSERT_EQ(InvalidReason(c, expected.get()), "");
        for (const bool orient : {true, false}) {
            const TAlphaShapeObject obj = AlphaShapeStepObject(r.sites, 1.0 / 3, r.starts, false, orient);
            EXPECT_EQ(obj.groups, static_cast<int32_t>(pieces));
            Geom got = ObjectGeometry(c, obj);
            EXPECT_EQ(InvalidReason(c, got.get()), "");
            EXPECT_LT(SymDiffArea(c, got.get(), expected.get()), 1e-9 * Area(c, expected.get()));
        }
    }
}

namespace {

// A made-up town: a grid of 46 x 46 crossings 200 m apart, each moved at
// random by up to 70 m, one street piece in five left out, speeds from 10
// to 70 km/h by street and three streets in ten one-way (fixed seed), all
// written as a network folder and opened with the times as time set 0.
class TTown {
public:
    TTown() {
        tarnex_test::TGridOptions o;
        o.Rows = o.Cols = 46;
        o.SpacingKm = 0.2;
        o.RowSpeedKmh = {30, 50, 15, 70, 40, 20};
        o.ColSpeedKmh = {60, 25, 45, 10, 35};
        o.OneWayShare = 0.3;
        o.Seed = 7;
        tarnex_test::TGridNetwork g = tarnex_test::MakeGridNetwork(o);
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> shift(-70, 70), u01(0, 1);
        std::vector<TFloatPoint> moved(static_cast<size_t>(o.Rows) * o.Cols);
        for (TFloatPoint& d : moved) d = {shift(rng), shift(rng)};
        tarnex_test::TTestNetwork net = g.Net;
        net.Links.clear();
        std::vector<float> time{0};
        for (size_t i = 0; i < g.Net.Links.size(); ++i) {
            if (u01(rng) < 0.2) continue;
            tarnex_test::TTestLink l = g.Net.Links[i];
            for (TFloatPoint& p : l.Shape) {
                const long at = std::lround(p.y / 200) * o.Cols + std::lround(p.x / 200);
                const TFloatPoint& d = moved[static_cast<size_t>(at)];
                p = {p.x + d.x, p.y + d.y};
            }
            l.Length = -1;  // the moved shape's
            const double kmh = double(g.Length[i + 1]) / g.Time[i + 1] * 60;
            time.push_back(static_cast<float>(std::hypot(l.Shape[1].x - l.Shape[0].x, l.Shape[1].y - l.Shape[0].y) /
                                              1000 / kmh * 60));
            net.Links.push_back(l);
        }
        dir = testfiles::MakeTempDir("tarnex_town");
        folder = tarnex_test::WriteNetworkFolder(dir, net);
        nw.SetDirectory(folder.Directory);
        nw.Open(true, false, true, 0);
        nw.CreateArrayTime(1);
        for (size_t k = 1; k < time.size(); ++k) nw.SetTime_raw(0, static_cast<int32_t>(k), time[k]);
    }
    ~TTown() {
        nw.Close();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string dir;
    tarnex_test::TTestNetworkFolder folder;
    TNetwork nw;
};

}  // namespace

// Many starts in a made-up town (every 23rd node), link points every 0.05
// km, steps of half a minute to two minutes: the reaches meet and part in
// shapes that touch themselves at single sites (counted on the library's
// edges). Every step's record is a valid polygon equal to GEOS's band (the
// kept Delaunay triangles of the run's points and the smaller steps'
// bands), with islands or, without, the pieces of it holding a start.
TEST(AlphaShapeRings, ManyStartsInAGeneratedTownGiveValidPolygons) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    TTown town;
    TCalc calc(town.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    TStepList steps;
    for (float s : {0.5f, 1.0f, 1.5f, 2.0f}) steps.Add(s);
    calc.SetMaxCost(steps.Max());
    TIntegerList NL;
    for (int32_t n = 1; n <= town.nw.NodeCount(); n += 23) NL.Add(n);
    const auto PG = IsoPoly(calc, &NL, nullptr, {}, 0.05f, 0, {}, nullptr, nullptr);

    Context c;
    int32_t pinches = 0;
    const Geom widened = RoadsWithin(c, calc.Network(), AlphaShapeStripHalfWidth * 1.02);
    for (bool islands : {true, false}) {
        AlphaShape(calc, "", gfArray, *PG, steps, islands);
        ASSERT_TRUE(calc.GISarray);
        const TGISArray& a = *calc.GISarray;
        ASSERT_EQ(a.RecCount, steps.Count());
        const std::vector<Geom> ref = RoadReferenceBands(c, calc, *PG, steps, islands);
        const std::vector<Geom> all = RoadReferenceBands(c, calc, *PG, steps, true);
        for (int32_t rec = 0; rec < a.RecCount; ++rec) {
            const int32_t k = steps.Count() - 1 - rec;
            SCOPED_TRACE("step " + std::to_string(k + 1) + (islands ? " with islands" : ""));
            Geom got = RecordGeometry(c, a.Rec[rec]);
            ASSERT_TRUE(got);
            EXPECT_EQ(InvalidReason(c, got.get()), "");
            ExpectRoadBand(c, calc.Network(), got.get(), ref[k].get(), all[k].get(), widened.get());
        }
    }
    // Where the library's shapes touch themselves: points with more than two
    // boundary edges.
    const std::shared_ptr<const TAlphaShapeRoads> roads = TAlphaShapeRoads::Of(town.nw);
    std::vector<double> values(steps.Count());
    for (int32_t k = 0; k < steps.Count(); ++k) values[k] = steps[k];
    const TAlphaShapeRoadsRun run = roads->Run(calc, *PG, values);
    const auto count = [&](int32_t, const std::vector<int32_t>& edges) {
        std::map<int32_t, int32_t> degree;
        for (const int32_t p : edges) ++degree[p];
        for (const auto& [p, d] : degree) pinches += d > 2 ? 1 : 0;
        return true;
    };
    ASSERT_TRUE(run.Boundary.EachStep(count));
    EXPECT_GT(pinches, 0) << "no site where a shape touches itself";
}
