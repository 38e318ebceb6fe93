// Non-connected nodes, joins, snapping and overpasses: brute-force radius
// checks, GEOS as the independent intersection of the Monaco links, drawn
// cases for the rules, and every layer read back with GDAL.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "analysis_test_util.h"
#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_giswriter_array.h"
#include "network/network_test_util.h"
#include "search/tarnex_sparsematrix.h"
#include "search/tarnex_spatialsearch.h"
#include "support/expect_throw.h"
#include "support/gis_sample_layer.h"
#include "support/monaco_network.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

TEST(AnalysisSparseMatrix, StoresOrderedPairsOnce) {
    TSparseMatrix m(1000);
    std::set<std::pair<int32_t, int32_t>> reference;
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Few distinct rows and columns: buckets collide and grow.
        const int32_t r = static_cast<int32_t>(rng() % 300), c = static_cast<int32_t>(rng() % 300);
        EXPECT_EQ(m.Add(r, c), !reference.insert({r, c}).second) << r << "," << c;
    }
    TSparseMatrix n(10);
    EXPECT_FALSE(n.Add(3, 4));
    EXPECT_FALSE(n.Add(4, 3));
    EXPECT_TRUE(n.Add(3, 4));
    EXPECT_TRUE(n.Add(4, 3));
    EXPECT_THROW(n.Add(10, 1), EOutOfRange);
    EXPECT_THROW(n.Add(1, -1), EOutOfRange);
}

namespace {

// Node pairs closer than the radius that no link joins, by brute force.
std::set<std::pair<int32_t, int32_t>> BruteForceNodePairs(const TNetwork& nw, double radiusKm) {
    std::set<std::pair<int32_t, int32_t>> joined, pairs;
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        const int32_t f = nw.Fromnode[static_cast<size_t>(k)], t = nw.tonode[static_cast<size_t>(k)];
        if (nw.FLength[static_cast<size_t>(k)] != 0) joined.insert({std::min(f, t), std::max(f, t)});
    }
    for (int32_t i = 1; i <= nw.NodeCount(); ++i)
        for (int32_t n = i + 1; n <= nw.NodeCount(); ++n) {
            const double d = std::hypot(nw.FX[static_cast<size_t>(i)] - nw.FX[static_cast<size_t>(n)],
                                        nw.FY[static_cast<size_t>(i)] - nw.FY[static_cast<size_t>(n)]) *
                             nw.DistFactor();
            if (d < radiusKm && !joined.count({i, n})) pairs.insert({i, n});
        }
    return pairs;
}

}  // namespace

TEST(AnalysisNonConnectedNodes, EqualsBruteForceRadiusCheck) {
    for (const uint32_t seed : {71u, 72u}) {
        SCOPED_TRACE(seed);
        TRandomNetworkOptions opts;
        opts.Nodes = 900;
        opts.Seed = seed;
        TOpenNetwork on(RandomNetwork(opts), true);
        TSpatialSearch ss(on.nw);
        const double radius = 0.09;  // km; nodes stand about 100 m apart
        const auto expected = BruteForceNodePairs(on.nw, radius);
        ASSERT_GT(expected.size(), 10u);
        const int32_t count = ss.FindNonConnectedNodes("", gfArray, radius);
        EXPECT_EQ(count, static_cast<int32_t>(expected.size()));
        const TGISArray& a = on.nw.GISarray();
        ASSERT_EQ(a.RecCount, count);
        std::set<std::pair<int32_t, int32_t>> got;
        for (int32_t r = 0; r < a.RecCount; ++r) {
            const TRec& rec = a.Rec[static_cast<size_t>(r)];
            const int32_t n1 = std::get<int32_t>(rec.Attr[0]), n2 = std::get<int32_t>(rec.Attr[1]);
            EXPECT_LT(n1, n2);
            got.insert({n1, n2});
            EXPECT_NEAR(std::get<double>(rec.Attr[2]), on.nw.DistanceBetweenNodes(n1, n2), 1e-12);
            ASSERT_EQ(rec.Coord.size(), 1u);
            EXPECT_EQ(rec.Coord[0][0], on.nw.Node2Coordinate(n1));
            EXPECT_EQ(rec.Coord[0][1], on.nw.Node2Coordinate(n2));
        }
        EXPECT_EQ(got, expected);

        // The same layer as a shapefile, read back with GDAL.
        const std::string file = on.Directory() + "nonconnected";
        EXPECT_EQ(ss.FindNonConnectedNodes(file, gfSHP, radius), count);
        const gistest::OgrLayer l = gistest::ReadWithOgr(file + ".shp");
        ASSERT_TRUE(l.Opened) << l.Error;
        ASSERT_EQ(l.Fields.size(), 3u);
        EXPECT_EQ(l.Fields[0].Name, "Node1");
        EXPECT_EQ(l.Fields[1].Name, "Node2");
        EXPECT_EQ(l.Fields[2].Name, "distance");
        ASSERT_EQ(l.Features.size(), expected.size());
        std::set<std::pair<int32_t, int32_t>> read;
        for (const auto& f : l.Features) read.insert({std::stoi(f.Values[0]), std::stoi(f.Values[1])});
        EXPECT_EQ(read, expected);
    }
}

