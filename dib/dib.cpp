// The DIB graphic: which image it holds, copy-on-write, size, colours,
// pixel writing and its canvas.
#include "dib/dib.h"

#include <algorithm>
#include <cstring>

namespace pixmend {

PIXMEND_DEFINE_GRAPHIC_KIND(TDIB, TGraphic)

TDIB::TDIB() {
    takeImage(sharedEmptyDIBImage());
}

TDIB::~TDIB() = default;

void TDIB::bindCanvas() {
    if (canvas_)
        canvas_->bind(image_->surface());
}

void TDIB::takeImage(std::shared_ptr<TDIBSharedImage> image) {
    if (image == image_)
        return;
    image_ = std::move(image);
    bindCanvas();
    colorTable_ = image_->colorTable();
    pixelFormat_ = image_->pixelFormat();
}

void TDIB::makeEmpty() {
    takeImage(sharedEmptyDIBImage());
}

void TDIB::makePrivate(bool plainMemoryAcceptable) {
    if (image_.use_count() <= 1 && !image_->compressed() &&
        (plainMemoryAcceptable || !image_->plainMemory()))
        return;
    auto copy = std::make_shared<TDIBSharedImage>();
    copy->decompressFrom(*image_, image_->plainMemory() && plainMemoryAcceptable);
    takeImage(std::move(copy));
}

void TDIB::ensureDrawingSurface() {
    if (!image_->plainMemory())
        return;
    auto copy = std::make_shared<TDIBSharedImage>();
    copy->decompressFrom(*image_, false);
    takeImage(std::move(copy));
}

void TDIB::resize(int newWidth, int newHeight, int newBitCount) {
    if (newWidth == width() && newHeight == height() && newBitCount == bitCount() &&
        image_->pixelFormat().sameMasks(pixelFormat_))
        return;
    if (newWidth <= 0 || newHeight <= 0) {
        makeEmpty();
        return;
    }
    auto image = std::make_shared<TDIBSharedImage>();
    image->setUpImage(newWidth, newHeight, newBitCount, pixelFormat_, colorTable_,
                      image_->plainMemory(), false);
    takeImage(std::move(image));
    setPaletteModified(true);
}

void TDIB::setWidth(int value) {
    if (value <= 0)
        makeEmpty();
    else if (isEmpty())
        resize(value, std::max(height(), 1), 8);
    else
        resize(value, height(), bitCount());
}

void TDIB::setHeight(int value) {
    if (value <= 0)
        makeEmpty();
    else if (isEmpty())
        resize(std::max(width(), 1), value, 8);
    else
        resize(width(), value, bitCount());
}

void TDIB::applyColorTable() {
    if (colorTable_ == image_->colorTable())
        return;
    // Taking the private image resets the setting from it.
    const TRGBQuads wanted = colorTable_;
    makePrivate(true);
    colorTable_ = wanted;
    image_->setColorTable(colorTable_);
    setPaletteModified(true);
}

std::uint8_t* TDIB::pixelsForWriting() {
    makePrivate(true);
    return image_->mutablePixels();
}

void TDIB::clearPixels() {
    if (std::uint8_t* bits = pixelsForWriting())
        std::memset(bits, 0, image_->imageSize());
}

void TDIB::setPixel(int x, int y, std::uint32_t value) {
    makePrivate(true);
    if (x < 0 || x >= width() || y < 0 || y >= height())
        return;
    std::uint8_t* row = image_->scanLine(y);
    if (row == nullptr)
        return;
    switch (bitCount()) {
    case 1: {
        std::uint8_t& byte = row[x / 8];
        const int bit = 7 - x % 8;
        byte = static_cast<std::uint8_t>((byte & ~(1 << bit)) | (value & 1) << bit);
        break;
    }
    case 4: {
        std::uint8_t& byte = row[x / 2];
        byte = x % 2 == 0 ? static_cast<std::uint8_t>((byte & 0x0F) | (value & 0x0F) << 4)
                          : static_cast<std::uint8_t>((byte & 0xF0) | (value & 0x0F));
        break;
    }
    case 8:
        row[x] = static_cast<std::uint8_t>(value);
        break;
    case 16:
        row[2 * x] = static_cast<std::uint8_t>(value);
        row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        break;
    case 24:
        // A colour value has red in its low byte; pixels are blue, green, red.
        row[3 * x] = static_cast<std::uint8_t>(value >> 16);
        row[3 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        row[3 * x + 2] = static_cast<std::uint8_t>(value);
        break;
    case 32:
        for (int i = 0; i < 4; ++i)
            row[4 * x + i] = static_cast<std::uint8_t>(value >> (8 * i));
        break;
    default:
        break;
    }
}

std::uint32_t TDIB::pixel(int x, int y) const {
    if (x < 0 || x >= width() || y < 0 || y >= height())
        return 0;
    const std::uint8_t* row = image_->scanLine(y);
    if (row == nullptr)
        return 0;
    switch (bitCount()) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
        return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
    case 8:
        return row[x];
    case 16:
        return row[2 * x] | row[2 * x + 1] << 8;
    case 24:
        return row[3 * x] << 16 | row[3 * x + 1] << 8 | row[3 * x + 2];
    case 32:
        return row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16 |
               static_cast<std::uint32_t>(row[4 * x + 3]) << 24;
    default:
        return 0;
    }
}

TCanvas& TDIB::canvas() {
    if (canvas_) {
        // Handing out the canvas counts as a change, as drawing on it does.
        makePrivate(false);
        return *canvas_;
    }
    ensureDrawingSurface();
    canvas_ = std::make_unique<TCanvas>();
    canvas_->onChanging = [this] { makePrivate(false); };
    bindCanvas();
    return *canvas_;
}

void TDIB::compress() {
    if (image_->compressed() || (bitCount() != 4 && bitCount() != 8))
        return;
    auto image = std::make_shared<TDIBSharedImage>();
    image->compressFrom(*image_);
    takeImage(std::move(image));
}

} // namespace pixmend
