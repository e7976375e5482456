/*
 * Tracks only a position and the furthest point written, which is what size reports.
 */
#include "base/counting_stream.h"

#include <algorithm>

namespace pixmend {

std::size_t CountingStream::read(void*, std::size_t) {
    return 0;
}

std::size_t CountingStream::write(const void*, std::size_t count) {
    position_ += static_cast<std::int64_t>(count);
    end_ = std::max(end_, position_);
    return count;
}

std::int64_t CountingStream::seek(std::int64_t offset, SeekOrigin origin) {
    const std::int64_t from = origin == SeekOrigin::Begin     ? 0
                              : origin == SeekOrigin::Current ? position_
                                                              : end_;
    // Seeking before the start stops at 0. Seeking past the end moves end_ only once something is
    // written there.
    position_ = std::max<std::int64_t>(0, from + offset);
    return position_;
}

} // namespace pixmend
