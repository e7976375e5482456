#include "app/commands/input_files.h"

#include "base/text.h"
#include "imagelist/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pixmend {

namespace {

// The first bytes of a plain file (never waiting on a pipe); empty when it
// cannot be read.
std::string firstBytes(const std::string& fileName, std::size_t count) {
    const int file = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return {};
    std::string bytes(count, '\0');
    struct stat info {};
    ssize_t got = -1;
    if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode))
        got = ::read(file, bytes.data(), count);
    ::close(file);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// What is wrong with the picture file, from the reader's message.
std::string problemOf(const std::string& fileName, const std::string& message,
                      std::optional<std::string_view> heldBytes) {
    const std::string extension = lowerCp1252(pictureFileExtension(fileName));
    const bool bmp = extension == "bmp" || extension == "dib";
    const std::string start =
        heldBytes ? std::string(heldBytes->substr(0, 2)) : firstBytes(fileName, 2);
    if (bmp && !start.starts_with("BM"))
        return "it is not a BMP file (its first bytes are not those of one)";
    if (message == kStreamReadError)
        return "the file is cut short";
    if (bmp)
        return "its BMP header or pixel data is not valid";
    return "it cannot be read as a picture (" + message + ")";
}

} // namespace

void nameInputFile(Exception& error, const std::string& fileName,
                   std::optional<std::string_view> heldBytes) {
    if (error.systemError() != 0)
        return;
    // Advice given while reading the file is about the file, whichever file
    // the command is about (a budget's advice names the command's).
    if (!error.advice().empty())
        error.setFileName(fileName);
    else
        error.setAdvice(fileName, problemOf(fileName, error.message(), heldBytes));
}

} // namespace pixmend
