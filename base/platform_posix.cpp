/*
 * Answers the platform seam's questions on POSIX systems. It covers file status, a file's first
 * bytes, paths, folders, arguments, terminals, core counts and whether a process lives. File calls
 * go through the sys table of platform_posix.h, so a test that arms the seam can fail them.
 * std::filesystem and the process calls go straight to the system. Each stat result becomes a
 * FileStatus through statusOf, with every number widened to 64 bits.
 */
#include "base/platform.h"

#include "base/platform_posix.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sched.h>
#include <system_error>
#include <thread>

namespace pixmend::platform {

namespace {

// The kind tests run in order. A mode none of the three macros matches, such as a socket or a
// device, is Other. Link can only come from lstat's results.
FileStatus statusOf(const struct stat& info) {
    FileStatus status;
    status.kind = S_ISREG(info.st_mode)   ? FileKind::Regular
                  : S_ISDIR(info.st_mode) ? FileKind::Folder
                  : S_ISLNK(info.st_mode) ? FileKind::Link
                                          : FileKind::Other;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.links = static_cast<std::uint64_t>(info.st_nlink);
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.inode = static_cast<std::uint64_t>(info.st_ino);
    return status;
}

} // namespace

std::optional<FileStatus> fileStatus(const std::string& path, bool followLinks, int* error) {
    struct stat info {};
    const int result =
        followLinks ? sys::stat(path.c_str(), &info) : sys::lstat(path.c_str(), &info);
    if (result == 0)
        return statusOf(info);
    // A missing path is not an error: it yields a default-constructed FileStatus and leaves *error
    // untouched, so absence is told apart from failure, which gives nullopt.
    if (errno == ENOENT)
        return FileStatus{};
    // Any other failure reports its errno only when the caller gave a place for it.
    if (error != nullptr)
        *error = errno;
    return std::nullopt;
}

std::optional<FileStatus> openedFileStatus(const std::string& path, int* error) {
    // Without O_NONBLOCK a named pipe would wait here for a writer.
    const int fd = sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return std::nullopt;
    }
    struct stat info {};
    // The status is asked of the opened descriptor, so it describes the file actually opened, and
    // a path that cannot be opened for reading fails at open.
    const bool known = sys::fstat(fd, &info) == 0;
    *error = errno;
    ::close(fd);
    if (!known)
        return std::nullopt;
    return statusOf(info);
}

std::optional<std::string> readFileStart(const std::string& path, std::size_t count) {
    const int fd = sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes(count, '\0');
    struct stat info {};
    ssize_t got = -1;
    // Only a regular file is read. A folder, pipe or device, or a failed fstat, leaves got at -1
    // and gives nullopt.
    if (sys::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        got = sys::read(fd, bytes.data(), count);
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    // A single read may return fewer bytes than asked: count 16 on a 10-byte file gives a 10-byte
    // string.
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

bool truncateFile(const std::string& path) {
    return sys::truncate(path.c_str(), 0) == 0;
}

std::string absolutePath(const std::string& path) {
    return std::filesystem::absolute(path).string();
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return sys::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int makeFolders(const std::string& path) {
    std::error_code error;
    // The error_code overload reports failure instead of throwing; a folder that already exists
    // gives 0.
    std::filesystem::create_directories(path, error);
    return error ? error.value() : 0;
}

std::vector<std::string> startProcess(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool isTerminal(int fd) {
    return ::isatty(fd) == 1;
}

unsigned usableCores() {
#ifndef __EMSCRIPTEN__ // the browser's C library has no affinity to ask
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The affinity mask counts only the cores this process may run on, which can be fewer than the
    // machine has; max keeps the answer at 1 or more.
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
#endif
    // hardware_concurrency returns 0 when it cannot tell, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t processId() {
    return static_cast<std::uint64_t>(::getpid());
}

bool processRunning(std::uint64_t id) {
    // Signal 0 checks for the process without sending anything. Only ESRCH means it is gone; EPERM
    // means it exists under another user, so it counts as running.
    return !(::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH);
}

} // namespace pixmend::platform
