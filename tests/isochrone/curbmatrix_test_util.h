// Helpers of the curb-matrix tests: generated networks with one-way links,
// U-turn flags and prohibited turns, location lists with several locations
// on one link, and the brute-force curb matrix: each origin becomes a
// virtual node left only forward or only in reverse, each destination one
// reached only forward or only in reverse, and a Dijkstra over the line
// graph (turn mode) or the nodes (node mode) joins them
// (tests/search/location_test_util.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "foundation/tarnex_types.h"
#include "isochrone/tarnex_curbmatrix.h"
#include "search/location_test_util.h"

namespace tarnex_test {

constexpr tarnex::TApproach CurbSides[] = {tarnex::apForward, tarnex::apReverse};

// About 300 nodes on a jittered grid: a third of the links one-way, some
// closed, a third with a U-turn flag.
inline TTestNetwork CurbNetwork(uint32_t seed) {
    TRandomNetworkOptions o;
    o.Nodes = 300;
    o.Seed = seed;
    o.OneWayShare = 0.3;
    o.ClosedShare = 0.03;
    o.UTurnFlagShare = 0.3;
    return RandomNetwork(o);
}

// Turn sets 0 .. sets - 1, each with its own random turns at every node: a
// share prohibited (-1), a share with a cost of 3 (ignored under distance).
inline void AddRandomTurns(tarnex::TNetwork& nw, int32_t sets, uint32_t seed) {
    std::mt19937 rng(seed);
    nw.CreateArrayTurn(sets);
    for (int32_t s = 0; s < sets; ++s) {
        auto& tr = *nw.FTurnList[static_cast<size_t>(s)];
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
            const int32_t d = nw.Degree_raw(n);
            for (int32_t i = 1; i <= d; ++i)
                for (int32_t j = 1; j <= d; ++j) {
                    if (rng() % 4 != 0) continue;
                    const int32_t a = std::abs(nw.FNodearray[static_cast<size_t>(i)][static_cast<size_t>(n)]);
                    const int32_t b = std::abs(nw.FNodearray[static_cast<size_t>(j)][static_cast<size_t>(n)]);
                    tr.AddSimple(a, b, rng() % 3 ? -1.0f : 3.0f);
                }
        }
    }
}

// n locations: random links and percents (some at the ends, some in the
// middle); every third shares the link of the one before, and the last
// repeats the first exactly.
inline tarnex::TLocationList CurbLocations(const tarnex::TNetwork& nw, int32_t n, std::mt19937& rng) {
    tarnex::TLocationList LL;
    while (LL.Count() < n) {
        const int32_t i = LL.Count();
        if (i >= 2 && i == n - 1) {
            LL.Add1(LL[0].loc);
            continue;
        }
        int32_t link = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(nw.LinkCount()));
        if (i % 3 == 2) link = LL[i - 1].loc.link;
        if (nw.FLength[static_cast<size_t>(link)] == 0) continue;
        const uint32_t r = rng() % 8;
        const double p = r == 0 ? 0.0 : r == 1 ? 1.0 : r == 2 ? 0.5 : (rng() % 1000) / 1000.0;
        LL.Add1({link, p});
    }
    return LL;
}

// The brute-force curb matrix with the layout of the library's (n x n,
// 1e38 unreached, 0 on the diagonal).
inline tarnex::TCurbMatrix ReferenceCurbMatrix(const tarnex::TNetwork& nw, bool turnMode, const TRefOptions& o,
                                               const TLocationReference::TCost& cost, const tarnex::TLocationList& LL) {
    const size_t n = static_cast<size_t>(LL.Count());
    tarnex::TCurbMatrix M(4, tarnex::TMatrix(n, tarnex::TCostArray(n, 0.0f)));
    for (const tarnex::TApproach a : CurbSides)
        for (int32_t i = 0; i < LL.Count(); ++i) {
            const TLocationReference ref(nw, turnMode, o, cost, LL[i].loc, a);
            for (const tarnex::TApproach t : CurbSides)
                for (int32_t j = 0; j < LL.Count(); ++j)
                    if (j != i)
                        M[static_cast<size_t>(tarnex::CurbMatrixIndex(a, t))][static_cast<size_t>(i)][static_cast<size_t>(j)] =
                            ref.Cost(LL[j].loc, t);
        }
    return M;
}

// Every entry of got agrees with want (exact: bit for bit; else within
// single-precision rounding, 1e38 only where want has it).
inline void ExpectCurbEqual(const tarnex::TCurbMatrix& want, const tarnex::TCurbMatrix& got, bool exact) {
    ASSERT_EQ(got.size(), want.size());
    int32_t bad = 0;
    for (size_t m = 0; m < want.size(); ++m) {
        ASSERT_EQ(got[m].size(), want[m].size());
        for (size_t i = 0; i < want[m].size(); ++i) {
            ASSERT_EQ(got[m][i].size(), want[m][i].size());
            for (size_t j = 0; j < want[m][i].size(); ++j) {
                const float w = want[m][i][j], g = got[m][i][j];
                if ((exact ? g == w : CostsAgree(g, w)) || ++bad > 5) continue;
                ADD_FAILURE() << "matrix " << m << " [" << i << "][" << j << "]: " << g << ", expected " << w;
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

// Entries off the diagonal that are reached and that are not.
inline std::pair<int32_t, int32_t> CountReached(const tarnex::TCurbMatrix& M) {
    int32_t reached = 0, unreached = 0;
    for (const tarnex::TMatrix& m : M)
        for (size_t i = 0; i < m.size(); ++i)
            for (size_t j = 0; j < m[i].size(); ++j)
                if (i != j) (m[i][j] < tarnex::InfiniteCost ? reached : unreached)++;
    return {reached, unreached};
}

}  // namespace tarnex_test
