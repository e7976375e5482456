/*
 * Checks the in-memory DIB model. Resize must lay out rows and header sizes, and it must reject
 * bad bit counts or 16-bit formats without touching the image. Pixel formats are built from
 * channel counts or masks, and setPixel must place values in the bottom-up row memory. Copies made
 * with assign share one image until one side writes pixels, edits its colour table or takes a
 * canvas, and that side then holds its own. compress turns 4- and 8-bit images into RLE, the
 * writes tested here decode it again, and empty DIBs share one image until made private.
 */
#include "base/errors.h"
#include "dib/dib.h"
#include "dib_fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace pixmend {
namespace {

using namespace pixmend::testing;

// A fresh DIB has no size and writes neither a payload nor a BMP, yet it offers the grey ramp as
// its colour table.
TEST(DibModel, NewDibIsEmpty) {
    Dib dib;
    EXPECT_TRUE(dib.isEmpty());
    EXPECT_EQ(dib.width(), 0);
    EXPECT_EQ(dib.height(), 0);
    EXPECT_EQ(dib.bitCount(), 0);
    EXPECT_TRUE(payloadOf(dib).empty());
    EXPECT_TRUE(bmpOf(dib).empty());
    EXPECT_EQ(dib.colorTable(), greyRamp());
}

TEST(DibModel, ResizeLaysOutRows) {
    struct Case {
        int width, height, bits, stride, size, infoBlock;
    };
    // Stride is the row's byte count rounded up to four: 10 pixels at 8 bits are 10 bytes, padded
    // to 12, and 3 rows give 36. The info block is the 40-byte header plus 4 bytes per colour:
    // 1024 for 256 colours, 8 for 2, 64 for 16. 24 bits has no table, and 32 bits adds three
    // 4-byte masks, for 52.
    const Case cases[] = {
        {10, 3, 8, 12, 36, 40 + 1024}, {3, 2, 1, 4, 8, 40 + 8}, {5, 1, 24, 16, 16, 40},
        {5, 2, 4, 4, 8, 40 + 64},      {3, 1, 32, 12, 12, 52},
    };
    for (const Case& c : cases) {
        Dib dib;
        dib.resize(c.width, c.height, c.bits);
        EXPECT_EQ(dib.rowStride(), c.stride) << c.width << "x" << c.height << "x" << c.bits;
        EXPECT_EQ(dib.imageSize(), static_cast<std::uint32_t>(c.size));
        EXPECT_EQ(dib.infoBlockSize(), c.infoBlock);
        // Every resize leaves the palette flagged as modified.
        EXPECT_TRUE(dib.paletteModified());
    }
}

TEST(DibModel, SixteenBitsNeedTheirOwnMasks) {
    Dib dib;
    dib.resize(2, 2, 8);
    // A 16-bit resize under the default format fails and leaves the earlier 2 by 2, 8-bit image as
    // it was.
    try {
        dib.resize(4, 4, 16);
        FAIL() << "8-8-8 masks accepted for 16 bits";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "PixelFormat in invalid");
    }
    EXPECT_EQ(dib.width(), 2);
    EXPECT_EQ(dib.bitCount(), 8);

    // With 5-6-5 set first the resize succeeds. The payload then holds compression 3 at offset 16
    // and the red, green and blue masks at offsets 40, 44 and 48.
    dib.pixelFormat() = makeDibPixelFormat(5, 6, 5);
    dib.resize(4, 4, 16);
    EXPECT_EQ(dib.bitCount(), 16);
    EXPECT_EQ(dib.infoBlockSize(), 52);
    const Bytes payload = payloadOf(dib);
    EXPECT_EQ(get32(payload, 16), 3u);
    EXPECT_EQ(get32(payload, 40), 0xF800u);
    EXPECT_EQ(get32(payload, 44), 0x7E0u);
    EXPECT_EQ(get32(payload, 48), 0x1Fu);
}

TEST(DibModel, BadBitCountKeepsTheImage) {
    Dib dib;
    dib.resize(3, 3, 8);
    dib.setPixel(1, 1, 42);
    // Depths 2, 0 and 64 are each rejected with the depth in the message, and the pixel set at (1,
    // 1) stays.
    for (int bits : {2, 0, 64}) {
        try {
            dib.resize(4, 4, bits);
            FAIL() << bits;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(std::string(e.what()), "Bitcount in invalid (" + std::to_string(bits) + ")");
        }
        EXPECT_EQ(dib.width(), 3);
        EXPECT_EQ(dib.pixel(1, 1), 42u);
    }
}