TEST(AnalysisNonConnectedNodes, StrictRadiusEmptyResultAndChecks) {
    // Two unjoined nodes 50 m apart, two joined nodes 10 m apart.
    TOpenNetwork on(Drawn({Straight(0, 0, 0, 100), Straight(50, 0, 50, 100), Straight(200, 0, 210, 0)}), true);
    TSpatialSearch ss(on.nw);
    const std::string file = on.Directory() + "pairs";
    EXPECT_EQ(ss.FindNonConnectedNodes(file, gfSHP, 0.04), 0);
    EXPECT_FALSE(std::filesystem::exists(file + ".shp"));
    EXPECT_FALSE(std::filesystem::exists(file + ".dbf"));
    EXPECT_EQ(ss.FindNonConnectedNodes(file, gfSHP, 0.0501), 2);  // (0,0)-(50,0) and (0,100)-(50,100)
    EXPECT_TRUE(std::filesystem::exists(file + ".shp"));
    // Without a file name the GeoJSON document stays in the network; GDAL
    // reads it back.
    EXPECT_EQ(ss.FindNonConnectedNodes("", gfGeoJSON, 0.0501), 2);
    testfiles::WriteFileText(file + ".geojson", on.nw.GeoJSON());
    const gistest::OgrLayer g = gistest::ReadWithOgr(file + ".geojson");
    ASSERT_TRUE(g.Opened) << g.Error;
    EXPECT_EQ(g.Features.size(), 2u);
    EXPECT_EQ(g.FieldIndex("distance"), 2);

    TNetwork closed;
    TSpatialSearch none(closed);
    ExpectThrowMessage<ENetworkIsClosed>([&] { none.FindNonConnectedNodes(file + "2", gfSHP, 1); }, "Network is not open");
    EXPECT_FALSE(std::filesystem::exists(file + "2.shp"));
    TOpenNetwork noIndex(Drawn({Straight(0, 0, 0, 100)}), false);
    TSpatialSearch ss2(noIndex.nw);
    ExpectThrowMessage<Exception>([&] { ss2.FindNonConnected(file + "3", gfSHP, 1); }, "Spatial index need to be open");
    EXPECT_FALSE(std::filesystem::exists(file + "3.shp"));
}

