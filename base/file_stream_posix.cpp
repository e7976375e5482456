#include "base/stream.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/mapped_file.h"
#include "base/platform_posix.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace pixmend {

namespace {

// Before a file is truncated: what was read from it while it was mapped is
// copied out first. False when that failed.
bool keepMappedBytesOf(const std::string& fileName) {
    struct stat info {};
    if (sys::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return true;
    return copyOutMappedFile(
        {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
}

} // namespace

FileStream::FileStream(const std::string& fileName, Mode mode) : fileName_(fileName) {
    switch (mode) {
    case Mode::OpenRead:
        fd_ = openForReading(fileName);
        break;
    case Mode::OpenReadWrite:
        fd_ = sys::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
        break;
    case Mode::Create:
        if (!keepMappedBytesOf(fileName)) {
            errno = ENOMEM;
            break;
        }
        fd_ = sys::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
        if (sys::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
            sys::close(fd_);
            fd_ = -1;
            throw EFOpenError(formatMessage(kCannotOpenFile, fileName.c_str()), fileName, EISDIR);
        }
    }
}

FileStream::~FileStream() {
    if (fd_ >= 0)
        sys::close(fd_);
}

void FileStream::close() {
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried.
    if (fd >= 0 && sys::close(fd) != 0 && errno != EINTR)
        throw EWriteError(kStreamWriteError, fileName_, errno);
}

std::size_t FileStream::read(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = sys::read(fd_, out + done, count - done);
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
        const ssize_t n = sys::write(fd_, in + done, count - done);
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
    const off_t result = sys::lseek(fd_, static_cast<off_t>(offset), whence);
    if (result < 0) {
        lastError_ = errno;
        return -1;
    }
    return static_cast<std::int64_t>(result);
}

bool FileStream::canSeek() {
    struct stat info {};
    return sys::fstat(fd_, &info) == 0 && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
}

std::int64_t FileStream::size() {
    struct stat info {};
    if (sys::fstat(fd_, &info) != 0)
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
    const int fd = sys::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const int error = errno;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        errno = error;
    }
    return fd;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0)
        sys::close(fd_);
}

SharedBytes readWholeFile(const std::string& fileName, FileReading reading) {
    return readWholeFile(fileName, reading, nullptr);
}

SharedBytes readWholeFile(const std::string& fileName, FileReading reading,
                          const PieceRead& pieceRead) {
    FileStream file(fileName, FileStream::Mode::OpenRead);
    if (reading != FileReading::Copy) {
        struct stat info {};
        if (sys::fstat(file.handle(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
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
