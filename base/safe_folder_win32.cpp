#include "base/safe_folder.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/platform_win32.h"
#include "base/safe_file.h"
#include "base/stream.h"

#include <algorithm>
#include <cerrno>

namespace pixmend {

namespace {

constexpr std::string_view kPreviousSuffix = ".old";

[[noreturn]] void failCreate(const std::string& fileName, int reason,
                             const std::string& advice = {}) {
    EFCreateError error(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, reason);
    if (!advice.empty())
        error.setAdvice(fileName, advice);
    throw error;
}

int lastErrno() {
    return win::errnoOf(::GetLastError());
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string inFolder(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

// A work name's twin for the previous folder while the two change places.
std::string previousNameOf(const std::string& work) {
    return work.substr(0, work.size() - 4) + std::string(kPreviousSuffix);
}

// Whether name is a previous folder left by a process that is gone.
bool previousOfGoneProcess(const std::string& name) {
    return name.ends_with(kPreviousSuffix) &&
           leftByGoneProcess(name.substr(0, name.size() - kPreviousSuffix.size()) + ".tmp");
}

// Removes the entry at path: a reparse point as itself, never what it
// leads to; a folder with what it holds.
void removeTree(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(win::widePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        std::vector<std::string> names;
        win::listFolder(path, names);
        for (const std::string& name : names)
            removeTree(inFolder(path, name));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        ::RemoveDirectoryW(win::widePath(path).c_str());
    else
        ::DeleteFileW(win::widePath(path).c_str());
}

bool isReparsePoint(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isPlainFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           !isReparsePoint(attributes);
}

// Moves the folders (and links) of previous into folder where it lacks them.
void moveFoldersBack(const std::string& previous, const std::string& folder) {
    std::vector<std::string> names;
    win::listFolder(previous, names);
    for (const std::string& name : names) {
        const DWORD attributes =
            ::GetFileAttributesW(win::widePath(inFolder(previous, name)).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !isReparsePoint(attributes)))
            continue;
        win::moveFile(inFolder(previous, name), inFolder(folder, name), MOVEFILE_WRITE_THROUGH);
    }
}

// What runs killed on this folder left in parent: a previous folder whose
// work never took its place goes back; one that was replaced gives its
// folders back and goes; work folders go.
void settleLeftWork(const std::string& parent, const std::string& folder) {
    std::vector<std::string> names;
    win::listFolder(parent, names);
    const std::string prefix = "." + baseNameOf(folder) + ".pixmend.";
    for (const std::string& name : names) {
        if (!name.starts_with(prefix))
            continue;
        const std::string path = inFolder(parent, name);
        if (previousOfGoneProcess(name)) {
            if (win::attributesOf(folder) == INVALID_FILE_ATTRIBUTES &&
                win::moveFile(path, folder, MOVEFILE_WRITE_THROUGH))
                continue;
            moveFoldersBack(path, folder);
            removeTree(path);
        } else if (leftByGoneProcess(name)) {
            removeTree(path);
        }
    }
}

} // namespace

void FolderWriter::write(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string fileName = inFolder(folder_, name);
    const HANDLE handle =
        win::createFile(inFolder(workPath_, name), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, 0);
    if (handle == INVALID_HANDLE_VALUE)
        failCreate(fileName, lastErrno());
    written_.push_back(name);
    FileStream file(win::descriptorOf(handle), fileName);
    file.writeBuffer(data, size);
    if (!win::flushFile(handle))
        throw EWriteError(kStreamWriteError, fileName, lastErrno());
    file.close();
}

// The new files go into a work folder beside the folder, the previous
// folder's files follow them there (hard links, else copies), then the two
// change places by two renames: the previous folder steps aside, the work
// folder takes its name. A kill between the two leaves the previous folder
// aside under a work name, which the next run puts back.
void replaceFolder(const std::string& given, const std::function<void(FolderWriter&)>& write) {
    std::string folder = platform::absolutePath(given);
    while (folder.size() > 3 && (folder.ends_with('/') || folder.ends_with('\\')))
        folder.pop_back();
    const DWORD attributes = win::attributesOf(folder);
    // A junction or link given as the folder is refused: what it leads to
    // would be written without the user seeing where.
    if (isReparsePoint(attributes))
        failCreate(folder, 0, "a junction or symbolic link, which is not followed");
    if (attributes != INVALID_FILE_ATTRIBUTES && !isPlainFolder(attributes))
        failCreate(folder, ENOTDIR);
    const std::string parent = folderOf(folder);
    if (const int error = platform::makeFolders(parent); error != 0)
        failCreate(folder, error);
    settleLeftWork(parent, folder);

    const std::string work = workNameBeside(folder);
    if (!win::makeFolder(work))
        failCreate(folder, lastErrno());
    FolderWriter writer(-1, folder, work);
    const std::string previous = previousNameOf(work);
    const bool existed = win::attributesOf(folder) != INVALID_FILE_ATTRIBUTES;
    try {
        write(writer);
        failIfMappedFileChanged();
        if (existed) {
            std::vector<std::string> names;
            if (!win::listFolder(folder, names))
                throw EReadError(kStreamReadError, folder, lastErrno());
            std::vector<std::string> written = writer.written();
            std::sort(written.begin(), written.end());
            for (const std::string& name : names) {
                const std::string path = inFolder(folder, name);
                const DWORD kind = win::attributesOf(path);
                if (kind == INVALID_FILE_ATTRIBUTES)
                    failCreate(path, lastErrno());
                const bool replaced = std::binary_search(written.begin(), written.end(), name);
                if ((kind & FILE_ATTRIBUTE_DIRECTORY) != 0 || isReparsePoint(kind)) {
                    if (replaced)
                        failCreate(path, EISDIR);
                    continue; // follows after the switch
                }
                if (replaced)
                    continue;
                if (!win::createHardLink(inFolder(work, name), path) &&
                    (win::fails(platform::Call::Copy) ||
                     ::CopyFileW(win::widePath(path).c_str(),
                                 win::widePath(inFolder(work, name)).c_str(), TRUE) == 0))
                    failCreate(path, lastErrno());
            }
            if (!win::moveFile(folder, previous, MOVEFILE_WRITE_THROUGH))
                failCreate(folder, lastErrno());
        }
        if (!win::moveFile(work, folder, MOVEFILE_WRITE_THROUGH)) {
            const int reason = lastErrno();
            if (existed)
                ::MoveFileExW(win::widePath(previous).c_str(), win::widePath(folder).c_str(),
                              MOVEFILE_WRITE_THROUGH);
            failCreate(folder, reason);
        }
    } catch (...) {
        removeTree(work);
        throw;
    }
    if (existed) {
        moveFoldersBack(previous, folder);
        removeTree(previous);
    }
}

} // namespace pixmend
