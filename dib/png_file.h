// PNG files, read and written through libspng. The whole mapping between a
// picture and a PNG lives here: indexed pictures stay indexed with the same
// table and indices, deeper ones become RGB, and transparency travels in tRNS.
#pragma once

#include "base/bmp_format.h"
#include "base/canvas.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pixmend {

class Graphic;
class Picture;

// Pixels in the form a PNG holds them, laid out as a BMP pixel array (bottom
// row first, rows padded to four bytes): 1, 4 or 8-bit indices into
// colorCount table entries, or 24-bit blue, green, red.
struct PngPixels {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    RgbTable colorTable{};
    int colorCount = 0;
    std::vector<std::uint8_t> rows;
    friend bool operator==(const PngPixels&, const PngPixels&) = default;
};

// True for a name whose extension is "png", in any case.
bool isPngFileName(const std::string& fileName);

// What a PNG of the view holds: 1, 4 and 8 bits keep their indices and table
// (lengthened to cover the largest index), 16, 24 and 32 bits become 24-bit
// colours. The view must be uncompressed (bit fields allowed).
PngPixels pngPixelsOf(const DibView& view);

// The PNG file of the pixels. transparent: the colour whose table entries get
// alpha 0 in tRNS (for 24 bits, the tRNS colour); none writes no tRNS.
std::vector<std::uint8_t> encodePng(const PngPixels& pixels, std::optional<Rgb> transparent);

// One PNG to encode among many: pixels in, the file or its error out.
struct PngJob {
    std::optional<PngPixels> pixels; // none: nothing to encode
    std::optional<Rgb> transparent;
    std::vector<std::uint8_t> bytes;
    std::exception_ptr error;
};

// Encodes every job that has pixels, on up to threads threads (the calling
// one among them), letting each job's pixels go once encoded.
void encodePngs(std::vector<PngJob>& jobs, unsigned threads);

// What reading a PNG changed in its pixels, for the warning lines that say so.
struct PngReadNotes {
    // Channels of 16 bits, reduced to their high byte.
    bool sixteenBit = false;
    // Pixels of alpha 1 to 254, kept in their colour without the alpha.
    std::uint64_t partlyTransparent = 0;
    // Pixels whose index lies past the palette, read as index 0.
    std::uint64_t pastPalette = 0;
    // The palette's length, for the line about them.
    int paletteLength = 0;
};

// One "Warning: NAME ..." line for each thing the notes tell of, NAME being
// fileName without its folder, as unDump's depth warning names it.
std::vector<std::string> pngWarnings(const std::string& fileName, const PngReadNotes& notes);

// Reads a PNG file: indexed PNGs give 1, 4 (also from 2) or 8-bit indices and
// their palette; any other gives 24-bit colours (16-bit channels by their
// high byte), where pixels of alpha 0 take alphaZeroColor when there is one,
// as do the palette entries of alpha 0. Other alpha is dropped; indices past
// the palette become 0. Ancillary chunks (text, colour spaces, ...) are read
// past, and damaged ones ignored; only the chunks the pixels need reach
// libspng, and a damaged critical chunk is refused. Fails with
// EInvalidGraphic "PNG image is not valid" and advice saying what is wrong
// (about no file: the caller names it) for a file that is not a valid PNG and
// for pixels past the running command's budget. notes, when given, says what
// the reading changed.
PngPixels decodePng(std::span<const std::uint8_t> bytes, std::optional<Rgb> alphaZeroColor,
                    PngReadNotes* notes = nullptr);

// The BMP file image (40-byte header) of the pixels.
std::vector<std::uint8_t> bmpFileOf(const PngPixels& pixels);

// True when the graphic is a bitmap or DIB of 1, 4, 8, 16, 24 or 32 bits,
// which a PNG can show.
bool pngCanShow(const Graphic* graphic);
// True when reading the graphic's PNG back gives the same depth, table and
// pixels: 1, 4 and 8 bits whose indices all lie in the table and whose table
// entries carry no fourth byte, or 24 bits.
bool pngHoldsExactly(const Graphic& graphic);
// The graphic's pixels as a PNG holds them; pngCanShow must be true.
PngPixels pngPixelsOf(const Graphic& graphic);

// Writes the graphic as a PNG file, through replaceFile.
void savePngFile(const Graphic& graphic, const std::string& fileName,
                 std::optional<Rgb> transparent);

// The picture takes the PNG file's image as a bitmap, unless the file holds
// exactly the picture's pixels and table, when the picture stays as it is,
// byte for byte. Returns whether the picture changed. A refusal names the
// file in its advice; warnings, when given, receives pngWarnings' lines.
bool loadPngFile(Picture& picture, const std::string& fileName, std::optional<Rgb> alphaZeroColor,
                 std::vector<std::string>* warnings = nullptr);

} // namespace pixmend
