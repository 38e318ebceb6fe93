// Drive-time and service-area links on small roads built here: a straight
// road of 1-minute links (MakePath), so every expected piece follows from
// the costs by hand; the cases per link, the bands, the guards, the fields,
// the checks and what a failed call leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_giswriter_mif.h"
#include "isochrone/drivetimelinks_test_util.h"
#include "isochrone/tarnex_drivetimelinks.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

TIntegerList ListOf(const std::vector<int32_t>& v) {
    TIntegerList l;
    for (const int32_t x : v) l.Add(x);
    return l;
}

TStepList StepsOf(const std::vector<float>& v) {
    TStepList s;
    for (const float x : v) s.Add(x);
    return s;
}

void ByTime(TCalc& calc) {
    calc.SetTime(0);
    calc.SetFastest(false);
}

// Fraction of link 1..n of a path at a point (west to east, 1 km each).
double PathFraction(const TFloatPoint& p, int32_t link) { return p.x / 1000.0 - (link - 1); }

struct TExpectedPiece {
    const char* center;
    int32_t link, step;
    double from, to;  // fractions of the link, in travel direction
    double cost1, cost2;
};

struct TDriveCase {
    const char* name;
    int32_t links;
    std::vector<int32_t> startCols;
    std::vector<float> offsets;
    std::vector<float> steps;
    std::vector<TExpectedPiece> pieces;
};

class DriveTimeLinkCases : public ::testing::TestWithParam<TDriveCase> {};

