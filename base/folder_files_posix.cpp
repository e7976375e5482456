/*
 * Reads single regular files of an opened folder on POSIX systems, by name relative to the
 * folder's descriptor in fd_. The constructor trims trailing slashes and opens the folder; read
 * refuses any name that is not plain and anything that is not a regular file, checking both before
 * and after the open, then copies the whole file into SharedBytes.
 */
#include "base/folder_files.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/platform_posix.h"
#include "base/stream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pixmend {

namespace {

[[noreturn]] void failOpen(const std::string& fileName, int reason, const std::string& advice) {
    EFOpenError error(formatMessage(kCannotOpenFile, fileName.c_str()), fileName, reason);
    if (!advice.empty())
        error.setAdvice(fileName, advice);
    throw error;
}

// Why a file of this mode is not read.
std::string refusalOf(mode_t mode) {
    if (S_ISLNK(mode))
        return "a symbolic link, which is not followed out of the folder";
    if (S_ISDIR(mode))
        return "a folder, not a file";
    if (S_ISFIFO(mode) || S_ISSOCK(mode))
        return "a pipe or socket, not a file";
    return "a device, not a file";
}

} // namespace

FolderFiles::FolderFiles(std::string folder) : path_(std::move(folder)) {
    // Trailing slashes go but a lone root stays: "data//" becomes "data", while "/" stays "/".
    while (path_.size() > 1 && path_.ends_with('/'))
        path_.pop_back();
    // O_DIRECTORY makes the open fail when the path is not a folder.
    fd_ = sys::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        failOpen(path_, errno, {});
}

FolderFiles::~FolderFiles() {
    if (fd_ >= 0)
        sys::close(fd_);
}

SharedBytes FolderFiles::read(const std::string& name, std::uint64_t maxSize) const {
    const std::string fileName = pathOf(name);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        failOpen(fileName, EINVAL, "not a file of the folder");
    // Looked at first, so that a device is never opened; checked again once
    // open, in case the name changed hands meanwhile.
    struct stat info {};
    if (sys::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        failOpen(fileName, errno, {});
    if (!S_ISREG(info.st_mode))
        failOpen(fileName, 0, refusalOf(info.st_mode));
    const int fd =
        sys::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int reason = errno;
        failOpen(fileName, reason, reason == ELOOP ? refusalOf(S_IFLNK) : std::string());
    }
    FileStream file(fd, fileName);
    if (sys::fstat(fd, &info) != 0)
        failOpen(fileName, errno, {});
    if (!S_ISREG(info.st_mode))
        failOpen(fileName, 0, refusalOf(info.st_mode));
    // From 1 MiB up the limit is shown in whole MB rounded down: a maxSize of 5000000 prints
    // "larger than 4 MB", while 1000 prints "larger than 1000 bytes".
    if (static_cast<std::uint64_t>(info.st_size) > maxSize)
        failOpen(fileName, EFBIG,
                 "larger than " +
                     (maxSize >= 1 << 20 ? std::to_string(maxSize >> 20) + " MB"
                                         : std::to_string(maxSize) + " bytes") +
                     ", the most read here");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Copied, not mapped: a folder's files are small beside a list, and what
    // was read stays what another person's edit meanwhile left.
    const auto size = static_cast<std::size_t>(info.st_size);
    // size comes from the fstat of the open file, so the buffer matches the size that was checked
    // against maxSize.
    return SharedBytes::releasingPagesFilledBy(
        size, [&file, size](std::uint8_t* out) { file.readBuffer(out, size); });
}

} // namespace pixmend
