// An alpha shape tells its calculator's stage handler what it is doing, for
// the progress window: the roads the starts reach followed, the road tiles
// made (on the first run over them only), the band of each step traced from
// the smallest up (its place in the step list and its value), the bands
// written; and it leaves no stage behind, also when cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/tarnex_format.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_grid.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_steplist.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// The stages told in one run, said as "text" or "text step value"; the
// empty stage as "".
std::vector<std::string> RunStages(TNetwork& nw, bool cancelWhileMaking = false) {
    TStepList steps;
    steps.Add(60);
    steps.Add(240);
    TCalc calc(nw, false);
    const auto PG = roads::RunFromMany(calc, {{1234.5 + 2950, 2345.5 + 3020}}, steps.Max());
    std::vector<std::string> told;
    calc.SetOnStage([&](void*, const TProgressStage& s) {
        told.push_back(s.Step < 0 ? s.Text : s.Text + " " + std::to_string(s.Step) + " " + FloatToStrInvariant(s.StepValue));
    });
    // A clock that has always moved on: every question of the run reaches
    // the handler, so a cancel is counted, not timed.
    uint32_t now = 0;
    calc.SetTickSource([&] { return now += 1000; });
    calc.SetOnProgress([&](void*, int32_t, bool& cancel) {
        if (cancelWhileMaking && calc.Stage().Text == "Making the road tiles") cancel = true;
    });
    AlphaShape(calc, "", gfArray, *PG, steps, false);
    EXPECT_EQ(calc.Stage(), TProgressStage{});
    return told;
}

bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST(AlphaShapeStages, ARunTellsItsStagesStepByStepAndEndsThem) {
    Initialize();
    ASSERT_TRUE(AlphaShapeInit());
    roads::TOpenRoads open(roads::Grid(60, 100));
    const std::vector<std::string> first = RunStages(open.Nw);
    // The roads followed, and the tiles made part by part between them;
    // then the bands.
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first.front(), "Following the roads the starts reach");
    EXPECT_TRUE(Has(first, "Making the road tiles"));
    const auto tracing = std::find(first.begin(), first.end(), "Tracing the band of 0 60");
    for (auto it = first.begin(); it != tracing; ++it)
        EXPECT_TRUE(*it == "Following the roads the starts reach" || *it == "Making the road tiles") << *it;
    EXPECT_EQ(std::vector<std::string>(tracing, first.end()),
              (std::vector<std::string>{"Tracing the band of 0 60", "Tracing the band of 1 240", "Writing the bands", ""}));

    // The tiles are kept for the next run.
    const std::vector<std::string> later = RunStages(open.Nw);
    EXPECT_FALSE(Has(later, "Making the road tiles"));
    EXPECT_TRUE(Has(later, "Tracing the band of 1 240"));
    EXPECT_EQ(later.back(), "");

    // A run cancelled while its tiles are made traces no band and leaves no
    // stage (RunStages checks the calculator's).
    roads::TOpenRoads fresh(roads::Grid(60, 100));
    const std::vector<std::string> cancelled = RunStages(fresh.Nw, true);
    EXPECT_TRUE(Has(cancelled, "Making the road tiles"));
    EXPECT_FALSE(Has(cancelled, "Tracing the band of 0 60"));
    EXPECT_EQ(cancelled.back(), "");
}