TEST_P(DriveTimeLinkCases, PiecesFollowTheCostsAlongTheRoad) {
    const TDriveCase& tc = GetParam();
    TOpenDriveGrid g(MakePath(tc.links));
    TCalc calc(g.nw, false);
    ByTime(calc);
    calc.SetMaxCost(42);
    std::vector<int32_t> nodes;
    for (const int32_t c : tc.startCols) nodes.push_back(g.Grid.NodeAt(0, c));
    IsoLinkDriveTime(calc, "", gfArray, ListOf(nodes), tc.offsets, StepsOf(tc.steps), nullptr);
    EXPECT_EQ(calc.MaxCost(), 42);
    const std::vector<TLinkRecord> recs = ArrayRecords(calc);
    ASSERT_EQ(recs.size(), tc.pieces.size());
    for (size_t i = 0; i < recs.size(); ++i) {
        const TLinkRecord& r = recs[i];
        const TExpectedPiece& e = tc.pieces[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.Center, e.center);
        EXPECT_EQ(r.Link, e.link);
        EXPECT_EQ(r.Step, e.step);
        EXPECT_NEAR(r.Cost1, e.cost1, 1e-5);
        EXPECT_NEAR(r.Cost2, e.cost2, 1e-5);
        ASSERT_GE(r.Points.size(), 2u);
        EXPECT_NEAR(PathFraction(r.Points.front(), r.Link), e.from, 1e-6);
        EXPECT_NEAR(PathFraction(r.Points.back(), r.Link), e.to, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriveTimeLinkCases,
    ::testing::Values(
        // Both ends reached and crossable: split at the meeting fraction,
        // each half tagged with its own start.
        TDriveCase{"SplitAtMeeting", 1, {0, 1}, {}, {10}, {{"0", 1, 1, 0, 0.5, 0, 0.5}, {"1", 1, 1, 1, 0.5, 0, 0.5}}},
        TDriveCase{"SplitOffCentre", 1, {0, 1}, {0, 0.5f}, {10}, {{"0", 1, 1, 0, 0.75, 0, 0.75}, {"1", 1, 1, 1, 0.75, 0.5, 0.75}}},
        // One end cheaper by the whole link cost: one piece from that end.
        TDriveCase{"CheaperByTheLinkCost", 1, {0, 1}, {0, 1}, {10}, {{"0", 1, 1, 0, 1, 0, 1}}},
        // Neither end can cross: up to h and down to 1 - t.
        TDriveCase{"ReachesDoNotMeet", 1, {0, 1}, {}, {0.25f}, {{"0", 1, 1, 0, 0.25, 0, 0.25}, {"1", 1, 1, 1, 0.75, 0, 0.25}}},
        // The reaches overlap: the pieces meet at r.
        TDriveCase{"ReachesOverlap", 1, {0, 1}, {0, 0.2f}, {0.7f}, {{"0", 1, 1, 0, 0.6, 0, 0.6}, {"1", 1, 1, 1, 0.6, 0.2, 0.6}}},
        // A piece ending exactly on a step leaves no record in the next band.
        TDriveCase{"EndOnAStep", 2, {0}, {}, {1, 2}, {{"0", 1, 1, 0, 1, 0, 1}, {"0", 2, 2, 0, 1, 1, 2}}},
        TDriveCase{"CutIntoThreeBands", 1, {0}, {}, {0.25f, 0.5f, 2}, {{"0", 1, 1, 0, 0.25, 0, 0.25}, {"0", 1, 2, 0.25, 0.5, 0.25, 0.5}, {"0", 1, 3, 0.5, 1, 0.5, 1}}},
        // A from-side piece ending below 0.0001 is not written.
        TDriveCase{"TinyFromSidePiece", 2, {0}, {}, {1.00005f}, {{"0", 1, 1, 0, 1, 0, 1}}},
        // A to-side piece ending above 0.9999 is not written.
        TDriveCase{"TinyToSidePiece", 2, {2}, {}, {1.00005f}, {{"0", 2, 1, 1, 0, 0, 1}}},
        // Center is the position in the start list, not the node number.
        TDriveCase{"CenterIsThePosition", 2, {2, 0}, {}, {0.5f}, {{"1", 1, 1, 0, 0.5, 0, 0.5}, {"0", 2, 1, 1, 0.5, 0, 0.5}}}),
    [](const ::testing::TestParamInfo<TDriveCase>& i) { return std::string(i.param.name); });

TEST(DriveTimeLinks, OneWayLinkEnteredOnlyFromItsFromNode) {
    TGridNetwork path = MakePath(2);
    path.Net.Links[1].Attribute = 512;  // link 2: from-node to to-node only
    TOpenDriveGrid g(std::move(path));
    TCalc calc(g.nw, false);
    ByTime(calc);
    // From the east end the one-way link 2 cannot be entered at all.
    IsoLinkDriveTime(calc, "", gfArray, ListOf({g.Grid.NodeAt(0, 2)}), {}, StepsOf({5}), nullptr);
    EXPECT_TRUE(ArrayRecords(calc).empty());
    // From the west end it is travelled in its direction.
    IsoLinkDriveTime(calc, "", gfArray, ListOf({g.Grid.NodeAt(0, 0)}), {}, StepsOf({5}), nullptr);
    const auto recs = ArrayRecords(calc);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].Link, 2);
    EXPECT_DOUBLE_EQ(recs[1].Cost1, 1);
    EXPECT_DOUBLE_EQ(recs[1].Cost2, 2);
}

// The pens in the order of the objects of a MIF file.
std::vector<std::string> MifPens(const std::string& mif) {
    std::vector<std::string> pens;
    std::istringstream in(tarnex::testfiles::ReadFileText(mif));
    std::string line;
    while (std::getline(in, line)) {
        const size_t p = line.find("Pen(");
        if (p != std::string::npos) pens.push_back(line.substr(p, line.find(')', p) - p + 1));
    }
    return pens;
}

