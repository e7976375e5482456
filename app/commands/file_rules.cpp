/*
 * Holds the file-name rules the commands share and turns errno values from a failed open into
 * EInOutError messages. The path helpers split a name at its last "/" or "."; numbered dump names
 * join a base name, a hex suffix and an extension. measureFileSize gets a file's status through
 * platform and reports any failure through throwIoError. That function checks the folder only for
 * ENOENT.
 */
#include "app/commands/file_rules.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/platform.h"
#include "base/stream.h"
#include "base/text.h"
#include "imagelist/picture.h"

#include <cerrno>

namespace pixmend {

std::string changeFileExt(const std::string& fileName, const std::string& extension) {
    // Searching for either character finds whichever is last: "a.b/c" ends on '/', so the
    // extension is appended ("a.b/c.bmp"), while "dir/x.png" loses ".png".
    const auto cut = fileName.find_last_of("./");
    if (cut != std::string::npos && fileName[cut] == '.')
        return fileName.substr(0, cut) + extension;
    return fileName + extension;
}

std::string extractFileName(const std::string& fileName) {
    const auto slash = fileName.find_last_of('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string extractFilePath(const std::string& fileName) {
    const auto slash = fileName.find_last_of('/');
    // The trailing "/" is kept so a file name can be joined straight on.
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string numberSuffix(std::int64_t index) {
    // Index 10 gives ".000A"; an index above 0xFFFF simply gets more digits, such as ".11170" for
    // 70000.
    return formatMessage(".%04llX", static_cast<unsigned long long>(index));
}

std::string numberedFileName(const std::string& baseName, std::int64_t index,
                             const std::string& extension) {
    // "ships.bmp" with index 10 gives "ships.000A.bmp".
    return changeFileExt(baseName, numberSuffix(index)) + extension;
}

bool isDumpFileName(const std::string& dumpName) {
    // Lower-casing makes "X.BMP" and "x.Png" pass too.
    const std::string extension = lowerCp1252(pictureFileExtension(dumpName));
    return extension.empty() || extension == "bmp" || extension == "png";
}

std::string dumpExtensionRefusal(const std::string& dumpName) {
    return "dump writes .bmp and .png files, not ." + pictureFileExtension(dumpName) + " (" +
           extractFileName(dumpName) + ")";
}

std::string dumpNameOf(const std::string& dxgFile) {
    return changeFileExt(dxgFile, ".bmp");
}

std::string pictureFileNameBeside(const std::string& dxgFile, const std::string& pictureName,
                                  const std::string& extension) {
    // Such names give an empty result, for which no file is offered.
    if (pictureName.empty() || pictureName.find('/') != std::string::npos)
        return {};
    return extractFilePath(dxgFile) + pictureName + extension;
}

std::string undumpBaseName(const std::string& chosenName) {
    const auto dot = chosenName.find_last_of('.');
    if (dot == std::string::npos)
        return chosenName;
    std::string base = chosenName;
    // erase stops at the string's end: "ships.0000.bmp" becomes "ships.0000", and "a.b" becomes
    // "a".
    base.erase(dot, 4);
    return base;
}

std::string ioErrorMessage(int errorNumber, bool folderMissing) {
    switch (errorNumber) {
    case ENOENT:
        return folderMissing ? "Invalid filename" : "File not found";
    case ENOTDIR:
        return "Invalid filename";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return "File access denied";
    default:
        return formatMessage("I/O error %d", errorNumber);
    }
}

namespace {

// Tells "the folder does not exist" from "the file does not exist".
bool folderMissing(const std::string& fileName) {
    const std::string folder = extractFilePath(fileName);
    // A name with no folder part lies in the current folder, which is taken to exist.
    if (folder.empty())
        return false;
    return !platform::isFolder(folder);
}

[[noreturn]] void throwIoError(int errorNumber, const std::string& fileName) {
    // The folder is looked at only for ENOENT; every other errno keeps its own message.
    throw EInOutError(ioErrorMessage(errorNumber, errorNumber == ENOENT && folderMissing(fileName)),
                      fileName, errorNumber);
}

} // namespace

std::int64_t measureFileSize(const std::string& fileName) {
    int error = 0;
    // When no status comes back, error holds the errno of the failed open.
    const std::optional<platform::FileStatus> status = platform::openedFileStatus(fileName, &error);
    if (!status)
        throwIoError(error, fileName);
    // A folder opens for reading here but is no file to measure.
    if (status->kind == platform::FileKind::Folder)
        throwIoError(EISDIR, fileName);
    return static_cast<std::int64_t>(status->size);
}

} // namespace pixmend
