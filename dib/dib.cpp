// The DIB graphic: which image it holds, copy-on-write, size, colours,
// pixel writing and its canvas.
#include "dib/dib.h"

#include <algorithm>
#include <cstring>

namespace pixmend {

PIXMEND_DEFINE_GRAPHIC_KIND(Dib, "TDIB", Graphic)

Dib::Dib() {
    // Each new DIB starts out sharing the one empty image.
    takeImage(sharedEmptyDibImage());
}

Dib::~Dib() = default;

void Dib::bindCanvas() {
    if (canvas_)
        canvas_->bind(image_->surface());
}

void Dib::takeImage(std::shared_ptr<DibImage> image) {
    // Taking the image already held returns early, so the DIB's own colour table and format
    // settings, which may have been changed since, are left alone.
    if (image == image_)
        return;
    image_ = std::move(image);
    bindCanvas();
    // Every new image overwrites those settings with its own, which is why applyColorTable saves
    // the wanted table first.
    colorTable_ = image_->colorTable();
    pixelFormat_ = image_->pixelFormat();
}

void Dib::makeEmpty() {
    takeImage(sharedEmptyDibImage());
}

void Dib::makePrivate(bool plainMemoryAcceptable) {
    // No copy is needed when this DIB is the only holder, the pixels are uncompressed and the
    // memory kind is acceptable; otherwise a decompressed copy replaces the image.
    if (image_.use_count() <= 1 && !image_->compressed() &&
        (plainMemoryAcceptable || !image_->plainMemory()))
        return;
    auto copy = std::make_shared<DibImage>();
    // The copy stays plain memory only if the source was and the caller allows it; otherwise it
    // gets a drawing surface.
    copy->decompressFrom(*image_, image_->plainMemory() && plainMemoryAcceptable);
    takeImage(std::move(copy));
}

void Dib::ensureDrawingSurface() {
    // An image that is not plain memory already has a surface to draw into.
    if (!image_->plainMemory())
        return;
    auto copy = std::make_shared<DibImage>();
    copy->decompressFrom(*image_, false);
    takeImage(std::move(copy));
}

void Dib::resize(int newWidth, int newHeight, int newBitCount) {
    // A resize to the same size, depth and masks keeps the current pixels.
    if (newWidth == width() && newHeight == height() && newBitCount == bitCount() &&
        image_->pixelFormat().sameMasks(pixelFormat_))
        return;
    if (newWidth <= 0 || newHeight <= 0) {
        makeEmpty();
        return;
    }
    auto image = std::make_shared<DibImage>();
    // The new image is uncompressed and zero-filled, and it keeps the old image's memory kind.
    image->setUpImage(newWidth, newHeight, newBitCount, pixelFormat_, colorTable_,
                      image_->plainMemory(), false);
    takeImage(std::move(image));
    setPaletteModified(true);
}

void Dib::setWidth(int value) {
    if (value <= 0)
        makeEmpty();
    else if (isEmpty())
        resize(value, std::max(height(), 1), 8);
    else
        resize(value, height(), bitCount());
}

void Dib::setHeight(int value) {
    if (value <= 0)
        makeEmpty();
    else if (isEmpty())
        resize(std::max(width(), 1), value, 8);
    else
        resize(width(), value, bitCount());
}

void Dib::applyColorTable() {
    if (colorTable_ == image_->colorTable())
        return;
    // Taking the private image resets the setting from it.
    const RgbTable wanted = colorTable_;
    makePrivate(true);
    colorTable_ = wanted;
    image_->setColorTable(colorTable_);
    setPaletteModified(true);
}

std::uint8_t* Dib::pixelsForWriting() {
    makePrivate(true);
    return image_->mutablePixels();
}

void Dib::clearPixels() {
    if (std::uint8_t* bits = pixelsForWriting())
        std::memset(bits, 0, image_->imageSize());
}

namespace {

// A colour value has red in its low byte; 24-bit pixels are stored blue,
// green, red, so the pixel value has blue there.
std::uint32_t swapRedAndBlue(std::uint32_t value) {
    // Swaps bytes 0 and 2 and keeps the others: 0x00112233 becomes 0x00332211.
    return (value & 0xFF00FF00u) | (value & 0xFF) << 16 | ((value >> 16) & 0xFF);
}

} // namespace

void Dib::setPixel(int x, int y, std::uint32_t value) {
    makePrivate(true);
    if (x < 0 || x >= width() || y < 0 || y >= height())
        return;
    if (std::uint8_t* row = image_->scanLine(y))
        writePixelValue(row, x, bitCount(), bitCount() == 24 ? swapRedAndBlue(value) : value);
}

std::uint32_t Dib::pixel(int x, int y) const {
    if (x < 0 || x >= width() || y < 0 || y >= height())
        return 0;
    const std::uint8_t* row = image_->scanLine(y);
    if (row == nullptr)
        return 0;
    const std::uint32_t value = readPixelValue(row, x, bitCount());
    return bitCount() == 24 ? swapRedAndBlue(value) : value;
}

Canvas& Dib::canvas() {
    if (canvas_) {
        // Handing out the canvas counts as a change, as drawing on it does.
        makePrivate(false);
        return *canvas_;
    }
    ensureDrawingSurface();
    canvas_ = std::make_unique<Canvas>();
    // Each drawing step makes the image private first, so a shared or compressed image is copied
    // before the canvas writes to it; takeImage then rebinds the canvas to the copy's surface.
    canvas_->onChanging = [this] { makePrivate(false); };
    bindCanvas();
    return *canvas_;
}

void Dib::compress() {
    // Only uncompressed 4- and 8-bit images have an RLE form.
    if (image_->compressed() || (bitCount() != 4 && bitCount() != 8))
        return;
    auto image = std::make_shared<DibImage>();
    image->compressFrom(*image_);
    takeImage(std::move(image));
}

} // namespace pixmend
