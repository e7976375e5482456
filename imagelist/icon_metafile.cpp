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

SharedBytes readRest(Stream& stream) {
    return stream.readShared(static_cast<std::size_t>(stream.remaining()));
}

// Logical units per inch to screen pixels at 96 per inch, rounded.
int toScreenPixels(std::int64_t extent, std::int64_t unitsPerInch) {
    if (unitsPerInch <= 0)
        return 0;
    return static_cast<int>((extent * 96 + unitsPerInch / 2) / unitsPerInch);
}

} // namespace

// ---------------------------------------------------------------- Icon

void Icon::assign(const Persistent* source) {
    const auto* icon = dynamic_cast<const Icon*>(source);
    if (icon == nullptr) {
        Graphic::assign(source);
        return;
    }
    image_ = icon->image_;
    width_ = icon->width_;
    height_ = icon->height_;
    changed();
}

// Nothing here decodes icon images; a conversion that needs the pixels
// fails instead of producing a black picture.
void Icon::draw(Canvas&, const Rect&) {
    throw EInvalidGraphicOperation("Icons cannot be drawn");
}
void Icon::setHeight(int) {}
void Icon::setWidth(int) {}

void Icon::loadFromStream(Stream& stream) {
    SharedBytes image = readRest(stream);
    int width = 0, height = 0;
    if (!image.empty()) {
        // Directory: reserved 0, type 1, entry count, then 16-byte entries
        // whose first two bytes are the width and height (0 means 256).
        constexpr std::size_t kDirectory = 6, kEntry = 16;
        if (image.size() < kDirectory + kEntry || u16At(image, 0) != 0 || u16At(image, 2) != 1 ||
            u16At(image, 4) == 0 || image.size() < kDirectory + kEntry * u16At(image, 4))
            throw EInvalidGraphic(kInvalidIcon);
        width = image[kDirectory] == 0 ? 256 : image[kDirectory];
        height = image[kDirectory + 1] == 0 ? 256 : image[kDirectory + 1];
    }
    image_ = std::move(image);
    width_ = width;
    height_ = height;
    changed();
}

void Icon::saveToStream(Stream& stream) const {
    stream.writeBuffer(image_.data(), image_.size());
}

// ---------------------------------------------------------------- Metafile

void Metafile::assign(const Persistent* source) {
    const auto* metafile = dynamic_cast<const Metafile*>(source);
    if (metafile == nullptr) {
        Graphic::assign(source);
        return;
    }
    image_ = metafile->image_;
    enhanced_ = metafile->enhanced_;
    width_ = metafile->width_;
    height_ = metafile->height_;
    changed();
}

void Metafile::draw(Canvas&, const Rect&) {
    throw EInvalidGraphicOperation("Metafiles cannot be drawn");
}
void Metafile::setHeight(int) {}
void Metafile::setWidth(int) {}

void Metafile::takeImage(SharedBytes image) {
    bool enhanced = false;
    int width = 0, height = 0;
    if (!image.empty()) {
        constexpr std::uint32_t kEmfSignature = 0x464D4520; // " EMF"
        constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
        if (image.size() >= 88 && u32At(image, 0) == 1 && u32At(image, 40) == kEmfSignature) {
            // The frame rectangle at offset 24 is in hundredths of a millimetre.
            enhanced = true;
            width = toScreenPixels(std::int64_t{i32At(image, 32)} - i32At(image, 24), 2540);
            height = toScreenPixels(std::int64_t{i32At(image, 36)} - i32At(image, 28), 2540);
        } else if (image.size() >= 22 && u32At(image, 0) == kPlaceableKey) {
            // Bounding box at offset 6 in units of which "inch" make an inch.
            const std::int64_t inch = u16At(image, 14);
            width = toScreenPixels(std::int64_t{i16At(image, 10)} - i16At(image, 6), inch);
            height = toScreenPixels(std::int64_t{i16At(image, 12)} - i16At(image, 8), inch);
        } else {
            throw EInvalidGraphic(kInvalidMetafile);
        }
    }
    image_ = std::move(image);
    enhanced_ = enhanced;
    width_ = width;
    height_ = height;
    changed();
}

void Metafile::readData(Stream& stream) {
    const std::uint32_t length = stream.readU32();
    if (length < 4)
        throw EInvalidGraphic(kInvalidMetafile);
    takeImage(stream.readShared(length - 4));
}

void Metafile::writeData(Stream& stream) const {
    stream.writeU32(static_cast<std::uint32_t>(image_.size() + 4));
    saveToStream(stream);
}

void Metafile::loadFromStream(Stream& stream) {
    takeImage(readRest(stream));
}

void Metafile::saveToStream(Stream& stream) const {
    stream.writeBuffer(image_.data(), image_.size());
}

} // namespace pixmend
