// Analyses built on the route calculator: connectivity checks against BGL's
// strong components, bridges against BGL's biconnected components,
// alternative routes, the road-name test and traffic assignment against the
// summed volumes of reference routes; layers read back with GDAL.
#include <gtest/gtest.h>

#include <boost/graph/biconnected_components.hpp>
#include <boost/graph/strong_components.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <string>

#include "analysis_test_util.h"
#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_giswriter_array.h"
#include "network/network_test_util.h"
#include "network/tarnex_roadnamefile.h"
#include "network/tarnex_traffic.h"
#include "search/tarnex_routecalc.h"
#include "support/expect_throw.h"
#include "support/gis_sample_layer.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

constexpr uint16_t FT = 512, TF = 1024, Closed = 1536;

// Fragmented network with some one-way links (either direction).
TTestNetwork OneWayNetwork(uint32_t seed, double density, double oneWayShare) {
    TFragmentedOptions o;
    o.Seed = seed;
    o.Density = density;
    o.PlaceholderEvery = 23;
    o.LimitFiles = 1;
    TTestNetwork net = FragmentedNetwork(o);
    std::mt19937 rng(seed * 3 + 1);
    std::uniform_real_distribution<double> u(0, 1);
    for (TTestLink& l : net.Links) {
        const double r = u(rng);
        if (r < oneWayShare / 2)
            l.Attribute = FT;
        else if (r < oneWayShare)
            l.Attribute = TF;
    }
    return net;
}

}  // namespace

// A one-way link is marked exactly when it lies in a cul-de-sac or its end
// and its start fall in different strong components of the directed graph.
TEST(AnalysisSubNetEx, EqualsStrongComponentReference) {
    for (const uint32_t seed : {81u, 82u, 83u}) {
        SCOPED_TRACE(seed);
        TOpenNetwork on(OneWayNetwork(seed, 0.7, 0.5), true);
        const TNetwork& nw = on.nw;
        using G = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
        G g(static_cast<size_t>(nw.NodeCount()) + 1);
        for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
            const auto lk = static_cast<size_t>(k);
            if (nw.FLength[lk] == 0) continue;
            const int code = nw.OneWayGet_raw(k);
            if (code == 0 || code == 1) boost::add_edge(size_t(nw.Fromnode[lk]), size_t(nw.tonode[lk]), g);
            if (code == 0 || code == 2) boost::add_edge(size_t(nw.tonode[lk]), size_t(nw.Fromnode[lk]), g);
        }
        std::vector<int> comp(boost::num_vertices(g));
        boost::strong_components(g, comp.data());
        TIntegerArray expected(static_cast<size_t>(nw.LinkCount()) + 1, 0);
        int32_t count = 0;
        for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
            const auto lk = static_cast<size_t>(k);
            const int code = nw.OneWayGet_raw(k);
            if (nw.FLength[lk] == 0 || code == 0 || code == 3) continue;
            const bool stuck = nw.GetCulDeSac(k) || comp[size_t(nw.Fromnode[lk])] != comp[size_t(nw.tonode[lk])];
            expected[lk] = stuck ? 1 : 0;
            count += stuck;
        }
        TRouteCalc calc(on.nw, false);
        on.nw.OpenLimit(1, 1, false);
        calc.SetLimit(1, 4);  // closes most links; SubNetEx judges without it
        TIntegerArray IA;
        EXPECT_EQ(calc.SubNetEx(IA), count);
        EXPECT_EQ(IA, expected);
        EXPECT_EQ(calc.Limit(1), 4);
        EXPECT_GT(count, 0);
    }
}

TEST(AnalysisSubNetEx, DrawnCases) {
    // Two-way square; a one-way ring of three links hanging on it by a
    // one-way link in (no way out); a one-way dead end.
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(100, 0, 100, 100), Straight(100, 100, 0, 100),
                           Straight(0, 100, 0, 0), Straight(100, 0, 200, 0, FT), Straight(200, 0, 300, 0, FT),
                           Straight(300, 0, 250, 80, FT), Straight(250, 80, 200, 0, FT), Straight(0, 0, -100, 0, FT),
                           TTestLink{}}));
    TRouteCalc calc(on.nw, false);
    TIntegerArray IA;
    EXPECT_EQ(calc.SubNetEx(IA), 2);
    EXPECT_EQ(IA, (TIntegerArray{0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}));
    TIntegerArray two;
    TOpenNetwork twoWay(Drawn({Straight(0, 0, 100, 0), Straight(100, 0, 100, 100)}));
    TRouteCalc c2(twoWay.nw, false);
    EXPECT_EQ(c2.SubNetEx(two), 0);
}

