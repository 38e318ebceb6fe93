#include "foundation/tarnex_freedmemory.h"

// Any C library header says which library this is (__GLIBC__).
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarnex {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    // Also the free chunks amid the heap, not only its top.
    malloc_trim(0);
#endif
}

}  // namespace tarnex