TEST(AnalysisNonConnected, NodeNearAForeignLink) {
    // A dead end at (50, 20) hangs 20 m above the street (0,0)-(100,0); its
    // own link goes up. The street's end nodes are not its neighbours.
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(50, 20, 50, 200), Straight(100, 0, 100, 30),
                           Straight(100, 30, 60, 30)}),
                    true);
    TSpatialSearch ss(on.nw);
    EXPECT_EQ(ss.FindNonConnected("", gfArray, 0.025), 2);
    const TGISArray& a = on.nw.GISarray();
    ASSERT_EQ(a.RecCount, 2);
    std::map<int32_t, std::tuple<int32_t, double, TFloatPoint>> byNode;
    for (int32_t r = 0; r < a.RecCount; ++r) {
        const TRec& rec = a.Rec[static_cast<size_t>(r)];
        byNode[std::get<int32_t>(rec.Attr[0])] = {std::get<int32_t>(rec.Attr[1]), std::get<double>(rec.Attr[2]), rec.Coord[0][1]};
    }
    const int32_t hanging = on.Node(50, 20);
    ASSERT_TRUE(byNode.count(hanging));
    EXPECT_EQ(std::get<0>(byNode[hanging]), 1);
    EXPECT_NEAR(std::get<1>(byNode[hanging]), 0.020, 1e-12);
    EXPECT_EQ(std::get<2>(byNode[hanging]), (TFloatPoint{50, 0}));
    // (60, 30) lies 10 m from link 2; link 4 of the corner ends at it.
    const int32_t corner = on.Node(60, 30);
    ASSERT_TRUE(byNode.count(corner));
    EXPECT_EQ(std::get<0>(byNode[corner]), 2);
    // Link 1 ends at (100, 0), a neighbour of (100, 30): never reported for it.
    for (const auto& [node, v] : byNode) EXPECT_NE(node, on.Node(100, 30));

    const std::string file = on.Directory() + "near";
    EXPECT_EQ(ss.FindNonConnected(file, gfSHP, 0.025), 2);
    const gistest::OgrLayer l = gistest::ReadWithOgr(file + ".shp");
    ASSERT_TRUE(l.Opened) << l.Error;
    EXPECT_EQ(l.Fields[0].Name, "Node");
    EXPECT_EQ(l.Fields[1].Name, "Link");
    EXPECT_EQ(l.Fields[2].Name, "distance");
    EXPECT_EQ(l.Features.size(), 2u);
}

TEST(AnalysisJoinNodes, PairsOfLoneDeadEnds) {
    // Two dead ends 5 m apart (a gap in a street), and three dead ends
    // within 5 m of each other elsewhere.
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(105, 0, 200, 0), Straight(1000, 0, 1100, 0),
                           Straight(1102, 0, 1200, 50), Straight(1101, 2, 1200, -50)}),
                    true);
    TSpatialSearch ss(on.nw);
    TIntegerLists lists;
    lists.Add(std::make_shared<TIntegerList>());  // replaced
    ss.JoinNodes(0.006, lists);
    ASSERT_EQ(lists.Count(), 1);
    const TIntegerList& pair = *lists[0];
    ASSERT_EQ(pair.Count(), 2);
    EXPECT_EQ(pair[0], std::min(on.Node(100, 0), on.Node(105, 0)));
    EXPECT_EQ(pair[1], std::max(on.Node(100, 0), on.Node(105, 0)));
}

TEST(AnalysisSplitAndSnap, SplitPointAndEndMoves) {
    // A street (0,0)-(200,0) and a side street whose end (80, 3) stops 3 m
    // short of it; (80, 3) has degree 2 (two links meet there).
    TOpenNetwork on(Drawn({Straight(0, 0, 200, 0), Straight(80, 3, 80, 100), Straight(80, 3, 150, 100),
                           Straight(203, 2, 300, 4)}),
                    true);
    TSpatialSearch ss(on.nw);
    TLocationList LL;
    EXPECT_EQ(ss.SplitAndSnap(0.005, LL), 1);
    ASSERT_EQ(LL.Count(), 3);
    // Sorted by link, then percent: link 1's split, then the two end moves.
    EXPECT_EQ(LL[0].loc.link, 1);
    EXPECT_NEAR(double{LL[0].loc.percent}, 0.4, 1e-12);
    EXPECT_EQ(LL[0].P, (TFloatPoint{80, 0}));
    EXPECT_EQ(LL[1].loc.link, 2);
    EXPECT_EQ(double{LL[1].loc.percent}, on.nw.Fromnode[2] == on.Node(80, 3) ? -2 : -1);
    EXPECT_EQ(LL[2].loc.link, 3);
    EXPECT_EQ(LL[1].P, (TFloatPoint{80, 0}));
    // (203, 2) lies 3.6 m from the street's end (200, 0): a link end is no
    // split point, so it is not snapped (count 1 above). Nothing within 2 m:
    TLocationList none;
    EXPECT_EQ(ss.SplitAndSnap(0.002, none), 0);
    EXPECT_EQ(none.Count(), 0);
}

