// BMP and DIB files read back into a picture, as unDump reads a numbered set.
#pragma once

#include <string>
#include <vector>

namespace pixmend {

class Graphic;
class Picture;

// Reads the file by its extension into the picture, unless it holds exactly
// the pixels and colour table the picture already holds (samePixels): then
// the picture keeps its kind, header form, compression and bytes, so a file
// nobody edited changes nothing. Answers whether the picture changed. A file
// that fails to read leaves the picture as it was. What the reading had to
// make up goes to warnings (bmpWarnings), whether the picture changed or not.
bool loadBmpFile(Picture& picture, const std::string& fileName,
                 std::vector<std::string>* warnings = nullptr);

// The log's warnings about graphic, just read from the BMP file fileName:
// rows the file was cut short of, which the picture holds as zeros (index 0,
// or black past 8 bits). A file cut short is read as far as it goes, as
// paint programs read one, but the picture it gives is not the one that was
// written, so the user is told which rows were made up before saving it.
std::vector<std::string> bmpWarnings(const std::string& fileName, const Graphic& graphic);

} // namespace pixmend
