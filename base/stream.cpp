#include "base/stream.h"

#include "base/byte_order.h"
#include "base/errors.h"
#include "base/format.h"
#include "base/mapped_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pixmend {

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
    return position;
}

// Before a file is truncated: what was read from it while it was mapped is
// copied out first. False when that failed.
bool keepMappedBytesOf(const std::string& fileName) {
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return true;
    return copyOutMappedFile(
        {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
}

} // namespace

std::size_t InMemoryStream::read(void* buffer, std::size_t count) {
    const std::size_t length = held().size();
    if (position_ >= length)
        return 0;
    const std::size_t n = std::min(count, length - position_);
    std::memcpy(buffer, held().data() + position_, n);
    position_ += n;
    return n;
}

std::int64_t InMemoryStream::seek(std::int64_t offset, SeekOrigin origin) {
    const std::int64_t target = resolveSeek(offset, origin, static_cast<std::int64_t>(position_),
                                            static_cast<std::int64_t>(held().size()));
    position_ = static_cast<std::size_t>(std::max<std::int64_t>(0, target));
    return static_cast<std::int64_t>(position_);
}

std::size_t MemoryStream::write(const void* buffer, std::size_t count) {
    if (count == 0)
        return 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    const std::size_t end = position_ + count;
    if (end > bytes_.capacity())
        bytes_.reserve(std::max(end, bytes_.capacity() * 2));
    if (position_ > bytes_.size())
        bytes_.resize(position_); // a gap left by seeking past the end reads as zeros
    // Bytes over the held ones are copied in place, the rest appended: the
    // stream never zero-fills what it is about to write.
    const std::size_t overlap = std::min(count, bytes_.size() - position_);
    if (overlap != 0)
        std::memcpy(bytes_.data() + position_, in, overlap);
    bytes_.insert(bytes_.end(), in + overlap, in + count);
    position_ = end;
    return count;
}

std::vector<std::uint8_t> MemoryStream::takeBytes() {
    position_ = 0;
    return std::exchange(bytes_, {});
}

void MemoryStream::clear() {
    bytes_.clear();
    position_ = 0;
}

std::size_t BytesStream::write(const void*, std::size_t) {
    return 0;
}

SharedBytes BytesStream::readShared(std::size_t count) {
    if (position_ > bytes_.size() || count > bytes_.size() - position_)
        throw EReadError(kStreamReadError);
    SharedBytes slice = bytes_.slice(position_, count);
    position_ += count;
    return slice;
}

FileStream::FileStream(const std::string& fileName, Mode mode) : fileName_(fileName) {
    switch (mode) {
    case Mode::OpenRead:
        fd_ = openForReading(fileName);
        break;
    case Mode::OpenReadWrite:
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
        break;
    case Mode::Create:
        if (!keepMappedBytesOf(fileName)) {
            errno = ENOMEM;
            break;
        }
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        break;
    }
    if (fd_ < 0) {
        const int reason = errno;
        if (mode == Mode::Create)
            throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName,
                                reason);
        throw EFOpenError(formatMessage(kCannotOpenFile, fileName.c_str()), fileName, reason);
    }
    if (mode != Mode::Create) {
        struct stat info {};
        if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            throw EFOpenError(formatMessage(kCannotOpenFile, fileName.c_str()), fileName, EISDIR);
        }
    }
}

FileStream::~FileStream() {
    if (fd_ >= 0)
        ::close(fd_);
}

void FileStream::close() {
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        throw EWriteError(kStreamWriteError, fileName_, errno);
}

std::size_t FileStream::read(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, out + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            lastError_ = errno;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t FileStream::write(const void* buffer, std::size_t count) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    // Large runs of a mapped file go from file to file, as cp copies: read
    // in through the mapping they would fault in page by page.
    constexpr std::size_t kCopiedFromFile = std::size_t{64} << 10;
    std::size_t done = count >= kCopiedFromFile ? copyMappedBytes(fd_, in, count) : 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, in + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EFAULT)
            endIfCutShort(in + done);
        if (n < 0)
            lastError_ = errno;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t FileStream::seek(std::int64_t offset, SeekOrigin origin) {
    const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (result < 0) {
        lastError_ = errno;
        return -1;
    }
    return static_cast<std::int64_t>(result);
}

bool FileStream::canSeek() {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
}

std::int64_t FileStream::size() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return Stream::size();
    return static_cast<std::int64_t>(info.st_size);
}

namespace {

// Faulting a large fresh buffer in 4 KiB pages, one by one as the read
// reaches them, costs more than reading the file into it: the pages are
// mapped in one request instead, and where the system offers large pages on
// request, they are asked for over the whole 2 MiB blocks inside the buffer.
void prepareFreshBuffer(std::uint8_t* buffer, std::size_t size) {
    constexpr std::uintptr_t kLargePage = std::uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    if (size >= 4 * kLargePage) {
        const auto start = (begin + kLargePage - 1) & ~(kLargePage - 1);
        const auto end = (begin + size) & ~(kLargePage - 1);
        if (end > start)
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = (begin + page - 1) & ~(page - 1);
    const auto end = (begin + size) & ~(page - 1);
    // Older systems refuse the request; the read then faults the pages in.
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

} // namespace

int openForReading(const std::string& fileName) {
    // Without O_NONBLOCK a named pipe would wait here for a writer.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const int error = errno;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        errno = error;
    }
    return fd;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

SharedBytes readWholeFile(const std::string& fileName, FileReading reading) {
    return readWholeFile(fileName, reading, nullptr);
}

SharedBytes readWholeFile(const std::string& fileName, FileReading reading,
                          const PieceRead& pieceRead) {
    FileStream file(fileName, FileStream::Mode::OpenRead);
    if (reading != FileReading::Copy) {
        struct stat info {};
        if (::fstat(file.handle(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            SharedBytes mapped =
                SharedBytes::mappedFromFile(file.handle(), static_cast<std::size_t>(info.st_size),
                                            fileName, reading == FileReading::MapWhileLeased);
            if (!mapped.empty())
                return mapped;
        }
    }
    const auto length = static_cast<std::size_t>(std::max<std::int64_t>(0, file.size()));
    // Read straight into the storage the slices will share; memory that no
    // slice needs any more goes back as they are dropped.
    // Told in pieces, so that the reader can stop between them; each piece's
    // pages are mapped just before it is read, so that no one request holds
    // the process's memory map for long.
    constexpr std::size_t kPiece = std::size_t{32} << 20;
    const std::size_t piece = pieceRead ? kPiece : std::max<std::size_t>(length, 1);
    return SharedBytes::releasingPagesFilledBy(length, [&](std::uint8_t* out) {
        for (std::size_t done = 0; done < length;) {
            const std::size_t count = std::min(piece, length - done);
            prepareFreshBuffer(out + done, count);
            file.readBuffer(out + done, count);
            done += count;
            if (pieceRead)
                pieceRead(done, length);
        }
    });
}

} // namespace pixmend
