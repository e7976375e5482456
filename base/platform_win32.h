// The Windows side's helpers: names as UTF-16 at the system's edge, Win32
// errors as the POSIX values the core's messages use, and the table of file
// calls that asks the seam (platform.h) first. Included by the Windows side's
// files only.
#pragma once

#include "base/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

namespace pixmend::win {

using platform::Call;

// UTF-8 to UTF-16 and back; bytes that are not UTF-8 become U+FFFD.
std::wstring wide(const std::string& text);
std::string narrow(const std::wstring& text);

// A path for the wide API: '/' becomes '\\', and an absolute path past the
// classic length limit takes the "\\?\" prefix (one already given is kept).
std::wstring widePath(const std::string& path);

// The POSIX errno value for a Win32 error, and the Win32 error for one.
int errnoOf(DWORD error);
DWORD win32ErrorOf(int error);

// Whether the seam fails this call; the thread's last error is then set.
inline bool fails(Call kind) {
    int error = 0;
    if (!platform::callFails(kind, &error))
        return false;
    ::SetLastError(win32ErrorOf(error));
    return true;
}

// Whether the last part of path is a name Windows keeps for a device (CON,
// NUL, COM1..., with any extension) or ends in a dot or a space: such names
// are never made.
bool reservedName(const std::string& path);

// The Win32 calls the core makes, each counted and failed by the seam.
HANDLE createFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags);
bool readFile(HANDLE file, void* buffer, DWORD count, DWORD* done);
bool writeFile(HANDLE file, const void* buffer, DWORD count, DWORD* done);
bool flushFile(HANDLE file);
bool closeHandle(HANDLE file);
bool fileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
DWORD attributesOf(const std::string& path); // INVALID_FILE_ATTRIBUTES on failure
bool moveFile(const std::string& from, const std::string& to, DWORD flags);
bool removeFile(const std::string& path);
bool removeFolder(const std::string& path);
bool makeFolder(const std::string& path);
bool createHardLink(const std::string& link, const std::string& existing);

// A handle closed with its owner.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE release() {
        HANDLE h = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (valid())
            ::CloseHandle(handle_);
        handle_ = handle;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Handles travel through the core's int-sized descriptors: Windows keeps
// kernel handles within 32 bits so that 32- and 64-bit programs can share them.
inline int descriptorOf(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? -1 : static_cast<int>(::HandleToLong(handle));
}
inline HANDLE handleOf(int descriptor) {
    return descriptor < 0 ? INVALID_HANDLE_VALUE : ::LongToHandle(descriptor);
}

// The names of one folder (no "." or ".."); false when it cannot be read.
bool listFolder(const std::string& folder, std::vector<std::string>& names);

} // namespace pixmend::win
