// Pictures in formats of their own (PNG, JPEG, GIF) as graphic kinds this
// program has no reader for store them: recognised by their signature, at the
// start of the payload or after a 4-byte length, and measured from their
// headers. Nothing is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pixmend {

enum class EmbeddedFormat { Png, Jpeg, Gif };

struct EmbeddedImage {
    EmbeddedFormat format = EmbeddedFormat::Png;
    // Where the image starts in the payload: 0, or 4 after a length.
    std::size_t offset = 0;
    // As the header says; none when it is cut short or says nothing.
    std::optional<int> width;
    std::optional<int> height;
    std::optional<int> bits; // bits per pixel
};

// The image a payload holds, or none when it starts with no known signature.
std::optional<EmbeddedImage> recognizeEmbeddedImage(std::span<const std::uint8_t> payload);

// The same for bytes that must be the image itself (a file), at offset 0.
std::optional<EmbeddedImage> recognizeImageFile(std::span<const std::uint8_t> bytes);

// "png", "jpg", "gif": the file extension, without its dot.
std::string_view embeddedExtension(EmbeddedFormat format);
// "PNG", "JPEG", "GIF".
std::string_view embeddedFormatName(EmbeddedFormat format);

} // namespace pixmend
