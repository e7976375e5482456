// The device-independent bitmap graphic: pixels held in the layout of a BMP
// pixel array together with the info header and colour table describing
// them, in an image that several DIBs share until one of them changes it.
#pragma once

#include "base/bmp_format.h"
#include "base/bytes.h"
#include "base/canvas.h"
#include "imagelist/graphic.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pixmend {

class Bitmap;
class Stream;

RgbTable greyRamp();
RgbTable colorTableFromPalette(const PaletteEntry* entries); // 256 entries
void paletteFromColorTable(const RgbTable& table, PaletteEntry* entries, int count);

// Where red, green and blue sit in a 16-bit or 32-bit pixel. Only the three
// bit counts matter: the masks are rebuilt from them, blue lowest.
struct DibPixelFormat {
    std::int32_t redMask = 0, greenMask = 0, blueMask = 0;
    std::int32_t redBitCount = 0, greenBitCount = 0, blueBitCount = 0;
    std::int32_t redShift = 0, greenShift = 0, blueShift = 0;
    std::int32_t redLoss = 0, greenLoss = 0, blueLoss = 0;

    bool sameMasks(const DibPixelFormat& other) const {
        return redMask == other.redMask && greenMask == other.greenMask &&
               blueMask == other.blueMask;
    }
    friend bool operator==(const DibPixelFormat&, const DibPixelFormat&) = default;
};

DibPixelFormat makeDibPixelFormat(int redBits, int greenBits, int blueBits);
// Each mask counts its run of set bits from its lowest set bit.
DibPixelFormat makeDibPixelFormatFromMasks(std::uint32_t redMask, std::uint32_t greenMask,
                                           std::uint32_t blueMask);
inline DibPixelFormat defaultDibPixelFormat() {
    return makeDibPixelFormat(8, 8, 8);
}

// The pixel data and its description, shared by reference count between DIBs.
// Never changed while shared: DIBs copy it (or build a new one) first.
class DibImage {
  public:
    DibImage();
    ~DibImage();
    DibImage(const DibImage&) = delete;
    DibImage& operator=(const DibImage&) = delete;

    // Validates bit count and format, then builds the info block and (unless
    // compressed data is to follow) zero-filled pixels.
    void setUpImage(int width, int height, int bitCount, const DibPixelFormat& format,
                    const RgbTable& colorTable, bool plainMemory, bool compressed);
    void copyImage(const DibImage& source, bool plainMemory);
    // "Bitcount in invalid (%d)" or "PixelFormat in invalid" unless 16 bits
    // come with 5-5-5 or 5-6-5 masks and 1, 4, 8, 24, 32 bits with 8-8-8 ones.
    static void validateFormat(int bitCount, const DibPixelFormat& format);
    void setColorTable(const RgbTable& table);
    // The shared palette object for the colour table; none without one.
    HPALETTE palette();
    // Fills this new image from DIB data (an info header onwards).
    void read(Stream& stream, bool plainMemory);
    // The RLE8 or RLE4 form of an uncompressed 8- or 4-bit source.
    void compressFrom(const DibImage& source);
    // An RLE8 (8 bits) or RLE4 (4 bits) image holding the given codes.
    void setUpCoded(int width, int height, int bitCount, const RgbTable& colorTable,
                    SharedBytes codes);
    // The uncompressed form of source.
    void decompressFrom(const DibImage& source, bool plainMemory);
    // Charges the command's pixel budget for decoding this compressed image
    // ("DIB is invalid" past it); nothing for an uncompressed one.
    void chargeDecoding() const;
    void writePayload(Stream& stream) const;

    int bitCount() const { return bitCount_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int rowStride() const { return rowStride_; }
    // Bytes of pixel data: stride x height, or the length of the RLE data.
    std::uint32_t imageSize() const { return imageSize_; }
    int colorCount() const { return colorCount_; }
    int infoBlockSize() const { return static_cast<int>(infoBlock_.size()); }
    const std::uint8_t* infoBlock() const { return infoBlock_.data(); }
    bmp::Compression compression() const { return header_.compression; }
    const RgbTable& colorTable() const { return colorTable_; }
    const DibPixelFormat& pixelFormat() const { return pixelFormat_; }
    bool compressed() const { return compressed_; }
    bool plainMemory() const { return plainMemory_; }
    bool hasDrawingSurface() const { return !plainMemory_ && imageSize_ > 0; }
    bool paletteStale() const { return paletteStale_; }

    // First byte of the pixel data: the bottom row, or the RLE data.
    const std::uint8_t* pixels() const;
    std::uint8_t* mutablePixels() { return compressed_ ? nullptr : bits_.data(); }
    // Row y counted from the top; uncompressed images only.
    const std::uint8_t* scanLine(int y) const;
    std::uint8_t* scanLine(int y) {
        return const_cast<std::uint8_t*>(std::as_const(*this).scanLine(y));
    }

    DibView view() const;
    // What a canvas draws into; no bits for images without a drawing surface.
    DibSurface surface();

  private:
    void reset();
    void releasePaletteHandle();
    void allocatePixels();
    void adoptRleData(SharedBytes data);
    void writeInfoBlock();

    int bitCount_ = 0;
    // The info header, then masks for bit fields, then the colour table:
    // written in front of the pixels as they are.
    bmp::InfoHeader header_;
    std::vector<std::uint8_t> infoBlock_;
    bool paletteStale_ = true;
    RgbTable colorTable_{};
    bool compressed_ = false;
    int height_ = 0;
    bool plainMemory_ = true;
    HPALETTE palette_ = nullptr;
    std::uint64_t paletteSerial_ = 0; // the manager that handed out palette_
    int colorCount_ = 0;
    DibPixelFormat pixelFormat_;
    std::uint32_t imageSize_ = 0;
    int width_ = 0;
    int rowStride_ = 0;
    std::vector<std::uint8_t> bits_; // uncompressed pixels, bottom row first
    SharedBytes rleData_;            // compressed pixels, never changed in place
};

// The one empty image every empty DIB refers to; made on first need.
std::shared_ptr<DibImage> sharedEmptyDibImage();
// Drops the module's own reference (DIBs still holding it keep it alive).
void releaseSharedEmptyDibImage();

class Dib : public Graphic {
    PIXMEND_GRAPHIC_KIND()
  public:
    Dib();
    ~Dib() override;

