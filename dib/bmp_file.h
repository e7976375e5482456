// BMP and DIB files read back into a picture, as unDump reads a numbered set.
#pragma once

#include <string>

namespace pixmend {

class Picture;

// Reads the file by its extension into the picture, unless it holds exactly
// the pixels and colour table the picture already holds (samePixels): then
// the picture keeps its kind, header form, compression and bytes, so a file
// nobody edited changes nothing. Answers whether the picture changed. A file
// that fails to read leaves the picture as it was.
bool loadBmpFile(Picture& picture, const std::string& fileName);

} // namespace pixmend
