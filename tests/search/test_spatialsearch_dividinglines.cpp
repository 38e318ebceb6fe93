// Straight links lying exactly on the network's outer edges and on the
// spatial index's dividing lines, drawn either way: every search whose query
// touches such a link finds it, at every point along it and a little to
// either side. An index an earlier build wrote, which lists such a line on
// one side only, is rebuilt when the network opens, so that it does so too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "foundation/tarnex_log.h"
#include "network/spatialindex_test_util.h"
#include "network/tarnex_network.h"
#include "network/tarnex_quadtree.h"
#include "search/spatialsearch_test_util.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

struct TLine {
    const char* what;
    TFloatPoint a, b;
};

// A 1000 m square: 400 short stubs (none on a line below) give the index
// enough nodes to divide at 500 and again at 250 and 750.
const std::vector<TLine>& Lines() {
    static const std::vector<TLine> lines = {
        {"lower edge, drawn west", {1000, 0}, {0, 0}},
        {"lower edge, drawn east", {0, 0}, {1000, 0}},
        {"upper edge, drawn west", {1000, 1000}, {0, 1000}},
        {"left edge, drawn south", {0, 1000}, {0, 0}},
        {"right edge, drawn north", {1000, 0}, {1000, 1000}},
        {"root's vertical line, drawn south", {500, 1000}, {500, 0}},
        {"root's horizontal line, drawn west", {1000, 500}, {0, 500}},
        {"vertical line x = 250, drawn north", {250, 0}, {250, 1000}},
        {"horizontal line y = 750, drawn west", {1000, 750}, {0, 750}},
    };
    return lines;
}

TTestNetwork LinesNetwork() {
    TTestNetwork net;
    net.Unit = cuM;
    for (const TLine& l : Lines()) net.Links.push_back(TTestLink{{l.a, l.b}});
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) {
            const double x = 50 * i + 10, y = 50 * j + 20;
            net.Links.push_back(TTestLink{{{x, y}, {x + 20, y}}});
        }
    return net;
}

// Every dividing line of the index as (vertical?, position).
std::set<std::pair<bool, double>> DividingLines(const TQuadTreeCell* c) {
    std::set<std::pair<bool, double>> out;
    if (!c || !c->Divided) return out;
    out.insert({true, c->Child(1)->Rect.xmin});
    out.insert({false, c->Child(1)->Rect.ymin});
    for (int i = 1; i <= 4; ++i) out.merge(DividingLines(c->Child(i)));
    return out;
}

class SpatialSearchDividingLines : public SpatialSearchTestBase {};

TEST_F(SpatialSearchDividingLines, LinesLieWhereTheIndexDivides) {
    const auto nw = OpenIndexed(LinesNetwork());
    const TQuadTreeCell* root = nw->QuadTree()->MainCell();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Rect.xmin, 0);
    EXPECT_EQ(root->Rect.ymin, 0);
    EXPECT_EQ(root->Rect.xmax, 1000);
    EXPECT_EQ(root->Rect.ymax, 1000);
    const auto lines = DividingLines(root);
    for (const auto& want : std::vector<std::pair<bool, double>>{{true, 500}, {false, 500}, {true, 250}, {false, 750}})
        EXPECT_TRUE(lines.count(want)) << (want.first ? "x = " : "y = ") << want.second;
}

