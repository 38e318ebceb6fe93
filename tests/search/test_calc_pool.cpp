// The worker pool: a cost table made with one search per origin on 1, 2, 8
// and 255 workers equals the one the calculator makes alone, with every
// setting carried into the workers' clones; a failing worker reaches the
// caller; runs without items and with more workers than items; clones that
// share their parent's search graph keep their own costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "search/search_test_util.h"
#include "search/tarnex_routecalc.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Reaches the slot tables, so that time-dependent costs (and with them the
// start time) can be tested.
class TSlottedCalc : public TCalc {
public:
    using TCalc::TCalc;
    // Minutes [from, to) of the week use time set index.
    void SetTimeMinutes(int32_t from, int32_t to, int32_t index) {
        for (int32_t m = from; m < to; ++m) FTimeFT[static_cast<size_t>(m)] = FTimeTF[static_cast<size_t>(m)] = index;
        CheckSlots();
        SetFastest(false);
    }
    // Clones of the same class, so that a clone's slots can be set too.
    std::unique_ptr<TCalc> CloneForThread() const override {
        auto c = std::make_unique<TSlottedCalc>(Network(), Turnmode());
        CopySettingsTo(*c);
        return c;
    }
};

using TTable = std::vector<std::vector<float>>;

// Row i: NodeCost of every destination after a search from origins[i],
// limited by the calculator's MaxCost.
void FillRow(TCalc& c, int32_t origin, const std::vector<int32_t>& dests, std::vector<float>& row) {
    c.SearchFromNode(origin, c.MaxCost(), smAll, nullptr, 0);
    row.resize(dests.size());
    for (size_t j = 0; j < dests.size(); ++j) row[j] = c.NodeCost(dests[j]);
}

TTable AloneTable(TCalc& calc, const std::vector<int32_t>& origins, const std::vector<int32_t>& dests) {
    calc.PrepareSearch(true);
    TTable t(origins.size());
    for (size_t i = 0; i < origins.size(); ++i) FillRow(calc, origins[i], dests, t[i]);
    return t;
}

TTable PoolTable(TCalc& calc, int32_t threads, const std::vector<int32_t>& origins, const std::vector<int32_t>& dests) {
    TTable t(origins.size());
    calc.SetThreads(threads);
    calc.RunWorkers(static_cast<int32_t>(origins.size()), [&](TCalc& clone, int32_t i) {
        FillRow(clone, origins[static_cast<size_t>(i)], dests, t[static_cast<size_t>(i)]);
    });
    calc.SetThreads(1);
    return t;
}

// The number of cells that differ (bit for bit).
int32_t Differing(const TTable& a, const TTable& b) {
    if (a.size() != b.size()) return -1;
    int32_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return -1;
        for (size_t j = 0; j < a[i].size(); ++j) n += std::memcmp(&a[i][j], &b[i][j], sizeof(float)) != 0;
    }
    return n;
}

// A random network (made by RandomNetwork) with two time sets, two cost sets
// and a second turn set of prohibitions, and the limit files loaded.
class CalcPool : public ::testing::Test {
protected:
    void SetUp() override {
        TRandomNetworkOptions opts;
        opts.Nodes = 900;
        opts.Seed = 77;
        opts.AreaShare = 0.3;
        opts.LimitFiles = 2;
        on_ = std::make_unique<TOpenNetwork>(RandomNetwork(opts), true);
        TNetwork& nw = on_->nw;
        nw.OpenLimit(1, 1, false);
        nw.OpenLimit(2, 2, true);
        nw.CreateArrayTime(2);
        nw.CreateArrayCost(2);
        nw.CreateArrayTurn(2);
        std::mt19937 rng(3);
        for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
            nw.SetTime_raw(0, k, nw.FLength[static_cast<size_t>(k)] * 1.5f);
            nw.SetTime_raw(1, k, static_cast<float>(1 + rng() % 90) / 10.0f);
            nw.SetCost_raw(0, k, static_cast<float>(1 + rng() % 500) / 3.0f);
            nw.SetCost_raw(1, k, static_cast<float>(1 + rng() % 500) / 7.0f);
        }
        auto& tr = *nw.FTurnList[1];
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
            const int32_t d = nw.Degree_raw(n);
            for (int32_t i = 1; i <= d; ++i)
                for (int32_t j = 1; j <= d; ++j)
                    if (i != j && rng() % 3 == 0)
                        tr.AddSimple(std::abs(nw.FNodearray[static_cast<size_t>(i)][static_cast<size_t>(n)]),
                                     std::abs(nw.FNodearray[static_cast<size_t>(j)][static_cast<size_t>(n)]), -1.0f);
        }
        for (int32_t i = 0; i < 24; ++i) origins_.push_back(1 + static_cast<int32_t>(rng() % uint32_t(nw.NodeCount())));
        for (int32_t n = 1; n <= nw.NodeCount(); n += 3) dests_.push_back(n);
    }
    TNetwork& nw() { return on_->nw; }

    std::unique_ptr<TOpenNetwork> on_;
    std::vector<int32_t> origins_, dests_;
};

