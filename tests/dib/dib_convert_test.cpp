/*
 * Tests Dib conversion from Bitmap, Picture and other graphics, palette objects shared through
 * PaletteCache, straight compression from a bitmap's rows, and drawing between depths and sizes.
 * Fixture helpers build BMP bytes and load them into Bitmaps, and pixelsOf returns a DIB's rows
 * with the top row first. The palette tests compare livePaletteCount before and after, so any
 * palette object left undeleted shows up as a count that stays raised.
 */
#include "base/errors.h"
#include "dib/dib.h"
#include "dib/palette_cache.h"
#include "dib_fixtures.h"
#include "imagelist/bitmap.h"
#include "imagelist/picture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pixmend {
namespace {

using namespace pixmend::testing;

using Rows = std::vector<std::vector<std::uint32_t>>;

// The Bitmap is returned on the heap, so tests can pass a raw pointer to assign or setGraphic
// while the unique_ptr owns it.
std::unique_ptr<Bitmap> bitmapFrom(const Bytes& file) {
    auto bitmap = std::make_unique<Bitmap>();
    MemoryStream in(file);
    bitmap->loadFromStream(in);
    return bitmap;
}

// A 3 x 2, 8-bit BMP with a 4-entry table: indices 0 1 2 / 3 2 1 (top first).
Bytes eightBitBmp() {
    // The height is positive, so the rows are stored bottom-up: 3 2 1 plus one pad byte is the
    // bottom row, then 0 1 2 plus a pad. The pixel offset is the 14-byte file header, the 40-byte
    // info header and 4 entries of 4 bytes.
    const Bytes payload = concat({infoHeader({.width = 3, .height = 2, .colorsUsed = 4}),
                                  colorEntries(4),
                                  {3, 2, 1, 0, 0, 1, 2, 0}});
    return bmpFile(payload, 14 + 40 + 16);
}

// Handles are shared per table and per entry count. a and b share one item, c differs in one
// colour and d in count, which gives 3 items.
TEST(PaletteManager, OnePaletteObjectPerColourTable) {
    const int before = livePaletteCount();
    PaletteCache manager;
    const RgbTable grey = greyRamp();
    RgbTable other = grey;
    other[7] = {1, 1, 1, 0};
    HPALETTE a = manager.acquirePalette(grey.data(), 256);
    HPALETTE b = manager.acquirePalette(grey.data(), 256);
    HPALETTE c = manager.acquirePalette(other.data(), 256);
    HPALETTE d = manager.acquirePalette(grey.data(), 16);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_EQ(paletteEntryCount(d), 16);
    EXPECT_EQ(manager.itemCount(), 3);
    PaletteEntry entry;
    getPaletteEntries(c, 7, 1, &entry);
    EXPECT_EQ(entry.red, 1);

    // Releasing clears the caller's handle. The item stays until its last holder releases it,
    // which is why the count drops only after b.
    manager.releasePalette(a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(manager.itemCount(), 3);
    manager.releasePalette(b);
    EXPECT_EQ(manager.itemCount(), 2);
    // A handle the cache never gave out is left untouched and not deleted, so the test deletes it
    // itself.
    HPALETTE unknown = createPalette(nullptr, 0);
    HPALETTE kept = unknown;
    manager.releasePalette(unknown);
    EXPECT_EQ(unknown, kept);
    deletePalette(unknown);
    EXPECT_EQ(paletteChecksum(grey.data(), 2), 2 + 3);
    manager.releasePalette(c);
    manager.releasePalette(d);
    // Once all four acquisitions are released, no palette object from this test remains.
    EXPECT_EQ(livePaletteCount(), before);
}

// Two 8-bit DIBs of different sizes get equal default tables, so drawing both creates one palette
// object. It survives until the last DIB using it is destroyed.
TEST(DibPalette, EqualTablesShareOnePaletteObject) {
    const int before = livePaletteCount();
    Canvas canvas; // unbound: drawing selects the palette, draws nothing
    {
        auto a = std::make_unique<Dib>();
        auto b = std::make_unique<Dib>();
        a->resize(2, 2, 8);
        b->resize(3, 1, 8);
        a->draw(canvas, {0, 0, 2, 2});
        b->draw(canvas, {0, 0, 3, 1});
        EXPECT_EQ(a->palette(), b->palette());
        EXPECT_EQ(livePaletteCount(), before + 1);
        a.reset();
        EXPECT_EQ(livePaletteCount(), before + 1);
        b.reset();
        EXPECT_EQ(livePaletteCount(), before);
    }

    Dib dib;
    dib.resize(2, 2, 8);
    HPALETTE first = dib.palette();
    dib.colorTable()[1] = {9, 9, 9, 0};
    dib.applyColorTable();
    HPALETTE second = dib.palette();
    EXPECT_NE(first, second);
    // The count counts this DIB's one object: applying the changed table replaced the old object
    // rather than adding a second.
    EXPECT_EQ(livePaletteCount(), before + 1); // the old colours' object is gone
    PaletteEntry entry;
    getPaletteEntries(second, 1, 1, &entry);
    EXPECT_EQ(entry.blue, 9);

    // A 24-bit DIB has no table, so drawing creates no palette object and the count stays where
    // the previous DIB left it.
    Dib trueColour;
    trueColour.resize(2, 2, 24);
    trueColour.draw(canvas, {0, 0, 2, 2});
    EXPECT_EQ(trueColour.palette(), nullptr);
    EXPECT_EQ(livePaletteCount(), before + 1);
}

// setPalette copies the entries into the colour table and deletes the handle, so the live count
// drops by one. The byte order reverses: entry 15, given as {15, 0, 0xFF}, reads back as Rgb
// {0xFF, 0, 15}. Entries past the 16 given are zeroed.
TEST(DibPalette, SetPaletteConsumesTheObject) {
    PaletteEntry entries[16];
    for (int i = 0; i < 16; ++i)
        entries[i] = {static_cast<std::uint8_t>(i), 0, 0xFF, 0};
    HPALETTE palette = createPalette(entries, 16);
    const int alive = livePaletteCount();
    Dib dib;
    dib.resize(2, 2, 8);
    dib.setPalette(palette);
    EXPECT_EQ(livePaletteCount(), alive - 1);
    EXPECT_EQ(dib.image().colorTable()[15], (Rgb{0xFF, 0, 15, 0}));
    EXPECT_EQ(dib.image().colorTable()[16], (Rgb{}));
    EXPECT_EQ(dib.image().colorTable()[255], (Rgb{}));
}

// The 8-bit depth and the 4-entry table come through unchanged, and entry 4 onward stays zero. In
// a 40-byte info header byte 16 holds the compression, and there 1 is RLE8 in the BMP format.
TEST(DibConversion, PictureOfAnEightBitBitmapStaysEightBits) {
    Picture picture;
    picture.setGraphic(bitmapFrom(eightBitBmp()).get());
    Dib dib;
    dib.assign(&picture);
    EXPECT_EQ(dib.bitCount(), 8);
    EXPECT_EQ(dib.width(), 3);
    EXPECT_EQ(pixelsOf(dib), (Rows{{0, 1, 2}, {3, 2, 1}}));
    EXPECT_EQ(dib.image().colorTable()[3], (Rgb{3, 6, 9, 0}));
    EXPECT_EQ(dib.image().colorTable()[4], (Rgb{}));
    dib.compress();
    EXPECT_TRUE(dib.isCompressed());
    EXPECT_EQ(get32(payloadOf(dib), 16), 1u);
}

// A Picture holding a DIB converts through drawing at 24 bits, so nothing is shared with the
// source. Colour 5, {0x10, 0x20, 0x30}, becomes the pixel value 0x102030. Compressing a 24-bit DIB
// leaves it uncompressed, and assigning an empty Picture empties the DIB.
TEST(DibConversion, PictureOfADibBecomesTwentyFourBits) {
    Dib source;
    source.resize(2, 1, 8);
    source.colorTable()[5] = {0x10, 0x20, 0x30, 0};
    source.applyColorTable();
    source.setPixel(1, 0, 5);
    Picture picture;
    picture.setGraphic(&source);
    Dib dib;
    dib.assign(&picture);
    EXPECT_EQ(dib.bitCount(), 24);
    EXPECT_FALSE(dib.sharesImageWith(source));
    EXPECT_EQ(dib.pixel(0, 0), 0u);
    EXPECT_EQ(dib.pixel(1, 0), 0x102030u); // blue, green, red in memory
    dib.compress();
    EXPECT_FALSE(dib.isCompressed());

    Picture empty;
    dib.assign(&empty);
    EXPECT_TRUE(dib.isEmpty());
}

// Colour 1, {0, 0, 0xFF}, draws as 0x0000FF and colour 2 as 0xFF0000. The short second row {2, 1}
// leaves its last two pixels 0.
TEST(DibConversion, CompressedDibDrawsIntoTwentyFourBits) {
    Dib source;
    source.resize(4, 2, 4);
    source.colorTable()[1] = {0, 0, 0xFF, 0};
    source.colorTable()[2] = {0xFF, 0, 0, 0};
    source.applyColorTable();
    fill(source, {{1, 1, 2, 2}, {2, 1}});
    source.compress();
    Picture picture;
    picture.setGraphic(&source);
    Dib dib;
    dib.assign(&picture);
    EXPECT_EQ(pixelsOf(dib),
              (Rows{{0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000}, {0xFF0000, 0x0000FF, 0, 0}}));
    EXPECT_TRUE(source.isCompressed()); // drawing did not decode the source
}

// The pixel data starts at 66, which is 54 header bytes plus three 4-byte masks. The little-endian
// bytes 0x34 0x12 read as the 16-bit value 0x1234.
TEST(DibConversion, BitmapsKeepDepthMasksAndRows) {
    // 16 bits, 5-6-5 masks.
    Bytes masks;
    put32(masks, 0xF800);
    put32(masks, 0x7E0);
    put32(masks, 0x1F);
    auto sixteen = bitmapFrom(
        bmpFile(concat({infoHeader({.width = 1, .height = 1, .bitCount = 16, .compression = 3}),
                        masks,
                        {0x34, 0x12, 0, 0}}),
                66));
    Dib dib;
    dib.assign(sixteen.get());
    EXPECT_EQ(dib.bitCount(), 16);
    EXPECT_EQ(dib.image().pixelFormat(), makeDibPixelFormat(5, 6, 5));
    EXPECT_EQ(dib.pixel(0, 0), 0x1234u);

    // Top-down 24 bits.
    auto topDown = bitmapFrom(bmpFile(
        concat({infoHeader({.width = 1, .height = -2, .bitCount = 24}), {1, 2, 3, 0, 4, 5, 6, 0}}),
        54));
    dib.assign(topDown.get());
    EXPECT_EQ(pixelsOf(dib), (Rows{{0x010203}, {0x040506}}));

    // 4-bit RLE source: its decoded indices and colour table.
    auto rle = bitmapFrom(bmpFile(
        concat(
            {infoHeader({.width = 4, .height = 1, .bitCount = 4, .compression = 2, .imageSize = 6}),
             colorEntries(16),
             {4, 0x12, 0, 0, 0, 1}}),
        118));
    // The RLE4 data {4, 0x12} is a run of 4 pixels alternating nibbles 1 and 2, {0, 0} ends the
    // line and {0, 1} ends the bitmap. The pixel offset 118 is 54 header bytes plus a 64-byte
    // table.
    dib.assign(rle.get());
    EXPECT_EQ(dib.bitCount(), 4);
    EXPECT_EQ(pixelsOf(dib), (Rows{{1, 2, 1, 2}}));
    EXPECT_EQ(dib.image().colorTable()[2], (Rgb{2, 4, 6, 0}));
    EXPECT_TRUE(rle->hasRetainedSource()); // the source is only read
}

// Coding a bitmap's rows straight gives the very bytes that drawing them
// into a DIB and compressing gives; bitmaps whose drawn rows would differ
// (a loose nibble, rows top-down, deeper sources) take that long way. An RLE
// source is coded again from its decoded rows.
TEST(DibConversion, BitmapsCompressStraightFromTheirRowsAsIfDrawn) {
    // width x 2 rows of runs and single values, each row padded with 0xEE.
    const auto plain = [](int width, int height, int bitCount, Bytes rows) {
        // Depths up to 8 bits get a table of 2^bitCount entries, 16 at 4 bits and 256 at 8. Deeper
        // depths get no table, and the pixel offset follows from that.
        const int colours = 1 << std::min(bitCount, 8);
        return bmpFile(concat({infoHeader({.width = width,
                                           .height = height,
                                           .bitCount = static_cast<std::uint16_t>(bitCount)}),
                               bitCount <= 8 ? colorEntries(colours) : Bytes{}, rows}),
                       14 + 40 + (bitCount <= 8 ? 4 * colours : 0));
    };
    // At width 7 and 8 bits each row is 7 values plus one pad byte. The 4-bit rows hold 6 pixels
    // in 3 bytes plus a pad; at width 5 the same bytes leave a loose nibble in each row.
    const Bytes eight = {7, 7, 7, 7, 1, 2, 3, 0xEE, 0, 0, 5, 9, 9, 9, 9, 0xEE};
    const Bytes four = {0x11, 0x11, 0x23, 0xEE, 0x45, 0x55, 0x55, 0xEE};
    struct Case {
        const char* what;
        Bytes file;
        bool straight;
    } cases[] = {
        {"8-bit", plain(7, 2, 8, eight), true},
        {"4-bit, even width", plain(6, 2, 4, four), true},
        {"4-bit, odd width", plain(5, 2, 4, four), false},
        {"8-bit, top-down", plain(7, -2, 8, eight), false},
        {"24-bit", plain(1, 1, 24, {1, 2, 3, 0}), false},
        {"RLE8 source",
         bmpFile(concat({infoHeader({.width = 4, .height = 1, .compression = 1, .imageSize = 4}),
                         colorEntries(256),
                         {4, 3, 0, 1}}),
                 14 + 40 + 1024),
         true},
        {"RLE8 source with a skip and rows ending early",
         bmpFile(concat({infoHeader({.width = 5, .height = 3, .compression = 1, .imageSize = 18}),
                         colorEntries(256),
                         {2, 9, 0, 2, 1, 1, 1, 4, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}}),
                 14 + 40 + 1024),
         true},
        {"RLE4 source, even width",
         bmpFile(
             concat(
                 {infoHeader(
                      {.width = 6, .height = 2, .bitCount = 4, .compression = 2, .imageSize = 10}),
                  colorEntries(16),
                  {3, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 1}}),
             14 + 40 + 64),
         true},
        {"RLE4 source, odd width",
         bmpFile(
             concat(
                 {infoHeader(
                      {.width = 5, .height = 1, .bitCount = 4, .compression = 2, .imageSize = 4}),
                  colorEntries(16),
                  {5, 0x12, 0, 1}}),
             14 + 40 + 64),
         false},
    };
    // Each case compares the long way, assign then compress, with takeCompressedFromBitmap. When
    // that returns false the DIB must be left empty. When it returns true, the payload bytes and
    // the palette-modified flag must match the drawn result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bitmap = bitmapFrom(c.file);
        Dib drawn;
        drawn.assign(bitmap.get());
        drawn.compress();
        Dib straight;
        ASSERT_EQ(straight.takeCompressedFromBitmap(*bitmap), c.straight);
        if (!c.straight) {
            EXPECT_TRUE(straight.isEmpty()) << "nothing taken";
            continue;
        }
        EXPECT_EQ(payloadOf(straight), payloadOf(drawn));
        EXPECT_EQ(straight.paletteModified(), drawn.paletteModified());
    }
}

// The 4-4-4 masks have no supported pixel format, so assign throws. The DIB keeps its earlier
// 24-bit, 2 x 2 image, and a later resize still works.
TEST(DibConversion, UnsupportedMasksKeepTheImageWithItsNewColours) {
    Bytes masks;
    put32(masks, 0xF00);
    put32(masks, 0xF0);
    put32(masks, 0xF);
    auto odd = bitmapFrom(
        bmpFile(concat({infoHeader({.width = 1, .height = 1, .bitCount = 16, .compression = 3}),
                        masks,
                        {0, 0, 0, 0}}),
                66));
    Dib dib;
    dib.resize(2, 2, 24);
    try {
        dib.assign(odd.get());
        FAIL();
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "PixelFormat in invalid");
    }
    EXPECT_EQ(dib.bitCount(), 24);
    EXPECT_EQ(dib.width(), 2);
    dib.resize(3, 3, 24); // the failed setting was not kept
    EXPECT_EQ(dib.width(), 3);
}

