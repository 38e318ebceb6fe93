// The whole-table isochrone operations report per start while they run, on
// one thread and on the worker pool, and stop at the next report after a
// cancel: IsoCostMulti with the link layers built on it (IsoLinkDriveTime,
// the link-based (+) method; IsoLinkServiceArea) and the site generation of
// the Voronoi bands, alpha shapes and service areas (IsoPolyFast, IsoPoly).
// A cancelled call says so (Cancelled()) and keeps what the starts searched
// so far gave; a cancel that came after the last start stopped nothing; a
// run with a handler that never cancels is bit for bit the run without one.
// Every report comes from the calling thread. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "isochrone/drivetimelinks_test_util.h"
#include "isochrone/isochrone_test_util.h"
#include "isochrone/tarnex_drivetimelinks.h"
#include "isochrone/tarnex_isocost.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "support/items_reported_in_turn.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// What a calculator's progress handler saw.
struct TReports {
    // Cancel from this report on (0: never).
    int32_t CancelAt = 0;
    // Cancel at the zero report that ends a run which reported progress:
    // after the last start, when nothing is left to stop.
    bool CancelAtTheEnd = false;
    int32_t Count = 0;
    // Reports of a percent above 0, while the searches run.
    int32_t Moving = 0;
    bool FromAnotherThread = false;

    void Attach(TCalc& calc) {
        const std::thread::id caller = std::this_thread::get_id();
        calc.SetOnProgress([this, caller](void*, int32_t percent, bool& cancel) {
            if (std::this_thread::get_id() != caller) FromAnotherThread = true;
            ++Count;
            if (CancelAtTheEnd && percent == 0 && Moving > 0) cancel = true;
            if (percent > 0) ++Moving;
            if (CancelAt > 0 && Count >= CancelAt) cancel = true;
        });
    }
};

// An 80 x 80 grid of 1 km links at 60 km/h (a minute each) with 200 starts
// four rows and eight columns apart, each with the east link from its node.
class IsochroneCancel : public ::testing::TestWithParam<int32_t> {
protected:
    static TGridOptions Options() {
        TGridOptions o;
        o.Rows = o.Cols = 80;
        return o;
    }
    IsochroneCancel() : g(Options()) {
        for (int32_t r = 2; r < 80; r += 4)
            for (int32_t c = 3; c < 80; c += 8) {
                const int32_t from = g.Grid.NodeAt(r, c), to = g.Grid.NodeAt(r, c + 1);
                Starts.Add(from);
                for (int32_t k = 1; k <= g.nw.LinkCount(); ++k)
                    if (g.nw.Fromnode[static_cast<size_t>(k)] == from && g.nw.tonode[static_cast<size_t>(k)] == to) {
                        Locations.Add1(TLocation{k, 0.5});
                        break;
                    }
            }
    }
    void SetUp() override {
        ASSERT_EQ(Starts.Count(), 200);
        ASSERT_EQ(Locations.Count(), 200);
    }
    // A new calculator by time on the test's thread count, reporting to r.
    std::unique_ptr<TCalc> Calc(TReports* r = nullptr) {
        auto calc = std::make_unique<TCalc>(g.nw, false);
        calc->SetTime(0);
        calc->SetFastest(false);
        calc->SetThreads(GetParam());
        if (r) r->Attach(*calc);
        return calc;
    }
    // With the cancel at the second report (the first that moves the bar),
    // one thread stops after at most three starts; the pool stops well
    // before the end, the workers finishing the starts in hand.
    void ExpectStoppedEarly(const TCalc& calc, const TReports& r, int32_t started, int32_t all) {
        EXPECT_TRUE(calc.Cancelled());
        EXPECT_GE(r.Count, 2);
        EXPECT_GE(r.Moving, 1);
        EXPECT_FALSE(r.FromAnotherThread);
        EXPECT_GE(started, 1);
        EXPECT_LT(started, all);
        if (GetParam() == 1) {
            EXPECT_LE(started, 3);
        }
    }
    void ExpectRanToTheEnd(const TCalc& calc, const TReports& r) {
        EXPECT_FALSE(calc.Cancelled());
        EXPECT_GT(r.Moving, 1);
        EXPECT_FALSE(r.FromAnotherThread);
    }

    TOpenGrid g;
    TIntegerList Starts;
    TLocationList Locations;
    // The pool's cancels land at the report asked for.
    TItemsReportedInTurn inTurn_;
};

// ---- IsoCostMulti and the link layers --------------------------------------------

struct TBest {
    TCostArray Cost;
    TWordArray Start;
};

