#include "base/safe_file_set.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/mapped_file.h"
#include "base/safe_file.h"
#include "base/stream.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pixmend {

namespace {

// Inside a work folder: the new files, and once the switch begins the
// record of it, which is complete whenever it has this name.
constexpr const char* kFilesFolder = "files";
constexpr const char* kRecordName = "switch";
constexpr const char* kRecordPart = "switch.part";
// A record's entries: a file that comes in, a file that goes; each is the
// mark, the name and a zero byte.
constexpr char kComes = 'N';
constexpr char kGoes = 'R';

[[noreturn]] void failCreate(const std::string& fileName, int reason) {
    throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, reason);
}

std::string inFolder(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

std::string baseNameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

int openFolderAt(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in the folder open as fd, without "." and ".."; nothing, with
// errno set, when the folder could not be read to its end.
std::optional<std::vector<std::string>> namesIn(int fd) {
    // Opened anew, so that it reads from the start whatever read it before.
    const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        const int reason = errno;
        ::close(copy);
        errno = reason;
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    const int reason = errno;
    ::closedir(dir);
    errno = reason;
    if (reason != 0)
        return std::nullopt;
    return names;
}

void syncFolder(int fd, const std::string& fileName) {
    // Some file systems cannot sync a folder, and say so.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        throw EWriteError(kStreamWriteError, fileName, errno);
}

// The work folder's name for the set called key: the start of every one.
std::string workPrefix(const std::string& key) {
    return "." + key + ".set.pixmend.";
}

// Whether name is a work folder of the set called key: the prefix, then
// "PID.N.tmp".
bool isWorkOf(std::string_view name, const std::string& key) {
    const std::string prefix = workPrefix(key);
    if (!name.starts_with(prefix) || !name.ends_with(".tmp"))
        return false;
    const std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const auto dot = rest.find('.');
    const auto digits = [](std::string_view text) {
        return !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dot != std::string_view::npos && digits(rest.substr(0, dot)) &&
           digits(rest.substr(dot + 1));
}

// Removes the work folder called name in folder, with what is left in it;
// a step the system refused is tried once more. The record goes after the
// files, so that work removed part-way still says what it was.
void removeWork(int folder, const std::string& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int work = openFolderAt(folder, name.c_str());
        if (work < 0) {
            if (errno == ENOENT)
                return;
            continue;
        }
        const int files = openFolderAt(work, kFilesFolder);
        if (files >= 0) {
            for (const std::string& file : namesIn(files).value_or(std::vector<std::string>{}))
                ::unlinkat(files, file.c_str(), 0);
            ::close(files);
        }
        ::unlinkat(work, kFilesFolder, AT_REMOVEDIR);
        ::unlinkat(work, kRecordPart, 0);
        ::unlinkat(work, kRecordName, 0);
        ::close(work);
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
            return;
    }
}

// A file that another program may have mapped from this one stops being
// checked before its name goes: the mapping keeps the bytes it read.
void forgetMapping(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
        stopCheckingMappedFile(
            {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
}

// Carries out the switch recorded in the work folder called workName: every
// new file still there is renamed into place, every file that goes is
// removed (a step already done is passed by), and the work folder goes.
// Throws when a step fails, leaving the record for the next try.
void completeSwitch(int folder, const std::string& folderPath, const std::string& workName) {
    const int work = openFolderAt(folder, workName.c_str());
    if (work < 0)
        failCreate(inFolder(folderPath, workName), errno);
    std::string record;
    {
        const int fd = ::openat(work, kRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int reason = errno;
            ::close(work);
            failCreate(inFolder(folderPath, workName), reason);
        }
        char block[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, block, sizeof block)) > 0)
            record.append(block, static_cast<std::size_t>(n));
        ::close(fd);
        if (n < 0) {
            const int reason = errno;
            ::close(work);
            failCreate(inFolder(folderPath, workName), reason);
        }
    }
    // Once every new file came in, a killed removal may have taken the
    // folder of files too.
    const int files = openFolderAt(work, kFilesFolder);
    if (files < 0 && errno != ENOENT) {
        const int reason = errno;
        ::close(work);
        failCreate(inFolder(folderPath, workName), reason);
    }
    for (std::size_t at = 0; at < record.size();) {
        const auto end = record.find('\0', at);
        if (end == std::string::npos || end == at)
            break;
        const char mark = record[at];
        const std::string name = record.substr(at + 1, end - at - 1);
        at = end + 1;
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            continue;
        int failed = 0;
        forgetMapping(folder, name);
        if (mark == kComes) {
            if (files >= 0 && ::renameat(files, name.c_str(), folder, name.c_str()) != 0 &&
                errno != ENOENT)
                failed = errno;
        } else if (mark == kGoes) {
            if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
                failed = errno;
        }
        if (failed != 0) {
            if (files >= 0)
                ::close(files);
            ::close(work);
            failCreate(inFolder(folderPath, name), failed);
        }
    }
    if (files >= 0)
        ::close(files);
    ::close(work);
    syncFolder(folder, folderPath);
    removeWork(folder, workName);
}

// What earlier runs on the set left in the folder: a recorded switch is
// completed whoever made it (it is recorded only under the lock, which its
// maker no longer holds); other work is removed once its process is gone.
void settleLeftWork(int folder, const std::string& folderPath, const std::string& key) {
    const auto names = namesIn(folder);
    if (!names)
        failCreate(folderPath, errno);
    for (const std::string& name : *names) {
        if (!isWorkOf(name, key))
            continue;
        // A work folder that cannot be looked into may hold a record: the
        // set is then not settled, and says so.
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            failCreate(inFolder(folderPath, name), errno);
        }
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        const int work = openFolderAt(folder, name.c_str());
        if (work < 0)
            failCreate(inFolder(folderPath, name), errno);
        struct stat record {};
        const bool recorded = ::fstatat(work, kRecordName, &record, AT_SYMLINK_NOFOLLOW) == 0;
        const int reason = errno;
        ::close(work);
        if (!recorded && reason != ENOENT)
            failCreate(inFolder(folderPath, name), reason);
        if (recorded)
            completeSwitch(folder, folderPath, name);
        else if (leftByGoneProcess(name))
            removeWork(folder, name);
    }
}

// Writes the record of a switch into the work folder, whole and synced,
// and only then gives it its name.
void writeRecord(int work, const std::string& record, const std::string& fileName) {
    const int fd =
        ::openat(work, kRecordPart, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        failCreate(fileName, errno);
    FileStream file(fd, fileName);
    file.writeBuffer(record.data(), record.size());
    if (::fsync(fd) != 0)
        throw EWriteError(kStreamWriteError, fileName, errno);
    file.close();
    if (::renameat(work, kRecordPart, work, kRecordName) != 0)
        failCreate(fileName, errno);
    syncFolder(work, fileName);
}

} // namespace

FileSetLock::FileSetLock(const std::string& folder, const std::string& key) {
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0)
        return;
    while (::flock(folder_, LOCK_EX) != 0) {
        if (errno != EINTR)
            break; // a file system without locks: the set is read as it is
    }
    try {
        settleLeftWork(folder_, folder, key);
    } catch (...) {
        ::close(folder_);
        throw;
    }
}