// A Persistent type the DIB does not know makes assign throw, with both class names in the
// message.
TEST(DibConversion, OtherObjectsMustAssignThemselves) {
    struct Stranger : Persistent {
        const char* className() const override { return "TStranger"; }
    } stranger;
    Dib dib;
    try {
        dib.assign(&stranger);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TStranger to a TDIB");
    }
}

// The 2 x 2 source is stretched into 4 x 4, so each pixel repeats twice each way and column 4 of
// the target is never drawn. The second draw shrinks the 5 x 4 target into a 2 x 2 rectangle whose
// left column is off the canvas.
TEST(StretchDraw, ScalesByDroppingOrRepeatingPixels) {
    Dib source;
    source.resize(2, 2, 8);
    fill(source, {{1, 2}, {3, 4}});
    Dib target;
    target.resize(5, 4, 8);
    source.draw(target.canvas(), {0, 0, 4, 4});
    EXPECT_EQ(pixelsOf(target),
              (Rows{{1, 1, 2, 2, 0}, {1, 1, 2, 2, 0}, {3, 3, 4, 4, 0}, {3, 3, 4, 4, 0}}));

    Dib small;
    small.resize(2, 2, 8);
    target.draw(small.canvas(), {-1, 0, 1, 2}); // clipped on the left
    EXPECT_EQ(pixelsOf(small), (Rows{{2, 0}, {4, 0}}));
}