TBest RunMulti(TCalc& calc, const TIntegerList& NL) {
    TBest b;
    IsoCostMulti(calc, NL, {}, b.Cost, b.Start);
    return b;
}

// The starts whose search ran: with no limit each start alone reaches its
// own node at cost 0.
int32_t SearchedStarts(const TBest& b, const TIntegerList& NL) {
    int32_t n = 0;
    for (int32_t i = 0; i < NL.Count(); ++i) {
        const size_t node = static_cast<size_t>(NL[i]);
        n += b.Cost[node] == 0 && b.Start[node] == i;
    }
    return n;
}

void ExpectSameBest(const TBest& a, const TBest& b) {
    ASSERT_EQ(a.Cost.size(), b.Cost.size());
    int32_t bad = 0;
    for (size_t n = 0; n < a.Cost.size(); ++n) bad += FloatBits(a.Cost[n]) != FloatBits(b.Cost[n]) || a.Start[n] != b.Start[n];
    EXPECT_EQ(bad, 0);
}

TEST_P(IsochroneCancel, IsoCostMultiReportsPerStartAndStopsAtTheNextReportAfterACancel) {
    const TBest plain = RunMulti(*Calc(), Starts);
    ASSERT_EQ(SearchedStarts(plain, Starts), 200);

    TReports whole;
    auto calc = Calc(&whole);
    ExpectSameBest(RunMulti(*calc, Starts), plain);
    ExpectRanToTheEnd(*calc, whole);

    TReports cut;
    cut.CancelAt = 2;
    calc = Calc(&cut);
    const TBest partial = RunMulti(*calc, Starts);
    ExpectStoppedEarly(*calc, cut, SearchedStarts(partial, Starts), 200);
    // What was searched is exact: a node the searched starts reach keeps its
    // cost from them.
    for (size_t n = 1; n < partial.Cost.size(); ++n) {
        if (partial.Start[n] != 65535) {
            EXPECT_GE(partial.Cost[n], plain.Cost[n]) << n;
        }
    }

    // The next call runs whole again.
    cut.CancelAt = 0;
    ExpectSameBest(RunMulti(*calc, Starts), plain);
    EXPECT_FALSE(calc->Cancelled());
}

TEST_P(IsochroneCancel, ACancelAfterTheLastStartStopsNothing) {
    const TBest plain = RunMulti(*Calc(), Starts);
    TReports late;
    late.CancelAtTheEnd = true;
    auto calc = Calc(&late);
    ExpectSameBest(RunMulti(*calc, Starts), plain);
    EXPECT_FALSE(calc->Cancelled());
    EXPECT_GT(late.Moving, 1);

    TReports lateSites;
    lateSites.CancelAtTheEnd = true;
    calc = Calc(&lateSites);
    calc->SetMaxCost(60);
    const auto sites = IsoPolyFast(*calc, &Starts, &Locations, {}, 0, 0, 5, nullptr, nullptr);
    EXPECT_FALSE(calc->Cancelled());
    calc = Calc();
    calc->SetMaxCost(60);
    const auto plainSites = IsoPolyFast(*calc, &Starts, &Locations, {}, 0, 0, 5, nullptr, nullptr);
    ASSERT_EQ(sites->CoordCostSiteList.Count(), plainSites->CoordCostSiteList.Count());
    for (int32_t i = 0; i < sites->CoordCostSiteList.Count(); ++i)
        ASSERT_TRUE(FloatBits(sites->CoordCostSiteList[i].Cost) == FloatBits(plainSites->CoordCostSiteList[i].Cost) &&
                    sites->CoordCostSiteList[i].Site == plainSites->CoordCostSiteList[i].Site)
            << i;
}

bool SameRecords(const std::vector<TLinkRecord>& a, const std::vector<TLinkRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const TLinkRecord &x = a[i], &y = b[i];
        if (x.Center != y.Center || x.Link != y.Link || x.Step != y.Step || x.Cost1 != y.Cost1 || x.Cost2 != y.Cost2)
            return false;
        if (x.Points.size() != y.Points.size()) return false;
        for (size_t k = 0; k < x.Points.size(); ++k)
            if (x.Points[k].x != y.Points[k].x || x.Points[k].y != y.Points[k].y) return false;
    }
    return true;
}

size_t Centers(const std::vector<TLinkRecord>& r) {
    std::set<std::string> c;
    for (const TLinkRecord& x : r) c.insert(x.Center);
    return c.size();
}