TEST(DriveTimeLinks, BandsAndStartsDrawnWithTheirColoursAndAThickPen) {
    TOpenDriveGrid g(MakePath(2));
    TCalc calc(g.nw, false);
    ByTime(calc);
    const std::string file = g.Dir() + "/bands";
    // One link cut into five bands: the fifth takes the first colour again.
    IsoLinkDriveTime(calc, file, gfMIF, ListOf({g.Grid.NodeAt(0, 0)}), {}, StepsOf({0.2f, 0.4f, 0.6f, 0.8f, 1}),
                     nullptr);
    const auto pen = [](uint32_t colour) { return "Pen(3,2," + std::to_string(MIFColor(colour)) + ")"; };
    EXPECT_EQ(MifPens(file + ".mif"), (std::vector<std::string>{pen(GetBandColor(0)), pen(GetBandColor(1)),
                                                                pen(GetBandColor(2)), pen(GetBandColor(3)),
                                                                pen(GetBandColor(0))}));
    EXPECT_NE(GetBandColor(0), GetBandColor(1));
    IsoLinkServiceArea(calc, file, gfMIF, ListOf({g.Grid.NodeAt(0, 0), g.Grid.NodeAt(0, 2)}), {});
    EXPECT_EQ(MifPens(file + ".mif"), (std::vector<std::string>{pen(GetDistinctColor(0)), pen(GetDistinctColor(1))}));
}

TEST(DriveTimeLinks, ZeroCostDirectionIsCrossedWholeAtItsStartCost) {
    TGridNetwork path = MakePath(3);
    path.Time[2] = 0;  // link 2 is free
    TOpenDriveGrid g(std::move(path));
    TCalc calc(g.nw, false);
    ByTime(calc);
    for (const float step : {1.0f, 1.5f, 5.0f}) {
        IsoLinkDriveTime(calc, "", gfArray, ListOf({g.Grid.NodeAt(0, 0)}), {}, StepsOf({1, step}), nullptr);
        for (const TLinkRecord& r : ArrayRecords(calc)) {
            EXPECT_TRUE(std::isfinite(r.Cost1) && std::isfinite(r.Cost2));
            if (r.Link != 2) continue;
            EXPECT_EQ(r.Step, 1) << step;  // at cost 1, which is the first band's end
            EXPECT_EQ(r.Cost1, 1);
            EXPECT_EQ(r.Cost2, 1);
            EXPECT_NEAR(PolylineLength(r.Points), 1000, 1e-6);
        }
    }
    // Reached from both ends: the free direction still takes the link whole
    // or up to the meeting point, never a NaN fraction.
    IsoLinkServiceArea(calc, "", gfArray, ListOf({g.Grid.NodeAt(0, 0), g.Grid.NodeAt(0, 3)}), {});
    double total = 0;
    for (const TLinkRecord& r : ArrayRecords(calc)) {
        for (const TFloatPoint& p : r.Points) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        if (r.Link == 2) total += PolylineLength(r.Points);
    }
    EXPECT_NEAR(total, 1000, 1e-6);
}

TEST(DriveTimeLinks, MilesForDistanceCostsWhileStepsStayKilometres) {
    TOpenDriveGrid g(MakePath(3));
    TCalc calc(g.nw, false);
    calc.SetShortest(false);
    calc.SetDistanceUnit(duMiles);
    IsoLinkDriveTime(calc, "", gfArray, ListOf({g.Grid.NodeAt(0, 0)}), {}, StepsOf({1.5f, 2.5f}), nullptr);
    const auto recs = ArrayRecords(calc);
    ASSERT_EQ(recs.size(), 4u);  // link 1, link 2 in two bands, link 3 up to 2.5 km
    EXPECT_EQ(recs[1].Step, 1);
    EXPECT_NEAR(recs[1].Cost2, 1.5 / 1.609344, 1e-9);
    EXPECT_EQ(recs[3].Link, 3);
    EXPECT_NEAR(recs[3].Cost2, 2.5 / 1.609344, 1e-9);
    EXPECT_NEAR(PolylineLength(recs[3].Points), 500, 1e-6);  // the band is 2.5 km, not miles
}

TEST(DriveTimeLinks, NamesOfStartsAreWrittenAsTheyAre) {
    TOpenDriveGrid g(MakePath(2));
    TCalc calc(g.nw, false);
    ByTime(calc);
    const std::vector<std::string> names{"Depot \"North\", gate 2", "7"};
    IsoLinkDriveTime(calc, "", gfArray, ListOf({g.Grid.NodeAt(0, 0), g.Grid.NodeAt(0, 2)}), {}, StepsOf({5}),
                     &names);
    EXPECT_EQ(calc.GISarray->Field[0].FieldType, gfChar);
    EXPECT_EQ(calc.GISarray->Field[0].Width, names[0].size());
    const auto recs = ArrayRecords(calc);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].Center, names[0]);
    EXPECT_EQ(recs[1].Center, "7");
}

