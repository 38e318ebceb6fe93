// Items filed in square cells by a 64-bit cell key, for the making of tiles:
// the cells are numbered through the library's flat key table (TKeyIndex)
// and every item of a cell lies in one run of a flat array, so that a
// look-up is a probe or two and no cell holds an allocation of its own.
// Items keep the order they were filed in within their cell.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/tarnex_keyindex.h"

namespace tarnex {

// The key of the cell at column i, row j.
inline uint64_t AlphaShapeCellKey(int64_t i, int64_t j) {
    return (static_cast<uint64_t>(i) << 32) ^ (static_cast<uint64_t>(j) & 0xFFFFFFFFu);
}

class TAlphaShapeCellIndex {
public:
    // Files the items of pairs (cell key, item), in their order.
    void Build(const std::vector<std::pair<uint64_t, uint32_t>>& pairs) {
        FCells.Clear();
        FCells.Reserve(pairs.size());
        // Each pair's cell, numbered as first met; then each cell's run.
        std::vector<uint32_t> cellOf(pairs.size());
        FBegin.clear();
        for (size_t k = 0; k < pairs.size(); ++k) {
            const auto [cell, fresh] = FCells.Emplace(pairs[k].first, static_cast<uint32_t>(FBegin.size()));
            if (fresh) FBegin.push_back(0);
            ++FBegin[cell];
            cellOf[k] = cell;
        }
        uint32_t at = 0;
        for (uint32_t& b : FBegin) {
            const uint32_t count = b;
            b = at;
            at += count;
        }
        FBegin.push_back(at);
        std::vector<uint32_t> fill(FBegin.begin(), FBegin.end() - 1);
        FItems.resize(pairs.size());
        for (size_t k = 0; k < pairs.size(); ++k) FItems[fill[cellOf[k]]++] = pairs[k].second;
    }

    // The items of a cell: [first, last).
    std::pair<const uint32_t*, const uint32_t*> Of(uint64_t key) const {
        const uint32_t cell = FCells.Find(key);
        if (cell == TKeyIndex::Missing) return {nullptr, nullptr};
        return {FItems.data() + FBegin[cell], FItems.data() + FBegin[cell + 1]};
    }

private:
    TKeyIndex FCells;             // cell key to cell number
    std::vector<uint32_t> FBegin;  // per cell, where its items begin; one more at the end
    std::vector<uint32_t> FItems;
};

}  // namespace tarnex
