// The exact site lists of the site generation on networks with the geometry
// of real roads (bent polylines of 2 to 30 vertices, tests/support/
// bent_network.h, and the Monaco roads), link points every 0.05 km:
//   - on the whole network, against a reference built here the plain way:
//     every node, then every link's points placed one by one with
//     SectionLocation2Coordinate, costed from a textbook Dijkstra per start
//     through either end of their link, put into a site list in that order
//     and sorted by the list itself; every field of every site must match;
//   - IsoPolyFast from a start node and start locations over a small part,
//     most and all of the grid, and on Monaco, as digests of every field of every
//     site. The digests were printed by this test on the code as it was
//     before the site generation was made linear (commit eacec4e); they must
//     never change.
// Each case runs once where no two sites share a point and once where some
// do (copies of links, Duplicates, put link points of different costs on one
// coordinate; a start location at the start of a link stands on its
// from-node), so the order of equal points is pinned too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "isochrone/isochrone_test_util.h"
#include "isochrone/tarnex_isopoly.h"
#include "search/tarnex_spatialsearch.h"
#include "support/bent_folder.h"
#include "support/monaco_network.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// FNV-1a over the bytes of every field of every site, then the start points.
class TSiteDigest {
public:
    template <class T>
    void Add(const T& v) {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        for (const unsigned char c : b) h_ = (h_ ^ c) * 0x100000001b3ull;
    }
    uint64_t Value() const { return h_; }

private:
    uint64_t h_ = 0xcbf29ce484222325ull;
};

uint64_t Digest(const TPolyGeneration& p) {
    TSiteDigest d;
    d.Add(p.CoordCostSiteList.Count());
    for (const TCoordCostSite& s : p.CoordCostSiteList) {
        d.Add(s.Cost);
        d.Add(s.Site);
        d.Add(s.infotype);
        d.Add(s.Node);
        // The location is packed: its fields are read by value.
        const int32_t link = s.Location.link;
        const double percent = s.Location.percent;
        d.Add(link);
        d.Add(percent);
        d.Add(s.P.x);
        d.Add(s.P.y);
    }
    for (const TFloatPoint& q : p.StartPoints) {
        d.Add(q.x);
        d.Add(q.y);
    }
    return d.Value();
}

void ExpectSameSites(const TCoordCostSiteList& a, const TCoordCostSiteList& b, const std::string& what) {
    ASSERT_EQ(a.Count(), b.Count()) << what;
    for (int32_t i = 0; i < a.Count(); ++i) {
        const TCoordCostSite &x = a[i], &y = b[i];
        ASSERT_TRUE(FloatBits(x.Cost) == FloatBits(y.Cost) && x.Site == y.Site && x.infotype == y.infotype &&
                    x.Node == y.Node && x.Location == y.Location && x.P.x == y.P.x && x.P.y == y.P.y)
            << what << ": site " << i << " cost " << x.Cost << " / " << y.Cost << ", start " << x.Site << " / "
            << y.Site << ", at " << x.P.x << " " << x.P.y << " / " << y.P.x << " " << y.P.y;
    }
}

// The whole network's sites the plain way (see the head of the file), for
// start nodes with offsets, MaxCost and link points every d km.
TCoordCostSiteList ReferenceSites(const TNetwork& nw, const TRefGraph& g, const std::vector<float>& linkCost,
                                  const std::vector<int32_t>& starts, const std::vector<float>& offsets,
                                  float maxcost, float d) {
    std::vector<TCoordCostSite> sites;
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
        TCoordCostSite s;
        s.Node = n;
        s.P = nw.Node2Coordinate_raw(n);
        sites.push_back(s);
    }
    TFloatPointArrayEx section;
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        const float L = nw.FLength[static_cast<size_t>(k)];
        if (L == 0 || !(L > d)) continue;
        const int32_t pieces = static_cast<int32_t>(std::trunc(double(L) / double(d)));
        nw.GetGISSection_raw(k, section);
        for (int32_t j = 1; j <= pieces; ++j) {
            TCoordCostSite s;
            s.Location = {k, double(j) / double(pieces + 1)};
            s.P = nw.SectionLocation2Coordinate(section, s.Location, 0);
            sites.push_back(s);
        }
    }
    for (TCoordCostSite& s : sites) {
        s.Cost = InfiniteCost;
        s.Site = 65535;
    }
    for (size_t i = 0; i < starts.size(); ++i) {
        const std::vector<float> label = ReferenceDijkstra(g, starts[i]);
        const double off = offsets[i];
        for (TCoordCostSite& s : sites) {
            float c = InfiniteCost;
            if (s.Node != 0) {
                c = label[static_cast<size_t>(s.Node)];
            } else {
                const size_t k = static_cast<size_t>(s.Location.link);
                const double q = s.Location.percent;
                double best = InfiniteCost;
                const float a = label[static_cast<size_t>(g.From[k])], b = label[static_cast<size_t>(g.To[k])];
                if (g.CostFT[k] >= 0 && a < InfiniteCost) best = std::min(best, double(a) + q * double(linkCost[k]));
                if (g.CostTF[k] >= 0 && b < InfiniteCost)
                    best = std::min(best, double(b) + (1 - q) * double(linkCost[k]));
                c = static_cast<float>(best);
            }
            if (c >= InfiniteCost) continue;
            if (off != 0) c = static_cast<float>(double(c) + off);
            // Lowest cost below MaxCost; on a tie the start merged first.
            if (c < maxcost && c < s.Cost) {
                s.Cost = c;
                s.Site = static_cast<int32_t>(i);
            }
        }
    }
    TCoordCostSiteList list;
    for (TCoordCostSite& s : sites) {
        s.infotype = 2;
        list.Add(s);
    }
    list.Sort();
    return list;
}