TEST(DibModel, PixelFormatFromMasksKeepsOnlyCounts) {
    // Only the number of set bits in each mask counts: 0xF800, 0x7E0 and 0x1F hold 5, 6 and 5.
    EXPECT_EQ(makeDibPixelFormatFromMasks(0xF800, 0x7E0, 0x1F), makeDibPixelFormat(5, 6, 5));
    // Positions are not kept: blue-high masks give the usual layout.
    EXPECT_EQ(makeDibPixelFormatFromMasks(0xFF, 0xFF00, 0xFF0000), defaultDibPixelFormat());
    // The expected shifts and loss pin down the derived fields of a 5-5-5 format, whose red mask
    // covers bits 10 to 14.
    const DibPixelFormat f = makeDibPixelFormat(5, 5, 5);
    EXPECT_EQ(f.redMask, 0x7C00);
    EXPECT_EQ(f.redShift, 7);
    EXPECT_EQ(f.greenShift, 2);
    EXPECT_EQ(f.blueShift, 3);
    EXPECT_EQ(f.greenLoss, 3);
    // The green and blue masks together hold 33 set bits, more than a pixel has, and the blue
    // count still comes out as 32.
    EXPECT_EQ(makeDibPixelFormatFromMasks(0, 0x80000000u, 0xFFFFFFFFu).blueBitCount, 32);
}

// setWidth on an empty DIB gives height 1 and 8 bits with the grey ramp. A width or height of zero
// or below empties the DIB. Setting a height on an empty DIB gives width 1.
TEST(DibModel, SetWidthAndHeight) {
    Dib dib;
    dib.setWidth(7);
    EXPECT_EQ(dib.width(), 7);
    EXPECT_EQ(dib.height(), 1);
    EXPECT_EQ(dib.bitCount(), 8);
    EXPECT_EQ(dib.image().colorTable(), greyRamp());

    dib.setHeight(4);
    EXPECT_EQ(dib.height(), 4);
    EXPECT_EQ(dib.width(), 7);
    dib.setWidth(0);
    EXPECT_TRUE(dib.isEmpty());
    dib.setHeight(3);
    EXPECT_EQ(dib.width(), 1);
    EXPECT_EQ(dib.height(), 3);
    dib.setHeight(-1);
    EXPECT_TRUE(dib.isEmpty());
}

TEST(DibModel, CopiesShareUntilOneChanges) {
    Dib a;
    a.resize(4, 2, 8);
    a.setPixel(0, 0, 9);
    Dib b;
    // assign shares the image and counts its holders. b's setPixel then takes its own copy first,
    // so a keeps 9 and holds its image alone.
    b.assign(&a);
    EXPECT_TRUE(b.sharesImageWith(a));
    EXPECT_EQ(a.imageHolders(), 2);

    b.setPixel(0, 0, 5);
    EXPECT_FALSE(b.sharesImageWith(a));
    EXPECT_EQ(a.pixel(0, 0), 9u);
    EXPECT_EQ(b.pixel(0, 0), 5u);
    EXPECT_EQ(a.imageHolders(), 1);

    b.assign(&b); // itself: nothing
    EXPECT_EQ(b.pixel(0, 0), 5u);
    // Assigning null empties the target.
    b.assign(nullptr);
    EXPECT_TRUE(b.isEmpty());
}