TEST(DriveTimeLinks, ServiceAreaWithoutLimitSplitsAtTheMeetingPoint) {
    TOpenDriveGrid g(MakePath(4));
    TCalc calc(g.nw, false);
    ByTime(calc);
    calc.SetMaxCost(0);
    IsoLinkServiceArea(calc, "", gfArray, ListOf({g.Grid.NodeAt(0, 0), g.Grid.NodeAt(0, 3)}), {0, 0.5f});
    const auto recs = ArrayRecords(calc);
    // Node costs 0, 1 | 1.5, 0.5, 1.5 (start 1 from col 3 with offset 0.5):
    // link 1 to start 0; link 2 split where 1 + f = 1.5 + (1 - f), f = 0.75;
    // links 3 and 4 to start 1.
    ASSERT_EQ(recs.size(), 5u);
    const std::vector<std::pair<int32_t, std::string>> owner{{1, "0"}, {2, "0"}, {2, "1"}, {3, "1"}, {4, "1"}};
    for (size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].Link, owner[i].first) << i;
        EXPECT_EQ(recs[i].Center, owner[i].second) << i;
    }
    EXPECT_NEAR(PathFraction(recs[1].Points.back(), 2), 0.75, 1e-9);
    EXPECT_NEAR(PathFraction(recs[2].Points.front(), 2), 1, 1e-9);
    EXPECT_NEAR(PathFraction(recs[2].Points.back(), 2), 0.75, 1e-9);
    EXPECT_NEAR(PolylineLength(recs[3].Points), 1000, 1e-9);
}

// The offsets of a location start: steps 5, 10, 15; the location sits in
// the middle of link 1 of a road of 20 one-minute links.
struct TDynCase {
    float offset;
    std::vector<int32_t> stepsWritten;
    double firstCost;
};

class DriveTimeLinkDyn : public ::testing::TestWithParam<TDynCase> {};

