// Storage of the in-memory table's records. A table of millions of records
// with a vector of values and a vector of parts each made three heap
// allocations per record; instead the values and the parts of all records
// live in a few large chunks owned by the table (TGISArrayStore), and a
// record holds views of its slices (TGISArraySpan), which read like the
// vectors they replace. A view is valid only while its table is: views and
// records are therefore never copied, and the table alone moves its records
// (TGISArrayRecordList). Code that keeps values beyond the table copies them
// into vectors that own them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "foundation/tarnex_hugepages.h"

namespace tarnex {

struct TRec;            // tarnex_giswriter_array.h
class TGISWriterArray;  // tarnex_giswriter_array.h

// Count contiguous elements of a TGISArrayStore. Through a const view the
// elements are const. A view cannot be copied, since the copy would outlive
// the store just as well: `std::vector<T> kept = view;` copies the elements.
// Only the store, the record holding the view and the writer filling the
// table set one.
template <typename T>
class TGISArraySpan {
public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;

    TGISArraySpan() = default;
    TGISArraySpan(const TGISArraySpan&) = delete;
    TGISArraySpan& operator=(const TGISArraySpan&) = delete;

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
    template <typename>
    friend class TGISArrayStore;
    friend struct TRec;
    friend class TGISWriterArray;

    TGISArraySpan(T* data, size_t count) : FData(data), FCount(count) {}
    TGISArraySpan(TGISArraySpan&&) = default;
    TGISArraySpan& operator=(TGISArraySpan&&) = default;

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

// The records of a table: a growable array read and sized like a
// std::vector, whose records (R has no public copy or move) only the list
// itself moves, when it grows. So no record leaves its table.
template <typename R>
class TGISArrayRecordList {
public:
    using value_type = R;
    using size_type = size_t;
    using iterator = R*;
    using const_iterator = const R*;

    TGISArrayRecordList() = default;
    TGISArrayRecordList(const TGISArrayRecordList&) = delete;
    TGISArrayRecordList& operator=(const TGISArrayRecordList&) = delete;
    ~TGISArrayRecordList() {
        clear();
        Relocate(0);
    }

    size_t size() const noexcept { return FSize; }
    size_t capacity() const noexcept { return FCapacity; }
    bool empty() const noexcept { return FSize == 0; }
    R* data() noexcept { return FData; }
    const R* data() const noexcept { return FData; }
    R* begin() noexcept { return FData; }
    R* end() noexcept { return FData + FSize; }
    const R* begin() const noexcept { return FData; }
    const R* end() const noexcept { return FData + FSize; }
    R& operator[](size_t i) noexcept { return FData[i]; }
    const R& operator[](size_t i) const noexcept { return FData[i]; }

    // New records are empty. Grows as std::vector does: to at least twice
    // the records held.
    void resize(size_t n) {
        if (n > FCapacity) Relocate(std::max(n, 2 * FSize));
        if (n > FSize)
            std::uninitialized_value_construct(FData + FSize, FData + n);
        else
            std::destroy(FData + n, FData + FSize);
        FSize = n;
    }
    void reserve(size_t n) {
        if (n > FCapacity) Relocate(n);
    }
    void clear() noexcept {
        std::destroy(FData, FData + FSize);
        FSize = 0;
    }
    void shrink_to_fit() {
        if (FCapacity > FSize) Relocate(FSize);
    }

private:
    // Moves the records into room for Capacity records.
    void Relocate(size_t Capacity) {
        static_assert(noexcept(R(std::declval<R&&>())), "a failed move would lose records");
        R* data = Capacity == 0 ? nullptr : std::allocator<R>().allocate(Capacity);
        for (size_t i = 0; i < FSize; ++i) {
            ::new (static_cast<void*>(data + i)) R(std::move(FData[i]));
            FData[i].~R();
        }
        if (FData) std::allocator<R>().deallocate(FData, FCapacity);
        FData = data;
        FCapacity = Capacity;
    }

    R* FData = nullptr;
    size_t FSize = 0, FCapacity = 0;
};

}  // namespace tarnex
