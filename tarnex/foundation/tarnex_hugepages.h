// THugePageAllocator<T>: a std allocator for arrays of many megabytes that
// asks the kernel for transparent huge pages. Filling a fresh array costs a
// page fault per 4 KiB page touched, which on a virtual machine can cost
// more than the work that fills it; with huge pages it is one per 2 MiB.
// Small arrays come from the ordinary heap. Where huge pages are off the
// advice is ignored and the array behaves as any other. Freed large arrays
// are kept for the next (see ReleaseHugePageAware).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace tarnex {

inline constexpr size_t HugePageSize = size_t{2} << 20;

// Asks for huge pages in the whole 2 MiB pages of [p, p + bytes). Nothing
// changes where the system offers no huge pages.
inline void AdviseHugePages(void* p, size_t bytes) noexcept {
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t b = (start + HugePageSize - 1) & ~uintptr_t{HugePageSize - 1};
    const uintptr_t e = (start + bytes) & ~uintptr_t{HugePageSize - 1};
    if (e > b) ::madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

// Memory for `bytes`: from the ordinary heap below one huge page, else
// aligned to and rounded up to whole huge pages, all of them advised.
// Throws std::bad_alloc. Either kind may be freed with std::free, or with
// ReleaseHugePageAware, which keeps a large block for the next request.
void* AllocateHugePageAware(size_t bytes);

// Frees p, given as AllocateHugePageAware(bytes). A block of whole huge
// pages is kept, up to a few hundred megabytes in all, and handed out again
// to a request it can hold: an isochrone or an import makes arrays of tens
// of megabytes afresh every time, and on a virtual machine the page faults
// of filling fresh memory cost as much as the work. The oldest kept blocks
// go back to the system first.
void ReleaseHugePageAware(void* p, size_t bytes) noexcept;

// The bytes kept for reuse, and a way to return them to the system.
size_t KeptHugePageBytes() noexcept;
void ReleaseKeptHugePages() noexcept;

template <typename T>
class THugePageAllocator {
public:
    using value_type = T;
    static constexpr size_t HugePage = HugePageSize;

    THugePageAllocator() = default;
    template <typename U>
    THugePageAllocator(const THugePageAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateHugePageAware(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { ReleaseHugePageAware(p, n * sizeof(T)); }

    template <typename U>
    friend bool operator==(const THugePageAllocator&, const THugePageAllocator<U>&) noexcept {
        return true;
    }
};

// The same memory for arrays that are written whole right after they grow
// (the sites of an isochrone, millions at a time): a slot that a vector
// adds without a value is left as the memory holds it instead of being
// cleared, which spares a pass over memory; one added with a value gets it.
// Containers that must hand out cleared slots ask LeavesNewSlotsUnset and
// pass a value. Only for plain records, which need no constructor to live.
template <typename T>
class THugePageOverwriteAllocator : public THugePageAllocator<T> {
public:
    using value_type = T;
    static constexpr bool LeavesNewSlotsUnset = true;

    THugePageOverwriteAllocator() = default;
    template <typename U>
    THugePageOverwriteAllocator(const THugePageOverwriteAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U*) noexcept {
        static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

}  // namespace tarnex
