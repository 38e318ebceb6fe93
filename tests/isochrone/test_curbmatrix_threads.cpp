// The curb matrix of the one-search form on the worker pool equals the one
// the calculator makes alone under every search setting, so the workers'
// copies carry each of them; each setting is first shown to change the
// matrix, so a copy that lost it would show. Where the costs do not depend
// on the time of day, the route form agrees too.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "isochrone/curbmatrix_test_util.h"
#include "isochrone/tarnex_curbmatrix.h"
#include "search/tarnex_routecalc.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Reaches the slot tables, for costs that depend on the minute of the week.
class TSlottedRouteCalc : public TRouteCalc {
public:
    using TRouteCalc::TRouteCalc;
    // Minutes [from, to) of the week use time set index.
    void SetTimeMinutes(int32_t from, int32_t to, int32_t index) {
        for (int32_t m = from; m < to; ++m) FTimeFT[static_cast<size_t>(m)] = FTimeTF[static_cast<size_t>(m)] = index;
        CheckSlots();
        SetFastest(TurnCosts());
    }
    // Minutes [from, to) of the week use turn set index.
    void SetTurnMinutes(int32_t from, int32_t to, int32_t index) {
        for (int32_t m = from; m < to; ++m) FTurn[static_cast<size_t>(m)] = index;
        CheckSlots();
        SetFastest(true);
    }
};

int32_t Differing(const TCurbMatrix& a, const TCurbMatrix& b) {
    int32_t n = 0;
    for (size_t m = 0; m < a.size(); ++m)
        for (size_t i = 0; i < a[m].size(); ++i)
            for (size_t j = 0; j < a[m][i].size(); ++j) n += a[m][i][j] != b[m][i][j];
    return n;
}

// A generated network with areas, limit file 1, the spatial index, two time
// sets and two turn sets.
class CurbMatrixThreads : public ::testing::Test {
protected:
    void SetUp() override {
        TRandomNetworkOptions o;
        o.Nodes = 300;
        o.Seed = 13;
        o.OneWayShare = 0.3;
        o.UTurnFlagShare = 0.3;
        o.AreaShare = 0.3;
        o.LimitFiles = 1;
        on_ = std::make_unique<TOpenNetwork>(RandomNetwork(o), true);
        TNetwork& nw = on_->nw;
        nw.OpenLimit(1, 1, false);
        AddRandomTurns(nw, 2, 17);
        std::mt19937 rng(19);
        nw.CreateArrayTime(2);
        for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
            const float t = nw.FLength[static_cast<size_t>(k)] / static_cast<float>(20 + rng() % 61) * 60.0f;
            nw.SetTime_raw(0, k, t);
            nw.SetTime_raw(1, k, rng() % 2 ? t : 3 * t);
        }
        LL = CurbLocations(nw, 16, rng);
    }
    TNetwork& nw() { return on_->nw; }

    std::unique_ptr<TOpenNetwork> on_;
    TLocationList LL;
};

TEST_F(CurbMatrixThreads, EverySettingChangesTheMatrixAndReachesTheWorkers) {
    TBitArray skip(int64_t(nw().LinkCount()) + 1);
    for (int32_t k = 1; k <= nw().LinkCount(); k += 5) skip.SetBit2(k, true);
    using TApply = std::function<void(TSlottedRouteCalc&)>;
    struct TSetting {
        const char* name;
        TApply base;     // the settings the one under test is compared with
        TApply apply;    // the setting under test
        bool changes;    // the setting changes the matrix on this network
        // The route form differs: costs depend on the minute, or the route
        // search starts and ends on skipped links, which the search from a
        // location never leaves and never reaches.
        bool routeDiffers;
    };
    const TApply none = [](TSlottedRouteCalc&) {};
    const TApply fastest = [](TSlottedRouteCalc& c) { c.SetFastest(true); };
    const std::vector<TSetting> settings = {
        {"ignore one-way", none, [](TSlottedRouteCalc& c) { c.SetIgnoreOneway(true); }, true, false},
        {"u-turns", none, [](TSlottedRouteCalc& c) { c.SetUTurnAllowed(true); }, true, false},
        {"max speed", fastest, [](TSlottedRouteCalc& c) { c.SetMaxSpeed(30); }, true, false},
        {"relative speed", fastest, [](TSlottedRouteCalc& c) { c.SetRelativeSpeed(0.5); }, true, false},
        {"time set 1", fastest, [](TSlottedRouteCalc& c) { c.SetTime(1); c.SetFastest(true); }, true, false},
        {"time slots", fastest, [](TSlottedRouteCalc& c) { c.SetTimeMinutes(1, 20, 1); }, true, true},
        {"start time", [](TSlottedRouteCalc& c) { c.SetFastest(true); c.SetTimeMinutes(600, 2000, 1); },
         [](TSlottedRouteCalc& c) { c.SetStarttime(599); }, true, true},
        {"turn set 1", [](TSlottedRouteCalc& c) { c.SetShortest(true); },
         [](TSlottedRouteCalc& c) { c.SetTurn(1); c.SetShortest(true); }, true, false},
        {"turn slots", fastest, [](TSlottedRouteCalc& c) { c.SetTurnMinutes(2, 30, 1); }, true, true},
        {"turn costs off", fastest, [](TSlottedRouteCalc& c) { c.SetFastest(false); }, true, false},
        {"limit 1", none, [](TSlottedRouteCalc& c) { c.SetLimit(1, 3); }, true, false},
        {"skip links", none, [&](TSlottedRouteCalc& c) { c.SetSkipLinkList(&skip); }, true, true},
        {"no drive through", none, [](TSlottedRouteCalc& c) { c.SetNoDriveThrough(true); }, true, false},
        {"smart init", none, [](TSlottedRouteCalc& c) { c.SetSmartInit(true); }, false, false},
    };
    for (const TSetting& s : settings) {
        SCOPED_TRACE(s.name);
        TSlottedRouteCalc calc(nw(), true);
        calc.SetShortest(true);
        s.base(calc);
        const TCurbMatrix before = MatrixDynCurbIsochrone(calc, LL, false);
        s.apply(calc);
        const TCurbMatrix alone = MatrixDynCurbIsochrone(calc, LL, false);
        if (s.changes) {
            EXPECT_GT(Differing(before, alone), 0);
        }
        for (const int32_t threads : {2, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            calc.SetThreads(threads);
            ExpectCurbEqual(alone, MatrixDynCurbIsochrone(calc, LL, false), true);
        }
        calc.SetThreads(1);
        if (!s.routeDiffers) ExpectCurbEqual(alone, MatrixDynCurbRoute(calc, LL, false), false);
    }
}

}  // namespace
