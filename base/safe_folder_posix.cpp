#include "base/safe_folder.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/platform_posix.h"
#include "base/safe_file.h"
#include "base/stream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pixmend {

namespace {

// The message when the new folder is in place but the system could not
// confirm that its entry reached the disk.
constexpr const char* kNotDurable = "Folder %s is written; its entry may not be durable yet";

// How many taken work names are passed over before the work folder's own
// name is blamed.
constexpr int kWorkNameTries = 100;

[[noreturn]] void failCreate(const std::string& fileName, int reason) {
    throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, reason);
}

[[noreturn]] void failRead(const std::string& fileName, int reason) {
    throw EReadError(kStreamReadError, fileName, reason);
}

// Fails naming an entry of the user's that the command could not account
// for, with what happened to it.
[[noreturn]] void failEntry(const std::string& fileName, int reason, const std::string& what) {
    EFCreateError error(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, reason);
    error.setAdvice(fileName, what);
    throw error;
}

std::string reasonText(int reason) {
    return std::strerror(reason);
}

// A descriptor closed on every path.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            sys::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0)
            sys::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

int openFolderAt(int parent, const std::string& name) {
    return sys::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Entry {
    std::string name;
    mode_t mode;
};

// The entries of the folder open as fd, without "." and ".." (with wanted,
// only those whose names it takes); nothing, with errno set, when the folder
// could not be read to its end or an entry could not be looked at. An entry
// gone meanwhile is left out.
std::optional<std::vector<Entry>>
entriesOf(int fd, const std::function<bool(const std::string&)>& wanted = {}) {
    // Opened anew, so that it reads from the start whatever read it before.
    const int copy = sys::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return std::nullopt;
    DIR* dir = sys::fdopendir(copy);
    if (dir == nullptr) {
        const int reason = errno;
        sys::close(copy);
        errno = reason;
        return std::nullopt;
    }
    std::vector<Entry> entries;
    int reason = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = sys::readdir(dir);
        if (entry == nullptr) {
            reason = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || (wanted && !wanted(name)))
            continue;
        struct stat info {};
        if (sys::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            reason = errno;
            break;
        }
        entries.push_back({name, info.st_mode});
    }
    sys::closedir(dir);
    errno = reason;
    if (reason != 0)
        return std::nullopt;
    return entries;
}

// Files and links travel as hard links; everything else (subfolders, pipes)
// is moved once the new folder is in place.
bool travelsAsLink(mode_t mode) {
    return S_ISREG(mode) || S_ISLNK(mode);
}

// What an entry of this mode is, for a message.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode) || S_ISSOCK(mode))
        return "a pipe or socket";
    return "a device";
}

// The entries of the folder `from` moved to the folder `to`, and the first
// that could not go with the reason.
struct Moved {
    std::vector<std::string> names;
    std::string failed;
    int reason = 0;
};

