// PNG, JPEG and GIF pictures inside payloads of kinds this program has no
// reader for: found by their signature and measured from their headers.
#include "imagelist/embedded_image.h"
#include "property_test_bytes.h"

#include <gtest/gtest.h>

namespace pixmend {
namespace {

// Builds a PNG signature, an IHDR length of 13, the "IHDR" tag, the width and height, then the bit
// depth, the colour type and three zero bytes: 29 bytes, with no CRC. The expected bits are depth
// times channel count: depth 8 with colour type 2 (three channels) gives 24, and depth 4 with
// colour type 3 (one palette index) gives 4.
ByteVector pngHeader(std::uint32_t width, std::uint32_t height, int depth, int colorType) {
    Bytes b;
    b.add({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}).raw("IHDR");
    // Width then height, each written most significant byte first, so a width of 12 becomes 0, 0,
    // 0, 12.
    for (const std::uint32_t v : {width, height})
        b.add({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
               static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
    return b.add({depth, colorType, 0, 0, 0}).v;
}

// Keeps the first size bytes. Cutting the PNG to 20 keeps the signature, length, tag and width but
// drops the height, so no measures are expected.
ByteVector cutTo(const ByteVector& bytes, std::size_t size) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)};
}

// A 4-byte size before the picture moves its signature to offset 4, which the cases expect.
ByteVector lengthFirst(const ByteVector& image) {
    return Bytes().u32(static_cast<std::uint32_t>(image.size())).add(image).v;
}

// A JPEG start with an application segment, then a frame of 8 bits and
// 3 components.
const ByteVector kJpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00})
                             .add({0xFF, 0xC0, 0x00, 0x11, 8, 0x00, 0x20, 0x00, 0x30, 3})
                             .v;
// The width of 10 and height of 7 are stored low byte first. The expected 3 bits are the low three
// bits of the packed byte 0x82 plus one.
const ByteVector kGif = Bytes().raw("GIF89a").add({10, 0, 7, 0, 0x82, 0, 0}).v;

TEST(EmbeddedImage, FoundAndMeasured) {
    // For kJpeg, the application segment takes 8 bytes and the frame holds precision 8, height
    // 0x0020 = 32, width 0x0030 = 48 and 3 components, giving 24 bits. Cutting it to 12 bytes
    // keeps only the frame marker and length.
    struct Case {
        const char* what;
        ByteVector payload;
        std::optional<EmbeddedFormat> format;
        std::size_t offset;
        std::optional<int> width, height, bits;
    } cases[] = {
        {"PNG", pngHeader(12, 10, 8, 2), EmbeddedFormat::Png, 0, 12, 10, 24},
        {"PNG after a length", lengthFirst(pngHeader(4, 3, 4, 3)), EmbeddedFormat::Png, 4, 4, 3, 4},
        {"PNG cut in its header", cutTo(pngHeader(4, 3, 8, 6), 20), EmbeddedFormat::Png, 0,
         std::nullopt, std::nullopt, std::nullopt},
        {"JPEG after a length", lengthFirst(kJpeg), EmbeddedFormat::Jpeg, 4, 48, 32, 24},
        {"JPEG cut before its frame", cutTo(kJpeg, 12), EmbeddedFormat::Jpeg, 0, std::nullopt,
         std::nullopt, std::nullopt},
        {"GIF", kGif, EmbeddedFormat::Gif, 0, 10, 7, 3},
        {"none of these", {1, 2, 3, 4, 5, 6, 7, 8, 9}, std::nullopt, 0, {}, {}, {}},
        {"empty", {}, std::nullopt, 0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = recognizeEmbeddedImage(c.payload);
        // ASSERT stops the case on a mismatch, so *c.format below is read only when a format is
        // expected.
        ASSERT_EQ(found.has_value(), c.format.has_value());
        if (!found)
            continue;
        EXPECT_EQ(found->format, *c.format);
        EXPECT_EQ(found->offset, c.offset);
        EXPECT_EQ(found->width, c.width);
        EXPECT_EQ(found->height, c.height);
        EXPECT_EQ(found->bits, c.bits);
    }
    // recognizeImageFile, unlike recognizeEmbeddedImage, does not look past offset 0.
    EXPECT_FALSE(recognizeImageFile(lengthFirst(kGif))) << "a file has no length before it";
}

} // namespace
} // namespace pixmend
