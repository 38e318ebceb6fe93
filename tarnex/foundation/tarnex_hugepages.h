// THugePageAllocator<T>: a std allocator for arrays of many megabytes that
// asks the kernel for transparent huge pages. Filling a fresh array costs a
// page fault per 4 KiB page touched, which on a virtual machine can cost
// more than the work that fills it; with huge pages it is one per 2 MiB.
// Small arrays come from the ordinary heap. Where huge pages are off the
// advice is ignored and the array behaves as any other.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace tarnex {

template <typename T>
class THugePageAllocator {
public:
    using value_type = T;
    static constexpr size_t HugePage = size_t{2} << 20;

    THugePageAllocator() = default;
    template <typename U>
    THugePageAllocator(const THugePageAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (bytes < HugePage) return static_cast<T*>(::operator new(bytes));
        const size_t whole = (bytes + HugePage - 1) / HugePage * HugePage;
        void* p = std::aligned_alloc(HugePage, whole);
        if (p == nullptr) throw std::bad_alloc();
        ::madvise(p, whole, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n * sizeof(T) < HugePage)
            ::operator delete(p);
        else
            std::free(p);
    }

    template <typename U>
    friend bool operator==(const THugePageAllocator&, const THugePageAllocator<U>&) noexcept {
        return true;
    }
};

}  // namespace tarnex
