/*
 * Case-folds 8-bit text, one byte or a whole string, by the Windows-1252 letter mapping, and
 * compares two strings while ignoring case for ASCII letters only.
 */
#include "base/text.h"

namespace pixmend {

// ASCII and Latin-1 capitals sit 32 below their small letters, so 0xC9 becomes 0xE9. Four
// Windows-1252 capitals outside those ranges are mapped one by one, and every other byte is
// returned unchanged.
std::uint8_t lowerCp1252(std::uint8_t c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint8_t>(c + 32);
    // Latin-1 capitals, except the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<std::uint8_t>(c + 32);
    switch (c) {
    case 0x8A:
        return 0x9A; // S caron
    case 0x8C:
        return 0x9C; // OE
    case 0x8E:
        return 0x9E; // Z caron
    case 0x9F:
        return 0xFF; // Y diaeresis
    default:
        return c;
    }
}

std::string lowerCp1252(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(lowerCp1252(static_cast<std::uint8_t>(c)));
    return lower;
}

// Bytes at or above 0x80 are compared exactly, so 0xC9 and 0xE9 differ here even though
// lowerCp1252 would fold them together.
bool sameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace pixmend