TEST_F(CalcPool, TablesOnOneTwoEightAnd255WorkersEqualTheCalculatorAlone) {
    for (const bool turn : {false, true}) {
        TCalc calc(nw(), turn);
        calc.SetCost(1);
        calc.SetCheapest(false);
        const TTable alone = AloneTable(calc, origins_, dests_);
        int32_t reached = 0;
        for (const auto& row : alone)
            for (const float c : row) reached += c < InfiniteCost;
        EXPECT_GT(reached, int32_t(origins_.size() * dests_.size() / 2));
        for (const int32_t threads : {1, 2, 8, 255})
            EXPECT_EQ(PoolTable(calc, threads, origins_, dests_), alone) << threads << " workers, turn " << turn;
    }
}

// Each setting changes the table, and the workers' table equals the
// calculator's own under that setting: the clone carried it.
TEST_F(CalcPool, EverySettingChangesTheResultAndSurvivesTheClone) {
    TBitArray skip(int64_t(nw().LinkCount()) + 1);
    for (int32_t k = 1; k <= nw().LinkCount(); k += 4) skip.SetBit2(k, true);
    TBitArray include(int64_t(nw().NodeCount()) + 1);
    for (int32_t n = 1; n <= nw().NodeCount(); ++n) include.SetBit2(n, n % 7 != 0);
    struct TSetting {
        const char* name;
        bool turn;
        std::function<void(TSlottedCalc&)> base;   // on both calculators
        std::function<void(TSlottedCalc&)> apply;  // the setting under test
    };
    const auto none = [](TSlottedCalc&) {};
    const auto fastest = [](TSlottedCalc& c) { c.SetTime(0); c.SetFastest(false); };
    const std::vector<TSetting> settings = {
        {"time set 1", false, fastest, [](TSlottedCalc& c) { c.SetTime(1); c.SetFastest(false); }},
        {"cost set 1", false, [](TSlottedCalc& c) { c.SetCheapest(false); },
         [](TSlottedCalc& c) { c.SetCost(1); c.SetCheapest(false); }},
        {"turn set 1", true, [](TSlottedCalc& c) { c.SetShortest(true); },
         [](TSlottedCalc& c) { c.SetTurn(1); c.SetShortest(true); }},
        {"start time", false, [](TSlottedCalc& c) { c.SetTimeMinutes(600, 2000, 1); },
         [](TSlottedCalc& c) { c.SetStarttime(650); }},
        {"ignore one-way", false, none, [](TSlottedCalc& c) { c.SetIgnoreOneway(true); }},
        {"u-turns", true, [](TSlottedCalc& c) { c.SetTurn(1); c.SetShortest(true); },
         [](TSlottedCalc& c) { c.SetUTurnAllowed(true); }},
        {"max speed", false, fastest, [](TSlottedCalc& c) { c.SetMaxSpeed(20); }},
        {"relative speed", false, fastest, [](TSlottedCalc& c) { c.SetRelativeSpeed(0.5); }},
        {"limit 1", false, none, [](TSlottedCalc& c) { c.SetLimit(1, 3); }},
        {"limit 2", true, none, [](TSlottedCalc& c) { c.SetLimit(2, 4); }},
        {"skip links", false, none, [&](TSlottedCalc& c) { c.SetSkipLinkList(&skip); }},
        {"include nodes", false, none, [&](TSlottedCalc& c) { c.SetIncludeNodes(&include); }},
        {"no drive through", true, none, [](TSlottedCalc& c) { c.SetNoDriveThrough(true); }},
        {"max cost", false, none, [](TSlottedCalc& c) { c.SetMaxCost(3); }},
    };
    for (const TSetting& s : settings) {
        TSlottedCalc plain(nw(), s.turn), set(nw(), s.turn);
        s.base(plain);
        s.base(set);
        s.apply(set);
        const TTable before = AloneTable(plain, origins_, dests_);
        const TTable after = AloneTable(set, origins_, dests_);
        EXPECT_GT(Differing(after, before), 0) << s.name << " changes nothing";
        EXPECT_EQ(Differing(PoolTable(set, 4, origins_, dests_), after), 0) << s.name << " lost in the clone";
    }
}