// Moves the entries of `from` that `to` lacks into it: everything that does
// not travel as a link, and with allFiles the files and links too (a file
// made while the folder was being written). Stops at the first failure.
Moved moveEntries(int from, int to, bool allFiles) {
    Moved moved;
    const auto entries = entriesOf(from);
    if (!entries) {
        moved.failed = ".";
        moved.reason = errno;
        return moved;
    }
    for (const Entry& entry : *entries) {
        if (travelsAsLink(entry.mode)) {
            struct stat there {};
            if (!allFiles || sys::fstatat(to, entry.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            if (errno != ENOENT) {
                moved.failed = entry.name;
                moved.reason = errno;
                return moved;
            }
        }
        if (sys::renameat2(from, entry.name.c_str(), to, entry.name.c_str(), RENAME_NOREPLACE) !=
            0) {
            moved.failed = entry.name;
            moved.reason = errno;
            return moved;
        }
        moved.names.push_back(entry.name);
    }
    return moved;
}

// Removes the folder called name in parent, which holds files of ours and
// links to files that live on elsewhere. Anything else left in it, or a
// folder that cannot be read to its end, keeps it.
void removeWorkFolder(int parent, const std::string& name) {
    const Descriptor fd(openFolderAt(parent, name));
    if (fd.get() < 0)
        return;
    const auto entries = entriesOf(fd.get());
    if (!entries)
        return;
    for (const Entry& entry : *entries)
        if (travelsAsLink(entry.mode))
            sys::unlinkat(fd.get(), entry.name.c_str(), 0);
    sys::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Settles what killed runs on the folder called name left in parent: work
// folders of processes that are gone, of this user. One may be a previous
// folder whose subfolders had not moved yet: they go back where they are
// missing. What cannot be read now is left for a later run.
void settleLeftWork(int parent, const std::string& name) {
    const std::string prefix = "." + name + ".pixmend.";
    const auto entries = entriesOf(parent, [&prefix](const std::string& entry) {
        return entry.starts_with(prefix) && leftByGoneProcess(entry);
    });
    if (!entries)
        return;
    for (const Entry& entry : *entries) {
        if (!S_ISDIR(entry.mode))
            continue;
        struct stat info {};
        if (sys::fstatat(parent, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            info.st_uid != ::geteuid())
            continue;
        const Descriptor left(openFolderAt(parent, entry.name));
        const Descriptor folder(openFolderAt(parent, name));
        if (left.get() < 0)
            continue;
        if (folder.get() >= 0)
            moveEntries(left.get(), folder.get(), false);
        removeWorkFolder(parent, entry.name);
    }
}

// Syncs the folder open as fd; the reason it could not, or 0. Some file
// systems cannot sync a folder, and say so.
int syncFailure(int fd) {
    if (sys::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

void syncFolder(int fd, const std::string& folder) {
    if (const int reason = syncFailure(fd))
        throw EWriteError(kStreamWriteError, folder, reason);
}

// Makes the folder `to` hold the entry of `from` called name: a hard link,
// or for a file that cannot be linked here a copy (a link, again a link),
// synced. Throws naming the user's entry when neither can be done.
void carryEntry(int from, int to, const Entry& entry, const std::string& entryPath) {
    const char* name = entry.name.c_str();
    if (sys::linkat(from, name, to, name, 0) == 0)
        return;
    const auto failed = [&entryPath](int reason) {
        failEntry(entryPath, reason,
                  "could not be taken into the new folder (" + reasonText(reason) +
                      "); the folder is as it was");
    };
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOSYS &&
        errno != EOPNOTSUPP)
        failed(errno);
    if (S_ISLNK(entry.mode)) {
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = sys::readlinkat(from, name, target.data(), target.size() - 1);
        if (length < 0)
            failed(errno);
        target[static_cast<std::size_t>(length)] = 0;
        if (sys::symlinkat(target.data(), to, name) != 0)
            failed(errno);
        return;
    }
    const Descriptor in(sys::openat(from, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0)
        failed(errno);
    const Descriptor out(sys::openat(to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     entry.mode & 07777));
    if (out.get() < 0)
        failed(errno);
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t n = sys::read(in.get(), block.data(), block.size());
        if (n < 0)
            failed(errno);
        if (n == 0)
            break;
        if (sys::write(out.get(), block.data(), static_cast<std::size_t>(n)) != n)
            failed(errno != 0 ? errno : ENOSPC);
    }
    if (sys::fsync(out.get()) != 0)
        failed(errno);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string inFolder(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder's path with links followed (the user's), absolute.
std::string resolvedFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(folder, error);
    if (!error)
        path = std::filesystem::weakly_canonical(path, error);
    if (error)
        failCreate(folder, error.value());
    std::string text = path.string();
    while (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    if (text == "/")
        failCreate(folder, EBUSY);
    return text;
}

// Makes a work folder in the folder open as in, whose path is inPath, with a
// name of its own: a name another entry already has is passed over. Its
// name; nothing, with errno set, when the system refused for another reason.
std::optional<std::string> makeWorkFolder(int in, const std::string& inPath,
                                          const std::string& folder) {
    std::string name;
    for (int attempt = 0; attempt < kWorkNameTries; ++attempt) {
        name = workNameBeside(folder);
        name = name.substr(name.find_last_of('/') + 1);
        if (sys::mkdirat(in, name.c_str(), 0777) == 0)
            return name;
        if (errno != EEXIST)
            return std::nullopt;
    }
    failCreate(inFolder(inPath, name), EEXIST);
}

// Fails, naming it, when the previous folder holds an entry that has the
// name of a file written and that a file does not replace (a folder of the
// user's, a pipe): nothing is hidden or removed that was not ours.
void refuseOutputNamesTaken(const std::vector<Entry>& entries,
                            const std::vector<std::string>& written, const std::string& folder) {
    for (const Entry& entry : entries) {
        if (travelsAsLink(entry.mode) ||
            !std::binary_search(written.begin(), written.end(), entry.name))
            continue;
        const std::string path = inFolder(folder, entry.name);
        failEntry(path, EEXIST,
                  std::string(kindOf(entry.mode)) +
                      " has the name of a file to be written, and is not replaced: move or "
                      "rename it; the folder is as it was");
    }
}

// After the exchange: the previous folder, now called workName in parent,
// gives the new folder (called name) what it lacks. When that fails, what
// moved goes back and the two exchange again, so that the folder is as it
// was; the error names the entry.
void moveIntoNewFolder(int parent, const std::string& name, const std::string& workName,
                       const std::string& folder) {
    const Descriptor previous(openFolderAt(parent, workName));
    const Descriptor current(openFolderAt(parent, name));
    Moved moved;
    if (previous.get() < 0 || current.get() < 0) {
        moved.failed = ".";
        moved.reason = errno;
    } else {
        moved = moveEntries(previous.get(), current.get(), true);
    }
    if (moved.reason == 0)
        return;
    const std::string failedPath = moved.failed == "." ? folder : inFolder(folder, moved.failed);
    const std::string why =
        (moved.failed == "." ? "its entries could not be moved into the new folder ("
                             : "could not be moved into the new folder (") +
        reasonText(moved.reason) + ")";
    bool back = true;
    for (auto at = moved.names.rbegin(); back && at != moved.names.rend(); ++at)
        back = sys::renameat2(current.get(), at->c_str(), previous.get(), at->c_str(),
                              RENAME_NOREPLACE) == 0;
    if (back)
        back = sys::renameat2(parent, workName.c_str(), parent, name.c_str(), RENAME_EXCHANGE) == 0;
    if (!back)
        failEntry(failedPath, moved.reason,
                  why + ", nor the folder put back: the previous folder's entries are in " +
                      inFolder(folderOf(folder), workName));
    (void)syncFailure(parent);
    removeWorkFolder(parent, workName);
    failEntry(failedPath, moved.reason, why + "; the folder is as it was");
}

} // namespace

void FolderWriter::write(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string fileName = folder_ + "/" + name;
    const int fd =
        sys::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        failCreate(fileName, errno);
    FileStream file(fd, fileName);
    file.writeBuffer(data, size);
    if (sys::fsync(fd) != 0)
        throw EWriteError(kStreamWriteError, fileName, errno);
    file.close();
    written_.push_back(name);
}

void replaceFolder(const std::string& folderGiven,
                   const std::function<void(FolderWriter&)>& write) {
    const std::string folder = resolvedFolder(folderGiven);
    const std::string parentPath = folderOf(folder);
    const std::string name = folder.substr(folder.find_last_of('/') + 1);
    std::error_code ignored;
    std::filesystem::create_directories(parentPath, ignored);
    const Descriptor parent(sys::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        failCreate(folderGiven, errno);
    settleLeftWork(parent.get(), name);

    struct stat existing {};
    bool exists = sys::fstatat(parent.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        failCreate(folderGiven, errno);
    if (exists && !S_ISDIR(existing.st_mode))
        failCreate(folderGiven, ENOTDIR);

    // Beside the folder where the parent takes it, else inside the folder.
    int workParent = parent.get();
    Descriptor inside;
    std::optional<std::string> made = makeWorkFolder(parent.get(), parentPath, folder);
    if (!made) {
        const int reason = errno;
        if (!exists || (reason != EACCES && reason != EPERM && reason != EROFS))
            failCreate(folderGiven, reason);
        inside.reset(openFolderAt(parent.get(), name));
        workParent = inside.get();
        if (workParent < 0)
            failCreate(folderGiven, errno);
        made = makeWorkFolder(workParent, folder, folder);
        if (!made)
            failCreate(folderGiven, errno);
        settleLeftWork(workParent, name);
    }
    const std::string workName = *made;
    const Descriptor work(openFolderAt(workParent, workName));
    if (work.get() < 0) {
        const int reason = errno;
        sys::unlinkat(workParent, workName.c_str(), AT_REMOVEDIR);
        failCreate(folderGiven, reason);
    }
    if (exists) {
        // Taking another's owner needs privileges: the folder is then the
        // user's own, which is no reason to fail.
        if (::fchown(work.get(), existing.st_uid, existing.st_gid) != 0) {
        }
        (void)::fchmod(work.get(), existing.st_mode & 07777);
    }
    FolderWriter writer(work.get(), folder);
    try {
        write(writer);
        if (exists) {
            // Every entry of the previous folder is accounted for before
            // anything changes: read whole, none hidden under an output's
            // name, and beside the folder each file carried over.
            const Descriptor old(openFolderAt(parent.get(), name));
            if (old.get() < 0)
                failRead(folder, errno);
            const auto entries = entriesOf(old.get());
            if (!entries)
                failRead(folder, errno);
            std::vector<std::string> written = writer.written();
            std::sort(written.begin(), written.end());
            refuseOutputNamesTaken(*entries, written, folder);
            if (workParent == parent.get())
                for (const Entry& entry : *entries)
                    if (travelsAsLink(entry.mode) &&
                        !std::binary_search(written.begin(), written.end(), entry.name))
                        carryEntry(old.get(), work.get(), entry, inFolder(folder, entry.name));
        }
        syncFolder(work.get(), folder);
    } catch (...) {
        removeWorkFolder(workParent, workName);
        throw;
    }

    // The new folder is in place from here on: a sync that fails says so.
    const auto failIfNotDurable = [&folder](int reason, const std::string& synced) {
        if (reason != 0)
            throw EWriteError(formatMessage(kNotDurable, folder.c_str()), synced, reason);
    };
    if (workParent == parent.get()) {
        // In one step: the new folder where there was none, or in place of
        // the previous one (also when a second writer just made it).
        if (sys::renameat2(parent.get(), workName.c_str(), parent.get(), name.c_str(),
                           RENAME_NOREPLACE) == 0) {
            failIfNotDurable(syncFailure(parent.get()), parentPath);
            return;
        }
        if (errno == EEXIST && sys::renameat2(parent.get(), workName.c_str(), parent.get(),
                                              name.c_str(), RENAME_EXCHANGE) == 0) {
            const int parentSync = syncFailure(parent.get());
            // The previous folder now has the work name: what the new one
            // lacks follows, then it goes.
            moveIntoNewFolder(parent.get(), name, workName, folder);
            removeWorkFolder(parent.get(), workName);
            failIfNotDurable(parentSync, parentPath);
            const Descriptor current(openFolderAt(parent.get(), name));
            if (current.get() >= 0)
                failIfNotDurable(syncFailure(current.get()), folder);
            return;
        }
        if (errno != EINVAL && errno != EBUSY && errno != EXDEV && errno != ENOSYS) {
            const int reason = errno;
            removeWorkFolder(parent.get(), workName);
            failCreate(folderGiven, reason);
        }
    }
    // File by file into the folder, in the order written: a system whose
    // renames take no flags (some network and FUSE file systems) gets a new
    // folder made first, where the whole folder would have moved in.
    Descriptor target(openFolderAt(parent.get(), name));
    if (target.get() < 0 && errno == ENOENT) {
        if (sys::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            const int reason = errno;
            removeWorkFolder(workParent, workName);
            failCreate(folderGiven, reason);
        }
        target.reset(openFolderAt(parent.get(), name));
    }
    for (const std::string& file : writer.written()) {
        if (target.get() < 0 ||
            sys::renameat(work.get(), file.c_str(), target.get(), file.c_str()) != 0) {
            const int reason = errno;
            removeWorkFolder(workParent, workName);
            failCreate(folder + "/" + file, reason);
        }
    }
    removeWorkFolder(workParent, workName);
    failIfNotDurable(syncFailure(target.get()), folder);
}

} // namespace pixmend