    // None empties; another DIB is shared; a picture holder's graphic and any
    // other graphic are converted; anything else must assign itself.
    void assign(const Persistent* source) override;
    // Besides "Data": "DIB", never written, read as a whole BMP file.
    void defineProperties(Filer& filer) override;
    void draw(Canvas& canvas, const Rect& rect) override;
    bool isEmpty() const override { return image_->imageSize() == 0; }
    int height() const override { return image_->height(); }
    HPALETTE palette() const override { return image_->palette(); }
    int width() const override { return image_->width(); }
    void readData(Stream& stream) override;
    void setHeight(int value) override;
    // Takes the palette object's entries as the colour table and deletes it.
    void setPalette(HPALETTE value) override;
    void setWidth(int value) override;
    void writeData(Stream& stream) const override;
    // A BMP file: a 14-byte file header, then the DIB data.
    void loadFromStream(Stream& stream) override;
    void saveToStream(Stream& stream) const override;

    int bitCount() const { return image_->bitCount(); }
    bool isCompressed() const { return image_->compressed(); }
    // RLE-compresses an uncompressed 4- or 8-bit image; anything else stays.
    void compress();
    // What assigning the bitmap and then compressing gives, coded straight
    // from the bitmap's rows without drawing them first: for an 8-bit bitmap,
    // or 4-bit of even width, stored bottom-up (RLE sources as their decoded
    // rows) with a colour table that means the same as the DIB's. Returns
    // false, changing nothing, for any other bitmap.
    bool takeCompressedFromBitmap(const Bitmap& bitmap);

    // The same in three steps, so that the coding, which only reads the
    // bitmap's rows, can run on another thread while the bitmap stays as it
    // is; the plan and the taking belong to the thread that owns the bitmap.
    // A plan's rows stay valid until the bitmap changes or lets its decoded
    // pixels go. An RLE source not decoded yet is planned without rows (none
    // are decoded, though the command's pixel budget is charged for them):
    // its codes are coded again a band of rows at a time.
    struct StraightCoding {
        DibView rows;
        std::size_t stride = 0;
        RgbTable colorTable{};
        SharedBytes sourceCodes;
    };
    static std::optional<StraightCoding> planStraightCoding(const Bitmap& bitmap);
    static SharedBytes codeRows(const StraightCoding& plan);
    // Whether coding gives the pages of a mapped file it reads back to the
    // system as it goes, so that coding a large picture holds little more
    // than its codes. A small picture keeps them until the list drops it:
    // each request to the system stops every core the program runs on,
    // which costs more than the few pages would save.
    static bool releasesSourceWhileCoding(const StraightCoding& plan);
    void takeStraightCoded(const Bitmap& bitmap, const StraightCoding& plan, SharedBytes codes);

    // A new image of that size and depth from the two settings below; the
    // old pixels are not carried over. Non-positive sizes empty the DIB.
    void resize(int width, int height, int bitCount);
    // The colours the next resize uses and applyColorTable pushes.
    RgbTable& colorTable() { return colorTable_; }
    const RgbTable& colorTable() const { return colorTable_; }
    DibPixelFormat& pixelFormat() { return pixelFormat_; }
    const DibPixelFormat& pixelFormat() const { return pixelFormat_; }
    void applyColorTable();

    // Private, uncompressed pixels, bottom row first; none when empty.
    std::uint8_t* pixelsForWriting();
    // y = 0 is the top row; calls outside the picture are ignored.
    void setPixel(int x, int y, std::uint32_t value);
    // The pixel value as setPixel takes it; 0 outside, when empty or compressed.
    std::uint32_t pixel(int x, int y) const;
    // Draws straight into the pixels; drawing first makes them private.
    Canvas& canvas();

    void makeEmpty();
    void makePrivate(bool plainMemoryAcceptable);
    void ensureDrawingSurface();
    void takeImage(std::shared_ptr<DibImage> image);

    const DibImage& image() const { return *image_; }
    long imageHolders() const { return image_.use_count(); }
    bool sharesImageWith(const Dib& other) const { return image_ == other.image_; }
    int rowStride() const { return image_->rowStride(); }
    std::uint32_t imageSize() const { return image_->imageSize(); }
    int colorCount() const { return image_->colorCount(); }
    int infoBlockSize() const { return image_->infoBlockSize(); }

  private:
    void bindCanvas();
    void takeFromGraphic(const Graphic& graphic);
    void takeFromBitmap(const Bitmap& bitmap);
    bool setUpDrawingSurface(int width, int height, int bitCount);
    void clearPixels();

    std::shared_ptr<DibImage> image_;
    std::unique_ptr<Canvas> canvas_;
    RgbTable colorTable_{};
    DibPixelFormat pixelFormat_;
};

} // namespace pixmend
