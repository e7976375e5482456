/*
 * Opens, reads, writes and seeks files through Windows handles kept as integer descriptors in fd_
 * and turned back into handles by win::handleOf at each call. The constructor chooses how to open
 * by Mode, and every open failure becomes an EFOpenError or EFCreateError that carries an
 * errno-style reason. read and write loop in requests of at most 1 GiB and leave a system error in
 * lastError_ instead of throwing. readWholeFile builds on FileStream: it copies a disk file
 * through a read-only mapping held only for the copy, or else reads it as a stream, in 32 MiB
 * pieces when progress is reported.
 */
#include "base/stream.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/mapped_file.h"
#include "base/platform_win32.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace pixmend {

namespace {

// The most one request moves: ReadFile and WriteFile count in 32 bits.
constexpr std::size_t kMostPerRequest = std::size_t{1} << 30;

// The error is built first and advice is added only for the two codes that mean another program
// holds the file; error is the raw Windows code, reason is already errno-style.
[[noreturn]] void failOpen(const std::string& fileName, DWORD error, int reason) {
    EFOpenError failure(formatMessage(kCannotOpenFile, fileName.c_str()), fileName, reason);
    // Another program holds the file open without sharing it, or is writing
    // it: what would be read could be half of its work.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        failure.setAdvice({}, fileName +
                                  " is in use by another program: close it there, then try again");
    throw failure;
}

} // namespace

FileStream::FileStream(const std::string& fileName, Mode mode) : fileName_(fileName) {
    HANDLE file = INVALID_HANDLE_VALUE;
    switch (mode) {
    case Mode::OpenRead:
        // openForReading sets both the last error and errno on failure, and both are read here
        // with no system call in between.
        fd_ = openForReading(fileName);
        if (fd_ < 0)
            failOpen(fileName, ::GetLastError(), errno);
        break;
    case Mode::OpenReadWrite:
        // Others may still read while this stream writes, but no other program may write.
        file = win::createFile(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               OPEN_EXISTING, 0);
        if (file == INVALID_HANDLE_VALUE)
            failOpen(fileName, ::GetLastError(), win::errnoOf(::GetLastError()));
        fd_ = win::descriptorOf(file);
        break;
    case Mode::Create:
        file = win::createFile(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               CREATE_ALWAYS, 0);
        if (file == INVALID_HANDLE_VALUE)
            throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName,
                                win::errnoOf(::GetLastError()));
        fd_ = win::descriptorOf(file);
        break;
    }
}

FileStream::~FileStream() {
    if (fd_ >= 0)
        ::CloseHandle(win::handleOf(fd_));
}

void FileStream::close() {
    // fd_ is cleared before closing, so when closing fails and this throws, the destructor does
    // not close the same handle again.
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && !win::closeHandle(win::handleOf(fd)))
        throw EWriteError(kStreamWriteError, fileName_, win::errnoOf(::GetLastError()));
}