TEST(AnalysisCulDeSacCurb, OneWayRingIsDrivenAgain) {
    // A one-way ring the vehicle can drive round again; a two-way link
    // between two rings without U-turns cannot be driven again in its
    // direction when its far side is a dead loop... the plain case: a
    // two-way street between two squares is driven again around a square.
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0, FT), Straight(100, 0, 100, 100, FT), Straight(100, 100, 0, 100, FT),
                           Straight(0, 100, 0, 0, FT), Straight(100, 0, 200, 0), Straight(200, 0, 250, -50),
                           TTestLink{}}));
    TRouteCalc calc(on.nw, false);
    TIntegerArray IA;
    const int32_t n = calc.CulDeSacCurb(IA);
    // Ring links: driven again round the ring. Link 5 into the dead end and
    // link 6 are cul-de-sac links: never marked. The placeholder neither.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(IA, (TIntegerArray{0, 0, 0, 0, 0, 0, 0, 0}));
}

// Bridges: on a two-way network every link whose removal cuts the graph
// (a biconnected component of one edge) and that is not a cul-de-sac link.
TEST(AnalysisBridges, EqualBglBiconnectedComponents) {
    for (const uint32_t seed : {91u, 92u, 93u}) {
        SCOPED_TRACE(seed);
        TOpenNetwork on(OneWayNetwork(seed, 0.62, 0), true);
        TNetwork& nw = on.nw;
        using G = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                        boost::property<boost::edge_index_t, std::size_t>>;
        G g(static_cast<size_t>(nw.NodeCount()) + 1);
        std::vector<int32_t> linkOf;
        for (int32_t k = 1; k <= nw.LinkCount(); ++k)
            if (nw.FLength[size_t(k)] != 0) {
                boost::add_edge(size_t(nw.Fromnode[size_t(k)]), size_t(nw.tonode[size_t(k)]), linkOf.size(), g);
                linkOf.push_back(k);
            }
        std::vector<std::size_t> comp(boost::num_edges(g));
        const std::size_t blocks =
            boost::biconnected_components(g, boost::make_iterator_property_map(comp.begin(), boost::get(boost::edge_index, g)));
        std::vector<int> edgesInBlock(blocks, 0);
        for (const std::size_t c : comp) ++edgesInBlock[c];
        TIntegerArray expected(static_cast<size_t>(nw.LinkCount()) + 1, 0);
        int32_t count = 0;
        for (size_t e = 0; e < comp.size(); ++e) {
            const int32_t k = linkOf[e];
            if (edgesInBlock[comp[e]] == 1 && !nw.GetCulDeSac(k)) {
                expected[size_t(k)] = 1;
                ++count;
            }
        }
        ASSERT_GT(count, 0);
        const std::vector<uint16_t> before(nw.Fattribute.begin(), nw.Fattribute.end());
        TRouteCalc calc(nw, false);
        calc.SetIgnoreOneway(true);
        TIntegerArray IA;
        EXPECT_EQ(calc.Bridges(IA), count);
        EXPECT_EQ(IA, expected);
        EXPECT_TRUE(calc.IgnoreOneway());
        EXPECT_EQ(std::vector<uint16_t>(nw.Fattribute.begin(), nw.Fattribute.end()), before);
    }
}

TEST(AnalysisBridges, OneWayLinksAreNeverBridges) {
    // Two squares joined by one two-way link, and by a one-way link.
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(100, 0, 100, 100), Straight(100, 100, 0, 100),
                           Straight(0, 100, 0, 0), Straight(300, 0, 400, 0), Straight(400, 0, 400, 100),
                           Straight(400, 100, 300, 100), Straight(300, 100, 300, 0), Straight(100, 0, 300, 0),
                           Straight(100, 100, 300, 100, FT)}));
    TRouteCalc calc(on.nw, false);
    TIntegerArray IA;
    // Link 9 has a detour through the one-way link 10 only one way round:
    // from its to-node back to its from-node the one-way forbids it.
    EXPECT_EQ(calc.Bridges(IA), 1);
    EXPECT_EQ(IA[9], 1);
    EXPECT_EQ(IA[10], 0);
}