TEST(AnalysisOverpasses, DrawnCrossings) {
    // An X without a node, a T whose stem ends on the bar, and two links
    // that cross but share a node elsewhere.
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 100), Straight(0, 100, 100, 0), Straight(300, 0, 500, 0),
                           Straight(400, 0, 400, 100), Straight(600, 0, 700, 100), Straight(600, 0, 700, 0),
                           {{{600, 0}, {650, -50}, {680, 80}}}}),
                    true);
    TSpatialSearch ss(on.nw);
    TLocationList LL;
    LL.Add4(TLocation{4, 1.0}, TFloatPoint{});  // at a link end: removed
    ss.FindOverpasses(LL);
    ASSERT_EQ(LL.Count(), 2);
    EXPECT_EQ(LL[0].loc.link, 1);
    EXPECT_EQ(LL[1].loc.link, 2);
    EXPECT_NEAR(double{LL[0].loc.percent}, 0.5, 1e-12);
    EXPECT_NEAR(double{LL[1].loc.percent}, 0.5, 1e-12);
    EXPECT_EQ(LL[0].P, (TFloatPoint{50, 50}));
    EXPECT_EQ(LL[1].P, (TFloatPoint{50, 50}));
}

TEST(AnalysisOverpasses, VerticalSegmentAndDoubleCrossing) {
    // Link 1 is vertical; link 2 zigzags across it twice: only its first
    // crossing in link 1's segment order counts per examination, but the
    // pair is examined in both orders, which may add the other crossing.
    TOpenNetwork on(Drawn({Straight(0, 0, 0, 400), {{{-50, 100}, {50, 100}, {50, 300}, {-50, 300}}}}), true);
    TSpatialSearch ss(on.nw);
    TLocationList LL;
    ss.FindOverpasses(LL);
    ASSERT_GE(LL.Count(), 2);
    EXPECT_EQ(LL[0].loc.link, 1);
    EXPECT_NEAR(double{LL[0].loc.percent}, 0.25, 1e-12);
    for (int32_t i = 0; i < LL.Count(); ++i) {
        const TFloatPoint P = on.nw.Location2Coordinate(LL[i].loc, 0);
        EXPECT_NEAR(P.x, LL[i].P.x, 1e-5);  // the stored length is single precision
        EXPECT_NEAR(P.y, LL[i].P.y, 1e-5);
    }
}

namespace {

// Every crossing point of two polylines that is not an end point of either,
// by GEOS.
struct TGeos {
    TGeos() : h(GEOS_init_r()) {}
    ~TGeos() { GEOS_finish_r(h); }
    GEOSGeometry* Line(const std::vector<TFloatPoint>& p) const {
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, static_cast<unsigned>(p.size()), 2);
        for (unsigned i = 0; i < p.size(); ++i) GEOSCoordSeq_setXY_r(h, s, i, p[i].x, p[i].y);
        return GEOSGeom_createLineString_r(h, s);
    }
    void Points(const GEOSGeometry* g, std::vector<TFloatPoint>& out) const {
        const int n = GEOSGetNumGeometries_r(h, g);
        if (n > 1 || GEOSGeomTypeId_r(h, g) >= GEOS_MULTIPOINT) {
            for (int i = 0; i < n; ++i) Points(GEOSGetGeometryN_r(h, g, i), out);
            return;
        }
        const GEOSCoordSequence* s = GEOSGeom_getCoordSeq_r(h, g);
        unsigned m = 0;
        if (!s || !GEOSCoordSeq_getSize_r(h, s, &m)) return;
        for (unsigned i = 0; i < m; ++i) {
            TFloatPoint P;
            GEOSCoordSeq_getXY_r(h, s, i, &P.x, &P.y);
            out.push_back(P);
        }
    }
    GEOSContextHandle_t h;
};

}  // namespace

class AnalysisOverpassesMonaco : public MonacoNetworkTest {};

