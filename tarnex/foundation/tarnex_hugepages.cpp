#include "foundation/tarnex_hugepages.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace tarnex {

namespace {

size_t WholePages(size_t bytes) noexcept { return (bytes + HugePageSize - 1) / HugePageSize * HugePageSize; }

// Freed blocks of whole huge pages, oldest first. A block is handed out
// only to a request of at least half its size, so that a small array does
// not hold a large block.
class TKeptBlocks {
public:
    static constexpr size_t MaxBytes = size_t{256} << 20;
    static constexpr size_t MaxBlocks = 16;

    void* Take(size_t whole) noexcept {
        std::lock_guard<std::mutex> lock(FMutex);
        size_t best = FBlocks.size();
        for (size_t i = 0; i < FBlocks.size(); ++i) {
            const size_t size = FBlocks[i].Bytes;
            if (size >= whole && size / 2 <= whole && (best == FBlocks.size() || size < FBlocks[best].Bytes)) best = i;
        }
        if (best == FBlocks.size()) return nullptr;
        void* p = FBlocks[best].Data;
        FBytes -= FBlocks[best].Bytes;
        FBlocks.erase(FBlocks.begin() + static_cast<std::ptrdiff_t>(best));
        return p;
    }

    void Keep(void* p, size_t whole) noexcept {
        if (whole > MaxBytes) return std::free(p);
        std::lock_guard<std::mutex> lock(FMutex);
        try {
            FBlocks.push_back({p, whole});
        } catch (...) {
            return std::free(p);
        }
        FBytes += whole;
        while (FBytes > MaxBytes || FBlocks.size() > MaxBlocks) {
            FBytes -= FBlocks.front().Bytes;
            std::free(FBlocks.front().Data);
            FBlocks.pop_front();
        }
    }

    size_t Bytes() noexcept {
        std::lock_guard<std::mutex> lock(FMutex);
        return FBytes;
    }

    void Clear() noexcept {
        std::lock_guard<std::mutex> lock(FMutex);
        for (const TBlock& b : FBlocks) std::free(b.Data);
        FBlocks.clear();
        FBytes = 0;
    }

private:
    struct TBlock {
        void* Data;
        size_t Bytes;
    };
    std::mutex FMutex;
    std::deque<TBlock> FBlocks;
    size_t FBytes = 0;
};

// Never destroyed: arrays freed by other static objects at exit still find
// it, and the blocks it holds stay reachable.
TKeptBlocks& Kept() noexcept {
    static TKeptBlocks* const kept = new TKeptBlocks;
    return *kept;
}

}  // namespace

void* AllocateHugePageAware(size_t bytes) {
    void* p;
    if (bytes >= HugePageSize) {
        const size_t whole = WholePages(bytes);
        p = Kept().Take(whole);
        if (p) return p;
        p = std::aligned_alloc(HugePageSize, whole);
        if (p) AdviseHugePages(p, whole);
    } else {
        p = std::malloc(bytes);
    }
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void ReleaseHugePageAware(void* p, size_t bytes) noexcept {
    if (p == nullptr) return;
    if (bytes < HugePageSize) return std::free(p);
    // A kept block may have served a request smaller than itself: it is
    // kept, and counted, at the whole pages it really holds.
    const size_t held = malloc_usable_size(p) / HugePageSize * HugePageSize;
    Kept().Keep(p, std::max(WholePages(bytes), held));
}

size_t KeptHugePageBytes() noexcept { return Kept().Bytes(); }

void ReleaseKeptHugePages() noexcept { Kept().Clear(); }

}  // namespace tarnex
