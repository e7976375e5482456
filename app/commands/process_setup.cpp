#include "app/commands/process_setup.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define PIXMEND_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define PIXMEND_LEAK_CHECKED 1
#endif
#endif

namespace pixmend {

void tuneHeapForLargeBlocks() {
    // The largest threshold the allocator accepts on 64-bit systems.
    // (The C library's own tuning: Windows' heap has none of these.)
#ifdef M_MMAP_THRESHOLD
    constexpr int kMmapThreshold = 32 * 1024 * 1024;
    constexpr int kTrimThreshold = 1024 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

int exitLeavingHeap(int status) {
#ifdef PIXMEND_LEAK_CHECKED
    return status;
#else
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
#endif
}

} // namespace pixmend
