// A search from a location on the Monaco roads against pgRouting's driving
// distance from vertex 2673 (tests/search/calc_monaco_test_util.h): the
// origin lies at percent 0 of a link that starts at that vertex and may be
// travelled from there both ways, so every node costs what it costs from
// the vertex. The search goes on past the 300 s limit by its margin: nodes
// pgRouting did not reach cost more than the limit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "search/calc_monaco_test_util.h"
#include "search/tarnex_calc_reach.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

TEST_F(CalcMonaco, LocationSearchAgreesWithPgRouting) {
    const int32_t link = TwoWayLinkFromStart();
    ASSERT_NE(link, 0) << "no two-way link leaves the source vertex";
    for (const bool turn : {false, true})
        for (const bool smartInit : {false, true}) {
            SCOPED_TRACE(std::string(turn ? "turn mode" : "node mode") + (smartInit ? ", smart init" : ""));
            const auto owned = CalcAfterSearchElsewhere(turn, smartInit);
            TCalc& calc = *owned;
            calc.PrepareSearch(true);
            calc.SearchFromLocation({link, 0}, 300, 0, nullptr, apIgnore, 0);
            int32_t reached = 0, bad = 0;
            for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
                const float c = calc.NodeCost(n);
                const auto it = reference.find(n);
                if (it == reference.end()) {
                    if (c <= 300 && ++bad <= 5) ADD_FAILURE() << "node " << n << " at " << c << " s, not by pgRouting";
                    continue;
                }
                ++reached;
                if (std::abs(c - it->second) > 1e-3 && ++bad <= 5)
                    ADD_FAILURE() << "node " << n << ": " << c << ", pgRouting " << it->second;
            }
            EXPECT_EQ(bad, 0);
            EXPECT_EQ(reached, static_cast<int32_t>(reference.size()));
            // The location on a node costs what the node costs.
            EXPECT_EQ(calc.CostToLocation({link, 0}), 0.0f);
        }
}

}  // namespace

namespace {

// What site generation reads once per link gives, at every point of every
// link, the cost RouteToLocation gives, bit for bit: in node and turn mode,
// after a search from a node and from a location, for every approach, with
// links skipped.
TEST_F(CalcMonaco, ReachAlongALinkIsTheCostToEachOfItsPoints) {
    TBitArray skipped(nw.LinkCount() + 1);
    for (int32_t k = 5; k <= nw.LinkCount(); k += 11) skipped.SetBit(k, true);
    const int32_t origin = TwoWayLinkFromStart();
    ASSERT_NE(origin, 0);
    for (const bool turn : {false, true})
        for (const bool fromLocation : {false, true})
            for (const bool skip : {false, true}) {
                SCOPED_TRACE(std::string(turn ? "turn mode" : "node mode") + (fromLocation ? ", location" : ", node") +
                             (skip ? ", skipping" : ""));
                TCalc calc(nw, turn);
                calc.SetCost(0);
                calc.SetCheapest(false);
                calc.SetSkipLinkList(skip ? &skipped : nullptr);
                calc.PrepareSearch(true);
                if (fromLocation)
                    calc.SearchFromLocation({origin, 0.3}, 200, 0, nullptr, apIgnore, 0);
                else
                    calc.SearchFromNode(start, 200, 0, nullptr, 0);
                int32_t reached = 0, unreached = 0;
                for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
                    if (k == calc.LinkDyn()) continue;
                    for (const TApproach a : {apIgnore, apForward, apReverse}) {
                        const TCalc::TLinkReach reach = calc.ReachAlong(k, a);
                        for (const double q : {0.0, 0.25, 0.5, 0.999, 1.0}) {
                            TRoute r;
                            const float want = calc.RouteToLocation(false, {k, q}, a, r);
                            const float got = reach.At(q);
                            ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << "link " << k << " at " << q << ": " << got
                                                                        << ", " << want;
                            (want < InfiniteCost ? reached : unreached)++;
                        }
                    }
                }
                EXPECT_GT(reached, 500);
                EXPECT_GT(unreached, 1000);
            }
}

