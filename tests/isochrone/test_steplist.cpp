// The ascending, duplicate-free list of isochrone cost steps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "isochrone/tarnex_steplist.h"
#include "support/expect_throw.h"

using namespace tarnex;

namespace {

std::vector<float> Items(const TStepList& s) { return {s.begin(), s.end()}; }

// Add returns the index the step has in the sorted list at that moment, so an index from an
// earlier call goes stale once a smaller step is added.
TEST(StepList, AddKeepsAscendingOrderAndReturnsTheIndex) {
    TStepList s;
    EXPECT_EQ(s.Add(15), 0);
    EXPECT_EQ(s.Add(5), 0);
    EXPECT_EQ(s.Add(10), 1);
    EXPECT_EQ(Items(s), (std::vector<float>{5, 10, 15}));
    EXPECT_EQ(s.Max(), 15);
    // A step already held is found, not added again.
    EXPECT_EQ(s.Add(10), 1);
    EXPECT_EQ(s.Count(), 3);
    EXPECT_EQ(s.Add(7), 1);
    EXPECT_EQ(Items(s), (std::vector<float>{5, 7, 10, 15}));
    EXPECT_EQ(s.Add(20), 4);
    EXPECT_EQ(s.Max(), 20);
}

// Negative zero equals zero, and NaN is not greater than anything, so both fall outside "above
// zero". The 5 added first shows a refused step leaves the list as it was.
TEST(StepList, RefusesStepsNotAboveZero) {
    for (float bad : {0.0f, -0.0f, -5.0f, std::nanf("")}) {
        TStepList s;
        s.Add(5);
        ExpectThrowMessage<Exception>([&] { s.Add(bad); }, "Only values >0 are allowed in TStepList");
        EXPECT_EQ(Items(s), (std::vector<float>{5}));
    }
}

}  // namespace