// Eleven pixels end partway through a byte: 11 bits is one byte and 3 bits, and 44 bits is five
// bytes and 4 bits. The source's padding bits are set, so any copy of padding would show in the
// target.
TEST(StretchDraw, CopiesRowsEndingInsideAByteWithoutTheirPadding) {
    for (const int bitCount : {1, 4}) {
        Dib source;
        source.resize(11, 2, bitCount);
        std::uint8_t* bits = source.pixelsForWriting();
        std::fill(bits, bits + source.imageSize(), 0xFF); // padding bits set too
        source.setPixel(10, 0, 0);
        source.setPixel(0, 1, 0);
        Dib target;
        target.resize(11, 2, bitCount);
        source.draw(target.canvas(), {0, 0, 11, 2});
        EXPECT_EQ(pixelsOf(target), pixelsOf(source)) << bitCount;
        // Past the eleventh pixel every row of the target stays zero.
        const int usedBits = 11 * bitCount;
        for (int y = 0; y < 2; ++y) {
            const std::uint8_t* row = target.image().scanLine(y);
            // 0xFF >> (usedBits % 8) keeps the bits after the last pixel in the shared byte. For 1
            // bit that is 0xFF >> 3 = 0x1F.
            EXPECT_EQ(row[usedBits / 8] & (0xFF >> (usedBits % 8)), 0) << bitCount;
            for (int i = usedBits / 8 + 1; i < target.rowStride(); ++i)
                EXPECT_EQ(row[i], 0) << bitCount;
        }
    }
}

