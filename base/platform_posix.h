// The POSIX side's table of file calls: each asks the seam (platform.h)
// first, and fails as the system would when the test armed it; otherwise it
// is the system call itself. Included by the POSIX side's files only.
#pragma once

#include "base/platform.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pixmend::sys {

using platform::Call;

// Whether the seam fails this call; errno is then set.
inline bool fails(Call kind) {
    // The seam writes the errno it wants into error. errno is set only when the seam fails the
    // call, so a passing call leaves errno to the real system call.
    int error = 0;
    if (!platform::callFails(kind, &error))
        return false;
    errno = error;
    return true;
}

// The mode is a parameter pack so that a call without O_CREAT passes no third argument, as with
// ::open. open, openat and the two folder openers all count as Call::Open.
template <typename... Args> int open(const char* path, int flags, Args... mode) {
    // Each wrapper fails with its system call's own failure value (-1, nullptr or MAP_FAILED), so
    // callers check results the same way whether the seam or the system failed.
    return fails(Call::Open) ? -1 : ::open(path, flags, mode...);
}
template <typename... Args> int openat(int folder, const char* path, int flags, Args... mode) {
    return fails(Call::Open) ? -1 : ::openat(folder, path, flags, mode...);
}
inline DIR* opendir(const char* path) {
    return fails(Call::Open) ? nullptr : ::opendir(path);
}
inline DIR* fdopendir(int fd) {
    return fails(Call::Open) ? nullptr : ::fdopendir(fd);
}
// A failed read of a folder's entries ends the listing, as the system's does.
inline dirent* readdir(DIR* dir) {
    return fails(Call::Read) ? nullptr : ::readdir(dir);
}
inline ssize_t read(int fd, void* buffer, std::size_t count) {
    return fails(Call::Read) ? -1 : ::read(fd, buffer, count);
}
inline ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
    return fails(Call::Read) ? -1 : ::pread(fd, buffer, count, offset);
}
inline ssize_t readlink(const char* path, char* buffer, std::size_t size) {
    return fails(Call::Read) ? -1 : ::readlink(path, buffer, size);
}
inline ssize_t readlinkat(int folder, const char* path, char* buffer, std::size_t size) {
    return fails(Call::Read) ? -1 : ::readlinkat(folder, path, buffer, size);
}
inline ssize_t write(int fd, const void* buffer, std::size_t count) {
    return fails(Call::Write) ? -1 : ::write(fd, buffer, count);
}
inline ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    return fails(Call::Write) ? -1 : ::pwrite(fd, buffer, count, offset);
}
inline off_t lseek(int fd, off_t offset, int whence) {
    // lseek is counted as a read, so a test that fails reads also fails seeks.
    return fails(Call::Read) ? -1 : ::lseek(fd, offset, whence);
}
inline int ftruncate(int fd, off_t size) {
    // ftruncate and truncate count as writes, so a test that fails writes also stops a file from
    // being cut.
    return fails(Call::Write) ? -1 : ::ftruncate(fd, size);
}
inline int truncate(const char* path, off_t size) {
    return fails(Call::Write) ? -1 : ::truncate(path, size);
}
inline int fsync(int fd) {
    // fsync has its own kind, so a test can fail only the flush to disk and let the writes before
    // it succeed.
    return fails(Call::Sync) ? -1 : ::fsync(fd);
}
// The file is closed even when the seam fails the call, as Linux releases a
// descriptor whose close reports an error.
inline int close(int fd) {
    const int result = ::close(fd);
    // The real close's result is returned only when the seam passes; an armed failure replaces it
    // with -1 and the errno the seam chose.
    return fails(Call::Close) ? -1 : result;
}
inline int closedir(DIR* dir) {
    const int result = ::closedir(dir);
    // closedir follows close: the stream is freed first, then the seam may report a failure.
    return fails(Call::Close) ? -1 : result;
}
inline int stat(const char* path, struct stat* info) {
    // stat, lstat, fstat, fstatat, access and realpath all share Call::Status, so one armed
    // failure catches whichever of them comes first.
    return fails(Call::Status) ? -1 : ::stat(path, info);
}
inline int lstat(const char* path, struct stat* info) {
    return fails(Call::Status) ? -1 : ::lstat(path, info);
}
inline int fstat(int fd, struct stat* info) {
    return fails(Call::Status) ? -1 : ::fstat(fd, info);
}
inline int fstatat(int folder, const char* path, struct stat* info, int flags) {
    return fails(Call::Status) ? -1 : ::fstatat(folder, path, info, flags);
}
inline int access(const char* path, int mode) {
    return fails(Call::Status) ? -1 : ::access(path, mode);
}
inline char* realpath(const char* path, char* resolved) {
    // realpath fails as nullptr, not -1.
    return fails(Call::Status) ? nullptr : ::realpath(path, resolved);
}
inline int rename(const char* from, const char* to) {
    // rename, renameat and renameat2 share Call::Rename. renameat2 and its flags exist only on
    // Linux.
    return fails(Call::Rename) ? -1 : ::rename(from, to);
}
inline int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    return fails(Call::Rename) ? -1 : ::renameat(fromFolder, from, toFolder, to);
}
inline int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                     unsigned flags) {
    return fails(Call::Rename) ? -1 : ::renameat2(fromFolder, from, toFolder, to, flags);
}
inline int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    // Hard links and symbolic links both count as Call::Link.
    return fails(Call::Link) ? -1 : ::linkat(fromFolder, from, toFolder, to, flags);
}
inline int symlinkat(const char* target, int folder, const char* path) {
    return fails(Call::Link) ? -1 : ::symlinkat(target, folder, path);
}
inline int unlink(const char* path) {
    // unlink and unlinkat count as Call::Remove, including an unlinkat that removes a folder.
    return fails(Call::Remove) ? -1 : ::unlink(path);
}
inline int unlinkat(int folder, const char* path, int flags) {
    return fails(Call::Remove) ? -1 : ::unlinkat(folder, path, flags);
}
inline int mkdir(const char* path, mode_t mode) {
    // mkdir and mkdirat share Call::MakeFolder; the mode is passed through unchanged.
    return fails(Call::MakeFolder) ? -1 : ::mkdir(path, mode);
}
inline int mkdirat(int folder, const char* path, mode_t mode) {
    return fails(Call::MakeFolder) ? -1 : ::mkdirat(folder, path, mode);
}
inline int flock(int fd, int operation) {
    // A failed flock reports -1 with the seam's errno, as a lock the system refuses would.
    return fails(Call::Lock) ? -1 : ::flock(fd, operation);
}
inline void* mmap(void* address, std::size_t length, int protection, int flags, int fd,
                  off_t offset) {
    // mmap's failure value is MAP_FAILED, not nullptr, so callers compare with MAP_FAILED whether
    // the seam or the system failed.
    return fails(Call::Map) ? MAP_FAILED : ::mmap(address, length, protection, flags, fd, offset);
}
inline ssize_t copy_file_range(int from, off_t* fromOffset, int to, off_t* toOffset,
                               std::size_t count, unsigned flags) {
    // copy_file_range counts as its own kind, Call::Copy, not as a read or a write.
    return fails(Call::Copy) ? -1 : ::copy_file_range(from, fromOffset, to, toOffset, count, flags);
}

} // namespace pixmend::sys
