// A DIB's links to the other graphics: palettes, taking another object's
// contents, and drawing into a rectangle of a canvas.
#include "base/bytes.h"
#include "base/errors.h"
#include "base/mapped_file.h"
#include "base/pixel_budget.h"
#include "base/rle_codec.h"
#include "dib/dib.h"
#include "imagelist/bitmap.h"
#include "imagelist/bitmap_image.h"
#include "imagelist/picture.h"

#include <cstdlib>
#include <limits>

namespace pixmend {

void Dib::setPalette(HPALETTE value) {
    PaletteEntry entries[256] = {};
    getPaletteEntries(value, 0, 256, entries);
    // The DIB consumes the palette object it is given.
    deletePalette(value);
    colorTable_ = colorTableFromPalette(entries);
    applyColorTable();
}

void Dib::assign(const Persistent* source) {
    if (source == nullptr) {
        makeEmpty();
    } else if (const auto* dib = dynamic_cast<const Dib*>(source)) {
        if (dib != this)
            takeImage(dib->image_);
    } else if (const auto* graphic = dynamic_cast<const Graphic*>(source)) {
        takeFromGraphic(*graphic);
    } else if (const auto* picture = dynamic_cast<const Picture*>(source)) {
        // A picture's graphic is converted whatever its kind, a DIB included.
        if (picture->graphic() != nullptr)
            takeFromGraphic(*picture->graphic());
        else
            makeEmpty();
    } else {
        source->assignTo(*this);
    }
}

void Dib::takeFromGraphic(const Graphic& graphic) {
    if (const auto* bitmap = dynamic_cast<const Bitmap*>(&graphic)) {
        takeFromBitmap(*bitmap);
        return;
    }
    // A kind that cannot be drawn fails before anything is allocated.
    graphic.checkDrawable();
    // Drawing may still fail; the DIB then keeps its image.
    const std::shared_ptr<DibImage> previous = image_;
    const bool previousPaletteModified = paletteModified();
    try {
        resize(graphic.width(), graphic.height(), 24);
        clearPixels();
        const_cast<Graphic&>(graphic).draw(canvas(), Rect{0, 0, graphic.width(), graphic.height()});
    } catch (...) {
        takeImage(previous);
        setPaletteModified(previousPaletteModified);
        throw;
    }
}

void Dib::takeFromBitmap(const Bitmap& bitmap) {
    PaletteEntry entries[256] = {};
    if (HPALETTE palette = bitmap.palette())
        getPaletteEntries(palette, 0, 256, entries);
    colorTable_ = colorTableFromPalette(entries);
    applyColorTable();

    // Read without the bitmap's change step: the source stays as it was,
    // retained RLE bytes included.
    const DibView view = bitmap.pixelView();
    if (view.bits == nullptr)
        return;
    if (view.bitCount == 16)
        pixelFormat_ =
            view.redMask == 0 && view.greenMask == 0 && view.blueMask == 0
                ? makeDibPixelFormat(5, 5, 5)
                : makeDibPixelFormatFromMasks(view.redMask, view.greenMask, view.blueMask);
    else
        pixelFormat_ = defaultDibPixelFormat();
    const int sourceHeight = std::abs(view.height);
    try {
        if (!setUpDrawingSurface(view.width, sourceHeight, view.bitCount)) {
            resize(view.width, sourceHeight, view.bitCount);
            clearPixels();
        }
    } catch (...) {
        pixelFormat_ = image_->pixelFormat(); // the setting that failed is not kept
        throw;
    }
    const_cast<Bitmap&>(bitmap).draw(canvas(), Rect{0, 0, view.width, sourceHeight});
    // The DIB holds the pixels now; an RLE source goes back to its codes.
    bitmap.releaseDecodedPixels();
}

bool Dib::takeCompressedFromBitmap(const Bitmap& bitmap) {
    const std::optional<StraightCoding> plan = planStraightCoding(bitmap);
    if (!plan)
        return false;
    takeStraightCoded(bitmap, *plan, codeRows(*plan));
    return true;
}

namespace {

// What pixelView describes for a bitmap read from RLE codes, without
// decoding them: its shape and colours, no pixels.
DibView undecodedView(const BitmapImage& image) {
    DibView view;
    view.width = image.header.width;
    view.height = image.header.height;
    view.bitCount = image.header.bitCount;
    view.compression = image.header.compression;
    view.bitsSize = image.header.imageSize;
    view.colorTable = reinterpret_cast<const std::uint8_t*>(image.colorTable.data());
    view.colorCount = image.colorCount;
    return view;
}

} // namespace

std::optional<Dib::StraightCoding> Dib::planStraightCoding(const Bitmap& bitmap) {
    // An RLE source not decoded yet is coded again from its codes, a band of
    // rows at a time, instead of being decoded whole first.
    const BitmapImage& image = bitmap.image();
    const bool fromCodes = image.rleCompression != bmp::Compression::None && image.pixels.empty();
    const DibView view = fromCodes ? undecodedView(image) : bitmap.pixelView();
    // Whole bytes only: drawing leaves the nibble after an odd 4-bit row
    // clear, and the coded rows must match the drawn ones byte for byte.
    const bool wholeBytes = view.bitCount == 8 || (view.bitCount == 4 && view.width % 2 == 0);
    if ((view.bits == nullptr && !fromCodes) || !wholeBytes ||
        view.compression != bmp::Compression::None || view.width <= 0 || view.height <= 0)
        return std::nullopt;
    const std::uint64_t stride = bmp::rowStride(static_cast<std::uint32_t>(view.width),
                                                static_cast<std::uint16_t>(view.bitCount));
    // Too few bytes, or more than an image may hold: drawing says what is wrong.
    if (view.bitsSize / stride < static_cast<std::uint64_t>(view.height) ||
        stride * static_cast<std::uint64_t>(view.height) >
            static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;

    StraightCoding plan{view, static_cast<std::size_t>(stride), {}, {}};
    PaletteEntry entries[256] = {};
    if (HPALETTE palette = bitmap.palette())
        getPaletteEntries(palette, 0, 256, entries);
    plan.colorTable = colorTableFromPalette(entries);
    DibSurface drawnInto;
    drawnInto.bitCount = view.bitCount;
    drawnInto.colorTable = reinterpret_cast<const std::uint8_t*>(plan.colorTable.data());
    drawnInto.colorCount = 1 << view.bitCount;
    if (!drawingCopiesValues(view, drawnInto))
        return std::nullopt;
    if (fromCodes) {
        // The command's pixel budget is charged as decoding charges it; past
        // it, decoding raises the error it always raised.
        if (!takePixelBudget(rleBudgetBytes(view.bitCount, image.rleData.data(),
                                            image.rleData.size(), view.height,
                                            image.header.imageSize),
                             image.header.imageSize)) {
            bitmap.pixelView();
            return std::nullopt;
        }
        plan.sourceCodes = image.rleData;
    }
    return plan;
}

bool Dib::releasesSourceWhileCoding(const StraightCoding& plan) {
    constexpr std::size_t kReleasedPictureBytes = std::size_t{4} << 20;
    return plan.stride * static_cast<std::size_t>(plan.rows.height) >= kReleasedPictureBytes;
}

SharedBytes Dib::codeRows(const StraightCoding& plan) {
    const DibView& rows = plan.rows;
    const bool large = releasesSourceWhileCoding(plan);
    if (rows.bits == nullptr) {
        const SharedBytes& codes = plan.sourceCodes;
        PassedPagesRelease passed(codes.data());
        CodesRead release;
        if (large)
            release = [&](std::size_t read) { passed.passed(read, read == codes.size()); };
        return SharedBytes(
            recodeRle(rows.bitCount, codes.data(), codes.size(), rows.width, rows.height, release));
    }
    PassedPagesRelease passed(rows.bits);
    RowsCoded release;
    if (large)
        release = [&](int coded) {
            passed.passed(static_cast<std::size_t>(coded) * plan.stride, coded == rows.height);
        };
    return SharedBytes(
        encodeRle(rows.bitCount, rows.bits, rows.width, rows.height, plan.stride, release));
}

void Dib::takeStraightCoded(const Bitmap& bitmap, const StraightCoding& plan, SharedBytes codes) {
    auto image = std::make_shared<DibImage>();
    image->setUpCoded(plan.rows.width, plan.rows.height, plan.rows.bitCount, plan.colorTable,
                      std::move(codes));
    takeImage(std::move(image));
    setPaletteModified(true);
    // An RLE source goes back to its codes, as after drawing.
    bitmap.releaseDecodedPixels();
}

// Where resize would make a new image anyway, the image is set up as a
// drawing surface straight away: drawing then needs no second buffer, and
// the fresh pixels are already clear.
bool Dib::setUpDrawingSurface(int newWidth, int newHeight, int newBitCount) {
    const bool resizeKeepsImage = newWidth == width() && newHeight == height() &&
                                  newBitCount == bitCount() &&
                                  image_->pixelFormat().sameMasks(pixelFormat_);
    if (resizeKeepsImage || newWidth <= 0 || newHeight <= 0)
        return false;
    auto image = std::make_shared<DibImage>();
    try {
        image->setUpImage(newWidth, newHeight, newBitCount, pixelFormat_, colorTable_, false,
                          false);
    } catch (const EOutOfResources&) {
        // Resizing first would have failed on its own buffer, as plain memory.
        if (image_->plainMemory())
            throw EOutOfMemory(kOutOfMemory);
        throw;
    }
    takeImage(std::move(image));
    setPaletteModified(true);
    return true;
}

void Dib::draw(Canvas& target, const Rect& rect) {
    if (isEmpty())
        return;
    // Held for the whole call, so drawing onto this DIB's own canvas copies
    // the image instead of freeing the pixels being read.
    const std::shared_ptr<DibImage> source = image_;
    if (source->colorCount() > 0)
        source->palette(); // realised before drawing, as paletted targets need it
    source->chargeDecoding();
    target.stretchDraw(rect, source->view());
}

} // namespace pixmend