// The queries touching a line that miss it, over every line; the first few
// are reported when Report.
int Misses(TNetwork& nw, bool Report) {
    TSpatialSearch s(nw);
    int all = 0;
    for (size_t li = 0; li < Lines().size(); ++li) {
        const TLine& line = Lines()[li];
        const int32_t link = static_cast<int32_t>(li) + 1;
        SCOPED_TRACE(line.what);
        // Across the line, 0.5 m to either side.
        const double len = std::hypot(line.b.x - line.a.x, line.b.y - line.a.y);
        const TFloatPoint across{-(line.b.y - line.a.y) / len, (line.b.x - line.a.x) / len};
        int misses = 0;
        const auto miss = [&](const std::string& what) {
            if (++misses <= 5 && Report) ADD_FAILURE() << what;
        };
        for (int k = 0; k <= 200; ++k) {
            const double t = k / 200.0;
            const TFloatPoint on{line.a.x + t * (line.b.x - line.a.x), line.a.y + t * (line.b.y - line.a.y)};
            for (const double off : {0.0, 0.5, -0.5}) {
                const TFloatPoint P{on.x + off * across.x, on.y + off * across.y};
                const std::string at = "(" + std::to_string(P.x) + ", " + std::to_string(P.y) + ")";
                // The nearest location is as near as the nearest link by a
                // plain scan, which is never farther than the line.
                TLocation loc;
                int32_t side = 0;
                double d = 0;
                TFloatPoint Q;
                s.NearestLocation(P, loc, side, d, Q);
                double want = TSpatialSearch::NothingFound;
                for (int32_t l = 1; l <= nw.LinkCount(); ++l) want = std::min(want, BruteLinkDistance(s, nw, P, l));
                want *= nw.DistFactor();
                if (std::abs(d - want) > 1e-12)
                    miss("nearest location of " + at + ": link " + std::to_string(loc.link) + " at " +
                         std::to_string(d) + " km, the nearest at " + std::to_string(want) + " km");
                // A radius of 1 m selects it.
                TIntegerList got;
                s.SelectLinksList(P, 0.001, got);
                bool selected = false;
                for (const int32_t l : got) selected = selected || l == link;
                if (!selected) miss("radius selection at " + at + " misses it");
                // A GPS match within 1 m.
                const TGPSMatchList m = s.NearestLink(P, 0, 0.001);
                bool matched = false;
                for (int32_t i = 0; i < m.Count(); ++i) matched = matched || m[i].Loc.link == link;
                if (!matched) miss("GPS match at " + at + " misses it");
            }
        }
        if (Report) {
            EXPECT_EQ(misses, 0);
        }
        all += misses;
    }
    return all;
}

TEST_F(SpatialSearchDividingLines, EveryQueryTouchingALineFindsIt) {
    const auto nw = OpenIndexed(LinesNetwork());
    Misses(*nw, true);
}

// An index an earlier build wrote lists a line between two cells on one side
// only: queries from the other side miss it. Opened from its folder, the
// network rebuilds it, and every query finds the lines again.
TEST_F(SpatialSearchDividingLines, AnIndexOfAnEarlierBuildIsRebuiltAndFindsTheLines) {
    const TTestNetwork net = LinesNetwork();
    const std::string folder = (dir_ / "old").string();
    std::filesystem::create_directories(folder);
    const TTestNetworkFolder f = WriteNetworkFolder(folder, net);
    const std::vector<uint8_t> old = WriteEarlierSpatialIndex(f.Directory, net);
    {
        // The earlier index as it is (from a stream, which is never rebuilt).
        TVeskMemoryStream s;
        s.WriteBuffer(old.data(), static_cast<int32_t>(old.size()));
        s.SetPosition(0);
        TNetwork nw;
        nw.SpatialIndexStream = &s;
        nw.SetDirectory(f.Directory);
        nw.Open(false, true, true, 0);
        nw.SetCoordinateWindow(-1);
        ASSERT_GT(Misses(nw, false), 0) << "the earlier index finds every line";
    }
    std::vector<std::string> said;
    const TLogSink before = SetLogSink([&](TLogKind, const std::string& text) { said.push_back(text); });
    TNetwork nw;
    nw.SetDirectory(f.Directory);
    nw.Open(false, true, true, 0);
    nw.SetCoordinateWindow(-1);
    SetLogSink(before);
    Misses(nw, true);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("written by an earlier version"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("rebuilt"), std::string::npos) << said[0];
    EXPECT_EQ(SpatialIndexFileVersion(f.Directory), SpatialIndexVersion);
}

}  // namespace