// The route calculator's own settings: route costs between the origins and
// every tenth destination, alone and on 1, 2, 8 and 255 workers.
TEST_F(CalcPool, RouteCalculatorSettingsChangeRoutesAndSurviveTheClone) {
    // Hierarchy values 0..5 at random (attribute bits 5-7).
    std::mt19937 rng(8);
    for (int32_t k = 1; k <= nw().LinkCount(); ++k)
        nw().Fattribute[size_t(k)] = static_cast<uint16_t>((nw().Fattribute[size_t(k)] & ~0xE0u) | ((rng() % 6) << 5));
    TBitArray skipNodes(int64_t(nw().NodeCount()) + 1);
    for (int32_t n = 1; n <= nw().NodeCount(); n += 5) skipNodes.SetBit2(n, true);
    std::vector<int32_t> dests;
    for (size_t j = 0; j < dests_.size(); j += 10) dests.push_back(dests_[j]);
    const auto routeTable = [&](TRouteCalc& calc, int32_t threads) {
        TTable t(origins_.size(), std::vector<float>(dests.size()));
        const auto row = [&](TCalc& c, int32_t i) {
            auto& rc = dynamic_cast<TRouteCalc&>(c);
            for (size_t j = 0; j < dests.size(); ++j) t[size_t(i)][j] = rc.Route(origins_[size_t(i)], dests[j]);
        };
        if (threads == 0) {
            for (int32_t i = 0; i < int32_t(origins_.size()); ++i) row(calc, i);
        } else {
            calc.SetThreads(threads);
            calc.RunWorkers(static_cast<int32_t>(origins_.size()), row);
        }
        return t;
    };
    struct TSetting {
        const char* name;
        bool turn;
        std::function<void(TRouteCalc&)> base, apply;
    };
    const auto none = [](TRouteCalc&) {};
    const std::vector<TSetting> settings = {
        {"hierarchy", false, none, [](TRouteCalc& c) { c.SetHierarchy(true); c.SetHierarchyLevel(3, 2, 1, 0.5); }},
        {"hierarchy, turn mode", true, none,
         [](TRouteCalc& c) { c.SetHierarchy(true); c.SetHierarchyLevel(3, 2, 1, 0.5); }},
        {"skip nodes", false, none, [&](TRouteCalc& c) { c.SetSkipNodeList(&skipNodes); }},
        {"alpha", false, none, [](TRouteCalc& c) { c.SetAlpha(4); }},
        {"time set 1", true, [](TRouteCalc& c) { c.SetTime(0); c.SetFastest(false); },
         [](TRouteCalc& c) { c.SetTime(1); c.SetFastest(false); }},
    };
    for (const TSetting& s : settings) {
        TRouteCalc plain(nw(), s.turn), set(nw(), s.turn);
        s.base(plain);
        s.base(set);
        s.apply(set);
        const TTable before = routeTable(plain, 0), after = routeTable(set, 0);
        EXPECT_GT(Differing(after, before), 0) << s.name << " changes nothing";
        for (const int32_t threads : {1, 2, 8, 255})
            EXPECT_EQ(Differing(routeTable(set, threads), after), 0) << s.name << " lost in the clone, " << threads;
    }
    TRouteCalc calc(nw(), false);
    calc.SetDuplicateLinks(false);
    calc.SetRoutePairsGroupSize(7);
    calc.SetSkipCulDeSacOptimization(true);
    const std::unique_ptr<TCalc> c = calc.CloneForThread();
    auto& rc = dynamic_cast<TRouteCalc&>(*c);
    EXPECT_FALSE(rc.DuplicateLinks());
    EXPECT_EQ(rc.RoutePairsGroupSize(), 7);
    EXPECT_TRUE(rc.SkipCulDeSacOptimization());
}