// With Duplicates, copies of links put points of different costs on one
// coordinate; without, no two sites share a point.
void ExpectWholeNetworkAsReference(int32_t Duplicates, uint64_t Digested) {
    TBentGridOptions o;
    o.Side = 14;
    o.Duplicates = Duplicates;
    TBentFolder b(o);
    const std::vector<int32_t> starts = {NodeNearestTo(b.nw, 0.3, 0.4), NodeNearestTo(b.nw, 0.7, 0.6)};
    const std::vector<float> offsets = {0, 0.75f};
    const float maxcost = 4;
    const TCoordCostSiteList ref = ReferenceSites(b.nw, MakeRefGraph(b.Folder, b.Minutes), b.Minutes, starts,
                                                  offsets, maxcost, 0.05f);
    int32_t shared = 0, reached = 0;
    for (int32_t i = 1; i < ref.Count(); ++i) shared += TCoordCostSiteList::Equal(ref[i], ref[i - 1]);
    for (const TCoordCostSite& s : ref) reached += s.Cost < InfiniteCost;
    if (Duplicates > 0)
        EXPECT_GT(shared, 50);
    else
        EXPECT_EQ(shared, 0);
    EXPECT_GT(reached, 1000);
    EXPECT_LT(reached, ref.Count());

    TCalc calc(b.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    calc.SetMaxCost(maxcost);
    TIntegerList NL;
    for (const int32_t s : starts) NL.Add(s);
    for (const int32_t threads : {1, 3}) {
        calc.SetThreads(threads);
        auto p = IsoPoly(calc, &NL, nullptr, offsets, 0.05f, 0, {}, nullptr, nullptr);
        ExpectSameSites(p->CoordCostSiteList, ref, "threads " + std::to_string(threads));
        EXPECT_EQ(Digest(*p), Digested) << std::hex << Digest(*p);
    }
}

TEST(IsoPolySitesPin, WholeNetworkMatchesThePlainReferenceBitForBit) {
    ExpectWholeNetworkAsReference(0, 0x02554f5bca300e42ull);
}

TEST(IsoPolySitesPin, WholeNetworkWithSharedPointsMatchesThePlainReferenceBitForBit) {
    ExpectWholeNetworkAsReference(25, 0x2ece2e49668b9497ull);
}

// IsoPolyFast from a start node and start locations over a small part of
// the grid (0.5 minutes, sites found through the spatial index), most of it
// (1.2 minutes) and all of it (3 minutes): the sites counted and digested.
// OnNode adds a start location at the start of a link, on its from-node.
struct TFastCase {
    float maxcost;
    int32_t sites;
    uint64_t digest;
};
void ExpectFastAreas(int32_t Duplicates, bool OnNode, const std::vector<TFastCase>& Cases) {
    TBentGridOptions o;
    o.Side = 24;
    o.Duplicates = Duplicates;
    o.Seed = 11;
    TBentFolder b(o);
    TIntegerList NL;
    NL.Add(NodeNearestTo(b.nw, 0.35, 0.5));
    TLocationList LL;
    if (OnNode) LL.Add2(2 * o.Side + 5, 0);
    LL.Add2(7 * o.Side + 3, 0.4);
    const std::vector<float> offsets = OnNode ? std::vector<float>{0.5f, 0, 1.25f} : std::vector<float>{0.5f, 1.25f};
    TCalc calc(b.nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    for (const TFastCase& k : Cases) {
        calc.SetMaxCost(k.maxcost);
        for (const int32_t threads : {1, 3}) {
            calc.SetThreads(threads);
            auto p = IsoPolyFast(calc, &NL, &LL, offsets, 0.05f, 0, 0.1f, nullptr, nullptr);
            const TCoordCostSiteList& l = p->CoordCostSiteList;
            EXPECT_EQ(l.Count(), k.sites) << k.maxcost;
            int32_t shared = 0;
            for (int32_t i = 1; i < l.Count(); ++i) shared += TCoordCostSiteList::Equal(l[i], l[i - 1]);
            if (Duplicates > 0 || OnNode)
                EXPECT_GT(shared, 0) << k.maxcost;
            else
                EXPECT_EQ(shared, 0) << k.maxcost;
            if (OnNode) {
                int32_t onStart = 0;
                for (const TCoordCostSite& s : l) onStart += s.P.x == p->StartPoints[1].x && s.P.y == p->StartPoints[1].y;
                EXPECT_EQ(onStart, 2);
            }
            EXPECT_EQ(Digest(*p), k.digest) << k.maxcost << " " << std::hex << Digest(*p);
        }
    }
}

TEST(IsoPolySitesPin, FastAreaKeepsEveryBit) {
    ExpectFastAreas(0, false, {{0.5f, 1605, 0xafac62b392ab912cull},
                               {1.2f, 3356, 0x21c70be1c81129c6ull},
                               {3, 5522, 0xbd5d8613e6027197ull}});
}

TEST(IsoPolySitesPin, FastAreaWithSharedPointsKeepsEveryBit) {
    ExpectFastAreas(40, true, {{0.5f, 2586, 0x2a18480872656ac9ull},
                               {1.2f, 3846, 0x6abcdad526945f16ull},
                               {3, 5713, 0xa9fdf89c62c1d513ull}});
}

class IsoPolySitesPinMonaco : public MonacoNetworkTest {
protected:
    void Open(TNetwork& nw) {
        const TMonacoNetwork& m = Monaco();
        nw.SetDirectory(m.Directory);
        nw.Open(true, false, true, 0);
        nw.CreateArrayCost(1);
        for (int32_t l = 1; l <= m.LinkCount; ++l)
            if (nw.FLength[static_cast<size_t>(l)] != 0) nw.SetCost(0, l, m.CostS[static_cast<size_t>(l)]);
    }
};

TEST_F(IsoPolySitesPinMonaco, WholeNetworkMatchesThePlainReferenceBitForBit) {
    const TMonacoNetwork& m = Monaco();
    TNetwork nw;
    Open(nw);
    const std::vector<int32_t> starts = {NodeNearestTo(nw, 0.5, 0.5), NodeNearestTo(nw, 0.3, 0.3)};
    const std::vector<float> offsets = {0, 20};
    const TCoordCostSiteList ref = ReferenceSites(nw, MakeRefGraph(m.Folder, m.CostS), m.CostS, starts, offsets,
                                                  300, 0.05f);
    TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    calc.SetMaxCost(300);
    TIntegerList NL;
    for (const int32_t s : starts) NL.Add(s);
    auto p = IsoPoly(calc, &NL, nullptr, offsets, 0.05f, 0, {}, nullptr, nullptr);
    ExpectSameSites(p->CoordCostSiteList, ref, "Monaco");
    EXPECT_EQ(Digest(*p), 0x5fe2e202ecaa73fdull) << std::hex << Digest(*p);
}

TEST_F(IsoPolySitesPinMonaco, FastAreaOf600SecondsKeepsEveryBit) {
    TNetwork nw;
    Open(nw);
    TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    calc.SetMaxCost(600);
    TIntegerList NL;
    NL.Add(NodeNearestTo(nw, 0.5, 0.5));
    auto p = IsoPolyFast(calc, &NL, nullptr, {}, 0.05f, 0, 0, nullptr, nullptr);
    EXPECT_EQ(p->CoordCostSiteList.Count(), 12105);
    EXPECT_EQ(Digest(*p), 0x389337669bbafd6aull) << std::hex << Digest(*p);
}

}  // namespace
