/*
 * Checks a self-balancing tree that keeps its nodes in an array and links them by index, with 0
 * standing for no child. Two recursive helpers walk down from the root: one recomputes heights and
 * counts wrong balance factors, the other collects the keys in order. The tests compare these
 * walks, and the tree's own counts, lookups and ranks, with values worked out by hand or kept in a
 * std::map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "foundation/tarnex_basetree.h"

using namespace tarnex;

namespace {

class TIntTree : public TBalancedTree<int32_t> {
public:
    // The result has to be exactly -1, 0 or 1, as the last test shows, so a plain difference such
    // as A - B would not serve.
    int32_t Compare(const int32_t& A, const int32_t& B) const override { return A < B ? -1 : A > B ? 1 : 0; }
};

// Height of the subtree at node p; checks every node's balance factor on the way.
int Height(const TIntTree& t, int32_t p, int& badBalance) {
    if (p == 0) return 0;
    const auto n = t.GetItem(p);
    const int l = Height(t, n.left, badBalance), r = Height(t, n.right, badBalance);
    // The stored factor is right height minus left height, so a node with only a right leaf has 1.
    if (n.bal != r - l || std::abs(r - l) > 1) ++badBalance;
    return 1 + std::max(l, r);
}

void InOrderKeys(const TIntTree& t, int32_t p, std::vector<int32_t>& out) {
    if (p == 0) return;
    const auto n = t.GetItem(p);
    InOrderKeys(t, n.left, out);
    out.push_back(n.key);
    InOrderKeys(t, n.right, out);
}

}  // namespace

TEST(BalancedTree, AscendingOneToSevenIsPerfectlyBalanced) {
    TIntTree t;
    for (int k = 1; k <= 7; ++k) t.Add(k);
    int bad = 0;
    EXPECT_EQ(3, Height(t, t.Root(), bad));
    EXPECT_EQ(0, bad);
    EXPECT_EQ(4, t.GetItem(t.Root()).key);
    for (int32_t i = 1; i <= 7; ++i) EXPECT_EQ(0, t.GetItem(i).bal) << i;
    EXPECT_EQ(1, t.IndexOf(1)) << "the first key added has node index 1";
    EXPECT_EQ(-1, t.IndexOf(8));
    EXPECT_EQ(-1, t.IndexOf(0));
}

TEST(BalancedTree, EmptyTree) {
    TIntTree t;
    EXPECT_EQ(0, t.Count());
    EXPECT_EQ(0, t.Root());
    EXPECT_EQ(-1, t.IndexOf(1));
    EXPECT_EQ(1, t.MaxItemCount());
    EXPECT_EQ(0, t.NodeArray().Capacity());
    t.CreateID();
}

TEST(BalancedTree, MatchesAMapOracleWithAFixedSeed) {
    std::mt19937 rng(20240611);
    // Both rotation kinds on both sides: random keys, then runs up and down.
    std::vector<int32_t> keys;
    std::uniform_int_distribution<int32_t> pick(-2000, 2000);
    // 20000 draws from 4001 values must repeat, and a repeated key raises its node's ItemCount
    // instead of adding a node.
    for (int i = 0; i < 20000; ++i) keys.push_back(pick(rng));
    for (int i = 5000; i < 5300; ++i) keys.push_back(i);
    for (int i = -5000; i > -5300; --i) keys.push_back(i);

    TIntTree t;
    std::map<int32_t, int32_t> oracle;
    for (int32_t k : keys) {
        t.Add(k);
        ++oracle[k];
    }
    ASSERT_EQ(static_cast<int32_t>(oracle.size()), t.Count());
    int maxCount = 0;
    for (const auto& [k, c] : oracle) maxCount = std::max(maxCount, c);
    EXPECT_EQ(maxCount, t.MaxItemCount());

    int bad = 0;
    const int height = Height(t, t.Root(), bad);
    EXPECT_EQ(0, bad) << "balance factors";
    // A height-balanced tree is at most about 1.44 * log2(n + 2) high; with the 4601 distinct keys
    // possible here the limit comes to 17.
    EXPECT_LE(height, 1.45 * std::log2(oracle.size() + 2));

    std::vector<int32_t> inOrder;
    InOrderKeys(t, t.Root(), inOrder);
    std::vector<int32_t> expected;
    for (const auto& kv : oracle) expected.push_back(kv.first);
    EXPECT_EQ(expected, inOrder);

    t.CreateID();
    int32_t rank = 0, mismatches = 0;
    for (const auto& [k, c] : oracle) {
        const int32_t i = t.IndexOf(k);
        // Stops the test before a -1 for a missing key could be used as a node index.
        ASSERT_GT(i, 0) << k;
        const auto n = t.GetItem(i);
        mismatches += n.key != k || n.ItemCount != c || n.id != rank;
        ++rank;
    }
    EXPECT_EQ(0, mismatches);
    EXPECT_EQ(-1, t.IndexOf(3000));
}

TEST(BalancedTree, NodeArrayGrowsByAChunkOfAMillionNodes) {
    TIntTree t;
    t.Add(0);
    EXPECT_EQ(1048576, t.NodeArray().Capacity());
    for (int32_t k = 1; k < 1048574; ++k) t.Add(k);
    EXPECT_EQ(1048574, t.Count());
    EXPECT_EQ(1048576, t.NodeArray().Capacity());
    t.Add(-1);  // node index 1,048,575
    EXPECT_EQ(2097152, t.NodeArray().Capacity());
    EXPECT_EQ(1048575, t.IndexOf(-1));
    int bad = 0;
    // The ascending keys leave the left side full, so -1 opens a new level. In small: 1 to 6 give
    // height 3, and adding 0 makes it 4.
    EXPECT_EQ(21, Height(t, t.Root(), bad));
    EXPECT_EQ(0, bad);
}

TEST(BalancedTree, AComparisonOutsideMinusOneToOneInsertsNothing) {
    class TOddTree : public TBalancedTree<int32_t> {
    public:
        int32_t Compare(const int32_t& A, const int32_t& B) const override {
            if (A == 13 || B == 13) return 2;
            return A < B ? -1 : A > B ? 1 : 0;
        }
    } t;
    t.Add(10);
    // 13 comes second, so there is already a node to compare it with.
    t.Add(13);
    t.Add(20);
    EXPECT_EQ(2, t.Count());
    EXPECT_EQ(-1, t.IndexOf(13));
}
