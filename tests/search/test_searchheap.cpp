// The searches' open list: items leave in key order, and items with equal
// keys leave in one fixed order. That order decides the predecessors (and so
// the routes) wherever two paths cost the same bits, as on a grid of equal
// links, so it is pinned here against a plain 4-ary heap written out in the
// test: the last item sifts down from the root toward the smallest child (the
// first of equal children) while that child's key is strictly smaller.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "search/tarnex_searchheap.h"

using namespace tarnex;

namespace {

struct TItem {
    float key;
    int32_t id;
};

class TReferenceHeap {
public:
    void Push(const TItem& item) {
        h_.push_back(item);
        size_t i = h_.size() - 1;
        while (i > 0 && item.key < h_[(i - 1) / 4].key) {
            h_[i] = h_[(i - 1) / 4];
            i = (i - 1) / 4;
        }
        h_[i] = item;
    }
    TItem Pop() {
        const TItem top = h_.front();
        const TItem last = h_.back();
        h_.pop_back();
        if (h_.empty()) return top;
        size_t i = 0;
        for (;;) {
            size_t best = 4 * i + 1;
            if (best >= h_.size()) break;
            for (size_t c = best + 1; c < 4 * i + 5 && c < h_.size(); ++c)
                if (h_[c].key < h_[best].key) best = c;
            if (!(h_[best].key < last.key)) break;
            h_[i] = h_[best];
            i = best;
        }
        h_[i] = last;
        return top;
    }
    bool Empty() const { return h_.empty(); }

private:
    std::vector<TItem> h_;
};

struct TCase {
    const char* name;
    int32_t distinctKeys;  // keys drawn from 0 .. distinctKeys - 1: few keys, many ties
    int32_t pushesPerPop;  // pushes between two pops, as a search relaxes a node
};

}  // namespace

TEST(SearchHeap, EqualKeysLeaveInTheReferenceOrder) {
    const TCase cases[] = {
        {"one key", 1, 3},
        {"few keys", 4, 3},
        {"some keys", 50, 2},
        {"monotone offers", 0, 4},  // Dijkstra-like: offers never below the last key out
        {"all distinct", 1 << 30, 3},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::mt19937 rng(17);
        TSearchHeap<TItem> heap;
        for (int round = 0; round < 3; ++round) {  // Clear keeps the memory: rounds reuse it
            heap.Clear();
            TReferenceHeap ref;
            int32_t id = 0;
            float lastOut = 0;
            size_t popped = 0;
            auto push = [&] {
                float key;
                if (tc.distinctKeys == 0)
                    key = lastOut + static_cast<float>(rng() % 8);
                else
                    key = static_cast<float>(rng() % static_cast<uint32_t>(tc.distinctKeys));
                heap.Push({key, id});
                ref.Push({key, id});
                ++id;
            };
            auto pop = [&] {
                const TItem a = heap.Pop(), b = ref.Pop();
                ASSERT_EQ(a.id, b.id) << "pop " << popped;
                ASSERT_EQ(a.key, b.key);
                lastOut = a.key;
                ++popped;
            };
            // Grow past the first block of the array, then drain.
            for (int step = 0; step < 5000; ++step) {
                for (int32_t k = 0; k < tc.pushesPerPop; ++k) push();
                pop();
                if (testing::Test::HasFatalFailure()) return;
            }
            while (!ref.Empty()) {
                ASSERT_FALSE(heap.Empty());
                pop();
                if (testing::Test::HasFatalFailure()) return;
            }
            EXPECT_TRUE(heap.Empty());
            EXPECT_EQ(static_cast<size_t>(id), popped);
        }
    }
}

TEST(SearchHeap, ThreeEqualKeysLeaveFirstLastMiddle) {
    // The third item takes the root when the first leaves: the second has the
    // same key, not a smaller one, so it does not rise above it.
    TSearchHeap<TItem> heap;
    for (int32_t id : {1, 2, 3}) heap.Push({1.0f, id});
    std::vector<int32_t> out;
    while (!heap.Empty()) out.push_back(heap.Pop().id);
    EXPECT_EQ((std::vector<int32_t>{1, 3, 2}), out);
}
