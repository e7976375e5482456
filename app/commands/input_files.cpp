#include "app/commands/input_files.h"

#include "base/platform.h"
#include "base/text.h"
#include "imagelist/picture.h"

namespace pixmend {

namespace {

// The first bytes of a plain file (never waiting on a pipe); empty when it
// cannot be read.
std::string firstBytes(const std::string& fileName, std::size_t count) {
    return platform::readFileStart(fileName, count).value_or(std::string());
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
