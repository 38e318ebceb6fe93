// Site generation on several threads that read one open network, each with a
// calculator of its own (the application makes one per job): every site list
// must be, bit for bit, the one the same call makes alone. The network is a
// 40 x 40 bent grid (tests/support/bent_network.h, 2 to 30 vertices a link)
// opened with its shapes in memory and, as the application opens networks,
// with its shapes read from the files on each request. Two threads run IsoPoly and IsoPolyFast
// from three starts with link points every 0.05 and 0.03 km, the two always
// asking for different spacings at the same time, so that the points of most
// links are placed anew by one thread while the other reads them. The
// expected lists come from a second network object opened on the same
// folder, one call after the other.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "isochrone/isochrone_test_util.h"
#include "isochrone/tarnex_isopoly.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "support/bent_folder.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// ThreadSanitizer sees a race whether or not the two accesses meet in time:
// a few rounds do there.
#if defined(__SANITIZE_THREAD__)
constexpr int32_t Rounds = 4;
#else
constexpr int32_t Rounds = 24;
#endif

struct TSiteCase {
    int32_t start;
    float spacing;
    bool fast;  // IsoPolyFast, else IsoPoly over the whole network
};

std::unique_ptr<TCalc> SiteCalc(TNetwork& nw) {
    auto c = std::make_unique<TCalc>(nw, false);
    c->SetTime(0);
    c->SetFastest(false);
    c->SetMaxCost(3);
    return c;
}

std::unique_ptr<TPolyGeneration> Sites(TCalc& calc, const TSiteCase& c) {
    TIntegerList NL;
    NL.Add(c.start);
    if (c.fast) return IsoPolyFast(calc, &NL, nullptr, {}, c.spacing, 0, 0, nullptr, nullptr);
    return IsoPoly(calc, &NL, nullptr, {}, c.spacing, 0, {}, nullptr, nullptr);
}

bool SameSites(const TCoordCostSiteList& a, const TCoordCostSiteList& b) {
    if (a.Count() != b.Count()) return false;
    for (int32_t i = 0; i < a.Count(); ++i) {
        const TCoordCostSite &x = a[i], &y = b[i];
        if (!(FloatBits(x.Cost) == FloatBits(y.Cost) && x.Site == y.Site && x.infotype == y.infotype &&
              x.Node == y.Node && x.Location == y.Location && x.P.x == y.P.x && x.P.y == y.P.y))
            return false;
    }
    return true;
}

// Whether the network holds its shapes in memory.
class IsoPolyThreads : public ::testing::TestWithParam<bool> {};

TEST_P(IsoPolyThreads, TwoCalculatorsOnOneNetworkMakeTheSitesOfOneAtATime) {
    const bool inMemory = GetParam();
    TBentGridOptions o;
    o.Side = 40;
    o.MaxVertices = 30;
    TBentFolder b(o, inMemory);
    // Without the library's switch the file readers take no lock: their
    // reads must be safe as they are.
    struct TSwitchOff {
        const bool was = ThreadedFileAccess.exchange(false);
        ~TSwitchOff() { ThreadedFileAccess = was; }
    } off;

    // The cases, the spacing varying fastest, so that cases i and i + 1
    // differ in it.
    std::vector<TSiteCase> cases;
    for (const auto& [fx, fy] : {std::pair{0.5, 0.5}, std::pair{0.2, 0.3}, std::pair{0.8, 0.7}})
        for (const bool fast : {false, true})
            for (const float spacing : {0.05f, 0.03f}) cases.push_back({NodeNearestTo(b.nw, fx, fy), spacing, fast});

    std::vector<std::unique_ptr<TPolyGeneration>> expected;
    {
        TNetwork alone;
        b.OpenAnother(alone, inMemory);
        auto calc = SiteCalc(alone);
        for (const TSiteCase& c : cases) expected.push_back(Sites(*calc, c));
        alone.Close();
    }
    // Every list is large and reached in part.
    for (size_t i = 0; i < cases.size(); ++i) {
        const TCoordCostSiteList& l = expected[i]->CoordCostSiteList;
        int32_t reached = 0;
        for (const TCoordCostSite& s : l) reached += s.Cost < InfiniteCost;
        ASSERT_GT(l.Count(), 5000) << "case " << i;
        ASSERT_GT(reached, 1000) << "case " << i;
        ASSERT_LT(reached, l.Count()) << "case " << i;
    }

    // Both threads begin each round together: thread t runs case round + t.
    constexpr int32_t Threads = 2;
    std::vector<std::unique_ptr<TCalc>> calcs;
    for (int32_t t = 0; t < Threads; ++t) calcs.push_back(SiteCalc(b.nw));
    std::vector<int32_t> wrong(Threads, 0);
    std::vector<std::string> wrongCases(Threads);
    std::vector<std::exception_ptr> failed(Threads);
    std::barrier together(Threads);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            try {
                for (int32_t round = 0; round < Rounds; ++round) {
                    const size_t i = static_cast<size_t>(round + t) % cases.size();
                    together.arrive_and_wait();
                    const auto got = Sites(*calcs[static_cast<size_t>(t)], cases[i]);
                    if (!SameSites(got->CoordCostSiteList, expected[i]->CoordCostSiteList)) {
                        ++wrong[static_cast<size_t>(t)];
                        wrongCases[static_cast<size_t>(t)] += " " + std::to_string(i);
                    }
                }
            } catch (...) {
                failed[static_cast<size_t>(t)] = std::current_exception();
                together.arrive_and_drop();
            }
        });
    for (std::thread& th : threads) th.join();
    for (int32_t t = 0; t < Threads; ++t) {
        const size_t s = static_cast<size_t>(t);
        if (failed[s]) {
            try {
                std::rethrow_exception(failed[s]);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "thread " << t << ": " << e.what();
            } catch (...) {
                ADD_FAILURE() << "thread " << t << " failed";
            }
        }
        EXPECT_EQ(wrong[s], 0) << "thread " << t << ", of " << Rounds << " lists; cases" << wrongCases[s];
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, IsoPolyThreads, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "InMemory" : "FromFiles"; });

}  // namespace