TEST(AnalysisAltRoute, ChecksAndFactorMessage) {
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(100, 0, 200, 0)}));
    on.nw.CreateArrayCost(1);
    TRouteCalc calc(on.nw, false);
    TAltRouteList ARL;
    const TLocation a{1, 0.5}, b{2, 0.5};
    ExpectThrowMessage<EOutOfRange>([&] { calc.AltRouteDyn(a, b, 0, 0, 3, 0, 2, ARL); },
                                    "TimeIndex must be smaller than 0 (is 0)");
    ExpectThrowMessage<EOutOfRange>([&] { calc.AltRouteDyn(a, b, -1, 1, 3, 0, 2, ARL); },
                                    "TmpCostIndex must be 0 to 0 (is 1)");
    ExpectThrowMessage<EOutOfRange>([&] { calc.AltRouteDyn(a, b, -1, 0, 3, 0, 0.5, ARL); },
                                    "Factor must be >1 (is 0.5)");
    ExpectThrowMessage<EOutOfRange>([&] { calc.AltRouteDyn(a, b, -1, 0, 3, 0, 1, ARL); },
                                    "Factor must be >1 (is 1)");
    ExpectThrowMessage<EOutOfRange>([&] { calc.AltRouteDyn(a, b, -1, 0, 3, 0, 2, ARL); }, "Call SetCheapest first");
}

// A ladder: two parallel streets joined by rungs, so that each penalty pass
// finds another route; placeholders among the links.
TEST(AnalysisAltRoute, RoutesGrowInCostAndStopAtARepeat) {
    std::vector<TTestLink> links;
    for (int i = 0; i < 4; ++i) {
        links.push_back(Straight(i * 100, 0, (i + 1) * 100, 0));
        links.push_back(Straight(i * 100, 60, (i + 1) * 100, 60));
        links.push_back(TTestLink{});
    }
    for (int i = 0; i <= 4; ++i) links.push_back(Straight(i * 100, 0, i * 100, 60));
    TOpenNetwork on(Drawn(links));
    on.nw.CreateArrayCost(1);
    TRouteCalc calc(on.nw, false);
    for (int32_t k = 1; k <= on.nw.LinkCount(); ++k)
        if (on.nw.FLength[size_t(k)] != 0) on.nw.SetCost(0, k, 1);
    calc.SetCost(0);
    calc.SetCheapest(false);
    TAltRouteList ARL;
    const TLocation from{1, 0.0}, to{10, 1.0};  // (0,0) .. (400,0)
    calc.AltRouteDyn(from, to, -1, 0, 0, 0, 3, ARL);
    ASSERT_GE(ARL.Count(), 2);
    EXPECT_NEAR(ARL[0].distance, 0.4, 1e-6);
    for (int32_t i = 1; i < ARL.Count(); ++i) EXPECT_GT(ARL[i].sortvar, ARL[i - 1].sortvar);
    TAltRouteList one;
    calc.AltRouteDyn(from, to, -1, 0, 1, 0, 3, one);
    ASSERT_EQ(one.Count(), 1);
    EXPECT_EQ(one[0].route.links, ARL[0].route.links);
}

TEST(AnalysisAltRoute, UnconnectedLocationsLeaveTheListEmpty) {
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(500, 0, 600, 0)}));
    on.nw.CreateArrayCost(1);
    TRouteCalc calc(on.nw, false);
    for (int32_t k = 1; k <= 2; ++k) on.nw.SetCost(0, k, 1);
    calc.SetCost(0);
    calc.SetCheapest(false);
    TAltRouteList ARL;
    ARL.Add(TAltRoute{});
    calc.AltRouteDyn({1, 0.5}, {2, 0.5}, -1, 0, 0, 0, 2, ARL);
    EXPECT_EQ(ARL.Count(), 0);
}

namespace {

// Writes roadname01.bin for the links of an open network from names per
// link (the same files the import writes), through the library's writer.
void WriteRoadNames(TOpenNetwork& on, const std::vector<std::string>& names) {
    const std::string csv = on.Directory() + "names.csv";
    std::string text;
    for (const std::string& n : names) {
        std::string q;
        for (const char c : n) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        text += "\"" + q + "\"\r\n";
    }
    testfiles::WriteFileText(csv, text);
    TRoadNameFile f;
    f.Import1({csv}, on.Directory(), 1252, 1, 0);
    on.nw.OpenRoadName(1, true);
}

}  // namespace

