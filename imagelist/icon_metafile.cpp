/*
 * Holds icon and metafile images as the bytes they were read from. Loading takes the rest of the
 * stream, measure validates the header and yields the size, and takeImage stores bytes and size
 * together only after that succeeds. Metafiles wrap their filed payload in a length prefix, while
 * icons file the bare image. Drawing always fails through checkDrawable, with a message chosen by
 * each kind.
 */
#include "imagelist/icon_metafile.h"

#include "base/errors.h"
#include "base/stream.h"

#include <cstdint>

namespace pixmend {

PIXMEND_DEFINE_GRAPHIC_KIND(Icon, "TIcon", Graphic)
PIXMEND_DEFINE_GRAPHIC_KIND(Metafile, "TMetafile", Graphic)

namespace {

constexpr const char* kInvalidIcon = "Icon image is not valid";
constexpr const char* kInvalidMetafile = "Metafile is not valid";

// Little-endian fields of an image held in memory; the caller checks bounds.
std::uint16_t u16At(const SharedBytes& b, std::size_t at) {
    // Low byte first: bytes 0x34, 0x12 give 0x1234.
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::int16_t i16At(const SharedBytes& b, std::size_t at) {
    return static_cast<std::int16_t>(u16At(b, at));
}
std::uint32_t u32At(const SharedBytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(u16At(b, at)) |
           (static_cast<std::uint32_t>(u16At(b, at + 2)) << 16);
}
std::int32_t i32At(const SharedBytes& b, std::size_t at) {
    return static_cast<std::int32_t>(u32At(b, at));
}

// Logical units per inch to screen pixels at 96 per inch, rounded.
int toScreenPixels(std::int64_t extent, std::int64_t unitsPerInch) {
    // A zero or negative unit count yields 0 instead of dividing by it.
    if (unitsPerInch <= 0)
        return 0;
    // Rounds half up for positive extents: 1000 hundredths of a millimetre at 2540 per inch gives
    // (96000 + 1270) / 2540 = 38 pixels.
    return static_cast<int>((extent * 96 + unitsPerInch / 2) / unitsPerInch);
}

bool isEnhancedMetafile(const SharedBytes& image) {
    constexpr std::uint32_t kEmfSignature = 0x464D4520; // " EMF"
    // At least 88 bytes, which covers every field read at offsets 0 to 43, the signature included.
    return image.size() >= 88 && u32At(image, 0) == 1 && u32At(image, 40) == kEmfSignature;
}

bool isPlaceableMetafile(const SharedBytes& image) {
    constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
    return image.size() >= 22 && u32At(image, 0) == kPlaceableKey;
}

} // namespace

// ---------------------------------------------------------------- RawImageGraphic

void RawImageGraphic::assign(const Persistent* source) {
    const auto* raw = dynamic_cast<const RawImageGraphic*>(source);
    // A source that is not a raw image, or is of another kind, goes to the base assign; a source
    // derived from this kind is accepted.
    if (raw == nullptr || !raw->isKindOf(kind())) {
        Graphic::assign(source);
        return;
    }
    // The byte buffer is shared, and width and height are copied instead of being measured again.
    image_ = raw->image_;
    width_ = raw->width_;
    height_ = raw->height_;
    changed();
}

void RawImageGraphic::draw(Canvas&, const Rect&) {
    checkDrawable();
}

void RawImageGraphic::checkDrawable() const {
    throw EInvalidGraphicOperation(cannotDrawMessage());
}

void RawImageGraphic::loadFromStream(Stream& stream) {
    // Everything left in the stream is the image, so this must be the last thing read from it.
    takeImage(stream.readShared(static_cast<std::size_t>(stream.remaining())));
}

void RawImageGraphic::saveToStream(Stream& stream) const {
    stream.writeBuffer(image_.data(), image_.size());
}

void RawImageGraphic::takeImage(SharedBytes image) {
    // measure runs before any member changes, so an image it rejects leaves the old image and size
    // in place; an empty image skips measure and gives 0 × 0.
    const ImageSize size = image.empty() ? ImageSize{} : measure(image);
    image_ = std::move(image);
    width_ = size.width;
    height_ = size.height;
    changed();
}

// ---------------------------------------------------------------- Icon

RawImageGraphic::ImageSize Icon::measure(const SharedBytes& image) const {
    // Directory: reserved 0, type 1, entry count, then 16-byte entries whose
    // first two bytes are the width and height (0 means 256).
    constexpr std::size_t kDirectory = 6, kEntry = 16;
    // Needs the 6-byte directory plus every entry it counts: a count of 3 requires at least 6 + 48
    // = 54 bytes.
    if (image.size() < kDirectory + kEntry || u16At(image, 0) != 0 || u16At(image, 2) != 1 ||
        u16At(image, 4) == 0 || image.size() < kDirectory + kEntry * u16At(image, 4))
        throw EInvalidGraphic(kInvalidIcon);
    // Only the first entry is used: width and height bytes 32, 32 give 32 × 32, and 0 gives 256.
    return {image[kDirectory] == 0 ? 256 : image[kDirectory],
            image[kDirectory + 1] == 0 ? 256 : image[kDirectory + 1]};
}

// ---------------------------------------------------------------- Metafile

RawImageGraphic::ImageSize Metafile::measure(const SharedBytes& image) const {
    // Frame edges are left 24, top 28, right 32, bottom 36. A width of 2540 hundredths of a
    // millimetre is one inch, or 96 pixels. Differences are taken in 64 bits so extreme opposite
    // edges cannot overflow.
    if (isEnhancedMetafile(image)) {
        // The frame rectangle at offset 24 is in hundredths of a millimetre.
        return {toScreenPixels(std::int64_t{i32At(image, 32)} - i32At(image, 24), 2540),
                toScreenPixels(std::int64_t{i32At(image, 36)} - i32At(image, 28), 2540)};
    }
    if (isPlaceableMetafile(image)) {
        // Bounding box at offset 6 in units of which "inch" make an inch.
        const std::int64_t inch = u16At(image, 14);
        // Edges are signed 16-bit; with 1440 units per inch, a box 1440 units wide gives 96
        // pixels.
        return {toScreenPixels(std::int64_t{i16At(image, 10)} - i16At(image, 6), inch),
                toScreenPixels(std::int64_t{i16At(image, 12)} - i16At(image, 8), inch)};
    }
    throw EInvalidGraphic(kInvalidMetafile);
}

bool Metafile::enhanced() const {
    return isEnhancedMetafile(image());
}

void Metafile::readData(Stream& stream) {
    // The length counts its own four bytes: 104 means a 100-byte image follows. Below 4, no image
    // length can be derived.
    const std::uint32_t length = stream.readU32();
    if (length < 4)
        throw EInvalidGraphic(kInvalidMetafile);
    takeImage(stream.readShared(length - 4));
}

void Metafile::writeData(Stream& stream) const {
    // Mirrors readData: a 100-byte image is written with length 104.
    stream.writeU32(static_cast<std::uint32_t>(image().size() + 4));
    saveToStream(stream);
}

} // namespace pixmend
