// The image record that bitmaps share, and the reader and writer of the BMP
// file image behind it.
#pragma once

#include "base/bmp_format.h"
#include "base/bytes.h"
#include "base/palette.h"

#include <cstdint>
#include <memory>

namespace pixmend {

class Stream;

// The record that bitmaps share by reference count; a bitmap about to change
// a shared record copies it first (Bitmap does that).
class BitmapImage {
  public:
    BitmapImage() = default;
    // Copies everything except the palette object, which each record owns.
    BitmapImage(const BitmapImage& other);
    BitmapImage& operator=(const BitmapImage&) = delete;
    ~BitmapImage();

    bool empty() const { return pixels.empty() && rleCompression == bmp::Compression::None; }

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
    // An RLE source's codes (a slice of retained) and its compression while
    // the bitmap is unchanged; the decoded pixels are then a cache.
    mutable SharedBytes rleData;
    mutable bmp::Compression rleCompression = bmp::Compression::None;
    // As held for the pixel store: a 40-byte header (or the core one, see
    // os2) without compression except bit fields, image size stride × rows.
    bmp::InfoHeader header;
    bmp::Masks masks;
    // colorCount entries are held; the others are zero.
    RgbTable colorTable{};
    int colorCount = 0;
    // The source had a 12-byte core header and is written back in that format.
    bool os2 = false;
    // After reading an RLE source: every byte after its 14-byte file header,
    // written back unchanged until the bitmap changes.
    SharedBytes retained;
    // The pixel-data offset of the file image rebuilt around retained.
    std::uint32_t retainedPixelOffset = 0;
    // After reading uncompressed rows: how many rows, the last ones of the
    // file's order, its pixel data did not hold whole (a file cut short);
    // the store holds zeros for them. A last row short of its padding alone
    // is whole.
    std::uint32_t rowsMissing = 0;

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
