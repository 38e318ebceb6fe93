// The open list of the searches: an implicit 4-ary min-heap on a float key,
// without decrease-key (the searches push a better offer again and drop
// stale items when they leave). Four children per node halve the depth of a
// binary heap and keep siblings in one cache line; the order of equal keys
// is unspecified, which the searches allow because their labels do not
// depend on it. The array keeps its memory between searches.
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

    // The item with the smallest key; the heap must not be empty.
    Item Pop() {
        const Item top = h_[0];
        const Item last = h_[--n_];
        size_t i = 0;
        for (;;) {
            const size_t first = 4 * i + 1;
            size_t best = first;
            if (first + 4 <= n_) {
                // Four children: a tournament without branches (the first of
                // equal keys wins, as in a scan), because which child wins is
                // as good as random and a mispredicted branch per level cost
                // more than the comparisons.
                const Item* c = &h_[first];
                const size_t a = static_cast<size_t>(c[1].key < c[0].key);
                const size_t b = 2 + static_cast<size_t>(c[3].key < c[2].key);
                const size_t m = 0 - static_cast<size_t>(c[b].key < c[a].key);  // all ones: b wins
                best += a ^ ((a ^ b) & m);
            } else {
                if (first >= n_) break;
                for (size_t c = first + 1; c < n_; ++c)
                    if (h_[c].key < h_[best].key) best = c;
            }
            if (!(h_[best].key < last.key)) break;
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
