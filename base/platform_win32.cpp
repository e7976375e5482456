/*
 * Serves the platform seam and the win helpers on Windows. UTF-8 paths become UTF-16 for the wide
 * API, and Win32 errors become the POSIX errno values the core reports. Every file call asks the
 * seam first, so a test can fail it. Handles opened to read a status or bytes live in win::Handle,
 * which closes them on every return. Names Windows keeps for devices are refused before anything
 * is created or moved. Absolute paths go back to the core with '/' separators.
 */
#include "base/platform.h"

#include "base/platform_win32.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <thread>

namespace pixmend {

namespace win {

// Two calls: the first, with no buffer, returns the UTF-16 length, and the second fills a string
// of that size. Passing the byte count rather than -1 keeps no terminator in the result.
std::wstring wide(const std::string& text) {
    if (text.empty())
        return {};
    // An empty input returned early, since a length of 0 is also what a failed call reports.
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          length);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty())
        return {};
    // The same two-call pattern as wide, in the other direction.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          length, nullptr, nullptr);
    return out;
}

std::wstring widePath(const std::string& path) {
    std::wstring out = wide(path);
    // The prefix is tested first: a path that already has it is never prefixed again.
    const bool prefixed = out.rfind(L"\\\\?\\", 0) == 0;
    for (wchar_t& c : out)
        if (c == L'/')
            c = L'\\';
    const bool absolute = out.size() > 2 && out[1] == L':' && out[2] == L'\\';
    if (!prefixed && absolute && out.size() >= MAX_PATH - 12)
        out = L"\\\\?\\" + out;
    return out;
}

// Several Win32 codes fold into one errno, such as sharing and lock violations into EACCES. Any
// code not listed becomes EIO.
int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    default:
        return EIO;
    }
}

// fails uses this to turn the seam's errno into a last error. ENOENT comes back from errnoOf as
// ENOENT, but EPERM returns as EACCES, ENFILE as EMFILE, and any errno not listed as EIO through
// ERROR_GEN_FAILURE.
DWORD win32ErrorOf(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool reservedName(const std::string& path) {
    // Only the last path part is judged, after either separator; "." and ".." are not names and
    // pass.
    const auto slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    // Windows drops a trailing dot or space, so "a.bmp." would land on "a.bmp".
    if (name.back() == '.' || name.back() == ' ')
        return true;
    // The device names hold with any extension: "COM1.bmp" is the port.
    std::string stem = name.substr(0, name.find('.'));
    // Spaces before the extension do not help either: "NUL .txt" still names NUL.
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    // The uppercasing is plain ASCII and does not depend on the locale.
    for (char& c : stem)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (stem == device)
            return true;
    // COM and LPT take one digit from 1 to 9: COM1 is reserved, COM0 and COM10 are not.
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

HANDLE createFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags) {
    if (fails(Call::Open))
        return INVALID_HANDLE_VALUE;
    // A file Pixmend makes never takes a device's name: it would write to
    // the device, or make a file no other program can open.
    if (disposition != OPEN_EXISTING && reservedName(path)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // Only opening a file that exists skips the name check, so creating a device name fails with
    // ERROR_INVALID_NAME. Null security attributes make the handle not inheritable.
    return ::CreateFileW(widePath(path).c_str(), access, share, nullptr, disposition, flags,
                         nullptr);
}

bool readFile(HANDLE file, void* buffer, DWORD count, DWORD* done) {
    // The seam is asked first and short-circuits, so an armed failure never reaches ReadFile and
    // leaves *done as it was. The wrappers below follow the same pattern.
    return !fails(Call::Read) && ::ReadFile(file, buffer, count, done, nullptr) != 0;
}

bool writeFile(HANDLE file, const void* buffer, DWORD count, DWORD* done) {
    return !fails(Call::Write) && ::WriteFile(file, buffer, count, done, nullptr) != 0;
}

bool flushFile(HANDLE file) {
    return !fails(Call::Sync) && ::FlushFileBuffers(file) != 0;
}

bool closeHandle(HANDLE file) {
    // CloseHandle runs before the seam is asked, so the handle is released even when a test fails
    // the close, as sys::close does.
    const bool closed = ::CloseHandle(file) != 0;
    return !fails(Call::Close) && closed;
}

bool fileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
    return !fails(Call::Status) && ::GetFileInformationByHandle(file, info) != 0;
}

DWORD attributesOf(const std::string& path) {
    if (fails(Call::Status))
        return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(widePath(path).c_str());
}

bool moveFile(const std::string& from, const std::string& to, DWORD flags) {
    // The destination name is checked before the seam counts the call, so a reserved name fails
    // without counting as a Rename.
    if (reservedName(to)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return !fails(Call::Rename) &&
           ::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), flags) != 0;
}

