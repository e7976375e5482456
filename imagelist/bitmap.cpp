#include "imagelist/bitmap.h"

#include "base/errors.h"
#include "base/stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pixmend {

PIXMEND_DEFINE_GRAPHIC_KIND(TBitmap, TGraphic)

TBitmap::TBitmap() : image_(std::make_shared<TBitmapImage>()) {}

void TBitmap::assign(const TPersistent* source) {
    if (source == nullptr) {
        image_ = std::make_shared<TBitmapImage>();
    } else if (const auto* other = dynamic_cast<const TBitmap*>(source)) {
        image_ = other->image_;
        transparentColor_ = other->transparentColor_;
        transparentMode_ = other->transparentMode_;
        setTransparent(other->transparent());
    } else {
        // The source copies itself into this bitmap, which announces its own change.
        TGraphic::assign(source);
        return;
    }
    setPaletteModified(image_->colorCount > 0);
    changed();
}

void TBitmap::draw(TCanvas& canvas, const TRect& rect) {
    if (!isEmpty())
        canvas.stretchDraw(rect, pixelView());
}

bool TBitmap::isEmpty() const {
    return image_->empty();
}

int TBitmap::height() const {
    const std::int32_t held = image_->header.height;
    return held < 0 ? -held : held;
}

int TBitmap::width() const {
    return image_->header.width;
}

HPALETTE TBitmap::palette() const {
    return image_->palette();
}

void TBitmap::readData(TStream& stream) {
    const std::uint32_t length = stream.readU32();
    replaceImage(readBitmapImage(stream, length));
}

void TBitmap::writeData(TStream& stream) const {
    writeBitmapImage(stream, *image_, true);
}

void TBitmap::loadFromStream(TStream& stream) {
    replaceImage(readBitmapImage(stream, static_cast<std::uint64_t>(stream.remaining())));
}

void TBitmap::saveToStream(TStream& stream) const {
    writeBitmapImage(stream, *image_, false);
}

void TBitmap::replaceImage(std::shared_ptr<TBitmapImage> image) {
    image_ = std::move(image);
    setPaletteModified(image_->colorCount > 0);
    changed();
}

void TBitmap::beforeChange() {
    if (image_.use_count() > 1)
        image_ = std::make_shared<TBitmapImage>(*image_);
    image_->retained = {};
    image_->retainedPixelOffset = 0;
    image_->header.clrUsed = 0;
    image_->header.clrImportant = 0;
}

DibView TBitmap::pixelView() const {
    const TBitmapImage& image = *image_;
    if (image.empty())
        return {};
    DibView view;
    view.width = image.header.width;
    view.height = image.header.height;
    view.bitCount = image.header.bitCount;
    view.compression = image.header.compression;
    view.bits = image.pixels.data();
    view.bitsSize = image.pixels.size();
    view.colorTable = image.colorTable.data();
    view.colorCount = image.colorCount;
    // Masks that a long header carries for plain pixels describe nothing.
    if (image.header.compression == 3) {
        view.redMask = image.redMask;
        view.greenMask = image.greenMask;
        view.blueMask = image.blueMask;
    }
    return view;
}

DibView TBitmap::takePixelStore() {
    beforeChange();
    return pixelView();
}

void TBitmap::setPalette(HPALETTE value) {
    if (value == nullptr)
        return;
    beforeChange();
    image_->adoptPalette(value);
    image_->header.clrUsed = static_cast<std::uint32_t>(image_->colorCount);
    setPaletteModified(true);
    changed();
}

void TBitmap::setWidth(int value) {
    resize(value, height());
}

void TBitmap::setHeight(int value) {
    resize(width(), value);
}

// Keeps the pixels that the old and the new size have in common, anchored at
// the top-left corner; an empty bitmap grows as a 24-bit one.
void TBitmap::resize(int newWidth, int newHeight) {
    if (newWidth == width() && newHeight == height())
        return;
    beforeChange();
    TBitmapImage& image = *image_;
    BitmapInfoHeader& header = image.header;
    const bool topDown = header.height < 0;
    if (header.bitCount == 0)
        header.bitCount = 24;
    const SharedBytes old = image.pixels;
    const int oldRows = height();
    const auto oldStride = static_cast<std::size_t>(bitmapRowStride(width(), header.bitCount));
    const int oldWidth = width();

    header.width = newWidth;
    header.height = topDown ? -newHeight : newHeight;
    if (newWidth <= 0 || newHeight <= 0) {
        image.pixels = {};
        header.sizeImage = 0;
        changed();
        return;
    }
    const auto stride = static_cast<std::size_t>(bitmapRowStride(newWidth, header.bitCount));
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(newHeight));
    if (!old.empty()) {
        const int rows = std::min(oldRows, newHeight);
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
    header.sizeImage = static_cast<std::uint32_t>(pixels.size());
    image.pixels = SharedBytes(std::move(pixels));
    changed();
}

void TBitmap::setTransparentColor(std::int32_t value) {
    if (value != transparentColor_) {
        transparentColor_ = value;
        changed();
    }
}

void TBitmap::setTransparentMode(TransparentMode value) {
    if (value != transparentMode_) {
        transparentMode_ = value;
        changed();
    }
}

} // namespace pixmend