TEST(AnalysisRoadNameTest, GapLinksAreWrittenWithTheirSuggestion) {
    // A street A A B A along x, nothing else: every route across it passes
    // the B link between A links.
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(100, 0, 200, 0), Straight(200, 0, 300, 0),
                           Straight(300, 0, 400, 0)}));
    WriteRoadNames(on, {"Main \"A\"", "Main \"A\"", "B", "Main \"A\""});
    TRouteCalc calc(on.nw, false);
    calc.RoadNameTestSeeded("", gfArray, 1, 50, 12345);
    const TGISArray& a = on.nw.GISarray();
    ASSERT_EQ(a.RecCount, 1);
    EXPECT_EQ(std::get<int32_t>(a.Rec[0].Attr[0]), 3);
    EXPECT_EQ(std::get<int32_t>(a.Rec[0].Attr[1]), 1);
    EXPECT_EQ(std::get<std::string>(a.Rec[0].Attr[2]), "B");
    EXPECT_EQ(std::get<std::string>(a.Rec[0].Attr[3]), "Main \"A\"");
    // The same seed draws the same routes; a shapefile reads back with GDAL.
    const std::string file = on.Directory() + "names";
    calc.RoadNameTestSeeded(file, gfSHP, 1, 50, 12345);
    const gistest::OgrLayer l = gistest::ReadWithOgr(file + ".shp");
    ASSERT_TRUE(l.Opened) << l.Error;
    ASSERT_EQ(l.Features.size(), 1u);
    EXPECT_EQ(l.Features[0].Values[3], "Main \"A\"");
    ExpectThrowMessage<Exception>([&] { calc.RoadNameTest("", gfArray, 1, 0); }, "NumOfRoutes should be >0");
}

TEST(AnalysisRoadNameTest, ANetworkOfOneNodeEnds) {
    // A single link whose ends coincide is a loop; a network with one link
    // has two nodes. One node: a network whose only link is a placeholder.
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), TTestLink{}}));
    WriteRoadNames(on, {"A", "B"});
    TRouteCalc calc(on.nw, false);
    calc.RoadNameTestSeeded("", gfArray, 1, 5, 1);
    EXPECT_EQ(on.nw.GISarray().RecCount, 0);
    EXPECT_EQ(on.nw.GISarray().Field.size(), 4u);
}

namespace {

// Route of a textbook Dijkstra with predecessors (lengths, one-way rules).
std::vector<int32_t> ReferenceRoute(const TNetwork& nw, int32_t s, int32_t t) {
    const auto at = RefLinksAtNodes(nw);
    std::vector<double> dist(size_t(nw.NodeCount()) + 1, 1e300);
    std::vector<int32_t> pred(dist.size(), 0);
    using Q = std::pair<double, int32_t>;
    std::priority_queue<Q, std::vector<Q>, std::greater<Q>> pq;
    dist[size_t(s)] = 0;
    pq.push({0, s});
    while (!pq.empty()) {
        const auto [d, u] = pq.top();
        pq.pop();
        if (d > dist[size_t(u)]) continue;
        for (const int32_t k : at[size_t(u)]) {
            if (!RefMayLeave(nw, TRefOptions{}, k, u)) continue;
            const int32_t v = nw.OtherNode_raw(k, u);
            const double nd = d + nw.FLength[size_t(k)];
            if (nd < dist[size_t(v)]) {
                dist[size_t(v)] = nd;
                pred[size_t(v)] = nw.Fromnode[size_t(k)] == u ? k : -k;
                pq.push({nd, v});
            }
        }
    }
    std::vector<int32_t> links;
    if (dist[size_t(t)] >= 1e300) return links;
    for (int32_t v = t; v != s;) {
        const int32_t l = pred[size_t(v)];
        links.push_back(l);
        v = l > 0 ? nw.Fromnode[size_t(l)] : nw.tonode[size_t(-l)];
    }
    return {links.rbegin(), links.rend()};
}

}  // namespace

