// The records of the Voronoi sweep and the pool they come from.
//
// The sweep creates and drops millions of small records. TMemoryPool hands
// out fixed-size blocks from clusters of 65,536 blocks and keeps returned
// blocks on a free list that runs through the blocks themselves (last in,
// first out). One pool serves one record kind; destroying the pool releases
// every block at once. This pool is unrelated to TBigArray in
// foundation/tarnex_memorypool.h, which grows an indexed array.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

class TMemoryPool {
public:
    // Blocks of ABlockSize bytes, at least 8. No memory is taken yet.
    explicit TMemoryPool(uint32_t ABlockSize);
    ~TMemoryPool() = default;
    TMemoryPool(const TMemoryPool&) = delete;
    TMemoryPool& operator=(const TMemoryPool&) = delete;

    // One block: zero bytes except, for a returned block, its first word,
    // which still holds the old free-list link (users set every field). Raises
    // "Can not create new memory cluster" when the pool cannot grow.
    void* GetNewMemBlock();
    // Returns a block; "Unknown pointer (%d)" for an address that is not the
    // start of a block of one of the clusters (nil included).
    void FreeMemBlock(void* Block);

    uint32_t BlockSize() const noexcept { return FBlockSize; }
    uint32_t BlockCount() const noexcept { return FBlockCount; }
    int64_t Capacity() const noexcept { return FCapacity; }
    // Slots that hold a cluster.
    int32_t ClusterCount() const noexcept;

    static constexpr uint32_t BlocksPerCluster = 65536;

private:
    struct TListItem {
        TListItem* NextItem;
    };
    // Sizes are 64-bit: 65,536 blocks of 64 KiB or more overflow 32 bits.
    struct TFree {
        void operator()(std::byte* p) const noexcept { std::free(p); }
    };
    struct TMemoryCluster {
        std::unique_ptr<std::byte, TFree> Memory;  // null for a free slot
        uint64_t TotalSize = 0;
    };

    void AddCluster(uint32_t n);
    int32_t FindFreeCluster() const noexcept;
    // The cluster in which Block starts a block (Memory <= Block < end); -1
    // when none.
    int32_t FindCluster(const void* Block) const noexcept;
    void ReleaseBlock(void* Block) noexcept;

    uint32_t FBlockCount = 0;
    uint32_t FBlockSize;
    int64_t FCapacity = 0;
    // Returned blocks, last returned first.
    TListItem* FHead = nullptr;
    // Blocks of the newest cluster never handed out, taken from the top
    // down after the returned ones: the order a free list threaded through
    // the whole new cluster would give, without touching every block of it
    // up front (each is zeroed when handed out, so a large cluster costs
    // only the pages that are used).
    std::byte* FFresh = nullptr;
    uint32_t FFreshLeft = 0;
    int32_t FFreshCluster = -1;
    std::vector<TMemoryCluster> FMemClusterList;
    // (start address, slot) of every cluster, ascending: finding a block's
    // cluster is a binary search, however many clusters a large run opens.
    std::vector<std::pair<uintptr_t, int32_t>> FByAddress;
    // The entry of FByAddress that FindCluster found last.
    mutable size_t FLastFound = 0;
};

struct TSite;
struct TEdge;
struct THalfEdge;
using PSite = TSite*;
using PEdge = TEdge*;
using PHalfEdge = THalfEdge*;

// A site or a Voronoi vertex.
struct TSite {
    TFloatPoint Coord;
    int32_t SiteNbr;  // index in the sorted site list, or the vertex number
    int32_t RefCnt;   // references held by edges and queued events
};

// The bisector A*x + B*y = C of Reg[0] and Reg[1], with A = 1 or B = 1.
struct TEdge {
    double A, B, C;
    PSite Ep[2];   // end vertices, nil until known
    PSite Reg[2];  // the two sites the edge separates
};

// One side of an edge in the edge list, and its pending event.
struct THalfEdge {
    PHalfEdge ELLeft, ELRight;
    PEdge ELEdge;      // nil for a sentinel; DeletedEdge once out of the list
    int32_t ELRefCnt;  // edge-list hash entries pointing here
    uint8_t ELpm;      // 0 left half, 1 right half
    PSite Vertex;      // vertex of the pending event, nil when none
    double YStar;      // sweep position of the event
    size_t PQSlot;     // place in the event queue while queued
};

}  // namespace tarnex
