#include "base/safe_file.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/mapped_file.h"
#include "base/platform_posix.h"
#include "base/stream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pixmend {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kWorkMark = ".pixmend.";
constexpr std::string_view kWorkSuffix = ".tmp";
constexpr std::string_view kPreviousSuffix = ".old";

// A name beside target: ".NAME.pixmend.PID.N" and suffix; unique within this
// process, and created exclusively so that nothing else is overwritten.
std::string besideName(const std::string& target, std::string_view suffix) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(target);
    return (folder == "/" ? "" : folder) + "/." + baseNameOf(target) + std::string(kWorkMark) +
           std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) +
           std::string(suffix);
}

// The process that made the file called name beside a target, a work file
// or a copy of a previous file by suffix, or 0 when name is not one.
pid_t besideFileProcess(std::string_view name, std::string_view suffix) {
    if (!name.starts_with('.') || !name.ends_with(suffix))
        return 0;
    name.remove_suffix(suffix.size());
    const auto counterDot = name.find_last_of('.');
    if (counterDot == std::string_view::npos)
        return 0;
    const auto pidDot = name.find_last_of('.', counterDot - 1);
    if (pidDot == std::string_view::npos || pidDot + 1 >= counterDot ||
        counterDot + 1 >= name.size())
        return 0;
    const std::string_view counter = name.substr(counterDot + 1);
    const std::string_view pid = name.substr(pidDot + 1, counterDot - pidDot - 1);
    const auto digits = [](std::string_view text) {
        return text.size() <= 10 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(counter) || !digits(pid) || !name.substr(0, pidDot + 1).ends_with(kWorkMark))
        return 0;
    const unsigned long value = std::stoul(std::string(pid));
    return value > 0 && value <= INT_MAX ? static_cast<pid_t>(value) : 0;
}

// Whether the file called name was made beside a target, with suffix, by a
// process that is no longer running.
bool besideFileOfGoneProcess(std::string_view name, std::string_view suffix) {
    const pid_t process = besideFileProcess(name, suffix);
    return process != 0 && process != ::getpid() && ::kill(process, 0) != 0 && errno == ESRCH;
}

// Work files a killed save left in folder, and emptied copies of previous
// bytes that a finished rewrite could not remove: ours (same owner), of a
// process that is gone. A copy that still holds bytes stays: it may be all
// that is left of a file whose rewrite was killed. Looked for once a folder
// in each process.
void removeLeftWorkFiles(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> looked;
    {
        const std::lock_guard lock(mutex);
        if (!looked.insert(folder).second)
            return;
    }
    DIR* dir = sys::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = sys::readdir(dir)) {
        const bool work = besideFileOfGoneProcess(entry->d_name, kWorkSuffix);
        if (!work && !besideFileOfGoneProcess(entry->d_name, kPreviousSuffix))
            continue;
        struct stat info {};
        if (sys::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (work || info.st_size == 0))
            sys::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    sys::closedir(dir);
}

// The work file a signal handler removes. Its name is copied in before the
// file is named and stays until the file is renamed or removed; the handler
// reads it only while armed. Lock-free atomics are safe to use in a handler.
struct WorkFileRecord {
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    char name[PATH_MAX] = {};
};
WorkFileRecord workFileRecord;

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeRecordedWorkFile() {
    if (workFileRecord.armed.load(std::memory_order_acquire))
        sys::unlink(workFileRecord.name);
}