TEST_F(AnalysisOverpassesMonaco, EqualBruteForceIntersectionOfAllPairs) {
    const TMonacoNetwork& m = Monaco();
    TNetwork nw;
    nw.SetDirectory(m.Directory);
    nw.Open(true, true, true, 0);
    TSpatialSearch ss(nw);
    TLocationList LL;
    ss.FindOverpasses(LL);

    // Reference: every pair of links without a common node whose bounding
    // boxes meet, intersected by GEOS; the crossings that are no end point.
    const int32_t L = nw.LinkCount();
    TGeos geos;
    std::vector<GEOSGeometry*> lines(static_cast<size_t>(L) + 1, nullptr);
    std::vector<TFloatRect> box(static_cast<size_t>(L) + 1);
    std::vector<std::vector<TFloatPoint>> shape(static_cast<size_t>(L) + 1);
    for (int32_t k = 1; k <= L; ++k) {
        if (nw.FLength[static_cast<size_t>(k)] == 0) continue;
        const TFloatPointArrayEx s = nw.GetGISSection(k);
        shape[static_cast<size_t>(k)].assign(s.Pnt.begin(), s.Pnt.begin() + s.Count);
        TFloatRect r{s.Pnt[0].x, s.Pnt[0].y, s.Pnt[0].x, s.Pnt[0].y};
        for (const auto& p : shape[static_cast<size_t>(k)]) {
            r.xmin = std::min(r.xmin, p.x);
            r.xmax = std::max(r.xmax, p.x);
            r.ymin = std::min(r.ymin, p.y);
            r.ymax = std::max(r.ymax, p.y);
        }
        box[static_cast<size_t>(k)] = r;
        lines[static_cast<size_t>(k)] = geos.Line(shape[static_cast<size_t>(k)]);
    }
    std::vector<int32_t> order;
    for (int32_t k = 1; k <= L; ++k)
        if (lines[static_cast<size_t>(k)]) order.push_back(k);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return box[static_cast<size_t>(a)].xmin < box[static_cast<size_t>(b)].xmin; });
    // crossings[k]: the crossing points of link k with any partner.
    std::map<int32_t, std::vector<TFloatPoint>> crossings;
    std::set<int32_t> crossingLinks;
    int pairs = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const int32_t a = order[i];
        const auto ia = static_cast<size_t>(a);
        for (size_t j = i + 1; j < order.size(); ++j) {
            const int32_t b = order[j];
            const auto ib = static_cast<size_t>(b);
            if (box[ib].xmin > box[ia].xmax) break;
            if (box[ib].ymin > box[ia].ymax || box[ia].ymin > box[ib].ymax) continue;
            if (nw.Fromnode[ia] == nw.Fromnode[ib] || nw.Fromnode[ia] == nw.tonode[ib] || nw.tonode[ia] == nw.Fromnode[ib] ||
                nw.tonode[ia] == nw.tonode[ib])
                continue;
            if (!GEOSIntersects_r(geos.h, lines[ia], lines[ib])) continue;
            GEOSGeometry* x = GEOSIntersection_r(geos.h, lines[ia], lines[ib]);
            std::vector<TFloatPoint> pts;
            geos.Points(x, pts);
            GEOSGeom_destroy_r(geos.h, x);
            const auto isEnd = [&](const TFloatPoint& P) {
                return P == shape[ia].front() || P == shape[ia].back() || P == shape[ib].front() || P == shape[ib].back();
            };
            bool any = false;
            for (const auto& P : pts)
                if (!isEnd(P)) {
                    crossings[a].push_back(P);
                    crossings[b].push_back(P);
                    any = true;
                }
            if (any) {
                ++pairs;
                crossingLinks.insert(a);
                crossingLinks.insert(b);
            }
        }
    }
    for (GEOSGeometry* g : lines)
        if (g) GEOSGeom_destroy_r(geos.h, g);
    ASSERT_GT(pairs, 0);

    // Each item stands on a crossing of its link; each crossing link has an item.
    std::set<int32_t> itemLinks;
    const auto near = [](const TFloatPoint& P, const TFloatPoint& Q) { return std::hypot(P.x - Q.x, P.y - Q.y) < 1e-9; };
    for (int32_t i = 0; i < LL.Count(); ++i) {
        const TLocationListItem& it = LL[i];
        itemLinks.insert(it.loc.link);
        EXPECT_GT(double{it.loc.percent}, 0);
        EXPECT_LT(double{it.loc.percent}, 1);
        const auto& c = crossings[it.loc.link];
        EXPECT_TRUE(std::any_of(c.begin(), c.end(), [&](const TFloatPoint& P) { return near(P, it.P); }))
            << "link " << it.loc.link << " item at " << it.P.x << " " << it.P.y;
        const TFloatPoint Q = nw.Location2Coordinate(it.loc, 0);
        EXPECT_NEAR(Q.x, it.P.x, 1e-7);
        EXPECT_NEAR(Q.y, it.P.y, 1e-7);
    }
    EXPECT_EQ(itemLinks, crossingLinks);
    std::cout << "[ Monaco   ] crossing link pairs: " << pairs << ", items: " << LL.Count() << "\n";
}