bool removeFile(const std::string& path) {
    return !fails(Call::Remove) && ::DeleteFileW(widePath(path).c_str()) != 0;
}

bool removeFolder(const std::string& path) {
    return !fails(Call::Remove) && ::RemoveDirectoryW(widePath(path).c_str()) != 0;
}

bool makeFolder(const std::string& path) {
    return !fails(Call::MakeFolder) && ::CreateDirectoryW(widePath(path).c_str(), nullptr) != 0;
}

bool createHardLink(const std::string& link, const std::string& existing) {
    return !fails(Call::Link) &&
           ::CreateHardLinkW(widePath(link).c_str(), widePath(existing).c_str(), nullptr) != 0;
}

bool listFolder(const std::string& folder, std::vector<std::string>& names) {
    if (fails(Call::Open))
        return false;
    WIN32_FIND_DATAW found{};
    // The pattern "\*" lists every entry of the folder.
    const HANDLE search = ::FindFirstFileW((widePath(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool complete = true;
    do {
        const std::wstring name = found.cFileName;
        // The first entry comes from FindFirstFileW, so it is handled before FindNextFileW is
        // called.
        if (name != L"." && name != L"..")
            names.push_back(narrow(name));
        // The seam can fail a listing after any name. The names gathered so far stay in names, and
        // false comes back.
        if (fails(Call::Read)) {
            complete = false;
            break;
        }
    } while (::FindNextFileW(search, &found) != 0);
    // FindNextFileW stopping for any reason but ERROR_NO_MORE_FILES is a failed read. The last
    // error is read before FindClose, which could change it.
    if (complete && ::GetLastError() != ERROR_NO_MORE_FILES)
        complete = false;
    ::FindClose(search);
    return complete;
}

} // namespace win

namespace platform {

namespace {

FileStatus statusOf(const BY_HANDLE_FILE_INFORMATION& info) {
    FileStatus status;
    // A reparse point is tested first, so a link to a folder reads as Link. A file or folder never
    // reads as Other here; fileStatus sets that.
    status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileKind::Link
                  : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FileKind::Folder
                                                                              : FileKind::Regular;
    // Size and file index each come in two 32-bit halves, high first: high 1 and low 5 give
    // 4294967301. The volume serial and file index identify a file as st_dev and st_ino do.
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.links = info.nNumberOfLinks;
    status.device = info.dwVolumeSerialNumber;
    status.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return status;
}

} // namespace

std::optional<FileStatus> fileStatus(const std::string& path, bool followLinks, int* error) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened. FILE_FLAG_OPEN_REPARSE_POINT opens a
    // link itself, as lstat does.
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    // Asking only for attributes, with full sharing, opens files that other programs hold open.
    const win::Handle file(win::createFile(path, FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           OPEN_EXISTING, flags));
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.valid() && win::fileInformation(file.get(), &info)) {
        FileStatus status = statusOf(info);
        // A pipe, console or other handle that is not a disk file reads as Other.
        if (::GetFileType(file.get()) != FILE_TYPE_DISK)
            status.kind = FileKind::Other;
        return status;
    }
    // The last error is whichever of createFile or fileInformation failed, including the error
    // mapped from a seam failure.
    const int reason = win::errnoOf(::GetLastError());
    if (reason == ENOENT)
        return FileStatus{};
    if (error != nullptr)
        *error = reason;
    return std::nullopt;
}

std::optional<FileStatus> openedFileStatus(const std::string& path, int* error) {
    // GENERIC_READ fails where the attribute-only open of fileStatus would not, so this also tells
    // whether the file can be read.
    const win::Handle file(win::createFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !win::fileInformation(file.get(), &info)) {
        *error = win::errnoOf(::GetLastError());
        return std::nullopt;
    }
    return statusOf(info);
}

std::optional<std::string> readFileStart(const std::string& path, std::size_t count) {
    const win::Handle file(
        win::createFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
    BY_HANDLE_FILE_INFORMATION info{};
    // Anything that is not a disk file, or is a folder, gives nullopt, matching the POSIX side's
    // regular-file check.
    if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
        !win::fileInformation(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    std::string bytes(count, '\0');
    DWORD got = 0;
    // A single ReadFile; a file shorter than count fills only part of the string, which is cut to
    // the bytes read.
    if (!win::readFile(file.get(), bytes.data(), static_cast<DWORD>(count), &got))
        return std::nullopt;
    bytes.resize(got);
    return bytes;
}

bool truncateFile(const std::string& path) {
    // A fresh handle starts at position 0, so SetEndOfFile there cuts the file to zero length.
    const win::Handle file(win::createFile(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, 0));
    if (!file.valid() || win::fails(platform::Call::Write) || ::SetEndOfFile(file.get()) == 0) {
        // errno is set here by hand; on POSIX, truncate sets it itself.
        errno = win::errnoOf(::GetLastError());
        return false;
    }
    return true;
}

std::string absolutePath(const std::string& path) {
    // The system makes a device's name ("AUX.bmp") the device itself: such a
    // name is kept as written, in its folder, so that it is refused as a
    // file's name later, by name.
    if (win::reservedName(path)) {
        const auto slash = path.find_last_of("/\\");
        // "pics\AUX.bmp" splits into "pics\", made absolute by the recursive call, and "AUX.bmp",
        // appended after a '/'. A bare "AUX.bmp" uses "." as its folder.
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        std::string base = absolutePath(folder);
        if (!base.ends_with('/'))
            base += '/';
        return base + (slash == std::string::npos ? path : path.substr(slash + 1));
    }
    const std::wstring given = win::wide(path);
    // With no buffer, GetFullPathNameW returns the size including the terminator. The second call
    // returns the length without it, and full is cut to that. A result of 0 means failure, and the
    // path comes back as given.
    const DWORD length = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(given.c_str(), length, full.data(), nullptr);
    full.resize(written);
    // The core's separator is '/'; a "\\?\" prefix stays as given.
    std::string out = win::narrow(full);
    const bool prefixed = out.rfind("\\\\?\\", 0) == 0;
    // Only the part after the prefix has its backslashes turned to '/'.
    for (std::size_t i = prefixed ? 4 : 0; i < out.size(); ++i)
        if (out[i] == '\\')
            out[i] = '/';
    return out;
}

bool isFolder(const std::string& path) {
    const DWORD attributes = win::attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int makeFolders(const std::string& path) {
    std::string made;
    std::size_t at = 0;
    // A drive ("C:/") or "\\?\C:/" prefix is there already.
    if (path.rfind("\\\\?\\", 0) == 0)
        at = 4;
    // "C:/a/b" starts at 2, so the first part tried is "C:/a"; "\\?\C:\a" starts at 6.
    if (path.size() >= at + 2 && path[at + 1] == ':')
        at += 2;
    while (at < path.size()) {
        // Each part is the path up to the next separator, so parents are made before children:
        // "C:/a/b" tries "C:/a", then "C:/a/b".
        const std::size_t next = path.find_first_of("/\\", at + 1);
        const std::string part = path.substr(0, next);
        // A part that ends in a separator, from a doubled slash, is skipped. An existing folder,
        // or one reported as ERROR_ALREADY_EXISTS, is not an error.
        if (!part.empty() && part.back() != '/' && part.back() != '\\' && !isFolder(part) &&
            !win::makeFolder(part) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return win::errnoOf(::GetLastError());
        if (next == std::string::npos)
            break;
        at = next;
    }
    // 0 on success, as the POSIX side returns.
    return 0;
}

std::vector<std::string> startProcess(int argc, char** argv) {
    std::vector<std::string> arguments;
    int count = 0;
    // The wide command line is split again so arguments keep characters the narrow argv could
    // lose. If splitting fails, argv is used as given.
    if (LPWSTR* wideArguments = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            arguments.push_back(win::narrow(wideArguments[i]));
        ::LocalFree(wideArguments);
    } else {
        arguments.assign(argv, argv + argc);
    }
    ::SetConsoleOutputCP(CP_UTF8);
    // With output in UTF-8 and the streams in binary mode, text is written unchanged and bytes
    // piped through stdin or stdout get no "\r\n" translation.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    return arguments;
}

bool isTerminal(int fd) {
    // Any fd other than 0 and 1 is taken as the error stream.
    const DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console, so output sent to a file or pipe is not a
    // terminal.
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

unsigned usableCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // The process mask has one bit per processor the process may use, so its popcount is the
    // count. A failed call or an empty mask falls back to hardware_concurrency.
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0)
        return static_cast<unsigned>(__builtin_popcountll(process));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t processId() {
    return ::GetCurrentProcessId();
}

bool processRunning(std::uint64_t id) {
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr)
        return ::GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    // A process that has exited keeps its id while a handle to it stays open; its exit code tells
    // it apart.
    const bool running = ::GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

} // namespace platform

} // namespace pixmend
