// Vertices written as one point: a group's spread decides which short edges
// leaving it join it too, within the cap, and a group on the frame stays on it.
#include <gtest/gtest.h>

#include "isochrone/tarnex_voronoi_joins.h"

namespace tarnex {
namespace {

// Vertices 0 and 1 joined at 0's point, 1e-13 apart; vertex 2 lies `gap`
// from vertex 1, joined to it by a short edge.
struct JoinCase {
    const char* what;
    double gap, cap;
    bool joined;
};

class VertexJoinsClose : public testing::TestWithParam<JoinCase> {};

TEST_P(VertexJoinsClose, JoinsAShortEdgeLeavingAGroupByItsSpreadWithinTheCap) {
    const JoinCase& c = GetParam();
    const TFloatPoint p0{10, 20}, p1{10 + 1e-13, 20}, p2{10 + 1e-13, 20 + c.gap};
    TVertexJoins j;
    j.Join(p0, 0, p1, 1);
    j.Consider(p1, 1, p2, 2);
    j.Close(c.cap, [](const TFloatPoint&) { return false; });
    EXPECT_TRUE(j.At(p1, 1) == p0);
    EXPECT_EQ(j.At(p2, 2) == p0, c.joined) << c.what;
    if (!c.joined) {
        EXPECT_TRUE(j.At(p2, 2) == p2) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VertexJoinsClose,
                         testing::Values(JoinCase{"three spreads off", 3e-13, 1e-11, true},
                                         JoinCase{"just inside the reach", 7.9e-13, 1e-11, true},
                                         JoinCase{"past the reach", 8.1e-13, 1e-11, false},
                                         JoinCase{"past the cap", 3e-13, 2e-13, false}));

TEST(VertexJoins, JoinsFollowEachOtherAndAGroupOnTheFrameStaysThere) {
    // 0-1 joined; 2 joins through 1, then 3 through 2 (the group's spread
    // grows with 2); the frame group 4 takes them all, at its own point.
    const TFloatPoint p0{0, 0}, p1{1e-13, 0}, p2{1e-13, 5e-13}, p3{1e-13, 3e-12}, p4{1e-13, 5e-12};
    TVertexJoins j;
    j.Join(p0, 0, p1, 1);
    j.Consider(p2, 2, p3, 3);
    j.Consider(p1, 1, p2, 2);
    j.Consider(p4, 4, p3, 3);
    auto onFrame = [&](const TFloatPoint& p) { return p == p4; };
    j.Close(1e-10, onFrame);
    for (auto [p, k] : {std::pair{p0, 0}, {p1, 1}, {p2, 2}, {p3, 3}, {p4, 4}})
        EXPECT_TRUE(j.At(p, k) == p4) << "vertex " << k;
    // A frame end is never moved.
    EXPECT_TRUE(j.At(p3, -1) == p3);
}

}  // namespace
}  // namespace tarnex
