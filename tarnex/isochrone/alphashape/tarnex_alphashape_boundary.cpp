/*
 * Collects the sides where neighbouring triangles differ in level and hands out, step by step, the
 * edges that bound each band. Corners become point indexes, sides are stored with their range of
 * steps, and an open side waits until its reverse arrives from another part. Close must come
 * before EachStep, or the sides still open are missing from the bands.
 */
#include "isochrone/alphashape/tarnex_alphashape_boundary.h"

#include <algorithm>

namespace tarnex {

int32_t TAlphaShapeBoundary::PointOf(uint64_t key, const TFloatPoint& p) {
    const auto [at, fresh] = FPointOf.Emplace(key, static_cast<uint32_t>(FPoints.size()));
    if (fresh) FPoints.push_back(p);
    return static_cast<int32_t>(at);
}

void TAlphaShapeBoundary::Add(int32_t a, int32_t b, int32_t from, int32_t to) {
    // An empty or backward range is dropped, so AddOpen can give both directions of a matched
    // side: for levels 2 and 5 the side from 2 to 5 is kept, the one from 5 to 2 is not.
    if (from < to) FSides.push_back({a, b, from, to});
}

void TAlphaShapeBoundary::AddOpen(uint64_t ka, uint64_t kb, int32_t a, int32_t b, int32_t level) {
    const auto across = FOpen.find({kb, ka});
    if (across == FOpen.end()) {
        const auto [it, fresh] = FOpen.emplace(std::make_pair(ka, kb), TOpen{a, b, level});
        // The same side twice the same way (triangles overlapping): neither
        // has a neighbour across.
        if (!fresh) {
            Add(a, b, level, FSteps);
            Add(it->second.a, it->second.b, it->second.level, FSteps);
            FOpen.erase(it);
        }
        return;
    }
    // Copied first, because the erase ends the iterator.
    const TOpen other = across->second;
    FOpen.erase(across);
    Add(a, b, level, other.level);
    Add(other.a, other.b, other.level, level);
}

void TAlphaShapeBoundary::Close() {
    for (const auto& [keys, side] : FOpen) Add(side.a, side.b, side.level, FSteps);
    FOpen = {};
    FPointOf = {};
}

bool TAlphaShapeBoundary::EachStep(const std::function<bool(int32_t, const std::vector<int32_t>&)>& onStep,
                                   const std::function<bool()>& stop) const {
    constexpr size_t AskEvery = 1 << 16;
    // The sides by the step they begin at (counted into order), then each
    // step's from those begun and not yet ended.
    std::vector<uint32_t> first(static_cast<size_t>(FSteps) + 1, 0);
    // Counted one place up, so that the sums make first[k] the start of step k. With 3 steps,
    // sides from 0, 0 and 2 count to 0, 2, 0, 1 and sum to 0, 2, 2, 3. Each from must lie in 0 to
    // FSteps - 1.
    for (const TSide& s : FSides) ++first[static_cast<size_t>(s.from) + 1];
    for (size_t k = 0; k < static_cast<size_t>(FSteps); ++k) first[k + 1] += first[k];
    std::vector<uint32_t> byFrom(FSides.size());
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (size_t i = 0; i < FSides.size(); ++i) {
            if (i % AskEvery == 0 && stop && stop()) return false;
            byFrom[fill[static_cast<size_t>(FSides[i].from)]++] = static_cast<uint32_t>(i);
        }
    }
    std::vector<uint32_t> open;
    std::vector<int32_t> edges;
    for (int32_t k = 0; k < FSteps; ++k) {
        if (stop && stop()) return false;
        open.insert(open.end(), byFrom.begin() + first[static_cast<size_t>(k)],
                    byFrom.begin() + first[static_cast<size_t>(k) + 1]);
        edges.clear();
        size_t kept = 0;
        for (size_t i = 0; i < open.size(); ++i) {
            if (i % AskEvery == 0 && stop && stop()) return false;
            const TSide& s = FSides[open[i]];
            // The steps ascend, so an ended side can be dropped for good. kept never passes i, so
            // the packing overwrites only entries already read.
            if (s.to <= k) continue;
            open[kept++] = open[i];
            edges.push_back(s.a);
            edges.push_back(s.b);
        }
        open.resize(kept);
        // edges is refilled for the next step, so onStep must copy what it wants to keep.
        if (!onStep(k, edges)) return false;
    }
    return true;
}

size_t TAlphaShapeBoundary::Bytes() const {
    return FPoints.capacity() * sizeof(TFloatPoint) + FPointOf.Bytes() + FSides.capacity() * sizeof(TSide) +
           FOpen.size() * (sizeof(std::pair<std::pair<uint64_t, uint64_t>, TOpen>) + 16) +
           FOpen.bucket_count() * sizeof(void*);
}

}  // namespace tarnex
