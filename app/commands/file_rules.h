// The file-name rules and the file-size measurement the commands share, and
// the pseudo-random numbers that name Compress's temporary file.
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
// number suffix, then ".bmp" follows.
std::string numberedFileName(const std::string& baseName, std::int64_t index);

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

// The folder of the running executable, ending in "/".
std::string programFolder();

// One generator with a 32-bit state that starts at 0 and is never seeded, so
// that the temporary names follow the same order in every run.
class PseudoRandom {
  public:
    // A number from 0 to range - 1.
    std::uint32_t draw(std::uint32_t range) {
        state_ = state_ * 134775813u + 1u;
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_) * range) >> 32);
    }
    std::uint32_t state() const { return state_; }

  private:
    std::uint32_t state_ = 0;
};

} // namespace pixmend