TEST(DibModel, SetPixelWritesWhereTheLayoutSays) {
    struct Case {
        int bits, width;
        std::uint32_t value;
        int x;
        Bytes topRow; // the last row in memory
    };
    // Row 0 is the top row and sits last in memory, so with two rows it is the second stride. At 1
    // bit, x = 3 is bit 0x10 of the first byte. At 4 bits, odd x takes the low nibble and even x
    // the high. 8 bits keep 0xFF of 0x1FF. 16 and 32 bits are little-endian. At 24 bits, 0x112233
    // lands at bytes 3 to 5 as 11, 22, 33.
    const Case cases[] = {
        {1, 4, 1, 3, {0x10, 0, 0, 0}},
        {4, 8, 0xA, 5, {0, 0, 0x0A, 0}},
        {4, 8, 0xB, 4, {0, 0, 0xB0, 0}},
        {8, 5, 0x1FF, 2, {0, 0, 0xFF, 0, 0, 0, 0, 0}},
        {16, 2, 0x1234, 1, {0, 0, 0x34, 0x12}},
        {24, 3, 0x112233, 1, {0, 0, 0, 0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 0}},
        {32, 2, 0x11223344, 0, {0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Dib dib;
        if (c.bits == 16)
            dib.pixelFormat() = makeDibPixelFormat(5, 5, 5);
        dib.resize(c.width, 2, c.bits);
        dib.setPixel(c.x, 0, c.value);
        // Points outside the picture (x = -1, or y = 2 on two rows) write nothing, as the zero
        // bottom row and the unchanged top row show.
        dib.setPixel(-1, 0, 0xFFFFFFFF);
        dib.setPixel(0, 2, 0xFFFFFFFF);
        const std::uint8_t* bits = dib.pixelsForWriting();
        const std::size_t stride = static_cast<std::size_t>(dib.rowStride());
        const Bytes bottom(bits, bits + stride);
        const Bytes top(bits + stride, bits + 2 * stride);
        EXPECT_EQ(top, c.topRow) << c.bits << " bits";
        EXPECT_EQ(bottom, Bytes(stride, 0)) << c.bits << " bits";
    }
}

TEST(DibModel, UnchangedColorTableCopiesNothing) {
    Dib a;
    a.resize(2, 2, 8);
    Dib b;
    b.assign(&a);
    // applyColorTable on an untouched table keeps the image shared. After entry 3 is edited, it
    // copies and stores the new colour in b's own image. The payload shows it at byte 52, past the
    // 40-byte header and three 4-byte entries.
    b.applyColorTable();
    EXPECT_TRUE(b.sharesImageWith(a));

    b.colorTable()[3] = {1, 2, 3, 0};
    b.applyColorTable();
    EXPECT_FALSE(b.sharesImageWith(a));
    EXPECT_EQ(b.image().colorTable()[3], (Rgb{1, 2, 3, 0}));
    EXPECT_EQ(a.image().colorTable()[3], (Rgb{3, 3, 3, 0}));
    const Bytes payload = payloadOf(b);
    EXPECT_EQ(Bytes(payload.begin() + 52, payload.begin() + 56), (Bytes{1, 2, 3, 0}));
}

TEST(DibModel, CompressTurnsFourAndEightBitImagesIntoRle) {
    Dib dib;
    dib.resize(4, 2, 8);
    fill(dib, {{1, 2, 2, 2}, {5, 5, 5, 5}});
    dib.compress();
    ASSERT_TRUE(dib.isCompressed());
    // Bottom row first, each row ended, then the end of bitmap.
    const Bytes rle = {4, 5, 0, 0, 1, 1, 3, 2, 0, 0, 0, 1};
    EXPECT_EQ(dib.imageSize(), rle.size());
    const Bytes payload = payloadOf(dib);
    EXPECT_EQ(get32(payload, 16), 1u);
    EXPECT_EQ(get32(payload, 20), rle.size());
    EXPECT_EQ(Bytes(payload.begin() + 1064, payload.end()), rle);

    dib.compress(); // already compressed: nothing
    EXPECT_EQ(payloadOf(dib), payload);

    // Changing a pixel decodes it again, into the same pixels.
    dib.setPixel(3, 1, 7);
    EXPECT_FALSE(dib.isCompressed());
    EXPECT_EQ(pixelsOf(dib), (std::vector<std::vector<std::uint32_t>>{{1, 2, 2, 2}, {5, 5, 5, 7}}));

    // At 4 bits the compression field is 2 and two pixels share a byte. 1 2 3 4 become the
    // absolute run 0, 4, 0x12, 0x34, and the lone 5 becomes the run 1, 0x50. End of row and end of
    // bitmap follow.
    Dib four;
    four.resize(5, 1, 4);
    fill(four, {{1, 2, 3, 4, 5}});
    four.compress();
    const Bytes fourPayload = payloadOf(four);
    EXPECT_EQ(get32(fourPayload, 16), 2u);
    EXPECT_EQ(Bytes(fourPayload.begin() + 40 + 64, fourPayload.end()),
              (Bytes{0, 4, 0x12, 0x34, 1, 0x50, 0, 0, 0, 1}));
}

// Empty, 1-, 24- and 32-bit DIBs stay uncompressed, with their payload unchanged.
TEST(DibModel, CompressLeavesOtherImagesAlone) {
    Dib empty;
    empty.compress();
    EXPECT_TRUE(empty.isEmpty());
    for (int bits : {1, 24, 32}) {
        Dib dib;
        dib.resize(3, 3, bits);
        const Bytes before = payloadOf(dib);
        dib.compress();
        EXPECT_FALSE(dib.isCompressed()) << bits;
        EXPECT_EQ(payloadOf(dib), before) << bits;
    }
}

// Random bytes from a fixed seed encode longer than the plain rows, yet the result is still kept
// compressed.
TEST(DibModel, NoiseCompressesLongerAndIsKept) {
    Dib dib;
    dib.resize(64, 16, 8);
    std::mt19937 random(7);
    std::uint8_t* bits = dib.pixelsForWriting();
    for (std::uint32_t i = 0; i < dib.imageSize(); ++i)
        bits[i] = static_cast<std::uint8_t>(random());
    const std::uint32_t plain = dib.imageSize();
    dib.compress();
    EXPECT_TRUE(dib.isCompressed());
    EXPECT_GT(dib.imageSize(), plain);
}

TEST(DibModel, CompressedImagesAreSharedAndDecodedOnChange) {
    Dib a;
    a.resize(8, 4, 4);
    // Short rows leave the rest of each row at zero. b shares the compressed image, and writing a
    // payload decodes nothing. Only pixelsForWriting decodes b into plain memory with the same
    // pixels, while a stays compressed.
    fill(a, {{1, 1, 1, 1, 2, 2, 2, 2}, {3}, {4, 5}, {6, 7, 8}});
    const auto before = pixelsOf(a);
    a.compress();
    Dib b;
    b.assign(&a);
    EXPECT_TRUE(b.sharesImageWith(a));
    EXPECT_EQ(payloadOf(b), payloadOf(a)); // writing decodes nothing
    EXPECT_TRUE(a.isCompressed());

    b.pixelsForWriting();
    EXPECT_FALSE(b.isCompressed());
    EXPECT_TRUE(b.image().plainMemory());
    EXPECT_EQ(pixelsOf(b), before);
    EXPECT_TRUE(a.isCompressed());
}

// Taking a canvas makes b's memory not plain, and drawing gives b its own pixels. The 2 by 2
// source lands at (1, 1) to (2, 2), leaving (0, 0) at zero and a untouched.
TEST(DibModel, CanvasDrawsIntoPrivatePixels) {
    Dib source;
    source.resize(2, 2, 24);
    fill(source, {{0x0000FF, 0x00FF00}, {0xFF0000, 0x123456}});

    Dib a;
    a.resize(4, 4, 24);
    Dib b;
    b.assign(&a);
    Canvas& canvas = b.canvas();
    EXPECT_FALSE(b.image().plainMemory());
    source.draw(canvas, Rect{1, 1, 3, 3});
    EXPECT_FALSE(b.sharesImageWith(a));
    EXPECT_EQ(b.pixel(1, 1), 0x0000FFu);
    EXPECT_EQ(b.pixel(2, 2), 0x123456u);
    EXPECT_EQ(b.pixel(0, 0), 0u);
    EXPECT_EQ(a.pixel(1, 1), 0u);

    // A compressed DIB's canvas is an uncompressed drawing surface.
    Dib packed;
    packed.resize(4, 1, 8);
    fill(packed, {{1, 1, 1, 1}});
    packed.compress();
    packed.canvas();
    EXPECT_FALSE(packed.isCompressed());
    EXPECT_FALSE(packed.image().plainMemory());
    EXPECT_EQ(packed.pixel(3, 0), 1u);
}

// Two new DIBs share one empty image, and makePrivate(true) gives a its own, still empty.
TEST(DibModel, EmptyDibsShareOneImageUntilMadePrivate) {
    Dib a, b;
    EXPECT_TRUE(a.sharesImageWith(b));
    a.makePrivate(true);
    EXPECT_FALSE(a.sharesImageWith(b));
    EXPECT_TRUE(a.isEmpty());
}

} // namespace
} // namespace pixmend