TEST(AnalysisTraffic, VolumesEqualTheSumOfReferenceRoutes) {
    TRandomNetworkOptions opts;
    opts.Nodes = 400;
    opts.Seed = 101;
    opts.ClosedShare = 0;
    TOpenNetwork on(RandomNetwork(opts), true);
    const TNetwork& nw = on.nw;
    std::mt19937 rng(5);
    TTrafficList TL;
    std::vector<double> FT(size_t(nw.LinkCount()) + 1, 0), TF = FT;
    std::set<int32_t> unreachable;
    for (int i = 0; i < 60; ++i) {
        const int32_t a = 1 + int32_t(rng() % uint32_t(nw.NodeCount())), b = 1 + int32_t(rng() % uint32_t(nw.NodeCount()));
        const float v = float(1 + rng() % 9);
        TL.Add({nw.Node2Coordinate(a), nw.Node2Coordinate(b), v});
        if (a == b) continue;
        const auto r = ReferenceRoute(nw, a, b);
        if (r.empty()) unreachable.insert(i);
        for (const int32_t l : r) (l > 0 ? FT[size_t(l)] : TF[size_t(-l)]) += v;
    }
    TL.Add({nw.Node2Coordinate(1), nw.Node2Coordinate(2), 0});  // no volume: skipped
    TRouteCalc calc(on.nw, false);
    std::unique_ptr<TIntegerList> errors;
    calc.TrafficAssignment("", gfArray, TL, errors);
    if (unreachable.empty()) {
        EXPECT_EQ(errors, nullptr);
    } else {
        ASSERT_NE(errors, nullptr);
        EXPECT_EQ(std::set<int32_t>(errors->begin(), errors->end()), unreachable);
    }
    const TGISArray& arr = on.nw.GISarray();
    std::map<int32_t, std::pair<double, double>> got;
    for (int32_t r = 0; r < arr.RecCount; ++r)
        got[std::get<int32_t>(arr.Rec[size_t(r)].Attr[0])] = {std::get<double>(arr.Rec[size_t(r)].Attr[1]),
                                                                std::get<double>(arr.Rec[size_t(r)].Attr[2])};
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        if (FT[size_t(k)] + TF[size_t(k)] == 0) {
            EXPECT_EQ(got.count(k), 0u) << k;
            continue;
        }
        ASSERT_EQ(got.count(k), 1u) << k;
        EXPECT_EQ(got[k].first, FT[size_t(k)]) << k;
        EXPECT_EQ(got[k].second, TF[size_t(k)]) << k;
    }
    const std::string file = on.Directory() + "traffic";
    calc.TrafficAssignment(file, gfSHP, TL, errors);
    const gistest::OgrLayer l = gistest::ReadWithOgr(file + ".shp");
    ASSERT_TRUE(l.Opened) << l.Error;
    EXPECT_EQ(l.Features.size(), got.size());
    EXPECT_EQ(l.FieldIndex("VolumeTF"), 2);
}

TEST(AnalysisTraffic, DynamicTripsCutTheirEndLinks) {
    // A street of three links along x, 100 m each.
    TOpenNetwork on(Drawn({Straight(0, 0, 100, 0), Straight(100, 0, 200, 0), Straight(200, 0, 300, 0)}), true);
    TRouteCalc calc(on.nw, false);
    TTrafficList TL;
    TL.Add({{25, 0}, {250, 0}, 7});  // 0.25 of link 1 .. 0.5 of link 3
    TL.Add({{25, 0}, {280, 0}, 3});  // the same start: one entry with 10
    TL.Add({{120, 0}, {160, 0}, 2});  // within link 2 only: 0.2 .. 0.6
    TL.Add({{50, 0}, {50, 0}, 4});    // the same location: an error
    std::unique_ptr<TIntegerList> errors;
    calc.TrafficAssignmentDyn("", gfArray, TL, errors);
    ASSERT_NE(errors, nullptr);
    ASSERT_EQ(errors->Count(), 1);
    EXPECT_EQ((*errors)[0], 3);
    const TGISArray& a = on.nw.GISarray();
    std::vector<std::tuple<int32_t, double, double, double, double>> rows;
    for (int32_t r = 0; r < a.RecCount; ++r) {
        const auto& at = a.Rec[size_t(r)].Attr;
        rows.emplace_back(std::get<int32_t>(at[0]), std::get<double>(at[1]), std::get<double>(at[2]),
                          std::get<double>(at[3]), std::get<double>(at[4]));
    }
    const std::vector<std::tuple<int32_t, double, double, double, double>> expected = {
        {1, 0.25, 1, 10, 0},
        {2, 0, 0.2, 10, 0},
        {2, 0.2, 0.6, 12, 0},
        {2, 0.6, 1, 10, 0},
        {3, 0, 0.5, 10, 0},
        {3, 0.5, 0.8, 3, 0},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(std::get<0>(rows[i]), std::get<0>(expected[i])) << i;
        EXPECT_NEAR(std::get<1>(rows[i]), std::get<1>(expected[i]), 1e-9) << i;
        EXPECT_NEAR(std::get<2>(rows[i]), std::get<2>(expected[i]), 1e-9) << i;
        EXPECT_EQ(std::get<3>(rows[i]), std::get<3>(expected[i])) << i;
        EXPECT_EQ(std::get<4>(rows[i]), std::get<4>(expected[i])) << i;
    }
}