FileSetLock::~FileSetLock() {
    // Closing the folder's only descriptor releases its lock.
    if (folder_ >= 0)
        ::close(folder_);
}

FileSetWriter::FileSetWriter(std::string folder, std::string workPath)
    : folder_(std::move(folder)), workPath_(std::move(workPath)) {}

void FileSetWriter::write(const std::string& name, const std::function<void(Stream&)>& write) {
    const std::string fileName = inFolder(folder_, name);
    if (files_ < 0) {
        // Made at the first file, so that a folder where nothing can be
        // created fails naming that file, as a save of it would.
        if (::mkdir(workPath_.c_str(), 0700) != 0)
            failCreate(fileName, errno);
        const int work = ::open(workPath_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (work < 0 || ::mkdirat(work, kFilesFolder, 0700) != 0 ||
            (files_ = openFolderAt(work, kFilesFolder)) < 0) {
            const int reason = errno;
            if (work >= 0)
                ::close(work);
            failCreate(fileName, reason);
        }
        ::close(work);
    }
    const int fd =
        ::openat(files_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        failCreate(fileName, errno);
    FileStream file(fd, fileName);
    // The file it replaces gives its mode, and its owner where that is
    // allowed (taking another's owner needs privileges: the file is then
    // the user's own, which is no reason to fail).
    struct stat existing {};
    if (::stat(fileName.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        }
        (void)::fchmod(fd, existing.st_mode & 07777);
    }
    write(file);
    if (::fsync(fd) != 0)
        throw EWriteError(kStreamWriteError, fileName, errno);
    file.close();
    written_.push_back(name);
}

void replaceFileSet(const std::string& folder, const std::string& key,
                    const std::function<bool(const std::string&)>& inSet,
                    const std::function<void(FileSetWriter&)>& write) {
    const std::string workPath = workNameBeside(inFolder(folder, key + ".set"));
    const std::string workName = baseNameOf(workPath);
    FileSetWriter writer(folder, workPath);
    const auto dropWork = [&] {
        if (writer.files_ >= 0)
            ::close(writer.files_);
        writer.files_ = -1;
        const int parent = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent >= 0) {
            removeWork(parent, workName);
            ::close(parent);
        }
    };
    try {
        write(writer);
        if (writer.files_ < 0)
            return; // nothing written, nothing to switch
        syncFolder(writer.files_, inFolder(folder, writer.written().front()));
        failIfMappedFileChanged();
    } catch (...) {
        dropWork();
        throw;
    }
    ::close(writer.files_);
    writer.files_ = -1;

    std::optional<FileSetLock> lock;
    try {
        lock.emplace(folder, key);
    } catch (...) {
        dropWork();
        throw;
    }
    const int parent = lock->folderFd();
    if (parent < 0) {
        const int reason = errno;
        dropWork();
        failCreate(inFolder(folder, writer.written().front()), reason);
    }
    std::vector<std::string> comes = writer.written();
    std::sort(comes.begin(), comes.end());
    const std::string firstFile = inFolder(folder, writer.written().front());
    std::string record;
    for (const std::string& name : writer.written())
        record += kComes + name + '\0';
    // Every file of the previous set that the new one lacks goes: a folder
    // not read to its end, or a file not looked at, fails the dump.
    const auto names = namesIn(parent);
    if (!names) {
        const int reason = errno;
        dropWork();
        failCreate(firstFile, reason);
    }
    for (const std::string& name : *names) {
        if (!inSet(name) || std::binary_search(comes.begin(), comes.end(), name))
            continue;
        struct stat info {};
        if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            const int reason = errno;
            if (reason == ENOENT)
                continue;
            dropWork();
            failCreate(inFolder(folder, name), reason);
        }
        if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
            record += kGoes + name + '\0';
    }
    const int work = openFolderAt(parent, workName.c_str());
    try {
        if (work < 0)
            failCreate(firstFile, errno);
        writeRecord(work, record, firstFile);
        ::close(work);
    } catch (...) {
        if (work >= 0)
            ::close(work);
        dropWork();
        throw;
    }
    // From here on the switch is recorded: a step that fails is tried once
    // more, and failing again is left for the next run on the set.
    try {
        completeSwitch(parent, folder, workName);
    } catch (const EFCreateError&) {
        completeSwitch(parent, folder, workName);
    } catch (const EWriteError&) {
        completeSwitch(parent, folder, workName);
    }
}

} // namespace pixmend
