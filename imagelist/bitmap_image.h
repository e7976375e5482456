// The image record that bitmaps share, and the reader and writer of the BMP
// file image behind it.
#pragma once

#include "base/bytes.h"
#include "base/palette.h"

#include <array>
#include <cstdint>
#include <memory>

namespace pixmend {

class Stream;

// The fields of a 40-byte BMP info header, as held for the pixel store.
struct BitmapInfoHeader {
    std::uint32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0; // negative for top-down rows
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0; // 0 none, 3 bit fields
    std::uint32_t sizeImage = 0;   // row stride x |height|
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
};

// Bytes of one pixel row: width x bit count bits, padded to 4 bytes.
std::uint64_t bitmapRowStride(std::int64_t width, int bitCount);

// The record that bitmaps share by reference count; a bitmap about to change
// a shared record copies it first (Bitmap does that).
class BitmapImage {
  public:
    BitmapImage() = default;
    // Copies everything except the palette object, which each record owns.
    BitmapImage(const BitmapImage& other);
    BitmapImage& operator=(const BitmapImage&) = delete;
    ~BitmapImage();

    bool empty() const { return pixels.empty() && rleCompression == 0; }

    // The pixel store, an RLE source's decoded on first need (charging the
    // command's pixel budget: "Bitmap image is not valid" past it).
    const SharedBytes& pixelStore() const;
    // Lets an RLE source go back to holding only its codes.
    void dropDecodedPixels() const;

    // A palette object made from the colour table on first request (for more
    // than 8 bits per pixel from the optional table); owned by the record.
    // None when the table is empty.
    HPALETTE palette() const;
    // Adopts value as the record's palette object (deleting its own) and takes
    // the colour table from its entries.
    void adoptPalette(HPALETTE value);
    // Drops the palette object after the colour table was changed.
    void releasePalette();

    // The pixel store in BMP pixel-array layout; an RLE source is decoded
    // into it, at its own bit count, with its colour table, only once
    // something needs its pixels. Empty for an empty bitmap and until then.
    mutable SharedBytes pixels;
    // An RLE source's codes (a slice of retained) and its compression (1 or
    // 2) while the bitmap is unchanged; the decoded pixels are then a cache.
    mutable SharedBytes rleData;
    mutable std::uint32_t rleCompression = 0;
    BitmapInfoHeader header;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    // 256 entries of blue, green, red, reserved; colorCount of them are held.
    // Entries past colorCount are zero, so any 8-bit index stays inside.
    std::array<std::uint8_t, 1024> colorTable{};
    int colorCount = 0;
    // The source had a 12-byte core header and is written back in that format.
    bool os2 = false;
    // After reading an RLE source: every byte after its 14-byte file header,
    // written back unchanged until the bitmap changes.
    SharedBytes retained;
    // The pixel-data offset of the file image rebuilt around retained.
    std::uint32_t retainedPixelOffset = 0;

  private:
    mutable HPALETTE palette_ = nullptr;
};

// Reads a BMP file image of length bytes from stream (nothing for length 0,
// which gives an empty record). Fails with EInvalidGraphic "Bitmap image is
// not valid" or EReadError "Stream read error" and then leaves nothing behind.
std::shared_ptr<BitmapImage> readBitmapImage(Stream& stream, std::uint64_t length);

// Writes the file image of image: rebuilt around the retained bytes when
// present, else in core format for an OS/2 source, else in Windows format.
// withLength puts the 32-bit length of the file image in front.
void writeBitmapImage(Stream& stream, const BitmapImage& image, bool withLength);

} // namespace pixmend