TEST_P(DriveTimeLinkDyn, StepsAndCostsReferToTheCallersList) {
    const TDynCase& tc = GetParam();
    TOpenDriveGrid g(MakePath(20));
    TCalc calc(g.nw, false);
    ByTime(calc);
    calc.SetMaxCost(3);
    IsoLinkDriveTimeDyn(calc, "", gfArray, {1, 0.5}, tc.offset, StepsOf({5, 10, 15}));
    EXPECT_EQ(calc.MaxCost(), 3);
    std::vector<int32_t> seen;
    double reach = 0;
    for (const TLinkRecord& r : ArrayRecords(calc)) {
        if (std::find(seen.begin(), seen.end(), r.Step) == seen.end()) seen.push_back(r.Step);
        EXPECT_GE(r.Cost1, tc.firstCost - 1e-9);
        EXPECT_LE(r.Cost1, r.Cost2);
        EXPECT_LE(r.Cost2, 5.0 * r.Step + 1e-4);
        EXPECT_GE(r.Cost1, 5.0 * (r.Step - 1) - 1e-4);
        if (r.Link == 1) {
            EXPECT_EQ(r.Cost1, tc.offset);  // both pieces start at the location
        }
        reach = std::max(reach, r.Points.back().x);
    }
    EXPECT_EQ(seen, tc.stepsWritten);
    EXPECT_NEAR(reach, (0.5 + 15 - tc.offset) * 1000, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Offsets, DriveTimeLinkDyn,
                         ::testing::Values(TDynCase{0, {1, 2, 3}, 0}, TDynCase{7, {2, 3}, 7},
                                           // A step equal to the offset is spent before the start.
                                           TDynCase{10, {3}, 10}, TDynCase{14.5f, {3}, 14.5}));

TEST(DriveTimeLinks, DynOnAOneWayStartLinkAlsoCoversItsSecondHalf) {
    TGridNetwork path = MakePath(3);
    for (TTestLink& l : path.Net.Links) l.Attribute = 512;
    path.Net.Links.push_back({{{3000, 0}, {0, 500}, {-10, 0}, {0, 0}}, 4, 0, {}});  // a loop back, 4 km
    path.Time.push_back(4);
    TOpenDriveGrid g(std::move(path));
    TCalc calc(g.nw, false);
    ByTime(calc);
    IsoLinkDriveTimeDyn(calc, "", gfArray, {2, 0.5}, 0, StepsOf({100}));
    double onStart = 0;
    for (const TLinkRecord& r : ArrayRecords(calc))
        if (r.Link == 2) onStart += PolylineLength(r.Points);
    EXPECT_NEAR(onStart, 1000, 1e-6);  // p..1 from the location, 0..p round the loop
}

TEST(DriveTimeLinks, BadInputIsRefusedBeforeAnythingIsWritten) {
    TOpenDriveGrid g(MakePath(2));
    TCalc calc(g.nw, false);
    ByTime(calc);
    calc.SetMaxCost(9);
    const std::string file = g.Dir() + "/out";
    const TIntegerList NL = ListOf({g.Grid.NodeAt(0, 0)});
    const std::vector<std::string> two{"a", "b"};
    struct TBad {
        std::function<void()> call;
        std::string message;
    };
    const std::vector<TBad> cases{
        {[&] { IsoLinkDriveTime(calc, file, gfSHP, NL, {}, TStepList(), nullptr); }, "Steplist is empty"},
        {[&] { IsoLinkDriveTime(calc, file, gfSHP, NL, {}, StepsOf({1}), &two); },
         "Stringlist need to have same length as Nodelist"},
        {[&] { IsoLinkDriveTime(calc, file, gfSHP, NL, {1, 2}, StepsOf({1}), nullptr); },
         "NL and Offset need to have same amount of elements"},
        {[&] { IsoLinkDriveTimeDyn(calc, file, gfSHP, {1, 0.5}, 1, TStepList()); }, "Steplist is empty"},
        {[&] { IsoLinkDriveTimeDyn(calc, file, gfSHP, {1, 0.5}, -1, StepsOf({5})); }, "Offset must be >= 0"},
        {[&] { IsoLinkDriveTimeDyn(calc, file, gfSHP, {1, 0.5}, 15, StepsOf({5, 10, 15})); },
         "Offset is larger than the steplist"},
        {[&] { IsoLinkDriveTimeDyn(calc, file, gfSHP, {1, 0.5}, 16, StepsOf({5, 10, 15})); },
         "Offset is larger than the steplist"},
        {[&] { IsoLinkServiceArea(calc, file, gfSHP, NL, {-1}); }, "Offset values need to >= 0"},
    };
    for (const TBad& b : cases) {
        EXPECT_EQ(MessageOf(b.call), b.message);
        EXPECT_EQ(calc.MaxCost(), 9) << b.message;
        EXPECT_FALSE(std::filesystem::exists(file + ".shp")) << b.message;
    }
    g.nw.Close();
    EXPECT_EQ(MessageOf<ENetworkIsClosed>([&] { IsoLinkDriveTime(calc, file, gfSHP, NL, {}, StepsOf({1}), nullptr); }),
              "Network is not open");
    EXPECT_EQ(calc.MaxCost(), 9);
}

TEST(DriveTimeLinks, FailedWriterLeavesMaxCostAndNoFinishedLayer) {
    TOpenDriveGrid g(MakePath(2));
    TCalc calc(g.nw, false);
    ByTime(calc);
    calc.SetMaxCost(9);
    const std::string file = g.Dir() + "/missing/out";
    EXPECT_NE(MessageOf([&] {
                  IsoLinkDriveTime(calc, file, gfSHP, ListOf({g.Grid.NodeAt(0, 0)}), {}, StepsOf({1}), nullptr);
              }),
              "<no exception>");
    EXPECT_EQ(calc.MaxCost(), 9);
    EXPECT_FALSE(std::filesystem::exists(file + ".shp"));
}

}  // namespace
