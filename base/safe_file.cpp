#include "base/safe_file.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/stream.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pixmend {

namespace {

// A name beside target for the work file; unique within this process, and
// created exclusively so that nothing else is overwritten.
std::string workFileName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + base + "." + std::to_string(::getpid()) + "." +
           std::to_string(counter.fetch_add(1)) + ".tmp";
}

// Where the file goes.
struct Target {
    std::string path;     // the file a work file replaces; a link is followed
    bool inPlace = false; // write through the name as given instead
    bool exists = false;
    struct stat existing {};
};

Target resolveTarget(const std::string& fileName) {
    Target target{fileName};
    struct stat info {};
    if (::lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char* real = ::realpath(fileName.c_str(), nullptr);
        if (real == nullptr) {
            target.inPlace = true;
            return target;
        }
        target.path = real;
        std::free(real);
    }
    target.exists = ::stat(target.path.c_str(), &target.existing) == 0;
    if (target.exists && !S_ISDIR(target.existing.st_mode) &&
        (!S_ISREG(target.existing.st_mode) || target.existing.st_nlink > 1))
        target.inPlace = true;
    return target;
}

// Creates the work file exclusively beside target; none when the folder does
// not allow it.
std::optional<std::string> createWorkFile(const std::string& target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = workFileName(target);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            break;
    }
    return std::nullopt;
}

// Removes the work file unless it became the target.
struct WorkFileGuard {
    std::string name;
    bool kept = false;
    ~WorkFileGuard() {
        if (!kept)
            ::unlink(name.c_str());
    }
};

// Creates or truncates the file and writes into it.
void writeInPlace(const std::string& fileName, const std::function<void(Stream&)>& write) {
    FileStream file(fileName, FileStream::Mode::Create);
    struct stat info {};
    if (::fstat(file.handle(), &info) == 0 && S_ISREG(info.st_mode)) {
        write(file);
        return;
    }
    // A pipe or device cannot go back to fill in what the writer seeks back
    // to, so the file is built whole before it is handed over.
    MemoryStream whole;
    write(whole);
    file.writeBuffer(whole.bytes().data(), whole.bytes().size());
}

} // namespace

void replaceFile(const std::string& fileName, const std::function<void(Stream&)>& write) {
    const Target target = resolveTarget(fileName);
    const struct stat& existing = target.existing;
    if (target.exists && S_ISDIR(existing.st_mode))
        throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, EISDIR);
    if (target.exists && ::access(target.path.c_str(), W_OK) != 0)
        throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, errno);
    std::optional<std::string> created;
    if (!target.inPlace)
        created = createWorkFile(target.path);
    if (!created) {
        writeInPlace(fileName, write);
        return;
    }

    WorkFileGuard work{*created};
    {
        std::unique_ptr<FileStream> opened;
        try {
            opened = std::make_unique<FileStream>(work.name, FileStream::Mode::OpenReadWrite);
        } catch (const EFOpenError& error) {
            throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName,
                                error.systemError());
        }
        FileStream& file = *opened;
        if (target.exists) {
            (void)::fchown(file.handle(), existing.st_uid, existing.st_gid);
            (void)::fchmod(file.handle(), existing.st_mode & 07777);
        }
        try {
            write(file);
        } catch (Exception& error) {
            // The work file is ours; the user knows the file they named.
            if (error.fileName() == work.name)
                error.setFileName(fileName);
            throw;
        }
        if (::fsync(file.handle()) != 0)
            throw EWriteError(kStreamWriteError, fileName, errno);
    }
    if (::rename(work.name.c_str(), target.path.c_str()) != 0)
        throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, errno);
    work.kept = true;
}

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

} // namespace pixmend
