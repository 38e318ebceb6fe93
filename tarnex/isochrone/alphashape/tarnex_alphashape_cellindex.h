// Items filed in square cells by a 64-bit cell key, for the making of tiles:
// every item of a cell in one run of a flat array, found through an open
// addressing table, so that a look-up is a probe or two and no cell holds
// an allocation of its own. Items keep the order they were filed in within
// their cell.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace tarnex {

class TAlphaShapeCellIndex {
public:
    // Files the items of pairs (cell key, item), in their order.
    void Build(const std::vector<std::pair<uint64_t, uint32_t>>& pairs) {
        size_t size = 16;
        while (size < 2 * pairs.size()) size *= 2;
        FMask = size - 1;
        FKeys.assign(size, 0);
        FCount.assign(size, 0);  // a slot is in use when its cell holds an item
        FBegin.assign(size, 0);
        std::vector<uint32_t> slot(pairs.size());
        for (size_t k = 0; k < pairs.size(); ++k) {
            const uint64_t key = pairs[k].first;
            size_t s = Hash(key) & FMask;
            while (FCount[s] != 0 && FKeys[s] != key) s = (s + 1) & FMask;
            FKeys[s] = key;
            ++FCount[s];
            slot[k] = static_cast<uint32_t>(s);
        }
        uint32_t at = 0;
        for (size_t s = 0; s < size; ++s) {
            FBegin[s] = at;
            at += FCount[s];
        }
        std::vector<uint32_t> fill(FBegin);
        FItems.resize(pairs.size());
        for (size_t k = 0; k < pairs.size(); ++k) FItems[fill[slot[k]]++] = pairs[k].second;
    }

    // The items of a cell: [first, last).
    std::pair<const uint32_t*, const uint32_t*> Of(uint64_t key) const {
        for (size_t s = Hash(key) & FMask; FCount[s] != 0; s = (s + 1) & FMask)
            if (FKeys[s] == key) return {FItems.data() + FBegin[s], FItems.data() + FBegin[s] + FCount[s]};
        return {nullptr, nullptr};
    }

private:
    static uint64_t Hash(uint64_t h) {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return h;
    }

    size_t FMask = 0;
    std::vector<uint64_t> FKeys;
    std::vector<uint32_t> FCount, FBegin;
    std::vector<uint32_t> FItems;
};

}  // namespace tarnex
