// The bitmap graphic and the DIB graphic read BMP files through one format
// module: the same file gives the same pixels and colours in both, except
// where a reader's rules differ on purpose.
#include "base/canvas.h"
#include "base/errors.h"
#include "base/palette.h"
#include "dib/dib.h"
#include "dib_fixtures.h"
#include "imagelist/bitmap.h"

#include <gtest/gtest.h>

#include <string>

namespace pixmend::testing {
namespace {

// The top-left pixel as each reader holds it, or the kind of its failure.
std::string bitmapReads(const Bytes& file) {
    // The result is a string so one comparison covers both a pixel value and a failure, which
    // comes back as the exception's class name.
    try {
        Bitmap bitmap;
        BytesStream in{SharedBytes(file)};
        bitmap.loadFromStream(in);
        const DibView view = bitmap.pixelView();
        // BMP rows are padded to whole 32-bit words: 1 pixel of 8 bits gives (8 + 31) / 32 * 4 = 4
        // bytes, and 1 of 4 bits also gives 4.
        const std::size_t stride =
            (static_cast<std::size_t>(view.width) * view.bitCount + 31) / 32 * 4;
        // A positive height stores rows bottom-up, so the top row is the last one in memory; for
        // height 2 it is row 1, and a negative height keeps it at row 0.
        const std::size_t topRow = view.height < 0 ? 0 : static_cast<std::size_t>(view.height - 1);
        return std::to_string(readPixelValue(view.bits + topRow * stride, 0, view.bitCount));
    } catch (const Exception& e) {
        return e.className();
    }
}

// The top-down and bottom-up cases expect 7 from this reader as well, so pixel(0, 0) is the
// picture's top-left pixel whichever way the rows are stored.
std::string dibReads(const Bytes& file) {
    try {
        Dib dib;
        loadBmp(dib, file);
        return std::to_string(dib.pixel(0, 0));
    } catch (const Exception& e) {
        return e.className();
    }
}

// 1 x 1, 8 bits, colours used as given, count table entries, then pixel 7.
Bytes onePixelFile(std::uint32_t colorsUsed, int count) {
    // The pixel row is one index byte, 7, padded to the 4-byte row boundary.
    return bmpFile(concat({infoHeader({.width = 1, .height = 1, .colorsUsed = colorsUsed}),
                           colorEntries(count),
                           {7, 0, 0, 0}}),
                   0);
}

// Both readers read the 300-entry table to its end and keep only the first 256 entries. The colour
// table and the palette object built from it must agree entry by entry.
TEST(BmpReaders, ATableOfMoreThan256ColoursKeeps256AndSkipsTheRest) {
    const Bytes file = onePixelFile(300, 300);
    EXPECT_EQ(bitmapReads(file), "7");
    EXPECT_EQ(dibReads(file), "7");

    Bitmap bitmap;
    BytesStream in{SharedBytes(file)};
    bitmap.loadFromStream(in);
    PaletteEntry entries[256];
    ASSERT_EQ(getPaletteEntries(bitmap.palette(), 0, 256, entries), 256);
    Dib dib;
    loadBmp(dib, file);
    ASSERT_EQ(dib.colorCount(), 256);
    // 255 is the last entry kept. Its green and blue wrap in the uint8 casts: 2 * 255 = 510
    // becomes 254, and 3 * 255 = 765 becomes 253.
    for (int i : {7, 255}) {
        const Rgb& held = dib.image().colorTable()[static_cast<std::size_t>(i)];
        EXPECT_EQ(held, (Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i),
                             static_cast<std::uint8_t>(3 * i), 0}));
        EXPECT_EQ(entries[i].blue, held.blue);
        EXPECT_EQ(entries[i].green, held.green);
        EXPECT_EQ(entries[i].red, held.red);
    }
}

TEST(BmpReaders, HeaderCasesReadAlikeWhereTheRulesAgree) {
    // A 12-byte core header describing a 1 x 1, 8-bit picture, then a table and the same pixel
    // row.
    const Bytes core = BmpBuilder().coreHeader(1, 1, 8).colorRamp(256, 3).raw({7, 0, 0, 0}).bytes;
    const Bytes longHeader = BmpBuilder()
                                 .info({.width = 1, .height = 1, .headerSize = 56})
                                 .colorRamp(256)
                                 .raw({7, 0, 0, 0})
                                 .bytes;
    const Bytes twoPlanes = BmpBuilder()
                                .info({.width = 1, .height = 1, .planes = 2})
                                .colorRamp(256)
                                .raw({7, 0, 0, 0})
                                .bytes;
    struct Case {
        const char* name;
        Bytes file;
        const char* bitmap;
        const char* dib;
    };
    // With 300 colours declared but only 280 present, the table read consumes the pixel bytes and
    // then runs past the end of the data, so both readers fail. At 4 bits the high nibble of 0x50
    // is the first pixel, 5. The bottom-up case stores the top row, 7, last.
    const Case cases[] = {
        {"256 colours used", onePixelFile(256, 256), "7", "7"},
        {"no colour count: a full table", onePixelFile(0, 256), "7", "7"},
        {"2 colours used", onePixelFile(2, 2), "7", "7"},
        {"257 colours used", onePixelFile(257, 257), "7", "7"},
        {"300 colours declared, 280 there", onePixelFile(300, 280), "EReadError", "EReadError"},
        {"4 bits, full table",
         bmpFile(concat({infoHeader({.width = 1, .height = 1, .bitCount = 4}),
                         colorEntries(16),
                         {0x50, 0, 0, 0}}),
                 0),
         "5", "5"},
        {"top-down rows",
         bmpFile(concat({infoHeader({.width = 1, .height = -2, .colorsUsed = 2}),
                         colorEntries(2),
                         {7, 0, 0, 0, 9, 0, 0, 0}}),
                 0),
         "7", "7"},
        {"bottom-up rows",
         bmpFile(concat({infoHeader({.width = 1, .height = 2, .colorsUsed = 2}),
                         colorEntries(2),
                         {9, 0, 0, 0, 7, 0, 0, 0}}),
                 0),
         "7", "7"},
        {"core header", bmpFile(core, 0), "7", "7"},
        // The rules that differ: the bitmap reads long headers and insists on
        // one plane; the DIB knows only the 12 and 40-byte headers.
        {"56-byte header", bmpFile(longHeader, 0), "7", "EInvalidGraphic"},
        {"two planes", bmpFile(twoPlanes, 0), "EInvalidGraphic", "7"},
    };
    // SCOPED_TRACE adds the case name to any failure inside this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bitmapReads(c.file), c.bitmap);
        EXPECT_EQ(dibReads(c.file), c.dib);
    }
}

} // namespace
} // namespace pixmend::testing