// The reader behind ReachAlong reads each link's costs as LinkCostFT and
// LinkCostTF give them, whether it can take them from the network's arrays
// as stored (distance, cost, a time set) or must compute them (a time set
// under a top speed or a relative speed).
TEST_F(CalcMonaco, ReachAlongReadsTheLinkCostsOfEveryCriterion) {
    nw.CreateArrayTime(1);
    for (int32_t k = 1; k <= nw.LinkCount(); ++k)
        nw.SetTime_raw(0, k, nw.FCost[0][static_cast<size_t>(k)] / 60 + 0.01f * float(k % 7));
    struct TCase {
        const char* what;
        std::function<void(TCalc&)> set;
    };
    const std::vector<TCase> cases{
        {"distance", [](TCalc& c) { c.SetShortest(false); }},
        {"cost", [](TCalc& c) { c.SetCost(0), c.SetCheapest(false); }},
        {"time", [](TCalc& c) { c.SetTime(0), c.SetFastest(false); }},
        {"time, top speed", [](TCalc& c) { c.SetTime(0), c.SetFastest(false), c.SetMaxSpeed(20); }},
        {"time, relative speed", [](TCalc& c) { c.SetTime(0), c.SetFastest(false), c.SetRelativeSpeed(0.7); }},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.what);
        TCalc calc(nw, false);
        tc.set(calc);
        calc.PrepareSearch(true);
        calc.SearchFromNode(start, 0, 0, nullptr, 0);
        int32_t reached = 0;
        for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
            const size_t i = static_cast<size_t>(k);
            const uint8_t w = nw.OneWayGet_raw(k);
            const float from = w == 0 || w == 1 ? calc.NodeCost(nw.Fromnode[i]) : InfiniteCost;
            const float to = w == 0 || w == 2 ? calc.NodeCost(nw.tonode[i]) : InfiniteCost;
            const double q = 0.25;
            const float viaFT = from < InfiniteCost ? float(double(from) + q * calc.LinkCostFT(k, 0)) : InfiniteCost;
            const float viaTF = to < InfiniteCost ? float(double(to) + (1 - q) * calc.LinkCostTF(k, 0)) : InfiniteCost;
            const float want = viaTF <= viaFT ? viaTF : viaFT;  // equal costs arrive to-from
            const float got = calc.ReachAlong(k, apIgnore).At(q);
            ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << "link " << k;
            reached += want < InfiniteCost;
        }
        EXPECT_GT(reached, nw.LinkCount() / 2);
    }
}

// The reader's node costs are NodeCost's bit for bit after every kind of
// search: from a node (bounded, so that some nodes stay unsettled) or from
// a location, in node or turn mode, with SmartInit hiding a wider earlier
// search.
TEST_F(CalcMonaco, ReachReaderNodeCostIsNodeCost) {
    const int32_t link = TwoWayLinkFromStart();
    ASSERT_NE(link, 0);
    for (const bool turn : {false, true})
        for (const bool smartInit : {false, true})
            for (const bool location : {false, true}) {
                SCOPED_TRACE(std::string(turn ? "turn mode" : "node mode") + (smartInit ? ", smart init" : "") +
                             (location ? ", location" : ", node"));
                const auto owned = CalcAfterSearchElsewhere(turn, smartInit);
                TCalc& calc = *owned;
                calc.PrepareSearch(true);
                if (location)
                    calc.SearchFromLocation({link, 0.3}, 120, 0, nullptr, apIgnore, 0);
                else
                    calc.SearchFromNode(start, 600, 0, nullptr, 0);
                const TCalc::TReachReader reader = calc.ReachReader(apIgnore);
                int32_t reached = 0;
                for (int32_t n = -1; n <= nw.NodeCount() + 1; ++n) {
                    const float want = calc.NodeCost(n);
                    ASSERT_EQ(std::bit_cast<uint32_t>(reader.NodeCost(n)), std::bit_cast<uint32_t>(want)) << "node " << n;
                    reached += want < InfiniteCost;
                }
                EXPECT_GT(reached, 10);
                EXPECT_LT(reached, nw.NodeCount());
            }
}

}  // namespace
