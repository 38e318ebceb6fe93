// Storage of the in-memory table's records. A table of millions of records
// with a vector of values and a vector of parts each made three heap
// allocations per record; instead the values and the parts of all records
// live in a few large chunks owned by the table (TGISArrayStore), and a
// record holds views of its slices (TGISArraySpan), which read like the
// vectors they replace.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "foundation/tarnex_hugepages.h"

namespace tarnex {

// Count contiguous elements of a TGISArrayStore. Through a const view the
// elements are const.
template <typename T>
class TGISArraySpan {
public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;

    TGISArraySpan() = default;
    TGISArraySpan(T* data, size_t count) : FData(data), FCount(count) {}

    size_t size() const noexcept { return FCount; }
    bool empty() const noexcept { return FCount == 0; }
    T* begin() noexcept { return FData; }
    T* end() noexcept { return FData + FCount; }
    const T* begin() const noexcept { return FData; }
    const T* end() const noexcept { return FData + FCount; }
    T& operator[](size_t i) noexcept { return FData[i]; }
    const T& operator[](size_t i) const noexcept { return FData[i]; }

    // A copy of the elements, for code that keeps them beyond the table.
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const TGISArraySpan& a, const TGISArraySpan& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const TGISArraySpan& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    T* FData = nullptr;
    size_t FCount = 0;
};

// Hands out runs of value-initialised elements from chunks that never move,
// so views stay valid while the store grows; Clear releases them all. A
// chunk's elements are constructed as they are handed out, while the writer
// is about to fill them, not all at once when the chunk is taken.
template <typename T>
class TGISArrayStore {
public:
    TGISArrayStore() = default;
    TGISArrayStore(const TGISArrayStore&) = delete;
    TGISArrayStore& operator=(const TGISArrayStore&) = delete;
    ~TGISArrayStore() { Clear(); }

    TGISArraySpan<T> Allocate(size_t count) {
        if (count == 0) return {};
        if (FChunks.empty() || FChunks.back().Capacity - FChunks.back().Used < count) {
            // Chunks double up to MaxChunk elements; a longer run gets its own.
            FChunkSize = std::min(FChunkSize * 2, MaxChunk);
            const size_t n = std::max(count, FChunkSize);
            FChunks.reserve(FChunks.size() + 1);  // the push below cannot throw
            FChunks.push_back({static_cast<T*>(Take(n * sizeof(T))), n, 0});
        }
        TChunk& c = FChunks.back();
        T* p = c.Data + c.Used;
        std::uninitialized_value_construct_n(p, count);
        c.Used += count;
        return {p, count};
    }
    void Clear() noexcept {
        for (TChunk& c : FChunks) {
            std::destroy_n(c.Data, c.Used);
            std::free(c.Data);
        }
        FChunks.clear();
        FChunks.shrink_to_fit();
        FChunkSize = MinChunk / 2;
    }

private:
    // The large tables are written once from start to end; in small pages
    // every 4 KiB of them costs a page fault, at a million records the
    // largest single cost of filling the table.
    static void* Take(size_t bytes) { return AllocateHugePageAware(bytes); }
    struct TChunk {
        T* Data;
        size_t Capacity, Used;  // elements [0, Used) are constructed
    };
    static constexpr size_t MinChunk = 256, MaxChunk = size_t{1} << 17;
    std::vector<TChunk> FChunks;
    size_t FChunkSize = MinChunk / 2;
};

}  // namespace tarnex
