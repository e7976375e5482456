// Every refusal of a file a command reads pictures from names it: the line
// under the message says "FILE: what is wrong", as a refused DXG file's does.
#pragma once

#include "base/errors.h"

#include <optional>
#include <string>
#include <string_view>

namespace pixmend {

// Gives error, raised while reading the picture file fileName, the line that
// names the file and says what is wrong with it: the reader's own advice
// when it gave one (a PNG's damage, a budget), else what the message and the
// file's first bytes tell. An error the system gave a reason for already
// names its file and stays as it is. heldBytes are the file's bytes when
// the caller holds them (a folder's file, read relative to its folder); else
// its first bytes are read from fileName.
void nameInputFile(Exception& error, const std::string& fileName,
                   std::optional<std::string_view> heldBytes = std::nullopt);

// Runs read, naming fileName in any refusal it raises.
template <typename Read>
decltype(auto) readingInputFile(const std::string& fileName, Read&& read,
                                std::optional<std::string_view> heldBytes = std::nullopt) {
    try {
        return read();
    } catch (Exception& error) {
        nameInputFile(error, fileName, heldBytes);
        throw;
    }
}

} // namespace pixmend
