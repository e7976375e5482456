/*
 * Reads a BMP file into a scratch picture, collects warnings about rows the file lacked, and hands
 * the result to the caller's picture only when its pixels differ from what the picture already
 * holds. The warning is a single sentence built from the bitmap's header and its count of missing
 * rows, worded for one row or many and for the end of the picture the file stops at.
 */
#include "dib/bmp_file.h"

#include "dib/picture_kinds.h"
#include "dib/pixel_view.h"
#include "imagelist/bitmap.h"
#include "imagelist/picture.h"

namespace pixmend {

bool loadBmpFile(Picture& picture, const std::string& fileName,
                 std::vector<std::string>* warnings) {
    Picture read;
    read.loadFromFile(fileName, pictureKinds());
    if (warnings != nullptr && read.graphic() != nullptr)
        for (std::string& line : bmpWarnings(fileName, *read.graphic()))
            warnings->push_back(std::move(line));
    if (picture.graphic() != nullptr && read.graphic() != nullptr &&
        samePixels(*picture.graphic(), *read.graphic()))
        return false;
    picture.assign(&read);
    return true;
}

std::vector<std::string> bmpWarnings(const std::string& fileName, const Graphic& graphic) {
    const auto* bitmap = dynamic_cast<const Bitmap*>(&graphic);
    // A graphic that is not a bitmap, or one read in full, gives no warnings.
    if (bitmap == nullptr || bitmap->image().rowsMissing == 0)
        return {};
    const BitmapImage& image = bitmap->image();
    const auto rows = static_cast<std::uint32_t>(image.header.rows());
    const std::uint32_t missing = image.rowsMissing;
    const bool one = missing == 1;
    // Bottom-up rows are stored from the bottom: such a file ends at the top.
    const std::string which =
        missing == rows ? (one ? "its one row" : "all " + std::to_string(rows) + " of its rows")
                        : std::string("the ") + (image.header.height > 0 ? "top " : "bottom ") +
                              std::to_string(missing) + " of its " + std::to_string(rows) + " rows";
    const std::string filled = image.header.bitCount <= 8 ? (one ? "takes index 0" : "take index 0")
                                                          : (one ? "is black" : "are black");
    // Without a '/', rfind gives npos, and npos + 1 wraps to 0, so the whole name is used.
    return {"Warning: " + fileName.substr(fileName.rfind('/') + 1) + " is cut short: " + which +
            (one ? " is" : " are") + " missing and " + filled};
}

} // namespace pixmend
