// The link points kept with an open network: handed out again bit for bit as
// the walk along the polyline places them, placed anew when a link asks for
// another number of points or its length changed, bounded when links keep
// changing, and gone with the network. Passes read the store: what a pass
// places is kept when it ends, and passes on several threads at once hand
// out the walk's points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "network/tarnex_linkpoints.h"
#include "network/tarnex_network.h"
#include "network/tarnex_sectionwalker.h"
#include "support/bent_folder.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

class LinkPointStoreTest : public ::testing::Test {
protected:
    static TBentGridOptions Options() {
        TBentGridOptions o;
        o.Side = 8;
        o.MaxVertices = 30;
        return o;
    }
    void SetUp() override {
        // The link with the most vertices, so that the points span many segments.
        TFloatPointArrayEx s;
        for (int32_t k = 1; k <= nw_.LinkCount(); ++k) {
            nw_.GetGISSection_raw(k, s);
            if (s.Count > vertices_) {
                vertices_ = s.Count;
                link_ = k;
            }
        }
    }

    // The points the walk places on link k, one fresh walk per link.
    std::vector<TFloatPoint> Walked(int32_t k, int32_t pieces) {
        TFloatPointArrayEx s;
        nw_.GetGISSection_raw(k, s);
        TSectionWalker w(nw_, s, k);
        std::vector<TFloatPoint> r;
        int32_t segment = 0;
        for (int32_t j = 1; j <= pieces; ++j) r.push_back(w.At(double(j) / double(pieces + 1), segment));
        return r;
    }

    // What one pass hands out for a link: the points copied, as they may
    // lie in the pass's own buffer.
    struct TGot {
        std::vector<TFloatPoint> Points;
        TFloatRect Box;
        bool SectionRead;
    };
    static TGot Copy(const TLinkPointStore::TLinkPoints& p) {
        return {{p.Points.begin(), p.Points.end()}, p.Box, p.SectionRead};
    }
    // A pass for one link, kept at its end.
    static TGot Get(TLinkPointStore& store, const TNetwork& nw, int32_t link, int32_t pieces,
                    TFloatPointArrayEx& section) {
        TLinkPointStore::TPass pass(store, nw);
        TGot got = Copy(pass.Get(link, pieces, section));
        pass.Keep();
        return got;
    }