std::size_t FileStream::read(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        DWORD n = 0;
        // Each request is capped at kMostPerRequest so that it fits a DWORD: 3 GiB asked takes
        // three requests of 1 GiB.
        const auto want = static_cast<DWORD>(std::min(count - done, kMostPerRequest));
        if (!win::readFile(win::handleOf(fd_), out + done, want, &n)) {
            // A pipe whose writer left has simply ended.
            if (::GetLastError() != ERROR_BROKEN_PIPE)
                lastError_ = win::errnoOf(::GetLastError());
            break;
        }
        // Success with zero bytes means end of file; the total so far is returned, which may be
        // less than count.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::size_t FileStream::write(const void* buffer, std::size_t count) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        DWORD n = 0;
        const auto want = static_cast<DWORD>(std::min(count - done, kMostPerRequest));
        if (!win::writeFile(win::handleOf(fd_), in + done, want, &n)) {
            lastError_ = win::errnoOf(::GetLastError());
            break;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t FileStream::seek(std::int64_t offset, SeekOrigin origin) {
    const DWORD method = origin == SeekOrigin::Begin     ? FILE_BEGIN
                         : origin == SeekOrigin::Current ? FILE_CURRENT
                                                         : FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER result{};
    // When the position cannot be set, -1 is returned and the reason is kept in lastError_.
    if (win::fails(platform::Call::Read) ||
        ::SetFilePointerEx(win::handleOf(fd_), distance, &result, method) == 0) {
        lastError_ = win::errnoOf(::GetLastError());
        return -1;
    }
    return result.QuadPart;
}

bool FileStream::canSeek() {
    return ::GetFileType(win::handleOf(fd_)) == FILE_TYPE_DISK;
}

std::int64_t FileStream::size() {
    LARGE_INTEGER size{};
    // Only a disk file has a size the system reports; a pipe, a device or a failed query falls
    // back to Stream::size().
    if (::GetFileType(win::handleOf(fd_)) != FILE_TYPE_DISK ||
        ::GetFileSizeEx(win::handleOf(fd_), &size) == 0)
        return Stream::size();
    return size.QuadPart;
}

int openForReading(const std::string& fileName) {
    // Shared with readers only: a program writing the file refuses the open,
    // and none can start writing while it is read.
    const HANDLE file = win::createFile(fileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A folder refuses to open as a file: it is told as on Linux.
        const DWORD attributes = ::GetFileAttributesW(win::widePath(fileName).c_str());
        const bool folder = error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        ::SetLastError(error);
        errno = folder ? EISDIR : win::errnoOf(error);
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A handle that opened but names a folder is closed and reported with the same EISDIR as the
    // refused open above.
    if (::GetFileInformationByHandle(file, &info) != 0 &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(file);
        ::SetLastError(ERROR_DIRECTORY);
        errno = EISDIR;
        return -1;
    }
    return win::descriptorOf(file);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0)
        ::CloseHandle(win::handleOf(fd_));
}

SharedBytes readWholeFile(const std::string& fileName, FileReading reading) {
    return readWholeFile(fileName, reading, nullptr);
}

SharedBytes readWholeFile(const std::string& fileName, FileReading reading,
                          const PieceRead& pieceRead) {
    FileStream file(fileName, FileStream::Mode::OpenRead);
    const HANDLE handle = win::handleOf(file.handle());
    // A negative size is clamped to 0, which gives an empty result.
    const auto length = static_cast<std::size_t>(std::max<std::int64_t>(0, file.size()));
    constexpr std::size_t kPiece = std::size_t{32} << 20;
    // With a progress callback the copy goes in 32 MiB pieces: 80 MiB is copied as 32, 32 and 16
    // MiB, with pieceRead called at 32, 64 and 80 MiB of 80. Without one the whole length is a
    // single piece, and the max with 1 keeps the piece nonzero.
    const std::size_t piece = pieceRead ? kPiece : std::max<std::size_t>(length, 1);
    // A list is read through a mapping of the file, held only while it is
    // read: the file stays free for the save that may follow, and the bytes
    // stay what they were whatever others do later. A file the system cannot
    // map (a pipe) is read as a stream.
    if (reading != FileReading::Copy && length > 0 && ::GetFileType(handle) == FILE_TYPE_DISK) {
        const win::Handle mapping(
            win::fails(platform::Call::Map)
                ? nullptr
                : ::CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr));
        // When the mapping or the view cannot be made, view stays null and the file is read as a
        // stream below.
        const void* view =
            mapping.valid() ? ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, length) : nullptr;
        if (view != nullptr) {
            const auto* in = static_cast<const std::uint8_t*>(view);
            // The view is unmapped on both paths: after a full copy, and before rethrowing
            // whatever the allocation or pieceRead threw.
            try {
                SharedBytes bytes =
                    SharedBytes::releasingPagesFilledBy(length, [&](std::uint8_t* out) {
                        for (std::size_t done = 0; done < length;) {
                            const std::size_t count = std::min(piece, length - done);
                            std::copy(in + done, in + done + count, out + done);
                            done += count;
                            if (pieceRead)
                                pieceRead(done, length);
                        }
                    });
                ::UnmapViewOfFile(view);
                return bytes;
            } catch (...) {
                ::UnmapViewOfFile(view);
                throw;
            }
        }
    }
    // The stream path reads from the handle's current position with readBuffer, piece by piece,
    // with the same progress calls as the mapped path.
    return SharedBytes::releasingPagesFilledBy(length, [&](std::uint8_t* out) {
        for (std::size_t done = 0; done < length;) {
            const std::size_t count = std::min(piece, length - done);
            file.readBuffer(out + done, count);
            done += count;
            if (pieceRead)
                pieceRead(done, length);
        }
    });
}

} // namespace pixmend
