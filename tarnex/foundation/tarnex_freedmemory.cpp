#include "foundation/tarnex_freedmemory.h"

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
