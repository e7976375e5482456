// 8-bit text helpers. Text is held as bytes exactly as stored in files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pixmend {

// Lower-cases one byte with the Windows-1252 letter mapping.
std::uint8_t lowerCp1252(std::uint8_t c);
std::string lowerCp1252(std::string_view text);

// Case-insensitive comparison over ASCII only: a-z match A-Z, every other
// byte must be equal.
bool sameTextAscii(std::string_view a, std::string_view b);

} // namespace pixmend
