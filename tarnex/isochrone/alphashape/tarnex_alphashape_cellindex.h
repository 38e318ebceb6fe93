// Items filed in square cells by a 64-bit cell key, for the making of tiles:
// the cells are hashed onto about as many buckets as there are items, and
// every bucket's items lie in one run of a flat array (counted into place),
// so that a look-up reads one short run and the index takes two passes over
// the items and no table of keys to clear and probe. Items keep the order
// they were filed in within their cell.
#pragma once

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace tarnex {

// The key of the cell at column i, row j.
inline uint64_t AlphaShapeCellKey(int64_t i, int64_t j) {
    return (static_cast<uint64_t>(i) << 32) ^ (static_cast<uint64_t>(j) & 0xFFFFFFFFu);
}

class TAlphaShapeCellIndex {
public:
    // Files the items of pairs (cell key, item), in their order.
    void Build(const std::vector<std::pair<uint64_t, uint32_t>>& pairs) {
        size_t size = 2;
        FShift = 63;
        while (size < pairs.size()) {
            size *= 2;
            --FShift;
        }
        // Each bucket's end, then its items placed from the last back, which
        // leaves where each begins.
        FBegin.assign(size + 1, 0);
        for (const auto& [key, item] : pairs) ++FBegin[Bucket(key)];
        for (size_t b = 1; b <= size; ++b) FBegin[b] += FBegin[b - 1];
        FKeys.resize(pairs.size());
        FItems.resize(pairs.size());
        for (size_t k = pairs.size(); k-- > 0;) {
            const uint32_t at = --FBegin[Bucket(pairs[k].first)];
            FKeys[at] = pairs[k].first;
            FItems[at] = pairs[k].second;
        }
        // Cells that share a bucket lie one after another in it (seldom more
        // than one), each in the order filed.
        std::vector<std::pair<uint64_t, uint32_t>> run;
        for (size_t b = 0; b < size; ++b) {
            const uint32_t lo = FBegin[b], hi = FBegin[b + 1];
            if (std::all_of(FKeys.begin() + lo, FKeys.begin() + hi, [&](uint64_t k) { return k == FKeys[lo]; }))
                continue;
            run.clear();
            for (uint32_t k = lo; k < hi; ++k) run.push_back({FKeys[k], FItems[k]});
            std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& c) { return a.first < c.first; });
            for (uint32_t k = lo; k < hi; ++k) std::tie(FKeys[k], FItems[k]) = run[k - lo];
        }
    }

    // The items of a cell: [first, last).
    std::pair<const uint32_t*, const uint32_t*> Of(uint64_t key) const {
        if (FBegin.empty()) return {nullptr, nullptr};
        const size_t b = Bucket(key);
        uint32_t lo = FBegin[b];
        const uint32_t hi = FBegin[b + 1];
        while (lo < hi && FKeys[lo] != key) ++lo;
        uint32_t end = lo;
        while (end < hi && FKeys[end] == key) ++end;
        return {FItems.data() + lo, FItems.data() + end};
    }

private:
    // Fibonacci hashing: neighbouring cells spread over the buckets.
    size_t Bucket(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> FShift); }

    int FShift = 63;
    std::vector<uint32_t> FBegin;  // per bucket, where its items begin; one more at the end
    std::vector<uint64_t> FKeys;   // per item, its cell
    std::vector<uint32_t> FItems;
};

}  // namespace tarnex
