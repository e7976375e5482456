// The one door to the operating system. Every system call Pixmend makes goes
// through the platform layer: this interface, the portable seam below, and one
// implementation per system (files ending in _posix.cpp or _win32.cpp, built
// only for their system). No other file names a system call; the build checks
// that (scripts/check_layers.sh).
//
// The seam: a test makes the Nth call of one kind fail with a chosen error,
// from inside the process, on every system. The layer asks callFails(kind)
// before each call it makes; a failing call is not made, and reports the
// error as the system would have (errno on POSIX, the matching Win32 error
// on Windows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pixmend::platform {

// The kinds of call the seam counts, each a family of system calls.
enum class Call : unsigned {
    Open,       // opening or creating a file or folder
    Read,       // reading bytes or folder entries
    Write,      // writing bytes, setting a size
    Sync,       // flushing a file or folder to the disk
    Close,      // closing a file (the file is closed all the same)
    Status,     // asking a file's kind, size, identity
    Rename,     // renaming, replacing, exchanging
    Link,       // giving a file a further name
    Remove,     // removing a file or folder
    MakeFolder, // making a folder
    Lock,       // locking a file or folder
    Map,        // mapping a file into memory
    Copy,       // copying from file to file inside the system
};
inline constexpr unsigned kCallKinds = 13;

// The name of a kind, for test output and PIXMEND_FAIL_CALL ("open", "read",
// ..., "copy"); nothing when name is none.
const char* callName(Call kind);
std::optional<Call> callNamed(const std::string& name);

// Makes the nth call of kind from now (1: the next) fail with error, a POSIX
// errno value (translated to the system's own error on Windows). One failure
// is armed at a time; arming another replaces it.
void failCall(Call kind, std::uint64_t nth, int error);
// Disarms the failure, and resets the counts.
void clearFailure();
// The calls of kind made since the last clearFailure (or the start).
std::uint64_t callsMade(Call kind);
// Whether the armed failure has fired.
bool failureFired();

// Counts a call of kind; true (with the error to report in *error) when it is
// the one to fail. For the layer's implementations only.
bool callFails(Call kind, int* error);

// Arms a failure from the environment, for whole-program fault runs:
// PIXMEND_FAIL_CALL="KIND:N:ERRNO" (for example "write:3:28"). Does nothing
// when the variable is unset or malformed. Called once at start.
void failCallFromEnvironment();

// What the system knows of a file.
enum class FileKind { Missing, Regular, Folder, Link, Other };
struct FileStatus {
    FileKind kind = FileKind::Missing;
    std::uint64_t size = 0;
    std::uint64_t links = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The status of the file at path (links followed when followLinks). A missing
// file has kind Missing; another failure gives nothing, with the POSIX errno
// value in *error when error is given.
std::optional<FileStatus> fileStatus(const std::string& path, bool followLinks,
                                     int* error = nullptr);

// The status of the file at path, asked through the file once opened for
// reading (never waiting on a pipe); nothing, with the POSIX errno value in
// *error, when it cannot be opened or asked.
std::optional<FileStatus> openedFileStatus(const std::string& path, int* error);

// Up to count bytes from the start of the regular file at path, read in one
// request, never waiting on a pipe; nothing when path is no regular file or
// cannot be opened or read.
std::optional<std::string> readFileStart(const std::string& path, std::size_t count);

// The absolute form of path (UTF-8), made against the current folder without
// resolving links; on Windows with '/' as separator.
std::string absolutePath(const std::string& path);

// Whether path names a folder (links followed).
bool isFolder(const std::string& path);

// Makes the folder path and its missing parents: 0, or the POSIX errno value
// of the failure.
int makeFolders(const std::string& path);

// Makes the regular file at path empty; false, with errno set, when it failed.
bool truncateFile(const std::string& path);

// The program's arguments as UTF-8, and the console made ready for it: on
// Windows they are read as UTF-16 from the system, the console shows UTF-8,
// and standard output and error take their bytes as written (no line-end
// translation). Elsewhere argv as given. Called once at start.
std::vector<std::string> startProcess(int argc, char** argv);

// Whether the standard stream fd (0, 1, 2) is a terminal.
bool isTerminal(int fd);

// The cores this process may run on, as nproc counts them; at least 1.
unsigned usableCores();

// The process's id, and whether a process with that id is running.
std::uint64_t processId();
bool processRunning(std::uint64_t id);

} // namespace pixmend::platform