TEST_F(CalcPool, CloneCarriesTheSettingsThatDoNotChangeCosts) {
    TCalc calc(nw(), false);
    calc.SetSmartInit(true);
    calc.SetMaxCostExt(12.5f);
    calc.SetMatrixBuffer(2);
    calc.SetDecimalsDist(3);
    calc.SetSmoothing(2, 4, 5);
    calc.SetDistanceUnit(duMiles);
    calc.CalcMaxLinkCost();
    ASSERT_GT(calc.MaxICost(), 0);
    const std::unique_ptr<TCalc> c = calc.CloneForThread();
    EXPECT_EQ(c->MaxICost(), calc.MaxICost());
    EXPECT_EQ(c->DynCostMargin(), calc.DynCostMargin());
    EXPECT_TRUE(c->SmartInit());
    EXPECT_EQ(c->MaxCostExt(), 12.5f);
    EXPECT_EQ(c->MatrixBuffer(), 2);
    EXPECT_EQ(c->DecimalsDist(), 3);
    EXPECT_EQ(c->Smoothing_passes(), 2);
    EXPECT_EQ(c->Smoothing_rounded(), 4);
    EXPECT_EQ(c->Smoothing_deviation(), 5);
    EXPECT_EQ(c->DistanceUnit(), duMiles);
    EXPECT_EQ(&c->Network(), &nw());
}

TEST_F(CalcPool, AWorkerThatThrowsReachesTheCallerAndStopsTheOthers) {
    TCalc calc(nw(), false);
    for (const int32_t threads : {1, 3, 64, 200}) {
        calc.SetThreads(threads);
        std::atomic<int32_t> done{0};
        ExpectThrowMessage<std::runtime_error>(
            [&] {
                calc.RunWorkers(100000, [&](TCalc&, int32_t item) {
                    if (item == 5) throw std::runtime_error("item 5 failed");
                    ++done;
                });
            },
            "item 5 failed");
        // The others stopped after their current item, far before the end.
        EXPECT_LT(done.load(), 100000) << threads;
        // The pool is usable again.
        std::atomic<int32_t> n{0};
        calc.RunWorkers(50, [&](TCalc&, int32_t) { ++n; });
        EXPECT_EQ(n.load(), 50);
    }
}

TEST_F(CalcPool, ItemsAreHandedOutOnceEachAlsoWithoutItemsAndWithMoreWorkersThanItems) {
    TCalc calc(nw(), true);
    for (const auto& [threads, items] : std::vector<std::pair<int32_t, int32_t>>{{4, 0}, {255, 0}, {255, 3}, {8, 1000}}) {
        calc.SetThreads(threads);
        std::vector<int32_t> seen(static_cast<size_t>(items), 0);
        std::atomic<int32_t> bodies{0};
        calc.RunWorkers(items, [&](TCalc&, int32_t item) {
            ++bodies;
            std::lock_guard<std::mutex> g(calc.OutputLock());
            ++seen[static_cast<size_t>(item)];
        });
        EXPECT_EQ(bodies.load(), items);
        EXPECT_EQ(seen, std::vector<int32_t>(static_cast<size_t>(items), 1)) << threads << " workers, " << items;
    }
}