void removeWorkFileAndResignal(int signal) {
    removeRecordedWorkFile();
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
    RecordedWorkFile() = default;
    ~RecordedWorkFile() { release(); }
    RecordedWorkFile(const RecordedWorkFile&) = delete;
    RecordedWorkFile& operator=(const RecordedWorkFile&) = delete;

    void hold(const std::string& name) {
        if (held_ || name.size() >= sizeof workFileRecord.name ||
            workFileRecord.claimed.exchange(true, std::memory_order_acquire))
            return;
        std::memcpy(workFileRecord.name, name.c_str(), name.size() + 1);
        workFileRecord.armed.store(true, std::memory_order_release);
        held_ = true;
    }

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

// The signals that would end a save, blocked in this thread while it lives:
// for the moments when the file itself is being rewritten, which must run to
// their end or be undone. A signal that came meanwhile acts afterwards.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        ::sigemptyset(&held);
        for (int signal : kCleanedSignals)
            ::sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

// Writes into a pipe whose reader left fail with EPIPE instead of ending
// the process by SIGPIPE, while this lives in this thread.
class BrokenPipeAsError {
  public:
    BrokenPipeAsError() {
        ::sigemptyset(&pipe_);
        ::sigaddset(&pipe_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~BrokenPipeAsError() {
        // A SIGPIPE raised meanwhile is taken here, not delivered.
        const timespec now{};
        while (::sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    BrokenPipeAsError(const BrokenPipeAsError&) = delete;
    BrokenPipeAsError& operator=(const BrokenPipeAsError&) = delete;

  private:
    sigset_t pipe_;
    sigset_t previous_;
};

[[noreturn]] void failCreate(const std::string& fileName, int reason) {
    throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, reason);
}

[[noreturn]] void failWrite(const std::string& fileName, int reason) {
    throw EWriteError(kStreamWriteError, fileName, reason);
}

void syncFolder(const std::string& folder, const std::string& fileName) {
    const int fd = sys::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    const int result = sys::fsync(fd);
    const int reason = errno;
    sys::close(fd);
    // Some file systems cannot sync a folder, and say so.
    if (result != 0 && reason != EINVAL && reason != EROFS)
        failWrite(fileName, reason);
}

// Copies size bytes from the start of one file over the start of another.
// False, with errno set, when that failed.
bool copyContents(int from, int to, std::int64_t size) {
    off_t in = 0;
    off_t out = 0;
    bool plain = false;
    std::vector<std::uint8_t> block;
    while (in < size) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size - in, 1 << 30));
        ssize_t n = -1;
        if (!plain) {
            n = sys::copy_file_range(from, &in, to, &out, count, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
                plain = true;
                continue;
            }
        } else {
            block.resize(std::min<std::size_t>(count, std::size_t{1} << 20));
            n = sys::pread(from, block.data(), block.size(), in);
            if (n > 0) {
                const ssize_t written =
                    sys::pwrite(to, block.data(), static_cast<std::size_t>(n), out);
                if (written != n) {
                    if (written >= 0)
                        errno = ENOSPC;
                    return false;
                }
                in += n;
                out += n;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO; // the source is shorter than it was
            return false;
        }
    }
    return true;
}

// Where the file goes.
struct Target {
    enum class Kind {
        New,       // nothing there yet
        Replaced,  // a regular file with one name: a new file takes its place
        Rewritten, // a regular file with other hard links: rewritten where it is
        Stream,    // a pipe or device: written in order where it is
    };
    std::string path; // symbolic links followed
    Kind kind = Kind::New;
    struct stat existing {};
};

Target resolveTarget(const std::string& fileName) {
    Target target{fileName};
    if (sys::stat(fileName.c_str(), &target.existing) == 0) {
        const mode_t mode = target.existing.st_mode;
        if (S_ISDIR(mode))
            failCreate(fileName, EISDIR);
        if (sys::access(fileName.c_str(), W_OK) != 0)
            failCreate(fileName, errno);
        if (!S_ISREG(mode)) {
            // Opened by the name given, which may be a link only the system
            // can follow (/dev/stdout).
            target.kind = Target::Kind::Stream;
            return target;
        }
        char* real = sys::realpath(fileName.c_str(), nullptr);
        if (real == nullptr)
            failCreate(fileName, errno);
        target.path = real;
        std::free(real);
        target.kind =
            target.existing.st_nlink > 1 ? Target::Kind::Rewritten : Target::Kind::Replaced;
        return target;
    }
    if (errno != ENOENT)
        failCreate(fileName, errno);
    // Nothing there yet: links are followed by hand, so that one to a file
    // still to be made leads to where that file goes.
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (sys::lstat(target.path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return target;
        if (hops == 40)
            failCreate(fileName, ELOOP);
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t length = sys::readlink(target.path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size())
            failCreate(fileName, length < 0 ? errno : ENAMETOOLONG);
        const std::string next(link.data(), static_cast<std::size_t>(length));
        target.path = next.starts_with('/') ? next : folderOf(target.path) + "/" + next;
    }
}

// Whether files made without a name can be given one here afterwards.
bool canNameUnnamedFiles() {
    static const bool can = sys::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// A new file in the target's folder: without a name while it is written
// where the system allows that, else under a work name recorded for the
// signal handler before it exists. Removed unless it was given the target's
// name.
class WorkFile {
  public:
    WorkFile(const Target& target, const std::string& fileName) : fileName_(fileName) {
        const std::string folder = folderOf(target.path);
        removeLeftWorkFiles(folder);
        int fd = -1;
        if (canNameUnnamedFiles()) {
            fd = sys::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
            // EISDIR and EOPNOTSUPP: a system or file system without unnamed
            // files. Any other failure would meet a named file too.
            if (fd < 0 && errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL)
                failCreate(fileName, errno);
        }
        if (fd < 0) {
            name_ = besideName(target.path, kWorkSuffix);
            record_.hold(name_);
            fd = sys::open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                const int reason = errno;
                name_.clear();
                failCreate(fileName, reason);
            }
        }
        file_ = std::make_unique<FileStream>(fd, fileName);
        if (target.kind != Target::Kind::New) {
            // Taking another's owner needs privileges: the file is then
            // the user's own, which is no reason to fail the save.
            if (::fchown(fd, target.existing.st_uid, target.existing.st_gid) != 0) {
            }
            (void)::fchmod(fd, target.existing.st_mode & 07777);
        }
    }
    ~WorkFile() {
        file_.reset();
        if (!name_.empty())
            sys::unlink(name_.c_str());
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    FileStream& file() { return *file_; }

    // Writes the content and makes sure it reached the disk.
    void write(const std::function<void(Stream&)>& write) {
        write(*file_);
        if (sys::fsync(file_->handle()) != 0)
            failWrite(fileName_, errno);
    }

    // Gives the complete file the target's name: straight when nothing is
    // there, else under a work name renamed over it, in one step.
    void replace(const Target& target) {
        if (name_.empty()) {
            if (target.kind == Target::Kind::New && link(target.path))
                return done();
            if (errno != EEXIST && target.kind == Target::Kind::New)
                failCreate(fileName_, errno);
            const std::string name = besideName(target.path, kWorkSuffix);
            record_.hold(name);
            if (!link(name))
                failCreate(fileName_, errno);
            name_ = name;
        }
        // A process killed between naming the file and renaming it leaves
        // the work file, which the next save into the folder removes.
        file_->close();
        if (sys::rename(name_.c_str(), target.path.c_str()) != 0)
            failCreate(fileName_, errno);
        done();
    }

  private:
    bool link(const std::string& name) {
        const std::string self = "/proc/self/fd/" + std::to_string(file_->handle());
        return sys::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }

    void done() {
        name_.clear();
        record_.release();
        file_->close();
    }

    std::string fileName_;
    std::string name_; // while it has a name of its own
    RecordedWorkFile record_;
    std::unique_ptr<FileStream> file_;
};

// Keeps what was read through a mapping of the file at target before it is
// rewritten where it is.
void keepMappedBytes(const Target& target, const std::string& fileName) {
    if (!copyOutMappedFile({static_cast<std::uint64_t>(target.existing.st_dev),
                            static_cast<std::uint64_t>(target.existing.st_ino)}))
        failCreate(fileName, ENOMEM);
}

// Makes the file at path hold size bytes copied from the start of from,
// synced. False, with errno set, when any step failed.
bool overwrite(const std::string& path, int from, std::int64_t size) {
    const int fd = sys::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written =
        copyContents(from, fd, size) && sys::ftruncate(fd, size) == 0 && sys::fsync(fd) == 0;
    const int reason = errno;
    written = sys::close(fd) == 0 && written;
    if (!written && reason != 0)
        errno = reason;
    return written;
}

// A file with other hard links: the new bytes are made whole first, the
// previous ones kept beside them, then copied over it.
void rewriteInPlace(const Target& target, const std::string& fileName,
                    const std::function<void(Stream&)>& write) {
    WorkFile work(target, fileName);
    work.write(write);
    const std::int64_t newSize = work.file().size();
    failIfMappedFileChanged();

    const SignalsHeld held;
    const std::string previousName = besideName(target.path, kPreviousSuffix);
    const int previous =
        sys::open(previousName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (previous < 0)
        failCreate(fileName, errno);
    // Once the file holds whole bytes again, old or new, the copy is needed no
    // more. One the system refuses to remove is emptied and tried once more;
    // left empty, the next save into the folder removes it.
    const auto dropPrevious = [&] {
        if (sys::unlink(previousName.c_str()) != 0 && errno != ENOENT) {
            if (sys::ftruncate(previous, 0) != 0) {
            }
            if (sys::unlink(previousName.c_str()) != 0) {
            }
        }
        sys::close(previous);
    };
    std::int64_t oldSize = 0;
    {
        const ReadOnlyFile current(target.path);
        struct stat info {};
        if (current.fd() >= 0 && sys::fstat(current.fd(), &info) == 0)
            oldSize = info.st_size;
        if (current.fd() < 0 || !copyContents(current.fd(), previous, oldSize) ||
            sys::fsync(previous) != 0) {
            const int reason = errno;
            dropPrevious();
            failCreate(fileName, reason);
        }
    }
    try {
        syncFolder(folderOf(target.path), fileName);
        keepMappedBytes(target, fileName);
    } catch (...) {
        dropPrevious();
        throw;
    }
    if (!overwrite(target.path, work.file().handle(), newSize)) {
        const int reason = errno;
        EWriteError error(kStreamWriteError, fileName, reason);
        if (overwrite(target.path, previous, oldSize)) {
            dropPrevious();
        } else {
            sys::close(previous);
            error.setAdvice(fileName, "could not be written, and its previous contents are in " +
                                          previousName);
        }
        throw error;
    }
    dropPrevious();
}

// A pipe or device: opened for writing only, without waiting for a reader.
void writeToStream(const Target& target, const std::string& fileName,
                   const std::function<void(Stream&)>& write) {
    const int fd = sys::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int reason = errno;
        EFCreateError error(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, reason);
        if (reason == ENXIO)
            error.setAdvice(fileName, "no program is reading from it");
        throw error;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FileStream file(fd, fileName);
    const BrokenPipeAsError brokenPipe;
    write(file);
    // A device keeps what it was given; a pipe cannot be synced.
    if (sys::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        failWrite(fileName, errno);
    file.close();
}

} // namespace

std::string workNameBeside(const std::string& target) {
    return besideName(target, kWorkSuffix);
}

bool leftByGoneProcess(std::string_view name) {
    return besideFileOfGoneProcess(name, kWorkSuffix);
}

void failIfMappedFileChanged() {
    if (const std::optional<std::string> changed = changedMappedFile()) {
        EReadError error(kStreamReadError);
        error.setAdvice({}, *changed + " changed while it was being read");
        throw error;
    }
}

void replaceFile(const std::string& fileName, const std::function<void(Stream&)>& write) {
    const Target target = resolveTarget(fileName);
    switch (target.kind) {
    case Target::Kind::Stream:
        return writeToStream(target, fileName, write);
    case Target::Kind::Rewritten:
        return rewriteInPlace(target, fileName, write);
    case Target::Kind::New:
    case Target::Kind::Replaced:
        break;
    }
    WorkFile work(target, fileName);
    work.write(write);
    failIfMappedFileChanged();
    work.replace(target);
    // The file just replaced may be one this process read through a mapping.
    if (target.kind == Target::Kind::Replaced)
        stopCheckingMappedFile({static_cast<std::uint64_t>(target.existing.st_dev),
                                static_cast<std::uint64_t>(target.existing.st_ino)});
    syncFolder(folderOf(target.path), fileName);
}

void removeWorkFileOnSignals() {
    // A file cut short under a save ends the process too.
    setCutShortCleanup(removeRecordedWorkFile);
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

} // namespace pixmend
