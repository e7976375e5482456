/*
 * Reads single regular files of a folder on Windows. The constructor trims trailing separators of
 * both kinds and keeps a directory handle in fd_, failing with ENOTDIR when the path is not a
 * folder. read accepts only a plain name, opens the path without following reparse points, refuses
 * links, folders and non-disk files, enforces maxSize, then copies the whole file into
 * SharedBytes.
 */
#include "base/folder_files.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/platform_win32.h"
#include "base/stream.h"

#include <cerrno>

namespace pixmend {

namespace {

[[noreturn]] void failOpen(const std::string& fileName, int reason, const std::string& advice) {
    EFOpenError error(formatMessage(kCannotOpenFile, fileName.c_str()), fileName, reason);
    if (!advice.empty())
        error.setAdvice(fileName, advice);
    throw error;
}

const char* const kLinkRefused = "a symbolic link, which is not followed out of the folder";

} // namespace

FolderFiles::FolderFiles(std::string folder) : path_(std::move(folder)) {
    while (path_.size() > 1 && (path_.ends_with('/') || path_.ends_with('\\')))
        path_.pop_back();
    // The folder itself is the user's: a link or junction to it is followed.
    const HANDLE handle = win::createFile(path_, FILE_LIST_DIRECTORY,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    // FILE_FLAG_BACKUP_SEMANTICS above is what lets CreateFile open a folder at all.
    if (handle == INVALID_HANDLE_VALUE)
        failOpen(path_, win::errnoOf(::GetLastError()), {});
    BY_HANDLE_FILE_INFORMATION info{};
    // A path that opened but is not a folder is closed here, since fd_ is not yet set and the
    // destructor would not close it.
    if (::GetFileInformationByHandle(handle, &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::CloseHandle(handle);
        failOpen(path_, ENOTDIR, {});
    }
    fd_ = win::descriptorOf(handle);
}

FolderFiles::~FolderFiles() {
    if (fd_ >= 0)
        ::CloseHandle(win::handleOf(fd_));
}

SharedBytes FolderFiles::read(const std::string& name, std::uint64_t maxSize) const {
    const std::string fileName = pathOf(name);
    // A plain name only: no separator of either kind, no drive or stream
    // (':'), nothing the system would read as another place.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\\:\0", 4)) != std::string::npos)
        failOpen(fileName, EINVAL, "not a file of the folder");
    // The reparse point itself is opened, never what it leads to.
    const HANDLE handle =
        win::createFile(fileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        EFOpenError failure(formatMessage(kCannotOpenFile, fileName.c_str()), fileName,
                            win::errnoOf(error));
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            failure.setAdvice({}, fileName + " is in use by another program: close it there, "
                                             "then try again");
        throw failure;
    }
    FileStream file(win::descriptorOf(handle), fileName);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!win::fileInformation(handle, &info))
        failOpen(fileName, win::errnoOf(::GetLastError()), {});
    // The reparse check comes first, so a link to a folder is refused as a link, not as a folder.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        failOpen(fileName, 0, kLinkRefused);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        failOpen(fileName, 0, "a folder, not a file");
    // A pipe or character device has a file type other than FILE_TYPE_DISK.
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        failOpen(fileName, 0, "a device, not a file");
    // The size joins two 32-bit halves: high 1 and low 5 give 4294967301 bytes.
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // From 1 MiB up the limit is shown in whole MB rounded down; below that, in bytes.
    if (size > maxSize)
        failOpen(fileName, EFBIG,
                 "larger than " +
                     (maxSize >= 1 << 20 ? std::to_string(maxSize >> 20) + " MB"
                                         : std::to_string(maxSize) + " bytes") +
                     ", the most read here");
    const auto length = static_cast<std::size_t>(size);
    // The whole file is copied in one readBuffer call of the size checked above.
    return SharedBytes::releasingPagesFilledBy(
        length, [&file, length](std::uint8_t* out) { file.readBuffer(out, length); });
}

} // namespace pixmend
