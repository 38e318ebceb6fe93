// The open list of the searches: an implicit 4-ary min-heap on a float key,
// without decrease-key (the searches push a better offer again and drop
// stale items when they leave). Four children per node halve the depth of a
// binary heap. Equal keys leave in the order of a plain 4-ary heap with
// strict comparisons; it decides the predecessors wherever two paths cost
// the same, so every change here must keep it. The array keeps its memory
// between searches.
#pragma once

#include <cstddef>
#include <vector>

namespace tarnex {

template <class Item>  // Item has a float member key
class TSearchHeap {
public:
    void Clear() noexcept { n_ = 0; }
    bool Empty() const noexcept { return n_ == 0; }
    size_t Count() const noexcept { return n_; }

    void Push(const Item& item) {
        if (n_ == h_.size()) h_.resize(h_.empty() ? 1024 : h_.size() * 2);
        size_t i = n_++;
        while (i > 0) {
            const size_t parent = (i - 1) / 4;
            if (!(item.key < h_[parent].key)) break;
            h_[i] = h_[parent];
            i = parent;
        }
        h_[i] = item;
    }

    // The item with the smallest key, left in place; the heap must not be
    // empty.
    const Item& Top() const noexcept { return h_[0]; }
    // The item with the smallest key; the heap must not be empty.
    Item Pop() {
        const Item top = h_[0];
        const Item last = h_[--n_];
        size_t i = 0;
        for (;;) {
            const size_t first = 4 * i + 1;
            size_t best = first;
            float bestKey;
            if (first + 4 <= n_) {
                // Four children: a tournament without branches (the first of
                // equal keys wins, as in a scan), because which child wins is
                // as good as random and a mispredicted branch per level cost
                // more than the comparisons. The winning key is carried as a
                // value (x < y ? x : y is one minss): reading it back through
                // the winner's index would put a load on the chain from one
                // level to the next.
                const Item* c = &h_[first];
                const float k0 = c[0].key, k1 = c[1].key, k2 = c[2].key, k3 = c[3].key;
                const size_t a = static_cast<size_t>(k1 < k0);
                const size_t b = static_cast<size_t>(k3 < k2);
                const float ka = k1 < k0 ? k1 : k0;
                const float kb = k3 < k2 ? k3 : k2;
                const size_t m = 0 - static_cast<size_t>(kb < ka);  // all ones: 2 + b wins
                best += (a & ~m) | ((2 + b) & m);
                bestKey = kb < ka ? kb : ka;
            } else {
                if (first >= n_) break;
                bestKey = h_[first].key;
                for (size_t c = first + 1; c < n_; ++c)
                    if (h_[c].key < bestKey) {
                        best = c;
                        bestKey = h_[c].key;
                    }
            }
            if (!(bestKey < last.key)) break;
            h_[i] = h_[best];
            i = best;
        }
        if (n_ > 0) h_[i] = last;
        return top;
    }

private:
    std::vector<Item> h_;
    size_t n_ = 0;
};

}  // namespace tarnex
