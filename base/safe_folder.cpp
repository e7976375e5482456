#include "base/safe_folder.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/safe_file.h"
#include "base/stream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pixmend {

namespace {

[[noreturn]] void failCreate(const std::string& fileName, int reason) {
    throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, reason);
}

// A descriptor closed on every path.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

int openFolderAt(int parent, const std::string& name) {
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Entry {
    std::string name;
    mode_t mode;
};

// The entries of the folder open as fd, without "." and "..".
std::vector<Entry> entriesOf(int fd) {
    std::vector<Entry> entries;
    const int copy = ::dup(fd);
    if (copy < 0)
        return entries;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return entries;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (name == "." || name == ".." ||
            ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back({name, info.st_mode});
    }
    ::closedir(dir);
    return entries;
}

// Files and links travel as hard links; everything else (subfolders, pipes)
// is moved once the new folder is in place.
bool travelsAsLink(mode_t mode) {
    return S_ISREG(mode) || S_ISLNK(mode);
}

// Gives the entries of the folder `from` that travel by moving to the folder
// called name in parent, where it lacks them. Whether all went.
bool moveSubfolders(int from, int parent, const std::string& name) {
    bool all = true;
    const Descriptor to(openFolderAt(parent, name));
    for (const Entry& entry : entriesOf(from)) {
        if (travelsAsLink(entry.mode))
            continue;
        if (to.get() < 0 || ::renameat2(from, entry.name.c_str(), to.get(), entry.name.c_str(),
                                        RENAME_NOREPLACE) != 0)
            all = false;
    }
    return all;
}

// Removes the folder called name in parent, which holds files of ours and
// links to files that live on elsewhere. A subfolder left in it keeps it.
void removeWorkFolder(int parent, const std::string& name) {
    const Descriptor fd(openFolderAt(parent, name));
    if (fd.get() < 0)
        return;
    for (const Entry& entry : entriesOf(fd.get()))
        if (!S_ISDIR(entry.mode))
            ::unlinkat(fd.get(), entry.name.c_str(), 0);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Settles what killed runs on the folder called name left in parent: work
// folders of processes that are gone, of this user. One may be a previous
// folder whose subfolders had not moved yet: they go back where they are
// missing.
void settleLeftWork(int parent, const std::string& name) {
    const std::string prefix = "." + name + ".pixmend.";
    for (const Entry& entry : entriesOf(parent)) {
        if (!S_ISDIR(entry.mode) || !entry.name.starts_with(prefix) ||
            !leftByGoneProcess(entry.name))
            continue;
        struct stat info {};
        if (::fstatat(parent, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            info.st_uid != ::geteuid())
            continue;
        const Descriptor left(openFolderAt(parent, entry.name));
        if (left.get() >= 0)
            moveSubfolders(left.get(), parent, name);
        removeWorkFolder(parent, entry.name);
    }
}

void syncFolder(int fd, const std::string& folder) {
    // Some file systems cannot sync a folder, and say so.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        throw EWriteError(kStreamWriteError, folder, errno);
}

// Makes the folder `to` hold the entry of `from` called name: a hard link,
// or for a file that cannot be linked here a copy (a link, again a link).
void carryEntry(int from, int to, const Entry& entry) {
    const char* name = entry.name.c_str();
    if (::linkat(from, name, to, name, 0) == 0 || errno == EEXIST)
        return;
    if (S_ISLNK(entry.mode)) {
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlinkat(from, name, target.data(), target.size() - 1);
        if (length >= 0) {
            target[static_cast<std::size_t>(length)] = 0;
            (void)::symlinkat(target.data(), to, name);
        }
        return;
    }
    const Descriptor in(::openat(from, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const Descriptor out(::openat(to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  entry.mode & 07777));
    if (in.get() < 0 || out.get() < 0)
        return;
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in.get(), block.data(), block.size());
        if (n <= 0 || ::write(out.get(), block.data(), static_cast<std::size_t>(n)) != n)
            return;
    }
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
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

} // namespace

void FolderWriter::write(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string fileName = folder_ + "/" + name;
    const int fd =
        ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        failCreate(fileName, errno);
    FileStream file(fd, fileName);
    file.writeBuffer(data, size);
    if (::fsync(fd) != 0)
        throw EWriteError(kStreamWriteError, fileName, errno);
    file.close();
    written_.push_back(name);
}

void replaceFolder(const std::string& folderGiven,
                   const std::function<void(FolderWriter&)>& write) {
    const std::string folder = resolvedFolder(folderGiven);
    const std::string parentPath = folderOf(folder);
    const std::string name = folder.substr(folder.find_last_of('/') + 1);
    std::error_code made;
    std::filesystem::create_directories(parentPath, made);
    const Descriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        failCreate(folderGiven, errno);
    settleLeftWork(parent.get(), name);

    struct stat existing {};
    bool exists = ::fstatat(parent.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        failCreate(folderGiven, errno);
    if (exists && !S_ISDIR(existing.st_mode))
        failCreate(folderGiven, ENOTDIR);

    // Beside the folder where the parent takes it, else inside the folder.
    std::string workName = workNameBeside(folder);
    workName = workName.substr(workName.find_last_of('/') + 1);
    int workParent = parent.get();
    Descriptor inside;
    if (::mkdirat(parent.get(), workName.c_str(), 0777) != 0) {
        const int reason = errno;
        if (!exists || (reason != EACCES && reason != EPERM && reason != EROFS))
            failCreate(folderGiven, reason);
        inside.reset(openFolderAt(parent.get(), name));
        workParent = inside.get();
        if (workParent < 0 || ::mkdirat(workParent, workName.c_str(), 0777) != 0)
            failCreate(folderGiven, workParent < 0 ? errno : reason);
        settleLeftWork(workParent, name);
    }
    const Descriptor work(openFolderAt(workParent, workName));
    if (work.get() < 0) {
        const int reason = errno;
        ::unlinkat(workParent, workName.c_str(), AT_REMOVEDIR);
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
        if (exists && workParent == parent.get()) {
            const Descriptor old(openFolderAt(parent.get(), name));
            std::vector<std::string> written = writer.written();
            std::sort(written.begin(), written.end());
            for (const Entry& entry : old.get() >= 0 ? entriesOf(old.get()) : std::vector<Entry>{})
                if (travelsAsLink(entry.mode) &&
                    !std::binary_search(written.begin(), written.end(), entry.name))
                    carryEntry(old.get(), work.get(), entry);
        }
        syncFolder(work.get(), folder);
    } catch (...) {
        removeWorkFolder(workParent, workName);
        throw;
    }

    if (workParent == parent.get()) {
        // In one step: the new folder where there was none, or in place of
        // the previous one (also when a second writer just made it).
        if (::renameat2(parent.get(), workName.c_str(), parent.get(), name.c_str(),
                        RENAME_NOREPLACE) == 0) {
            syncFolder(parent.get(), folder);
            return;
        }
        if (errno == EEXIST && ::renameat2(parent.get(), workName.c_str(), parent.get(),
                                           name.c_str(), RENAME_EXCHANGE) == 0) {
            syncFolder(parent.get(), folder);
            // The previous folder now has the work name: its subfolders
            // follow, then it goes.
            const Descriptor previous(openFolderAt(parent.get(), workName));
            if (previous.get() >= 0)
                moveSubfolders(previous.get(), parent.get(), name);
            removeWorkFolder(parent.get(), workName);
            return;
        }
        if (errno != EINVAL && errno != EBUSY && errno != EXDEV && errno != ENOSYS) {
            const int reason = errno;
            removeWorkFolder(parent.get(), workName);
            failCreate(folderGiven, reason);
        }
    }
    // File by file into the folder, in the order written.
    const Descriptor target(openFolderAt(parent.get(), name));
    for (const std::string& file : writer.written()) {
        if (target.get() < 0 ||
            ::renameat(work.get(), file.c_str(), target.get(), file.c_str()) != 0) {
            const int reason = errno;
            removeWorkFolder(workParent, workName);
            failCreate(folder + "/" + file, reason);
        }
    }
    removeWorkFolder(workParent, workName);
    syncFolder(target.get(), folder);
}

} // namespace pixmend
