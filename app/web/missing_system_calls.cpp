// System calls Emscripten's C library declares without defining. Each fails
// as a kernel without it would, and the core's callers then take their plain
// path (reading and writing through a buffer).
#include <cerrno>
#include <sys/types.h>

extern "C" ssize_t copy_file_range(int, off_t*, int, off_t*, size_t, unsigned) {
    errno = ENOSYS;
    return -1;
}
