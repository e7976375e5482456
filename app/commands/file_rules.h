// The file-name rules and the file-size measurement the commands share.
#pragma once

#include <cstdint>
#include <string>

namespace pixmend {

// Replaces the text from the last "." with extension, which begins with a dot.
// A "/" after the last dot means the name has no extension: it is appended.
std::string changeFileExt(const std::string& fileName, const std::string& extension);

// Everything after the last "/", the whole name when it has none.
std::string extractFileName(const std::string& fileName);

// The folder part up to and including the last "/"; empty when there is none.
std::string extractFilePath(const std::string& fileName);

// "." and the position as at least four upper-case hexadecimal digits.
std::string numberSuffix(std::int64_t index);

// The dump file of picture index for the base name: its extension becomes the
// number suffix, then extension follows (".bmp" unless a picture is stored in
// a format of its own).
std::string numberedFileName(const std::string& baseName, std::int64_t index,
                             const std::string& extension = ".bmp");

// Whether Dump writes its files under the name's extension: .bmp or .png
// in any case, or none (which writes .bmp).
bool isDumpFileName(const std::string& dumpName);
// Why Dump refuses a name isDumpFileName is false for.
std::string dumpExtensionRefusal(const std::string& dumpName);

// The name Dump offers for the pictures of a loaded DXG file: its name with
// ".bmp".
std::string dumpNameOf(const std::string& dxgFile);

// The name a picture's own file is offered under: the picture's name (as
// text) with extension, in the DXG file's folder; empty for a picture whose
// name is empty or holds a "/".
std::string pictureFileNameBeside(const std::string& dxgFile, const std::string& pictureName,
                                  const std::string& extension);

// unDump's base name: the four characters starting at the last "." of the
// whole name are removed (fewer when the name ends sooner). A name without a
// dot stays as it is.
std::string undumpBaseName(const std::string& chosenName);

// The message of the I/O error for a failed open with the given errno value.
// folderMissing tells a missing folder from a missing file when the value
// says that something on the path does not exist.
std::string ioErrorMessage(int errorNumber, bool folderMissing = false);

// The length of an existing file in bytes. The file is only opened for
// reading, so read-only files measure fine; failures raise EInOutError with
// the messages of ioErrorMessage.
std::int64_t measureFileSize(const std::string& fileName);

} // namespace pixmend
