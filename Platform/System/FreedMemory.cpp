#include "Platform/System/FreedMemory.h"

// <malloc.h> brings <features.h>, which is what defines __GLIBC__: asking for __GLIBC__
// before including a C library header would always find it missing.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace vt {

void FreedMemory::returnLargeBlocks() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, mappedFrom);
    mallopt(M_TRIM_THRESHOLD, trimFrom);
#endif
}

void FreedMemory::giveBack() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace vt
