/*
 * Replaces one file on Windows so that it always holds either its old bytes or its complete new
 * ones: the new content goes into a hidden work file beside it, is flushed, and is then moved over
 * the target with write-through. Names that begin with "\\.\" are written directly instead. Before
 * the first save in a folder, work files left by processes that are no longer running are removed,
 * once per folder per process. While a save runs, RecordedWorkFile publishes the work file's name
 * under a mutex so that the console handler can delete it if the console closes.
 */
#include "base/safe_file.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/mapped_file.h"
#include "base/platform_win32.h"
#include "base/stream.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

namespace pixmend {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    // A slash at position 0 keeps the root: "/x" gives "/", "a/b" gives "a", and a bare "x" gives
    // ".".
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kWorkMark = ".pixmend.";
constexpr std::string_view kWorkSuffix = ".tmp";

// Returns the process id from a work name, or 0 for any other name. For
// ".img.png.pixmend.1234.7.tmp", removing ".tmp" leaves counter "7" and pid "1234", and the text
// before the pid ends with ".pixmend.", so the result is 1234. An empty pid or counter is rejected
// by the position checks.
std::uint64_t processOfWorkName(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(kWorkSuffix))
        return 0;
    name.remove_suffix(kWorkSuffix.size());
    const auto counterDot = name.find_last_of('.');
    if (counterDot == std::string_view::npos || counterDot == 0)
        return 0;
    const auto pidDot = name.find_last_of('.', counterDot - 1);
    if (pidDot == std::string_view::npos || pidDot + 1 >= counterDot ||
        counterDot + 1 >= name.size())
        return 0;
    const std::string_view counter = name.substr(counterDot + 1);
    const std::string_view pid = name.substr(pidDot + 1, counterDot - pidDot - 1);
    const auto digits = [](std::string_view text) {
        // At most ten digits, so stoull always fits in 64 bits.
        return text.size() <= 10 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(counter) || !digits(pid) || !name.substr(0, pidDot + 1).ends_with(kWorkMark))
        return 0;
    return std::stoull(std::string(pid));
}

// Work files a killed save left in folder, of processes that are gone.
// Looked for once a folder in each process.
void removeLeftWorkFiles(const std::string& folder) {
    // The set is locked only while it is updated; two threads asking for the same folder list it
    // at most once.
    static std::mutex mutex;
    static std::set<std::string> looked;
    {
        const std::lock_guard lock(mutex);
        if (!looked.insert(folder).second)
            return;
    }
    std::vector<std::string> names;
    win::listFolder(folder, names);
    for (const std::string& name : names)
        if (leftByGoneProcess(name))
            win::removeFile(folder + "/" + name);
}

// The work file the console handler removes, while a save writes it.
std::mutex recordMutex;
std::string recordedWorkFile;

BOOL WINAPI removeWorkFileOnClose(DWORD) {
    const std::lock_guard lock(recordMutex);
    if (!recordedWorkFile.empty())
        ::DeleteFileW(win::widePath(recordedWorkFile).c_str());
    // Returning FALSE passes the event on to the next handler.
    return FALSE; // the default handler then ends the process
}

// Scoped: the name is published while a save writes and cleared on every exit, so the handler
// deletes only a file that this save may still own.
class RecordedWorkFile {
  public:
    explicit RecordedWorkFile(const std::string& name) {
        const std::lock_guard lock(recordMutex);
        recordedWorkFile = name;
    }
    ~RecordedWorkFile() {
        const std::lock_guard lock(recordMutex);
        recordedWorkFile.clear();
    }
    RecordedWorkFile(const RecordedWorkFile&) = delete;
    RecordedWorkFile& operator=(const RecordedWorkFile&) = delete;
};

[[noreturn]] void failCreate(const std::string& fileName, int reason) {
    throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, reason);
}

[[noreturn]] void failWrite(const std::string& fileName, int reason) {
    throw EWriteError(kStreamWriteError, fileName, reason);
}

int lastErrno() {
    return win::errnoOf(::GetLastError());
}

// A pipe, console or device: written in order where it is.
void writeToStream(const std::string& fileName, const std::function<void(Stream&)>& write) {
    const HANDLE handle = win::createFile(fileName, GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    if (handle == INVALID_HANDLE_VALUE)
        failCreate(fileName, lastErrno());
    FileStream file(win::descriptorOf(handle), fileName);
    write(file);
    file.close();
}

} // namespace

std::string workNameBeside(const std::string& target) {
    // The atomic counter gives each call in a process its own name, so concurrent saves never
    // share a work file: "d/img.png" becomes "d/.img.png.pixmend.PID.0.tmp", then ".1.tmp".
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(target);
    return folder + "/." + baseNameOf(target) + std::string(kWorkMark) +
           std::to_string(platform::processId()) + "." + std::to_string(counter.fetch_add(1)) +
           std::string(kWorkSuffix);
}

bool leftByGoneProcess(std::string_view name) {
    const std::uint64_t process = processOfWorkName(name);
    // The current process is excluded, so a save still running here is never treated as left over.
    return process != 0 && process != platform::processId() && !platform::processRunning(process);
}

void failIfMappedFileChanged() {
    if (const std::optional<std::string> changed = changedMappedFile()) {
        EReadError error(kStreamReadError);
        error.setAdvice({}, *changed + " changed while it was being read");
        throw error;
    }
}

// The new content is written whole into a work file beside the target,
// flushed to the disk, and only then renamed over the target with
// write-through, so that at every point the target holds its previous bytes
// or its complete new ones.
void replaceFile(const std::string& fileName, const std::function<void(Stream&)>& write) {
    // Directories and read-only targets fail here, before any work file is created.
    const DWORD attributes = win::attributesOf(fileName);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            failCreate(fileName, EISDIR);
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            failCreate(fileName, EACCES);
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        const DWORD error = ::GetLastError();
        // A device or pipe ("NUL", "\\.\pipe\NAME") has no attributes to give.
        if (error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_NAME)
            failCreate(fileName, win::errnoOf(error));
        // A missing folder is reported as ENOENT, while an invalid name such as a device falls
        // through to the direct write.
        if (error == ERROR_PATH_NOT_FOUND)
            failCreate(fileName, ENOENT);
    }
    if (fileName.rfind("\\\\.\\", 0) == 0)
        return writeToStream(fileName, write);

    const std::string folder = folderOf(fileName);
    removeLeftWorkFiles(folder);
    const std::string workName = workNameBeside(fileName);
    const RecordedWorkFile record(workName);
    // CREATE_NEW with no sharing fails rather than open a work file that already exists.
    const HANDLE handle = win::createFile(workName, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE)
        failCreate(fileName, lastErrno());
    bool named = true; // the work file exists, and is removed on failure
    const auto removeWork = [&] {
        if (named)
            ::DeleteFileW(win::widePath(workName).c_str());
    };
    try {
        FileStream file(win::descriptorOf(handle), fileName);
        write(file);
        if (!win::flushFile(win::handleOf(file.handle())))
            failWrite(fileName, lastErrno());
        file.close();
        // Checked after the flush but before the move, so a changed input leaves the target with
        // its old bytes.
        failIfMappedFileChanged();
        if (!win::moveFile(workName, fileName, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            failCreate(fileName, lastErrno());
        // After the move the work name no longer exists, so the cleanup must not delete anything.
        named = false;
    } catch (...) {
        removeWork();
        throw;
    }
}

void removeWorkFileOnSignals() {
    ::SetConsoleCtrlHandler(removeWorkFileOnClose, TRUE);
}

} // namespace pixmend
