/*
 * Holds a BMP image in a record that copies of the bitmap share, and replaces or copies that
 * record before any change. Reading and loading build a new record with readBitmapImage and swap
 * it in through replaceImage. Writing and saving pass the record to writeBitmapImage, with or
 * without the 32-bit length in front. Methods that edit the record in place call beforeChange
 * first and end with changed().
 */
#include "imagelist/bitmap.h"

#include "base/errors.h"
#include "base/stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pixmend {

PIXMEND_DEFINE_GRAPHIC_KIND(Bitmap, "TBitmap", Graphic)

Bitmap::Bitmap() : image_(std::make_shared<BitmapImage>()) {}

void Bitmap::assign(const Persistent* source) {
    if (source == nullptr) {
        image_ = std::make_shared<BitmapImage>();
    } else if (const auto* other = dynamic_cast<const Bitmap*>(source)) {
        // The record is shared, not copied; beforeChange later gives whichever bitmap changes
        // first a record of its own.
        image_ = other->image_;
        transparentColor_ = other->transparentColor_;
        transparentMode_ = other->transparentMode_;
        setTransparent(other->transparent());
    } else {
        // The source copies itself into this bitmap, which announces its own change.
        Graphic::assign(source);
        return;
    }
    setPaletteModified(image_->colorCount > 0);
    changed();
}

void Bitmap::draw(Canvas& canvas, const Rect& rect) {
    if (!isEmpty())
        canvas.stretchDraw(rect, pixelView());
}

bool Bitmap::isEmpty() const {
    return image_->empty();
}

int Bitmap::height() const {
    const std::int32_t held = image_->header.height;
    // A negative held height marks top-down rows, so -100 reports 100.
    return held < 0 ? -held : held;
}

int Bitmap::width() const {
    return image_->header.width;
}

HPALETTE Bitmap::palette() const {
    return image_->palette();
}

void Bitmap::readData(Stream& stream) {
    const std::uint32_t length = stream.readU32();
    replaceImage(readBitmapImage(stream, length));
}

void Bitmap::writeData(Stream& stream) const {
    writeBitmapImage(stream, *image_, true);
}

void Bitmap::loadFromStream(Stream& stream) {
    replaceImage(readBitmapImage(stream, static_cast<std::uint64_t>(stream.remaining())));
}

void Bitmap::saveToStream(Stream& stream) const {
    writeBitmapImage(stream, *image_, false);
}

void Bitmap::replaceImage(std::shared_ptr<BitmapImage> image) {
    image_ = std::move(image);
    setPaletteModified(image_->colorCount > 0);
    changed();
}

void Bitmap::beforeChange() {
    // The retained bytes go, so the pixels must be there first.
    image_->pixelStore();
    // Decoding happens before the copy, so the copy carries the decoded pixels. Copying only when
    // another owner exists leaves the other bitmaps' pixels untouched.
    if (image_.use_count() > 1)
        image_ = std::make_shared<BitmapImage>(*image_);
    // With no retained bytes, writeBitmapImage builds the file from the header and pixel store
    // instead.
    image_->retained = {};
    image_->retainedPixelOffset = 0;
    image_->rleData = {};
    // With no RLE compression, pixelStore returns the pixels as they are and dropDecodedPixels no
    // longer discards them, so edits survive.
    image_->rleCompression = bmp::Compression::None;
    image_->header.colorsUsed = 0;
    image_->header.colorsImportant = 0;
}

DibView Bitmap::pixelView() const {
    const BitmapImage& image = *image_;
    if (image.empty())
        return {};
    DibView view;
    view.width = image.header.width;
    view.height = image.header.height;
    view.bitCount = image.header.bitCount;
    view.compression = image.header.compression;
    const SharedBytes& pixels = image.pixelStore();
    view.bits = pixels.data();
    view.bitsSize = pixels.size();
    view.colorTable = reinterpret_cast<const std::uint8_t*>(image.colorTable.data());
    view.colorCount = image.colorCount;
    // Masks that a long header carries for plain pixels describe nothing.
    if (image.header.compression == bmp::Compression::BitFields) {
        view.redMask = image.masks.red;
        view.greenMask = image.masks.green;
        view.blueMask = image.masks.blue;
    }
    return view;
}

DibView Bitmap::takePixelStore() {
    beforeChange();
    return pixelView();
}

void Bitmap::setPalette(HPALETTE value) {
    // A null palette is ignored and announces no change.
    if (value == nullptr)
        return;
    beforeChange();
    image_->adoptPalette(value);
    image_->header.colorsUsed = static_cast<std::uint32_t>(image_->colorCount);
    setPaletteModified(true);
    changed();
}

void Bitmap::setWidth(int value) {
    resize(value, height());
}

void Bitmap::setHeight(int value) {
    resize(width(), value);
}

// Keeps the pixels that the old and the new size have in common, anchored at
// the top-left corner; an empty bitmap grows as a 24-bit one.
void Bitmap::resize(int newWidth, int newHeight) {
    // An unchanged size returns before beforeChange, so nothing is unshared or announced.
    if (newWidth == width() && newHeight == height())
        return;
    beforeChange();
    BitmapImage& image = *image_;
    bmp::InfoHeader& header = image.header;
    // The row order is kept, so the new height takes the old sign.
    const bool topDown = header.height < 0;
    // An empty bitmap has bit count 0; it grows as a 24-bit one.
    if (header.bitCount == 0)
        header.bitCount = 24;
    const SharedBytes old = image.pixelStore();
    const int oldRows = height();
    const auto oldStride = static_cast<std::size_t>(
        bmp::rowStride(static_cast<std::uint32_t>(std::max(width(), 0)), header.bitCount));
    const int oldWidth = width();

    header.width = newWidth;
    header.height = topDown ? -newHeight : newHeight;
    // A size of zero or less still records the new width and height but leaves no pixel store.
    if (newWidth <= 0 || newHeight <= 0) {
        image.pixels = {};
        header.imageSize = 0;
        changed();
        return;
    }
    const auto stride = static_cast<std::size_t>(
        bmp::rowStride(static_cast<std::uint32_t>(newWidth), header.bitCount));
    // The vector starts zeroed, so any area beyond the old picture is black or index 0.
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(newHeight));
    if (!old.empty()) {
        const int rows = std::min(oldRows, newHeight);
        // Only the used bytes of the narrower row are copied, padding aside. At 4 bits and min
        // width 10, (40 + 7) / 8 = 5 bytes.
        const std::size_t rowBytes =
            (static_cast<std::size_t>(std::min(oldWidth, newWidth)) * header.bitCount + 7) / 8;
        for (int r = 0; r < rows; ++r) {
            // Row r counted from the top of the picture.
            const int from = topDown ? r : oldRows - 1 - r;
            const int to = topDown ? r : newHeight - 1 - r;
            std::memcpy(pixels.data() + static_cast<std::size_t>(to) * stride,
                        old.data() + static_cast<std::size_t>(from) * oldStride, rowBytes);
        }
    }
    header.imageSize = static_cast<std::uint32_t>(pixels.size());
    image.pixels = SharedBytes(std::move(pixels));
    changed();
}

void Bitmap::setTransparentColor(std::int32_t value) {
    // Setting the same value announces nothing.
    if (value != transparentColor_) {
        transparentColor_ = value;
        changed();
    }
}

void Bitmap::setTransparentMode(TransparentMode value) {
    if (value != transparentMode_) {
        transparentMode_ = value;
        changed();
    }
}

} // namespace pixmend