    static void ExpectSame(const TGot& got, const std::vector<TFloatPoint>& want, const std::string& what) {
        ASSERT_EQ(got.Points.size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_TRUE(got.Points[i].x == want[i].x && got.Points[i].y == want[i].y) << what << ", point " << i;
    }

    TBentFolder bent_{Options()};
    TNetwork& nw_ = bent_.nw;
    int32_t link_ = 0, vertices_ = 0;
};

TEST_F(LinkPointStoreTest, PointsAreTheWalksFirstAndWhenHandedOutAgain) {
    ASSERT_GE(vertices_, 10);
    TLinkPointStore& store = nw_.LinkPoints();
    TFloatPointArrayEx section;
    // Each step: the number of points asked for, and whether they were placed
    // (the polyline read) or found kept.
    struct TStep {
        int32_t pieces;
        bool placed;
    };
    for (const TStep& step : {TStep{7, true}, TStep{7, false}, TStep{3, true}, TStep{3, false}, TStep{7, true}}) {
        const std::string what = std::to_string(step.pieces) + " points";
        const TGot got = Get(store, nw_, link_, step.pieces, section);
        EXPECT_EQ(got.SectionRead, step.placed) << what;
        ExpectSame(got, Walked(link_, step.pieces), what);
        EXPECT_EQ(store.KeptPoints(), static_cast<size_t>(step.pieces)) << what;
    }
    // The box holds every vertex and is the polyline's extent to single precision.
    nw_.GetGISSection_raw(link_, section);
    const TFloatRect box = Get(store, nw_, link_, 7, section).Box;
    TFloatRect extent{section.Pnt[0].x, section.Pnt[0].y, section.Pnt[0].x, section.Pnt[0].y};
    for (int32_t i = 0; i < section.Count; ++i) {
        const TFloatPoint& p = section.Pnt[static_cast<size_t>(i)];
        extent = {std::min(extent.xmin, p.x), std::min(extent.ymin, p.y), std::max(extent.xmax, p.x),
                  std::max(extent.ymax, p.y)};
    }
    const auto near = [](double a, double b) { return std::abs(a - b) <= 2e-7 * std::abs(b); };
    EXPECT_TRUE(box.xmin <= extent.xmin && near(box.xmin, extent.xmin)) << box.xmin << " " << extent.xmin;
    EXPECT_TRUE(box.ymin <= extent.ymin && near(box.ymin, extent.ymin)) << box.ymin << " " << extent.ymin;
    EXPECT_TRUE(box.xmax >= extent.xmax && near(box.xmax, extent.xmax)) << box.xmax << " " << extent.xmax;
    EXPECT_TRUE(box.ymax >= extent.ymax && near(box.ymax, extent.ymax)) << box.ymax << " " << extent.ymax;
}

TEST_F(LinkPointStoreTest, ANewLengthPlacesThePointsAnew) {
    TFloatPointArrayEx section;
    TLinkPointStore& store = nw_.LinkPoints();
    const std::vector<TFloatPoint> before = Walked(link_, 5);
    ExpectSame(Get(store, nw_, link_, 5, section), before, "as opened");
    nw_.FLength[static_cast<size_t>(link_)] *= 0.5f;
    const std::vector<TFloatPoint> after = Walked(link_, 5);
    ASSERT_NE(after[4].x, before[4].x);
    const TGot got = Get(store, nw_, link_, 5, section);
    EXPECT_TRUE(got.SectionRead);
    ExpectSame(got, after, "half the length");
}

TEST_F(LinkPointStoreTest, PointsOfLinksThatKeepChangingDoNotPileUp) {
    TFloatPointArrayEx section;
    TLinkPointStore& store = nw_.LinkPoints();
    // Two links asking by turns for 1000 and 999 points: every request
    // places them anew, three million points in all.
    const int32_t other = link_ == 1 ? 2 : 1;
    size_t most = 0;
    for (int32_t i = 0; i < 1500; ++i)
        for (const int32_t k : {link_, other}) {
            Get(store, nw_, k, 1000 - i % 2, section);
            most = std::max(most, store.HeldPoints());
        }
    EXPECT_EQ(store.KeptPoints(), 2u * 999u);
    EXPECT_LE(most, (size_t{1} << 20) + 3000);
    ExpectSame(Get(store, nw_, link_, 999, section), Walked(link_, 999), "after the turns");
}

TEST_F(LinkPointStoreTest, PastItsLimitsTheStoreHandsOutPointsItDoesNotKeep) {
    TFloatPointArrayEx section;
    const int32_t other = link_ == 1 ? 2 : 1;
    // Room for ten points: the first link's seven are kept, the next seven are not.
    TLinkPointStore fewPoints(10);
    EXPECT_TRUE(Get(fewPoints, nw_, link_, 7, section).SectionRead);
    for (int32_t i = 0; i < 2; ++i) {
        const TGot got = Get(fewPoints, nw_, other, 7, section);
        EXPECT_TRUE(got.SectionRead);
        ExpectSame(got, Walked(other, 7), "past the points");
    }
    EXPECT_EQ(fewPoints.KeptPoints(), 7u);
    EXPECT_FALSE(Get(fewPoints, nw_, link_, 7, section).SectionRead);
    // A network with more links than the store takes keeps nothing.
    TLinkPointStore fewLinks(TLinkPointStore::DefaultMaxPoints, static_cast<size_t>(nw_.LinkCount()));
    for (int32_t i = 0; i < 2; ++i) {
        const TGot got = Get(fewLinks, nw_, link_, 5, section);
        EXPECT_TRUE(got.SectionRead);
        ExpectSame(got, Walked(link_, 5), "past the links");
    }
    EXPECT_EQ(fewLinks.KeptPoints(), 0u);
}

TEST_F(LinkPointStoreTest, ClosingTheNetworkDropsThePoints) {
    TFloatPointArrayEx section;
    Get(nw_.LinkPoints(), nw_, link_, 4, section);
    ASSERT_EQ(nw_.LinkPoints().KeptPoints(), 4u);
    const std::string folder = nw_.Directory();
    nw_.Close();
    nw_.SetDirectory(folder);
    nw_.Open(false, false, false, 0);
    EXPECT_EQ(nw_.LinkPoints().KeptPoints(), 0u);
    EXPECT_TRUE(Get(nw_.LinkPoints(), nw_, link_, 4, section).SectionRead);
}

TEST_F(LinkPointStoreTest, APassKeepsWhatItPlacedWhenItEnds) {
    TFloatPointArrayEx section;
    TLinkPointStore& store = nw_.LinkPoints();
    const int32_t other = link_ == 1 ? 2 : 1;
    const std::vector<TFloatPoint> want = Walked(link_, 6);
    {
        // Within the pass the points are placed each time they are asked
        // for; a pass that ends without Keep keeps nothing.
        TLinkPointStore::TPass pass(store, nw_);
        for (int32_t i = 0; i < 2; ++i) {
            const TGot got = Copy(pass.Get(link_, 6, section));
            EXPECT_TRUE(got.SectionRead) << i;
            ExpectSame(got, want, "in the pass");
        }
    }
    EXPECT_EQ(store.KeptPoints(), 0u);
    {
        TLinkPointStore::TPass pass(store, nw_);
        ExpectSame(Copy(pass.Get(link_, 6, section)), want, "placed");
        ExpectSame(Copy(pass.Get(other, 3, section)), Walked(other, 3), "the other link");
        pass.Keep();
        // After Keep the pass still hands out points, and keeps them no more.
        ExpectSame(Copy(pass.Get(other, 2, section)), Walked(other, 2), "after Keep");
        pass.Keep();
    }
    EXPECT_EQ(store.KeptPoints(), 9u);
    TLinkPointStore::TPass pass(store, nw_);
    const TGot kept = Copy(pass.Get(link_, 6, section));
    EXPECT_FALSE(kept.SectionRead);
    ExpectSame(kept, want, "kept");
    EXPECT_FALSE(pass.Get(other, 3, section).SectionRead);
}

// Threads that share the network run passes at once, each asking every link
// for a number of points of its own that changes from pass to pass, so that
// one thread's points are placed anew while another reads them. The network
// has its shapes in memory, as threads that share one need.
TEST_F(LinkPointStoreTest, PassesOnSeveralThreadsAtOnceHandOutTheWalksPoints) {
    TBentFolder shared(Options(), true);
    TNetwork& nw = shared.nw;
    constexpr int32_t Threads = 4, Rounds = 12, Counts = 5;
    // The walk's points of every link for 1 .. Counts points.
    std::vector<std::vector<std::vector<TFloatPoint>>> want(static_cast<size_t>(nw.LinkCount()) + 1);
    for (int32_t k = 1; k <= nw.LinkCount(); ++k)
        for (int32_t pieces = 1; pieces <= Counts; ++pieces) {
            TFloatPointArrayEx s;
            nw.GetGISSection_raw(k, s);
            TSectionWalker w(nw, s, k);
            std::vector<TFloatPoint> r;
            int32_t segment = 0;
            for (int32_t j = 1; j <= pieces; ++j) r.push_back(w.At(double(j) / double(pieces + 1), segment));
            want[static_cast<size_t>(k)].push_back(r);
        }
    std::vector<int32_t> wrong(Threads, 0);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            TFloatPointArrayEx section;
            for (int32_t round = 0; round < Rounds; ++round) {
                TLinkPointStore::TPass pass(nw.LinkPoints(), nw);
                for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
                    const int32_t pieces = 1 + (k + t + round) % Counts;
                    const auto got = pass.Get(k, pieces, section);
                    const std::vector<TFloatPoint>& w = want[static_cast<size_t>(k)][static_cast<size_t>(pieces) - 1];
                    bool same = got.Points.size() == w.size();
                    for (size_t i = 0; same && i < w.size(); ++i)
                        same = got.Points[i].x == w[i].x && got.Points[i].y == w[i].y;
                    wrong[static_cast<size_t>(t)] += !same;
                }
                pass.Keep();
            }
        });
    for (std::thread& th : threads) th.join();
    for (int32_t t = 0; t < Threads; ++t) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
    EXPECT_GT(nw.LinkPoints().KeptPoints(), 0u);
}

}  // namespace
