/*
 * Builds the Stream helpers on three virtual primitives (read, write and seek) and gives the two
 * in-memory streams their bodies. Whole transfers and the position helpers turn a short or failed
 * primitive result into EReadError or EWriteError, carrying the file name and errno that
 * failureReason supplies. Fixed-width fields go through the little-endian load and store helpers.
 * InMemoryStream reads and seeks over whatever span held() returns, MemoryStream grows its vector
 * on write, and BytesStream refuses writes but hands out slices of its shared bytes.
 */
#include "base/stream.h"

#include "base/byte_order.h"
#include "base/errors.h"
#include "base/format.h"
#include "base/mapped_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace pixmend {

// Finds the end by seeking there, then moves back to where the stream was, so asking the size
// leaves the position unchanged.
std::int64_t Stream::size() {
    const std::int64_t here = seek(0, SeekOrigin::Current);
    const std::int64_t end = seek(0, SeekOrigin::End);
    seek(here, SeekOrigin::Begin);
    return end;
}

std::int64_t Stream::position() {
    const std::int64_t here = seek(0, SeekOrigin::Current);
    if (here < 0) {
        const FailureReason reason = failureReason();
        throw EWriteError(kStreamWriteError, reason.fileName, reason.systemError);
    }
    return here;
}

void Stream::setPosition(std::int64_t position) {
    if (seek(position, SeekOrigin::Begin) != position) {
        const FailureReason reason = failureReason();
        throw EWriteError(kStreamWriteError, reason.fileName, reason.systemError);
    }
}

// Clamped so a position past the end gives 0 rather than a negative count: size 10 at position 14
// gives 0.
std::int64_t Stream::remaining() {
    return std::max<std::int64_t>(0, size() - seek(0, SeekOrigin::Current));
}

void Stream::readBuffer(void* buffer, std::size_t count) {
    if (count != 0 && read(buffer, count) != count) {
        const FailureReason reason = failureReason();
        throw EReadError(kStreamReadError, reason.fileName, reason.systemError);
    }
}

void Stream::writeBuffer(const void* buffer, std::size_t count) {
    if (count != 0 && write(buffer, count) != count) {
        const FailureReason reason = failureReason();
        throw EWriteError(kStreamWriteError, reason.fileName, reason.systemError);
    }
}

SharedBytes Stream::readShared(std::size_t count) {
    // Checked before SharedBytes allocates, so an oversized count fails without reserving memory
    // for it.
    if (static_cast<std::uint64_t>(remaining()) < count)
        throw EReadError(kStreamReadError);
    return SharedBytes::filledBy(count, [&](std::uint8_t* out) { readBuffer(out, count); });
}

std::uint8_t Stream::readU8() {
    std::uint8_t value;
    readBuffer(&value, 1);
    return value;
}

std::uint16_t Stream::readU16() {
    std::uint8_t b[2];
    readBuffer(b, 2);
    return loadLE16(b);
}

std::uint32_t Stream::readU32() {
    std::uint8_t b[4];
    readBuffer(b, 4);
    return loadLE32(b);
}

void Stream::writeU16(std::uint16_t value) {
    std::uint8_t b[2];
    storeLE16(b, value);
    writeBuffer(b, 2);
}

void Stream::writeU32(std::uint32_t value) {
    std::uint8_t b[4];
    storeLE32(b, value);
    writeBuffer(b, 4);
}

std::int64_t Stream::copyFrom(Stream& source, std::int64_t count) {
    if (count == 0)
        count = source.remaining();
    // The buffer is at most 64 KiB: a count of 100000 copies 65536 bytes, then 34464.
    std::vector<std::uint8_t> block(
        static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)));
    std::int64_t left = count;
    while (left > 0) {
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
        source.readBuffer(block.data(), n);
        writeBuffer(block.data(), n);
        left -= static_cast<std::int64_t>(n);
    }
    return count;
}

namespace {

// May return a negative target; the caller decides how to treat it.
std::int64_t resolveSeek(std::int64_t offset, SeekOrigin origin, std::int64_t position,
                         std::int64_t size) {
    switch (origin) {
    case SeekOrigin::Begin:
        return offset;
    case SeekOrigin::Current:
        return position + offset;
    case SeekOrigin::End:
        return size + offset;
    }
    // Reached only for a value outside the enum; the position stays where it is.
    return position;
}

} // namespace

std::size_t InMemoryStream::read(void* buffer, std::size_t count) {
    const std::size_t length = held().size();
    if (position_ >= length)
        return 0;
    // Length 10, position 7, count 5 gives n = 3.
    const std::size_t n = std::min(count, length - position_);
    std::memcpy(buffer, held().data() + position_, n);
    position_ += n;
    return n;
}

std::int64_t InMemoryStream::seek(std::int64_t offset, SeekOrigin origin) {
    const std::int64_t target = resolveSeek(offset, origin, static_cast<std::int64_t>(position_),
                                            static_cast<std::int64_t>(held().size()));
    // A negative target clamps to 0; a target past the end is kept, and reads there return 0.
    position_ = static_cast<std::size_t>(std::max<std::int64_t>(0, target));
    return static_cast<std::int64_t>(position_);
}

std::size_t MemoryStream::write(const void* buffer, std::size_t count) {
    if (count == 0)
        return 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    const std::size_t end = position_ + count;
    // Capacity at least doubles: capacity 8 and end 9 reserve 16, while end 40 reserves exactly
    // 40.
    if (end > bytes_.capacity())
        bytes_.reserve(std::max(end, bytes_.capacity() * 2));
    if (position_ > bytes_.size())
        bytes_.resize(position_); // a gap left by seeking past the end reads as zeros
    // Bytes over the held ones are copied in place, the rest appended: the
    // stream never zero-fills what it is about to write.
    const std::size_t overlap = std::min(count, bytes_.size() - position_);
    if (overlap != 0)
        std::memcpy(bytes_.data() + position_, in, overlap);
    // Size 10, position 8, count 5: 2 bytes overwrite in place and 3 are appended, giving size 13.
    bytes_.insert(bytes_.end(), in + overlap, in + count);
    position_ = end;
    return count;
}

// Leaves the stream empty at position 0, ready to be written afresh.
std::vector<std::uint8_t> MemoryStream::takeBytes() {
    position_ = 0;
    return std::exchange(bytes_, {});
}

void MemoryStream::clear() {
    bytes_.clear();
    position_ = 0;
}

// Taking nothing makes writeBuffer raise EWriteError for any nonzero count.
std::size_t BytesStream::write(const void*, std::size_t) {
    return 0;
}

SharedBytes BytesStream::readShared(std::size_t count) {
    // Written as a subtraction so position_ + count cannot overflow; a position moved past the end
    // by seek also fails here.
    if (position_ > bytes_.size() || count > bytes_.size() - position_)
        throw EReadError(kStreamReadError);
    SharedBytes slice = bytes_.slice(position_, count);
    position_ += count;
    return slice;
}

} // namespace pixmend
