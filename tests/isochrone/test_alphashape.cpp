#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/tarnex_functions_geometry.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/geos_test_util.h"
#include "isochrone/tarnex_alphashape.h"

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

// The object as GEOS polygons: one per group (outer ring and its holes).
Geom ObjectGeometry(const Context& c, const TAlphaShapeObject& obj) {
    std::vector<GEOSGeometry*> polys;
    for (size_t i = 0; i < obj.parts.size();) {
        std::vector<TFloatPointArrayEx2> holes;
        size_t j = i + 1;
        while (j < obj.parts.size() && obj.sections[j] > 0) holes.push_back(obj.parts[j++]);
        polys.push_back(Polygon(c, obj.parts[i], holes).release());
        i = j;
    }
    return Own(c, GEOSGeom_createCollection_r(c.h, GEOS_MULTIPOLYGON, polys.data(), static_cast<unsigned>(polys.size())));
}

}  // namespace

TEST(AlphaShapeRings, ChainingTable) {
    struct Row {
        std::string name;
        TPairList edges;
        std::vector<TIntegerArray> rings;
    };
    const std::vector<Row> rows = {
        {"a triangle in any order and direction", Edges({{2, 0}, {1, 2}, {0, 1}}), {{2, 0, 1, 2}}},
        {"two triangles touching at vertex 0 give two simple rings",
         Edges({{0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 4}, {4, 0}}), {{0, 1, 2, 0}, {0, 3, 4, 0}}},
        {"a loop closing in the middle of the chain",
         Edges({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 2}, {2, 5}, {5, 0}}), {{2, 3, 4, 2}, {0, 1, 2, 5, 0}}},
        {"a chain that does not close ends and is dropped", Edges({{0, 1}, {1, 2}, {2, 3}}), {}},
        {"there and back is no ring", Edges({{0, 1}, {1, 0}}), {}},
        {"indexes outside the points are ignored", Edges({{0, 1}, {1, 99}, {1, 2}, {2, 0}, {-1, 0}}), {{0, 1, 2, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(AlphaShapeChainRings(r.edges, 6), r.rings);
    }
}

// On the library's own edges of road sites: where the first description's
// chaining gives simple rings, the indexed chaining gives the same rings in
// the same order; every ring is simple either way.
TEST(AlphaShapeRings, SameRingsAsThePlainChaining) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    int compared = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const std::vector<TFloatPoint> pts = RoadSites(seed);
        const int32_t n = static_cast<int32_t>(pts.size());
        std::vector<int32_t> buf(6 * static_cast<size_t>(n));
        int32_t counts[2] = {3 * n, 0};
        AlphaShapeCreateProc()(reinterpret_cast<const double*>(pts.data()), n, 1, 0, counts, buf.data());
        TPairList edges;
        for (int32_t e = 0; e < counts[1]; ++e) edges.Add(buf[2 * e], buf[2 * e + 1]);
        const std::vector<TIntegerArray> rings = AlphaShapeChainRings(edges, n);
        for (const TIntegerArray& r : rings) EXPECT_TRUE(Simple(r));
        const std::vector<TIntegerArray> plain = PlainChaining(edges);
        if (std::all_of(plain.begin(), plain.end(), Simple)) {
            EXPECT_EQ(rings, plain) << "seed " << seed;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

// Against GEOS: the object of a step equals the union of the Delaunay
// triangles under the library's radius, every polygon is valid, every site of
// a kept triangle is covered, outer rings run clockwise and holes
// counter-clockwise, and section indexes mark the groups.
TEST(AlphaShapeRings, ObjectEqualsTheUnionOfTheKeptTriangles) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    Context c;
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const std::vector<TFloatPoint> pts = RoadSites(seed);
        const TAlphaShapeObject obj = AlphaShapeStepObject(pts, 1, {}, true, true);
        ASSERT_FALSE(obj.parts.empty());
        const std::vector<Tri> tris = DelaunayTriangles(c, pts);
        Geom ref = UnionUnder(c, tris, 3.0 * MedianSide(tris));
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
        const double radius = 3.0 * MedianSide(tris);
        for (const Tri& t : tris) {
            if (!(t.radius < radius)) continue;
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
// hole fits no group and is dropped; the grouping still ends.
TEST(AlphaShapeRings, HoleFittingNoGroupIsDropped) {
    const TFloatPointArray pts = {{0, 0}, {10, 0}, {10, 10}, {0, 10},  // outer
                                  {8, 2}, {14, 2}, {14, 6}, {8, 6},   // crosses the outer's right side
                                  {11, 3}, {12, 3}, {12, 4}};        // inside that one only
    const std::vector<TIntegerArray> rings = {{0, 1, 2, 3, 0}, {4, 5, 6, 7, 4}, {8, 9, 10, 8}};
    const TAlphaShapeObject obj = AlphaShapeAssemble(pts, rings, {}, true, false);
    EXPECT_EQ(obj.groups, 1);
    EXPECT_EQ(obj.sections, (TIntegerArray{0, 1}));
    ASSERT_EQ(obj.parts.size(), 2u);
    EXPECT_EQ(obj.parts[1].Pnt[0], (TFloatPoint{8, 2}));
}
