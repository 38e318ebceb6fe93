#include "isochrone/tarnex_voronoi_sub.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace tarnex {

TMemoryPool::TMemoryPool(uint32_t ABlockSize) : FBlockSize(ABlockSize < 8 ? 8 : ABlockSize) {}

int32_t TMemoryPool::ClusterCount() const noexcept {
    int32_t n = 0;
    for (const auto& c : FMemClusterList)
        if (c.TotalSize != 0) ++n;
    return n;
}

int32_t TMemoryPool::FindFreeCluster() const noexcept {
    for (size_t i = 0; i < FMemClusterList.size(); ++i)
        if (FMemClusterList[i].TotalSize == 0) return static_cast<int32_t>(i);
    return -1;
}

int32_t TMemoryPool::FindCluster(const void* Block) const noexcept {
    if (!Block) return -1;
    const auto p = reinterpret_cast<uintptr_t>(Block);
    auto it = FByAddress.begin() + static_cast<std::ptrdiff_t>(FLastFound);
    // Blocks come and go in runs from one cluster: the last one found first.
    if (FLastFound >= FByAddress.size() || p < it->first ||
        p - it->first >= FMemClusterList[static_cast<size_t>(it->second)].TotalSize) {
        it = std::upper_bound(FByAddress.begin(), FByAddress.end(), p,
                              [](uintptr_t v, const auto& e) { return v < e.first; });
        if (it == FByAddress.begin()) return -1;
        --it;
        FLastFound = static_cast<size_t>(it - FByAddress.begin());
    }
    const TMemoryCluster& c = FMemClusterList[static_cast<size_t>(it->second)];
    const uintptr_t offset = p - it->first;
    // Only the start of a block inside the cluster: the address one past its
    // end belongs to whatever the heap put there, and an address inside a
    // block would overlap two blocks once it is on the free list.
    if (offset >= c.TotalSize) return -1;
    // In 32 bits where the cluster allows: a 64-bit division takes several
    // times as long, and every returned block passes here.
    const bool aligned = c.TotalSize <= UINT32_MAX ? static_cast<uint32_t>(offset) % FBlockSize == 0
                                                   : offset % FBlockSize == 0;
    if (!aligned) return -1;
    return it->second;
}

void TMemoryPool::AddCluster(uint32_t n) {
    int32_t slot = FindFreeCluster();
    if (slot < 0) {
        FMemClusterList.resize(FMemClusterList.size() + 10);
        slot = FindFreeCluster();
        if (slot < 0) throw Exception("Can not create new memory cluster");
    }
    // In 64 bits: n * FBlockSize exceeds 32 bits from 64 KiB blocks on.
    const uint64_t size = static_cast<uint64_t>(n) * FBlockSize;
    if (size > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) ||
        size > std::numeric_limits<size_t>::max())
        throw Exception("Can not create new memory cluster");
    auto* memory = static_cast<std::byte*>(std::malloc(static_cast<size_t>(size)));
    if (!memory) throw std::bad_alloc();
    TMemoryCluster& c = FMemClusterList[static_cast<size_t>(slot)];
    c.Memory.reset(memory);
    c.TotalSize = size;
    const std::pair<uintptr_t, int32_t> entry{reinterpret_cast<uintptr_t>(memory), slot};
    FByAddress.insert(std::upper_bound(FByAddress.begin(), FByAddress.end(), entry), entry);
    FCapacity += n;
    FFresh = memory + size;
    FFreshLeft = n;
    FFreshCluster = slot;
}

void TMemoryPool::ReleaseBlock(void* Block) noexcept {
    std::memset(Block, 0, FBlockSize);
    auto* item = static_cast<TListItem*>(Block);
    item->NextItem = FHead;
    FHead = item;
}

void* TMemoryPool::GetNewMemBlock() {
    void* block;
    if (FHead) {
        TListItem* item = FHead;
        FHead = item->NextItem;
        block = item;
    } else {
        if (FFreshLeft == 0) AddCluster(BlocksPerCluster);
        FFresh -= FBlockSize;
        --FFreshLeft;
        block = FFresh;
        std::memset(block, 0, FBlockSize);
    }
    ++FBlockCount;
    return block;
}

void TMemoryPool::FreeMemBlock(void* Block) {
    int32_t c = FindCluster(Block);
    // Below the fresh frontier lie blocks never handed out.
    if (c >= 0 && c == FFreshCluster && static_cast<const std::byte*>(Block) < FFresh) c = -1;
    if (c < 0)
        throw Exception(Format("Unknown pointer (%d)",
                               {static_cast<int64_t>(reinterpret_cast<uintptr_t>(Block))}));
    ReleaseBlock(Block);
    if (FBlockCount != 0) --FBlockCount;
}

}  // namespace tarnex