TEST(StretchDraw, ConvertsBetweenDepthsByColour) {
    Dib paletted;
    paletted.resize(3, 1, 4);
    paletted.colorTable()[1] = {0xFF, 0, 0, 0}; // blue
    paletted.colorTable()[2] = {0, 0xFF, 0, 0}; // green
    paletted.colorTable()[3] = {0, 0, 0xFF, 0}; // red
    paletted.applyColorTable();
    fill(paletted, {{1, 2, 3}});

    Dib sixteen;
    // The 5-6-5 format is set before resize, so the 16-bit image is built with it.
    sixteen.pixelFormat() = makeDibPixelFormat(5, 6, 5);
    sixteen.resize(3, 1, 16);
    paletted.draw(sixteen.canvas(), {0, 0, 3, 1});
    // Pure blue, green and red fill their whole 5-6-5 fields: 0x001F, 0x07E0 and 0xF800.
    EXPECT_EQ(pixelsOf(sixteen), (Rows{{0x001F, 0x07E0, 0xF800}}));

    Dib thirtyTwo;
    thirtyTwo.resize(3, 1, 32);
    sixteen.draw(thirtyTwo.canvas(), {0, 0, 3, 1});
    EXPECT_EQ(pixelsOf(thirtyTwo), (Rows{{0x0000FF, 0x00FF00, 0xFF0000}}));

    // Into another table: the nearest colour.
    Dib other;
    other.resize(3, 1, 8);
    other.colorTable() = RgbTable{};
    other.colorTable()[7] = {0, 0, 0xF0, 0};
    other.colorTable()[9] = {0xE0, 0x10, 0, 0};
    other.applyColorTable();
    thirtyTwo.draw(other.canvas(), {0, 0, 3, 1});
    // Blue is nearest to entry 9 {0xE0, 0x10, 0}, red to entry 7, and green to entry 0. Every
    // other entry is black, so green has nothing closer.
    EXPECT_EQ(pixelsOf(other), (Rows{{9, 0, 7}}));
    paletted.draw(other.canvas(), {0, 0, 3, 1});
    EXPECT_EQ(pixelsOf(other), (Rows{{9, 0, 7}}));
}

} // namespace
} // namespace pixmend
