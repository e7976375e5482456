#include "base/safe_file.h"

#include "base/bytes.h"
#include "base/errors.h"
#include "base/format.h"
#include "base/stream.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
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

// The work file a signal handler removes. Its name is copied in before the
// file is created and stays until the file is renamed or removed; the handler
// reads it only while armed. Lock-free atomics are safe to use in a handler.
struct WorkFileRecord {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    char name[PATH_MAX] = {};
};
WorkFileRecord workFileRecord;

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeWorkFileAndResignal(int signal) {
    if (workFileRecord.armed.load(std::memory_order_acquire))
        ::unlink(workFileRecord.name);
    // The signal is blocked while its handler runs: raised again with the
    // default action, it ends the process as soon as the handler returns.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

// Holds the record for one work file at a time; a second save running at
// the same time in another thread goes unrecorded.
class RecordedWorkFile {
  public:
    explicit RecordedWorkFile(const std::string& name) {
        if (name.size() >= sizeof workFileRecord.name ||
            workFileRecord.claimed.exchange(true, std::memory_order_acquire))
            return;
        std::memcpy(workFileRecord.name, name.c_str(), name.size() + 1);
        workFileRecord.armed.store(true, std::memory_order_release);
        held_ = true;
    }
    ~RecordedWorkFile() { release(); }
    RecordedWorkFile(const RecordedWorkFile&) = delete;
    RecordedWorkFile& operator=(const RecordedWorkFile&) = delete;

    void release() {
        if (!held_)
            return;
        workFileRecord.armed.store(false, std::memory_order_release);
        workFileRecord.claimed.store(false, std::memory_order_release);
        held_ = false;
    }

  private:
    bool held_ = false;
};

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

// The work file beside the target, created exclusively and recorded for
// the signal handler before it exists, so that no moment leaves it behind.
// Removed unless it became the target.
class WorkFile {
  public:
    // Empty when the folder allows no work file.
    static std::unique_ptr<WorkFile> create(const std::string& target) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto file = std::unique_ptr<WorkFile>(new WorkFile(workFileName(target)));
            const int fd = ::open(file->name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                return file;
            }
            file->created_ = false; // the name belongs to something else
            if (errno != EEXIST)
                break;
        }
        return nullptr;
    }
    ~WorkFile() {
        if (created_)
            ::unlink(name_.c_str());
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    const std::string& name() const { return name_; }
    // Renames the work file over the target; false when that fails.
    bool replace(const std::string& target) {
        if (::rename(name_.c_str(), target.c_str()) != 0)
            return false;
        created_ = false;
        record_.release();
        return true;
    }

  private:
    explicit WorkFile(std::string name) : name_(std::move(name)), record_(name_) {}

    std::string name_;
    RecordedWorkFile record_;
    bool created_ = true;
};

// Creates or truncates the file and writes into it; a pipe or device takes
// the bytes in order as they are written (its stream cannot seek).
void writeInPlace(const std::string& fileName, const std::function<void(Stream&)>& write) {
    FileStream file(fileName, FileStream::Mode::Create);
    write(file);
}

} // namespace

void replaceFile(const std::string& fileName, const std::function<void(Stream&)>& write) {
    const Target target = resolveTarget(fileName);
    const struct stat& existing = target.existing;
    if (target.exists && S_ISDIR(existing.st_mode))
        throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, EISDIR);
    if (target.exists && ::access(target.path.c_str(), W_OK) != 0)
        throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, errno);
    std::unique_ptr<WorkFile> work;
    if (!target.inPlace)
        work = WorkFile::create(target.path);
    if (!work) {
        writeInPlace(fileName, write);
        return;
    }

    {
        std::unique_ptr<FileStream> opened;
        try {
            opened = std::make_unique<FileStream>(work->name(), FileStream::Mode::OpenReadWrite);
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
            if (error.fileName() == work->name())
                error.setFileName(fileName);
            throw;
        }
        if (::fsync(file.handle()) != 0)
            throw EWriteError(kStreamWriteError, fileName, errno);
    }
    if (!work->replace(target.path))
        throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, errno);
}

void removeWorkFileOnSignals() {
    for (int signal : kCleanedSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = removeWorkFileAndResignal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

namespace {

std::atomic<const char*> cutShortMessage{nullptr};

void endForCutShortFile() {
    if (workFileRecord.armed.load(std::memory_order_acquire))
        ::unlink(workFileRecord.name);
    const char* message = cutShortMessage.load();
    (void)!::write(STDERR_FILENO, message, std::strlen(message));
    ::_exit(1);
}

void endOnCutShortFileRead(int signal, siginfo_t* info, void*) {
    if (info != nullptr && isInMappedFile(info->si_addr))
        endForCutShortFile();
    // Any other bus error ends the process as it would have.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

} // namespace

void endIfCutShort(const void* failedRead) {
    if (cutShortMessage.load() != nullptr && isInMappedFile(failedRead))
        endForCutShortFile();
}

void endOnCutShortFile(const char* message) {
    cutShortMessage = message;
    struct sigaction action {};
    action.sa_sigaction = endOnCutShortFileRead;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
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
