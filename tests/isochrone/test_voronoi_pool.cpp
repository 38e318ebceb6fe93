// The record pool and the vertex tree of the Voronoi builder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "isochrone/tarnex_voronoi_sub.h"
#include "isochrone/tarnex_voronoi_vxytree.h"
#include "support/expect_throw.h"

namespace tarnex {
namespace {

TEST(VoronoiMemoryPool, SmallBlockSizesBecomeEight) {
    for (uint32_t size = 0; size <= 7; ++size) EXPECT_EQ(TMemoryPool(size).BlockSize(), 8u) << size;
    EXPECT_EQ(TMemoryPool(8).BlockSize(), 8u);
    EXPECT_EQ(TMemoryPool(24).BlockSize(), 24u);
}

TEST(VoronoiMemoryPool, BlocksComeFromTheEndOfAClusterAndAreZero) {
    TMemoryPool pool(24);
    {
        // Heap memory a pool reuses is not zero by itself.
        TMemoryPool dirty(24);
        for (int i = 0; i < 1000; ++i) std::memset(dirty.GetNewMemBlock(), 0xEE, 24);
    }
    EXPECT_EQ(pool.ClusterCount(), 0);  // nothing taken before the first block
    auto* a = static_cast<std::byte*>(pool.GetNewMemBlock());
    auto* b = static_cast<std::byte*>(pool.GetNewMemBlock());
    EXPECT_EQ(pool.ClusterCount(), 1);
    EXPECT_EQ(pool.Capacity(), 65536);
    EXPECT_EQ(pool.BlockCount(), 2u);
    // Handed out from the highest address down.
    EXPECT_EQ(a - b, 24);
    // Every byte after the link word is zero.
    for (int i = 8; i < 24; ++i) EXPECT_EQ(b[i], std::byte{0});
}

TEST(VoronoiMemoryPool, TheBlockAfterAFullClusterOpensTheSecond) {
    TMemoryPool pool(8);
    std::vector<void*> blocks;
    for (int i = 0; i < 65536; ++i) blocks.push_back(pool.GetNewMemBlock());
    EXPECT_EQ(pool.ClusterCount(), 1);
    EXPECT_EQ(pool.Capacity(), 65536);
    blocks.push_back(pool.GetNewMemBlock());  // the 65,537th
    EXPECT_EQ(pool.ClusterCount(), 2);
    EXPECT_EQ(pool.Capacity(), 131072);
    EXPECT_EQ(pool.BlockCount(), 65537u);
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    for (void* p : blocks) pool.FreeMemBlock(p);
    EXPECT_EQ(pool.BlockCount(), 0u);
}

TEST(VoronoiMemoryPool, AReturnedBlockComesBackFirstAndZeroed) {
    TMemoryPool pool(16);
    void* a = pool.GetNewMemBlock();
    void* b = pool.GetNewMemBlock();
    std::memset(a, 0xAB, 16);
    std::memset(b, 0xCD, 16);
    pool.FreeMemBlock(a);
    pool.FreeMemBlock(b);
    EXPECT_EQ(pool.GetNewMemBlock(), b);  // last in, first out
    void* again = pool.GetNewMemBlock();
    EXPECT_EQ(again, a);
    const auto* bytes = static_cast<const std::byte*>(again);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(bytes[i], std::byte{0});
}

TEST(VoronoiMemoryPool, ForeignAddressesAreRefused) {
    TMemoryPool pool(8);
    {
        // A block of the cluster that was never handed out.
        auto* first = static_cast<std::byte*>(pool.GetNewMemBlock());
        const auto addr = static_cast<int64_t>(reinterpret_cast<uintptr_t>(first - 8));
        ExpectThrowMessage<Exception>([&] { pool.FreeMemBlock(first - 8); },
                                      "Unknown pointer (" + std::to_string(addr) + ")");
        pool.FreeMemBlock(first);
    }
    std::vector<std::byte*> blocks;
    for (int i = 0; i < 65536; ++i) blocks.push_back(static_cast<std::byte*>(pool.GetNewMemBlock()));
    // The lowest block is handed out last; the cluster ends 8 bytes above
    // the highest, handed out first.
    std::byte* end = blocks.front() + 8;
    uint64_t local = 0;
    struct Case {
        const char* name;
        void* p;
    };
    for (const Case& c : {Case{"stack variable", &local}, Case{"one past the cluster", end},
                          Case{"inside a block", blocks[5] + 3}, Case{"nil", nullptr}}) {
        const auto addr = static_cast<int64_t>(reinterpret_cast<uintptr_t>(c.p));
        ExpectThrowMessage<Exception>([&] { pool.FreeMemBlock(c.p); },
                                      "Unknown pointer (" + std::to_string(addr) + ")");
        EXPECT_EQ(pool.BlockCount(), 65536u) << c.name;
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define TARNEX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNEX_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TARNEX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARNEX_TSAN 1
#endif
#endif

TEST(VoronoiMemoryPool, LargeBlocksGetClustersSizedIn64Bits) {
#ifdef TARNEX_ASAN
    GTEST_SKIP() << "the sanitizer's allocator refuses clusters of this size";
#else
    // 65,536 blocks of 64 KiB are 4 GiB: 0 in 32 bits. The cluster
    // is reserved, not written: only the pages of blocks handed out are touched.
    TMemoryPool pool(65536);
    void* p = nullptr;
    try {
        p = pool.GetNewMemBlock();
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "the machine cannot reserve 4 GiB";
    }
    EXPECT_EQ(pool.Capacity(), 65536);
    void* q = pool.GetNewMemBlock();
    EXPECT_EQ(static_cast<std::byte*>(p) - static_cast<std::byte*>(q), 65536);
    std::memset(p, 1, 65536);  // the whole block is ours
    pool.FreeMemBlock(p);
    pool.FreeMemBlock(q);
    EXPECT_EQ(pool.BlockCount(), 0u);
#endif
}

TEST(VoronoiMemoryPool, AClusterTheHeapCannotHoldLeavesThePoolEmpty) {
#if defined(TARNEX_ASAN) || defined(TARNEX_TSAN)
    GTEST_SKIP() << "the sanitizer's allocator aborts instead of failing";
#else
    // 65,536 blocks of 4 GiB - 1 bytes: 2^48 bytes, more than the heap gives.
    TMemoryPool pool(0xFFFFFFFFu);
    EXPECT_THROW(pool.GetNewMemBlock(), std::bad_alloc);
    EXPECT_EQ(pool.Capacity(), 0);
    EXPECT_EQ(pool.ClusterCount(), 0);
    EXPECT_EQ(pool.BlockCount(), 0u);
#endif
}

TEST(VoronoiVertexTree, MergesOnlyWithinBothTolerancesOnTheSearchPath) {
    struct Insert {
        double x, y;
        int node;  // index of the node expected (into the nodes created so far)
    };
    struct Case {
        const char* name;
        double ex, ey;
        std::vector<Insert> inserts;
    };
    const std::vector<Case> cases = {
        {"zero tolerances merge nothing, not even equal points", 0, 0,
         {{1, 1, 0}, {1, 1, 1}, {1, 1, 2}}},
        {"near points share the first point's node", 1, 1, {{0, 0, 0}, {0.5, -0.5, 0}, {2, 0, 1}}},
        {"both tests are strict", 1, 1, {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}}},
        // (0.5,-3) hangs left of the root; (1.2,-2.8) is near it but differs
        // from the root by 1.2 in x, descends right and gets its own node.
        {"a near node off the search path is not found", 1, 1,
         {{0, 0, 0}, {0.5, -3, 1}, {1.2, -2.8, 2}, {0.6, -2.9, 1}}},
    };
    for (const Case& c : cases) {
        TVXYtree tree;
        tree.epsilonx = c.ex;
        tree.epsilony = c.ey;
        std::vector<TVXYtree::TTreeNode*> nodes;
        for (const Insert& in : c.inserts) {
            TVXYtree::TTreeNode* n = tree.insert(in.x, in.y);
            if (in.node == static_cast<int>(nodes.size())) {
                for (auto* old : nodes) EXPECT_NE(old, n) << c.name;
                nodes.push_back(n);
                EXPECT_EQ(n->info, (TFloatPoint{in.x, in.y})) << c.name;
            } else {
                ASSERT_LT(in.node, static_cast<int>(nodes.size())) << c.name;
                EXPECT_EQ(n, nodes[static_cast<size_t>(in.node)]) << c.name;
            }
        }
        EXPECT_EQ(tree.Count(), nodes.size()) << c.name;
        // The stored point never changes.
        EXPECT_EQ(nodes[0]->info, (TFloatPoint{c.inserts[0].x, c.inserts[0].y})) << c.name;
    }
}

TEST(VoronoiVertexTree, AscendingInsertsFormAChain) {
    TVXYtree tree;
    tree.epsilonx = 0.1;
    tree.epsilony = 0.1;
    for (int i = 0; i < 5000; ++i) tree.insert(i, 0);
    int depth = 0;
    for (auto* n = tree.root; n; n = n->right) {
        EXPECT_EQ(n->left, nullptr);
        ++depth;
    }
    EXPECT_EQ(depth, 5000);
    // A point near the last one walks the whole chain and finds it.
    EXPECT_EQ(tree.insert(4999.05, 0.05)->info.x, 4999.0);
}

}  // namespace
}  // namespace tarnex
