/*
 * Checks a union that calls back while it works, by holding it against the same union run directly
 * through Clipper. Seeded random squares and a ring with a hole give both sides identical input,
 * and the resulting trees are flattened to paths before comparison. The callback counts its calls:
 * returning false lets the union go on, returning true ends it without a tree.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "isochrone/alphashape/tarnex_alphashape_union.h"

using namespace tarnex;

namespace {

// Squares scattered over a plane, many of them overlapping, and one ring
// round them all with a hole: subject and clip of a band's size.
struct TRings {
    ClipperLib::Paths Subject, Clip;
};
TRings SomeRings(size_t squares, uint32_t seed) {
    std::mt19937_64 random(seed);
    TRings r;
    r.Subject.push_back({{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}});
    // Wound the same way as the outer square, so it counts as a hole only under the even-odd rule
    // that Direct uses for the subject.
    r.Subject.push_back({{40000, 40000}, {60000, 40000}, {60000, 60000}, {40000, 60000}});
    for (size_t i = 0; i < squares; ++i) {
        // The cast comes before the subtraction because random() is unsigned; x runs from -10000
        // to 109999, so some squares lie outside the ring.
        const ClipperLib::cInt x = static_cast<ClipperLib::cInt>(random() % 120000) - 10000;
        const ClipperLib::cInt y = static_cast<ClipperLib::cInt>(random() % 120000) - 10000;
        const ClipperLib::cInt d = 100 + static_cast<ClipperLib::cInt>(random() % 900);
        r.Clip.push_back({{x, y}, {x + d, y}, {x + d, y + d}, {x, y + d}});
    }
    return r;
}

ClipperLib::Paths Direct(const TRings& r) {
    ClipperLib::Clipper c;
    c.AddPaths(r.Subject, ClipperLib::ptSubject, true);
    c.AddPaths(r.Clip, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    // Non-zero filling for the clip keeps overlapping squares solid, where even-odd would cut out
    // their overlaps.
    c.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftNonZero);
    ClipperLib::Paths out;
    ClipperLib::PolyTreeToPaths(tree, out);
    return out;
}

}  // namespace

TEST(AlphaShapeUnionAsking, GivesTheSweepsUnionAndAsksAsOftenHoweverFastItRan) {
    const TRings rings = SomeRings(20000, 3);
    // Starts with the ring's 8 corners; 20000 squares of 4 points bring it to 80008.
    size_t points = 8;
    for (const ClipperLib::Path& p : rings.Clip) points += p.size();
    const size_t questions = points / AlphaShapeUnionPointsPerQuestion;
    ASSERT_GT(questions, 4u);
    const ClipperLib::Paths want = Direct(rings);
    // A quick caller, and one that takes its time answering.
    for (const int answerMs : {0, 15}) {
        size_t asked = 0;
        const auto tree = AlphaShapeUnionAsking(rings.Subject, rings.Clip, [&] {
            ++asked;
            std::this_thread::sleep_for(std::chrono::milliseconds(answerMs));
            return false;
        });
        ASSERT_TRUE(tree);
        ClipperLib::Paths got;
        ClipperLib::PolyTreeToPaths(*tree, got);
        EXPECT_EQ(got, want) << answerMs;
        EXPECT_EQ(asked, questions) << answerMs;
    }
    // Without an asker: swept here.
    const auto tree = AlphaShapeUnionAsking(rings.Subject, rings.Clip, nullptr);
    ASSERT_TRUE(tree);
    ClipperLib::Paths got;
    ClipperLib::PolyTreeToPaths(*tree, got);
    EXPECT_EQ(got, want);
}

TEST(AlphaShapeUnionAsking, AStopEndsTheWaitAtTheQuestionItAnswers) {
    const TRings rings = SomeRings(20000, 4);
    for (const size_t at : {size_t{1}, size_t{3}}) {
        size_t asked = 0;
        // With at = 3 the first two answers are false and the third is true; a count still at 3
        // afterwards shows that no question followed the stop.
        EXPECT_FALSE(AlphaShapeUnionAsking(rings.Subject, rings.Clip, [&] { return ++asked == at; })) << at;
        EXPECT_EQ(asked, at);
    }
    // A small union asks once.
    size_t asked = 0;
    EXPECT_TRUE(AlphaShapeUnionAsking({{{0, 0}, {10, 0}, {10, 10}}}, {}, [&] {
        ++asked;
        return false;
    }));
    EXPECT_EQ(asked, 1u);
}
