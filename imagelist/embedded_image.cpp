/*
 * Recognises a PNG, JPEG or GIF image in a payload by its signature and fills an EmbeddedImage
 * with its format, offset and whatever size and depth its header gives. recognizeAt does the work
 * for one offset: a signature test picks the format, then that format's measure function reads the
 * header fields. Each field stays unset when the bytes are too short or the values are unusable.
 * The two public recognisers differ only in which offsets they try.
 */
#include "imagelist/embedded_image.h"

#include <algorithm>
#include <array>

namespace pixmend {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The length a payload may carry before the image.
constexpr std::size_t kLengthField = 4;

// These read without bounds checks; each caller checks the span's size before reading.
std::uint32_t bigEndian32(Bytes b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
int bigEndian16(Bytes b, std::size_t at) {
    return (b[at] << 8) | b[at + 1];
}
int littleEndian16(Bytes b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

bool startsWith(Bytes bytes, Bytes signature) {
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin());
}

bool isPng(Bytes b) {
    return startsWith(b, kPngSignature);
}
bool isJpeg(Bytes b) {
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}
bool isGif(Bytes b) {
    return b.size() >= 6 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' &&
           (b[4] == '7' || b[4] == '9') && b[5] == 'a';
}

// The IHDR chunk comes first: width, height, bit depth, colour type.
void measurePng(Bytes b, EmbeddedImage& image) {
    // The IHDR length field sits at 8 and its type at 12, and the fields start at 16. Reaching the
    // colour type at 25 takes 26 bytes.
    constexpr std::size_t kIhdr = 8, kFields = kIhdr + 8;
    if (b.size() < kFields + 10 || bigEndian32(b, kIhdr + 4) != 0x49484452) // "IHDR"
        return;
    const std::uint32_t width = bigEndian32(b, kFields), height = bigEndian32(b, kFields + 4);
    // The 0x7FFFFFFF limit keeps the casts to int exact; a zero size leaves width and height
    // unset.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    const int depth = b[kFields + 8];
    // Samples a pixel by colour type: grey, -, RGB, palette, grey+alpha, -, RGBA.
    constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    const int type = b[kFields + 9];
    // Example: colour type 2 at depth 8 gives 24 bits. Types 1, 5 and above 6 leave bits unset.
    if (type < 7 && kChannels[type] != 0)
        image.bits = depth * kChannels[type];
}

// Walks the markers to the first start-of-frame: precision, height, width,
// components.
void measureJpeg(Bytes b, EmbeddedImage& image) {
    // Starts after the two-byte start-of-image marker. Each pass needs four bytes: the marker and
    // its 16-bit length, which counts itself but not the marker.
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF)
            return;
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2; // markers without a length
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return; // end of image, or the scan before any frame
        const std::size_t length = static_cast<std::size_t>(bigEndian16(b, at + 2));
        // 0xC4, 0xC8 and 0xCC lie in the frame range but are not start-of-frame markers.
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            // The component count is at at + 9, so ten bytes from the marker are needed.
            if (at + 10 > b.size())
                return;
            const int height = bigEndian16(b, at + 5), width = bigEndian16(b, at + 7);
            if (width != 0 && height != 0) {
                image.width = width;
                image.height = height;
            }
            // Precision times components: 8 × 3 gives 24.
            image.bits = b[at + 4] * b[at + 9];
            return;
        }
        // A length below 2 would not move past the segment, so the walk stops rather than loop.
        if (length < 2)
            return;
        at += 2 + length;
    }
}

// The logical screen: width, height, and the global colour table's depth.
void measureGif(Bytes b, EmbeddedImage& image) {
    if (b.size() < 11)
        return;
    const int width = littleEndian16(b, 6), height = littleEndian16(b, 8);
    if (width != 0 && height != 0) {
        image.width = width;
        image.height = height;
    }
    // Bit 7 marks a global table, and the low three bits hold its depth minus one, so 0xF7 gives 8
    // bits.
    if (b[10] & 0x80)
        image.bits = (b[10] & 0x07) + 1;
}

std::optional<EmbeddedImage> recognizeAt(Bytes payload, std::size_t offset) {
    // An offset equal to the size gives an empty span, which matches no signature.
    if (payload.size() < offset)
        return std::nullopt;
    const Bytes image = payload.subspan(offset);
    EmbeddedImage found;
    found.offset = offset;
    if (isPng(image)) {
        found.format = EmbeddedFormat::Png;
        measurePng(image, found);
    } else if (isJpeg(image)) {
        found.format = EmbeddedFormat::Jpeg;
        measureJpeg(image, found);
    } else if (isGif(image)) {
        found.format = EmbeddedFormat::Gif;
        measureGif(image, found);
    } else {
        return std::nullopt;
    }
    return found;
}

} // namespace

std::optional<EmbeddedImage> recognizeEmbeddedImage(std::span<const std::uint8_t> payload) {
    // Offset 0 is tried first, so bytes that already start with a signature are never taken as a
    // length followed by an image.
    if (auto image = recognizeAt(payload, 0))
        return image;
    return recognizeAt(payload, kLengthField);
}

std::optional<EmbeddedImage> recognizeImageFile(std::span<const std::uint8_t> bytes) {
    return recognizeAt(bytes, 0);
}

std::string_view embeddedExtension(EmbeddedFormat format) {
    switch (format) {
    case EmbeddedFormat::Png:
        return "png";
    case EmbeddedFormat::Jpeg:
        return "jpg";
    case EmbeddedFormat::Gif:
        return "gif";
    }
    return {};
}

std::string_view embeddedFormatName(EmbeddedFormat format) {
    switch (format) {
    case EmbeddedFormat::Png:
        return "PNG";
    case EmbeddedFormat::Jpeg:
        return "JPEG";
    case EmbeddedFormat::Gif:
        return "GIF";
    }
    return {};
}

} // namespace pixmend