// The link-based (+) method's layer and the link service areas: the records
// of a cancelled call come from the starts searched before the cancel.
TEST_P(IsochroneCancel, TheLinkLayersStopWithTheirSearches) {
    TStepList steps;
    for (const float s : {20.0f, 40.0f, 60.0f}) steps.Add(s);
    const std::vector<std::function<void(TCalc&)>> layers = {
        [&](TCalc& c) { IsoLinkDriveTime(c, "", gfArray, Starts, {}, steps, nullptr); },
        [&](TCalc& c) { IsoLinkServiceArea(c, "", gfArray, Starts, {}); },
    };
    for (size_t l = 0; l < layers.size(); ++l) {
        SCOPED_TRACE(l == 0 ? "IsoLinkDriveTime" : "IsoLinkServiceArea");
        auto calc = Calc();
        layers[l](*calc);
        const std::vector<TLinkRecord> plain = ArrayRecords(*calc);
        ASSERT_EQ(Centers(plain), 200u);

        TReports whole;
        calc = Calc(&whole);
        layers[l](*calc);
        EXPECT_TRUE(SameRecords(ArrayRecords(*calc), plain));
        ExpectRanToTheEnd(*calc, whole);

        TReports cut;
        cut.CancelAt = 2;
        calc = Calc(&cut);
        layers[l](*calc);
        const std::vector<TLinkRecord> partial = ArrayRecords(*calc);
        ExpectStoppedEarly(*calc, cut, static_cast<int32_t>(Centers(partial)), 200);
        EXPECT_FALSE(SameRecords(partial, plain));
    }
}

// ---- the sites of the Voronoi bands, alpha shapes and service areas --------------

// The starts that own a site reached from a search (the start locations'
// own sites, at cost 0 whatever ran, left aside).
size_t Owners(const TPolyGeneration& p) {
    std::set<int32_t> s;
    for (const TCoordCostSite& x : p.CoordCostSiteList)
        if (x.Cost > 0 && x.Cost < InfiniteCost) s.insert(x.Site);
    return s.size();
}

void ExpectSameSites(const TPolyGeneration& a, const TPolyGeneration& b) {
    ASSERT_EQ(a.CoordCostSiteList.Count(), b.CoordCostSiteList.Count());
    int32_t bad = 0;
    for (int32_t i = 0; i < a.CoordCostSiteList.Count(); ++i) {
        const TCoordCostSite &x = a.CoordCostSiteList[i], &y = b.CoordCostSiteList[i];
        bad += !(x.P.x == y.P.x && x.P.y == y.P.y && FloatBits(x.Cost) == FloatBits(y.Cost) && x.Site == y.Site);
    }
    EXPECT_EQ(bad, 0);
}

TEST_P(IsochroneCancel, SiteGenerationReportsPerStartAndStopsAtTheNextReportAfterACancel) {
    struct TCase {
        const char* Name;
        // The Voronoi and alpha-shape bands: the start locations around their
        // box, up to the largest step. The service areas: the whole network,
        // no limit; here with start nodes too, so that both runs of starts
        // report on one bar.
        std::function<std::unique_ptr<TPolyGeneration>(TCalc&)> Run;
        int32_t Starts;
    };
    const std::vector<TCase> cases = {
        {"IsoPolyFast",
         [&](TCalc& c) {
             c.SetMaxCost(60);
             return IsoPolyFast(c, nullptr, &Locations, {}, 0, 0, 5, nullptr, nullptr);
         },
         200},
        {"IsoPoly",
         [&](TCalc& c) { return IsoPoly(c, &Starts, &Locations, {}, 0, 0, TFloatRect{0, 0, 0, 0}, nullptr, nullptr); },
         400},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        const std::unique_ptr<TPolyGeneration> plain = k.Run(*Calc());
        ASSERT_EQ(Owners(*plain), static_cast<size_t>(k.Starts));

        TReports whole;
        auto calc = Calc(&whole);
        ExpectSameSites(*k.Run(*calc), *plain);
        ExpectRanToTheEnd(*calc, whole);

        TReports cut;
        cut.CancelAt = 2;
        calc = Calc(&cut);
        const std::unique_ptr<TPolyGeneration> partial = k.Run(*calc);
        ExpectStoppedEarly(*calc, cut, static_cast<int32_t>(Owners(*partial)), k.Starts);
        // The same sites, fewer of them reached; the start points all there.
        EXPECT_EQ(partial->CoordCostSiteList.Count(), plain->CoordCostSiteList.Count());
        EXPECT_EQ(partial->StartPoints.size(), plain->StartPoints.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, IsochroneCancel, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return "Threads" + std::to_string(i.param); });

}  // namespace
