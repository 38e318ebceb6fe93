// The cells the making of tiles files points and segments in: each cell
// gives back exactly its items in the order they were filed, whatever the
// keys (neighbouring, far apart, colliding in the table), and a cell never
// filed gives none.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "isochrone/alphashape/tarnex_alphashape_cellindex.h"

using namespace tarnex;

namespace {

std::vector<uint32_t> Items(const TAlphaShapeCellIndex& index, uint64_t key) {
    const auto [first, last] = index.Of(key);
    return {first, last};
}

TEST(AlphaShapeCellIndex, EachCellGivesItsItemsInTheOrderFiled) {
    struct TCase {
        const char* name;
        std::vector<uint64_t> keys;  // per item, in filing order
    };
    std::vector<uint64_t> many;
    std::mt19937_64 rng(7);
    for (int k = 0; k < 5000; ++k) many.push_back(rng() % 700);  // cells of several items, far apart
    const std::vector<TCase> cases = {
        {"one cell", {42, 42, 42}},
        {"neighbours", {(uint64_t{3} << 32) | 4, (uint64_t{3} << 32) | 5, (uint64_t{4} << 32) | 4, (uint64_t{3} << 32) | 4}},
        {"key 0 and the largest", {0, UINT64_MAX, 0, UINT64_MAX}},
        {"many", many},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<uint64_t, uint32_t>> pairs;
        std::map<uint64_t, std::vector<uint32_t>> expected;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            // Items need not come in order of their numbers.
            const uint32_t item = static_cast<uint32_t>(c.keys.size() - i) * 3;
            pairs.push_back({c.keys[i], item});
            expected[c.keys[i]].push_back(item);
        }
        TAlphaShapeCellIndex index;
        index.Build(pairs);
        for (const auto& [key, items] : expected) EXPECT_EQ(Items(index, key), items) << key;
        EXPECT_TRUE(Items(index, 123456789).empty());
    }
}

TEST(AlphaShapeCellIndex, NothingFiledFindsNothing) {
    TAlphaShapeCellIndex index;
    index.Build({});
    EXPECT_TRUE(Items(index, 0).empty());
    EXPECT_TRUE(Items(index, 99).empty());
}

}  // namespace