// The steps of a run by hand: the items come in increasing order.
TEST_F(CalcPool, TheStepsOfARunHandOutItemsInIncreasingOrder) {
    TCalc calc(nw(), false);
    calc.SetThreads(3);
    calc.nItems = 200;
    calc.InitWorkers();
    std::vector<std::vector<int32_t>> taken(3);
    for (int32_t w = 0; w < 3; ++w)
        calc.StartWorker(w, [&calc, &mine = taken[static_cast<size_t>(w)]] {
            for (int32_t item; calc.NextWorkItem(item);) mine.push_back(item);
        });
    calc.WaitForWorkers();
    std::vector<int32_t> all;
    for (const auto& mine : taken) {
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    std::vector<int32_t> expected(200);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(all, expected);
    ExpectThrowMessage<EOutOfRange>([&] { calc.StartWorker(3, [] {}); }, "Worker index must be 0 to 2 (is 3)");
}

// StopWorkers (an output that is full) ends the run after the current items.
TEST_F(CalcPool, StopWorkersEndsTheRun) {
    TCalc calc(nw(), false);
    calc.SetThreads(4);
    std::atomic<int32_t> n{0};
    calc.RunWorkers(100000, [&](TCalc&, int32_t item) {
        ++n;
        if (item == 10) calc.StopWorkers();
    });
    EXPECT_LT(n.load(), 1000);
    EXPECT_GE(n.load(), 11);
}

TEST_F(CalcPool, AClosedNetworkFailsInTheWorkersAndReachesTheCaller) {
    TCalc calc(nw(), false);
    calc.SetThreads(8);
    nw().Close();
    ExpectThrowMessage<ENetworkIsClosed>([&] { calc.RunWorkers(10, [](TCalc&, int32_t) {}); }, "Network is not open");
}

// Clones share their parent's search graph and edge costs. A calculator of
// the pair that changes a setting which prices the links differently must
// leave the other's results as they were, whichever of the two changes and
// whatever order they search in. The references are fresh calculators with
// the same settings.
TEST_F(CalcPool, ACloneOrItsParentChangingCostsLeavesTheOtherUnchanged) {
    struct TChange {
        const char* name;
        std::function<void(TSlottedCalc&)> base;    // on the parent before cloning
        std::function<void(TCalc&)> apply;          // on one of the pair after
    };
    const auto fastest0 = [](TSlottedCalc& c) { c.SetTime(0); c.SetFastest(false); };
    const std::vector<TChange> changes = {
        {"time set 1", fastest0, [](TCalc& c) { c.SetTime(1); c.SetFastest(false); }},
        {"cheapest", fastest0, [](TCalc& c) { c.SetCost(1); c.SetCheapest(false); }},
        {"shortest", fastest0, [](TCalc& c) { c.SetShortest(false); }},
        {"max speed", fastest0, [](TCalc& c) { c.SetMaxSpeed(20); }},
        {"relative speed", fastest0, [](TCalc& c) { c.SetRelativeSpeed(0.5); }},
        // From time-dependent costs (not priced into the graph) to priced ones.
        {"single slot after time slots",
         [](TSlottedCalc& c) {
             c.SetTimeMinutes(600, 2000, 1);
             c.SetStarttime(650);
         },
         [](TCalc& c) { c.SetTime(0); c.SetFastest(false); }},
        // From priced costs to time-dependent ones.
        {"time slots after single slot", fastest0,
         [](TCalc& c) {
             dynamic_cast<TSlottedCalc&>(c).SetTimeMinutes(600, 2000, 1);
             c.SetStarttime(650);
         }},
    };
    for (const bool turn : {false, true})
        for (const TChange& ch : changes) {
            const std::string what = std::string(ch.name) + (turn ? ", turn mode" : ", node mode");
            TSlottedCalc refBase(nw(), turn), refChanged(nw(), turn);
            ch.base(refBase);
            ch.base(refChanged);
            ch.apply(refChanged);
            const TTable base = AloneTable(refBase, origins_, dests_);
            const TTable changed = AloneTable(refChanged, origins_, dests_);
            ASSERT_GT(Differing(base, changed), 0) << what << " changes nothing";
            for (const bool cloneChanges : {true, false}) {
                TSlottedCalc parent(nw(), turn);
                ch.base(parent);
                // The parent searches first, so its graph and costs are made
                // before the clone takes them.
                EXPECT_EQ(Differing(AloneTable(parent, origins_, dests_), base), 0) << what;
                std::unique_ptr<TCalc> clone = parent.CloneForThread();
                TCalc& changer = cloneChanges ? static_cast<TCalc&>(*clone) : parent;
                TCalc& keeper = cloneChanges ? static_cast<TCalc&>(parent) : *clone;
                ch.apply(changer);
                EXPECT_EQ(Differing(AloneTable(changer, origins_, dests_), changed), 0)
                    << what << (cloneChanges ? ": the clone" : ": the parent") << " did not change";
                EXPECT_EQ(Differing(AloneTable(keeper, origins_, dests_), base), 0)
                    << what << (cloneChanges ? ": the parent" : ": the clone") << " changed with the other";
                // And again after the keeper searched in between.
                EXPECT_EQ(Differing(AloneTable(changer, origins_, dests_), changed), 0) << what;
            }
        }
}

// Workers whose clones change their costs per item, on many threads at
// once, while the others search on the shared graph; the parent keeps its
// own.
TEST_F(CalcPool, WorkersChangingTheirCostsGiveEachItemItsOwnCosts) {
    for (const bool turn : {false, true}) {
        TCalc time0(nw(), turn), time1(nw(), turn);
        time0.SetTime(0);
        time0.SetFastest(false);
        time1.SetTime(1);
        time1.SetFastest(false);
        const TTable t0 = AloneTable(time0, origins_, dests_), t1 = AloneTable(time1, origins_, dests_);
        ASSERT_GT(Differing(t0, t1), 0);
        TTable pooled(origins_.size());
        time0.SetThreads(8);
        time0.RunWorkers(static_cast<int32_t>(origins_.size()), [&](TCalc& c, int32_t i) {
            c.SetTime(i % 3 == 0 ? 1 : 0);
            c.SetFastest(false);
            FillRow(c, origins_[size_t(i)], dests_, pooled[size_t(i)]);
        });
        int32_t wrong = 0;
        for (size_t i = 0; i < origins_.size(); ++i) wrong += pooled[i] != (i % 3 == 0 ? t1[i] : t0[i]);
        EXPECT_EQ(wrong, 0) << "turn " << turn;
        time0.SetThreads(1);
        EXPECT_EQ(Differing(AloneTable(time0, origins_, dests_), t0), 0) << "turn " << turn;
    }
}

// One-way changes in the network reach the parent and a clone that shares
// its graph at their next search, as they reach a calculator of its own.
TEST_F(CalcPool, OneWayChangesReachTheParentAndItsClones) {
    for (const bool turn : {false, true}) {
        TCalc parent(nw(), turn);
        const TTable before = AloneTable(parent, origins_, dests_);
        const std::unique_ptr<TCalc> clone = parent.CloneForThread();
        nw().SwapOneWay();
        TCalc fresh(nw(), turn);
        const TTable swapped = AloneTable(fresh, origins_, dests_);
        ASSERT_GT(Differing(before, swapped), 0) << "the network has no one-way links";
        EXPECT_EQ(Differing(AloneTable(*clone, origins_, dests_), swapped), 0) << "clone, turn " << turn;
        EXPECT_EQ(Differing(AloneTable(parent, origins_, dests_), swapped), 0) << "parent, turn " << turn;
        EXPECT_EQ(Differing(PoolTable(parent, 4, origins_, dests_), swapped), 0) << "workers, turn " << turn;
        nw().SwapOneWay();
        EXPECT_EQ(Differing(AloneTable(*clone, origins_, dests_), before), 0) << "clone back, turn " << turn;
        EXPECT_EQ(Differing(PoolTable(parent, 4, origins_, dests_), before), 0) << "workers back, turn " << turn;
    }
}

}  // namespace
