#include "base/safe_file_set.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/mapped_file.h"
#include "base/platform_posix.h"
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

// Inside a work folder: the new files, a second name for each file the
// switch replaces or removes, and once the switch begins the record of it,
// which is complete whenever it has this name.
constexpr const char* kFilesFolder = "files";
constexpr const char* kPreviousFolder = "previous";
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
    return sys::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in the folder open as fd, without "." and ".."; nothing, with
// errno set, when the folder could not be read to its end.
std::optional<std::vector<std::string>> namesIn(int fd) {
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
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = sys::readdir(dir);
        if (entry == nullptr)
            break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    const int reason = errno;
    sys::closedir(dir);
    errno = reason;
    if (reason != 0)
        return std::nullopt;
    return names;
}

void syncFolder(int fd, const std::string& fileName) {
    // Some file systems cannot sync a folder, and say so.
    if (sys::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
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

// Removes every file in the folder called name inside work, then it.
void removeFilesFolder(int work, const char* name) {
    const int files = openFolderAt(work, name);
    if (files >= 0) {
        for (const std::string& file : namesIn(files).value_or(std::vector<std::string>{}))
            sys::unlinkat(files, file.c_str(), 0);
        sys::close(files);
    }
    sys::unlinkat(work, name, AT_REMOVEDIR);
}

// Removes the work folder called name in folder, with what is left in it;
// a step the system refused is tried once more. It is either work never
// recorded or a switch completed, so the record goes first: a run killed
// while the files go leaves no switch to carry out again.
void removeWork(int folder, const std::string& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int work = openFolderAt(folder, name.c_str());
        if (work < 0) {
            if (errno == ENOENT)
                return;
            continue;
        }
        sys::unlinkat(work, kRecordName, 0);
        sys::unlinkat(work, kRecordPart, 0);
        removeFilesFolder(work, kFilesFolder);
        removeFilesFolder(work, kPreviousFolder);
        sys::close(work);
        if (sys::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
            return;
    }
}

// One step of a recorded switch: a file that comes in or goes.
struct SwitchStep {
    char mark;
    std::string name;
};

// The steps recorded in record, in order; a name that could reach outside
// the folder is passed by.
std::vector<SwitchStep> stepsOf(const std::string& record) {
    std::vector<SwitchStep> steps;
    for (std::size_t at = 0; at < record.size();) {
        const auto end = record.find('\0', at);
        if (end == std::string::npos || end == at)
            break;
        const char mark = record[at];
        std::string name = record.substr(at + 1, end - at - 1);
        at = end + 1;
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            continue;
        if (mark == kComes || mark == kGoes)
            steps.push_back({mark, std::move(name)});
    }
    return steps;
}

// Readies the file called name in folder to lose that name. It gets a
// second one in previous, so that the step which takes its name away only
// takes the name: freeing a file's space, which some file systems do at
// once and slowly, waits until the set is whole. A file that cannot get a
// second name only goes more slowly. A file that another program may have
// mapped from this one stops being checked: the mapping keeps the bytes it
// read.
void keepAside(int folder, int previous, const std::string& name) {
    struct stat info {};
    if (sys::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(info.st_mode))
        return;
    if (S_ISREG(info.st_mode))
        stopCheckingMappedFile(
            {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
    if (previous >= 0 && sys::linkat(folder, name.c_str(), previous, name.c_str(), 0) != 0) {
    }
}

// Carries out the switch recorded in the work folder called workName: every
// new file still there is renamed into place, then every file that goes is
// removed (a step already done is passed by), and the work folder goes.
// All else is done before the first rename, so that the set is mixed only
// while the renames and removals run: the new files come in first, so that
// from the last rename on, what a reader may meet beside the whole new set
// is only old files of numbers or kinds it lacks. Throws when a step fails,
// leaving the record for the next try.
void completeSwitch(int folder, const std::string& folderPath, const std::string& workName) {
    const int work = openFolderAt(folder, workName.c_str());
    if (work < 0)
        failCreate(inFolder(folderPath, workName), errno);
    std::string record;
    {
        const int fd = sys::openat(work, kRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int reason = errno;
            sys::close(work);
            failCreate(inFolder(folderPath, workName), reason);
        }
        char block[4096];
        ssize_t n = 0;
        while ((n = sys::read(fd, block, sizeof block)) > 0)
            record.append(block, static_cast<std::size_t>(n));
        sys::close(fd);
        if (n < 0) {
            const int reason = errno;
            sys::close(work);
            failCreate(inFolder(folderPath, workName), reason);
        }
    }
    const std::vector<SwitchStep> steps = stepsOf(record);
    // A work folder removed part-way may lack its folder of files.
    const int files = openFolderAt(work, kFilesFolder);
    if (files < 0 && errno != ENOENT) {
        const int reason = errno;
        sys::close(work);
        failCreate(inFolder(folderPath, workName), reason);
    }
    // An earlier try may have made it.
    (void)sys::mkdirat(work, kPreviousFolder, 0700);
    const int previous = openFolderAt(work, kPreviousFolder);
    for (const SwitchStep& step : steps)
        keepAside(folder, previous, step.name);
    if (previous >= 0)
        sys::close(previous);
    const auto fail = [&](const std::string& name, int reason) {
        if (files >= 0)
            sys::close(files);
        sys::close(work);
        failCreate(inFolder(folderPath, name), reason);
    };
    for (const SwitchStep& step : steps) {
        if (step.mark == kComes && files >= 0 &&
            sys::renameat(files, step.name.c_str(), folder, step.name.c_str()) != 0 &&
            errno != ENOENT)
            fail(step.name, errno);
    }
    for (const SwitchStep& step : steps) {
        if (step.mark == kGoes && sys::unlinkat(folder, step.name.c_str(), 0) != 0 &&
            errno != ENOENT)
            fail(step.name, errno);
    }
    if (files >= 0)
        sys::close(files);
    sys::close(work);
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
        if (sys::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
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
        const bool recorded = sys::fstatat(work, kRecordName, &record, AT_SYMLINK_NOFOLLOW) == 0;
        const int reason = errno;
        sys::close(work);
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
        sys::openat(work, kRecordPart, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        failCreate(fileName, errno);
    FileStream file(fd, fileName);
    file.writeBuffer(record.data(), record.size());
    if (sys::fsync(fd) != 0)
        throw EWriteError(kStreamWriteError, fileName, errno);
    file.close();
    if (sys::renameat(work, kRecordPart, work, kRecordName) != 0)
        failCreate(fileName, errno);
    syncFolder(work, fileName);
}

} // namespace

FileSetLock::FileSetLock(const std::string& folder, const std::string& key) {
    folder_ = sys::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0)
        return;
    while (sys::flock(folder_, LOCK_EX) != 0) {
        if (errno != EINTR)
            break; // a file system without locks: the set is read as it is
    }
    try {
        settleLeftWork(folder_, folder, key);
    } catch (...) {
        sys::close(folder_);
        throw;
    }
}

FileSetLock::~FileSetLock() {
    // Closing the folder's only descriptor releases its lock.
    if (folder_ >= 0)
        sys::close(folder_);
}

FileSetWriter::FileSetWriter(std::string folder, std::string workPath)
    : folder_(std::move(folder)), workPath_(std::move(workPath)) {}

void FileSetWriter::write(const std::string& name, const std::function<void(Stream&)>& write) {
    const std::string fileName = inFolder(folder_, name);
    if (files_ < 0) {
        // Made at the first file, so that a folder where nothing can be
        // created fails naming that file, as a save of it would.
        if (sys::mkdir(workPath_.c_str(), 0700) != 0)
            failCreate(fileName, errno);
        const int work =
            sys::open(workPath_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (work < 0 || sys::mkdirat(work, kFilesFolder, 0700) != 0 ||
            (files_ = openFolderAt(work, kFilesFolder)) < 0) {
            const int reason = errno;
            if (work >= 0)
                sys::close(work);
            failCreate(fileName, reason);
        }
        sys::close(work);
    }
    const int fd =
        sys::openat(files_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        failCreate(fileName, errno);
    FileStream file(fd, fileName);
    // The file it replaces gives its mode, and its owner where that is
    // allowed (taking another's owner needs privileges: the file is then
    // the user's own, which is no reason to fail).
    struct stat existing {};
    if (sys::stat(fileName.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        }
        (void)::fchmod(fd, existing.st_mode & 07777);
    }
    write(file);
    if (sys::fsync(fd) != 0)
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
            sys::close(writer.files_);
        writer.files_ = -1;
        const int parent = sys::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent >= 0) {
            removeWork(parent, workName);
            sys::close(parent);
        }
    };
    try {
        write(writer);
        if (writer.files_ < 0) {
            // Nothing to switch; what killed runs left is still settled.
            const FileSetLock lock(folder, key);
            return;
        }
        syncFolder(writer.files_, inFolder(folder, writer.written().front()));
        failIfMappedFileChanged();
    } catch (...) {
        dropWork();
        throw;
    }
    sys::close(writer.files_);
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
        if (sys::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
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
        sys::close(work);
    } catch (...) {
        if (work >= 0)
            sys::close(work);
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
