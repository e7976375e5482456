/*
 * Tests loading, saving and drawing BMP pictures through Bitmap, using files built byte by byte
 * with BmpBuilder and read through BytesStream. Three I/O paths are wrapped: loadFromStream takes
 * a whole file, saveToStream writes the file back, and writeData/readData handle a payload made of
 * a 4-byte little-endian length followed by the file. Most tests load a file, then compare the
 * saved bytes, or the DibView from pixelView or takePixelStore, against hand-worked offsets and
 * sizes. takePixelStore also drops the retained source bytes and unshares copies, so later saves
 * write the decoded pixels. Broken input must throw EInvalidGraphic or EReadError and leave the
 * previous image in place.
 */
#include "base/errors.h"
#include "base/palette.h"
#include "base/stream.h"
#include "imagelist/bitmap.h"
#include "imagelist/picture.h"
#include "support/bmp_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using testing::Bytes;

using testing::BmpBuilder;
using testing::InfoFields;

// The info header fields these tests start from: 72 dots per inch.
InfoFields fields(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                  std::uint32_t compression = 0, std::uint32_t imageSize = 0,
                  std::uint32_t colorsUsed = 0, std::uint16_t planes = 1) {
    // 2835 pixels per metre is 72 dots per inch, since 72 / 0.0254 is about 2834.6; InfoFields
    // members not named here take their defaults.
    return {.width = width,
            .height = height,
            .bitCount = bitCount,
            .compression = compression,
            .imageSize = imageSize,
            .colorsUsed = colorsUsed,
            .planes = planes,
            .pixelsPerMeter = 2835};
}

// Loads a whole file from memory; an exception from loadFromStream reaches the caller, which the
// failure tests rely on.
void load(Bitmap& bitmap, const Bytes& bytes) {
    BytesStream stream{SharedBytes(bytes)};
    bitmap.loadFromStream(stream);
}

// Returns the file that saveToStream writes, which is empty for an empty bitmap.
Bytes saved(const Bitmap& bitmap) {
    MemoryStream stream;
    bitmap.saveToStream(stream);
    return stream.bytes();
}

// Returns what writeData writes: the 4-byte length, then the file.
Bytes payload(const Bitmap& bitmap) {
    MemoryStream stream;
    bitmap.writeData(stream);
    return stream.bytes();
}

// Reads a little-endian 32-bit value. The top byte is widened to unsigned before it is shifted
// into bit 31, while the lower three still fit in int after promotion; at() throws on short input
// instead of reading past it.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) |
           (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

// 2 x 2, 8 bits, grey table: the smallest file that shows every field.
Bytes eightBitFile(std::uint32_t sizeImage, std::uint32_t clrUsed) {
    // 1078 is 14 + 40 + 256 * 4: both headers plus a full grey table. 1086 adds two rows of two
    // pixels, each row padded to 4 bytes. sizeImage and clrUsed are parameters so tests can write
    // them as 0 and check that they get filled in.
    BmpBuilder b;
    b.fileHeader(1086, 1078).info(fields(2, 2, 8, 0, sizeImage, clrUsed)).greys(256);
    b.raw({1, 2, 0, 0, 3, 4, 0, 0});
    return b.bytes;
}

// 4 x 2 RLE8: bottom row 5 5 5 7, top row absolute 1 2 3 4.
Bytes rle8File() {
    BmpBuilder b;
    // Codes are count/value pairs: 3,5 is three 5s and 1,7 is one 7. Then 0,0 ends a row, 0,4
    // starts four absolute pixels, 0,0 ends the top row and 0,1 ends the picture. The bogus file
    // size and offset in the file header are never written back.
    const Bytes data = {3, 5, 1, 7, 0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 0, 1};
    b.fileHeader(0xDEAD, 0xBEEF)
        .info(fields(4, 2, 8, 1, static_cast<std::uint32_t>(data.size()), 4));
    b.greys(4);
    b.bytes.insert(b.bytes.end(), data.begin(), data.end());
    return b.bytes;
}

TEST(BitmapTest, EightBitFileRoundTripsByteForByte) {
    const Bytes file = eightBitFile(8, 256);
    Bitmap bitmap;
    load(bitmap, file);
    EXPECT_EQ(bitmap.width(), 2);
    EXPECT_EQ(bitmap.height(), 2);
    EXPECT_EQ(bitmap.bitCount(), 8);
    EXPECT_EQ(saved(bitmap), file);

    const Bytes data = payload(bitmap);
    // 1090 is the 4-byte length, holding 1086, plus the file itself.
    ASSERT_EQ(data.size(), 1090u);
    EXPECT_EQ(u32At(data, 0), 1086u);
    EXPECT_EQ(Bytes(data.begin() + 4, data.end()), file);

    Picture picture;
    picture.setGraphic(&bitmap);
    MemoryStream stream;
    picture.writePayload(stream);
    // Picture puts 8 bytes of its own in front, a length byte 7 and then the class name, so 1098 =
    // 8 + 1090.
    ASSERT_EQ(stream.bytes().size(), 1098u);
    EXPECT_EQ(Bytes(stream.bytes().begin(), stream.bytes().begin() + 8),
              (Bytes{7, 'T', 'B', 'i', 't', 'm', 'a', 'p'}));
}

// With sizeImage and clrUsed both 0, the saved header gets 8, which is two padded rows of 4 bytes,
// and 256, the full table an 8-bit picture can have.
TEST(BitmapTest, MissingSizeAndColourCountAreFilledIn) {
    Bitmap bitmap;
    load(bitmap, eightBitFile(0, 0));
    EXPECT_EQ(saved(bitmap), eightBitFile(8, 256));
}

// Offsets and sizes of the Windows and core forms written for typical sources.
TEST(BitmapTest, WrittenLayoutFollowsTheSource) {
    // Each case gives the expected pixel offset and file size of the written file; more, when set,
    // checks further bytes.
    struct Case {
        const char* name;
        Bytes file;
        std::uint32_t offset, fileSize;
        std::function<void(const Bytes&)> more;
    };
    const Bytes rgbRow = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    BmpBuilder bitFields;
    // 16 bits with compression 3 put three masks after the 40-byte header, so the pixels start at
    // 54 + 12 = 66; two rows of 4 bytes bring the size to 74.
    bitFields.fileHeader(74, 66).info(fields(2, 2, 16, 3, 8)).u32(0x7C00).u32(0x03E0).u32(0x001F);
    bitFields.raw({1, 2, 3, 4, 5, 6, 7, 8});
    BmpBuilder sixteen, one, core, gap, topDown, optional;
    // clrUsed 16 gives a table of 16 * 4 = 64 bytes, so the pixels start at 14 + 40 + 64 = 118,
    // and one padded row makes 122.
    sixteen.fileHeader(0, 0).info(fields(1, 1, 8, 0, 0, 16)).greys(16).raw({9, 0, 0, 0});
    one.fileHeader(0, 0).info(fields(1, 1, 8, 0, 0, 1)).greys(1).raw({0, 0, 0, 0});
    // A 12-byte core header: width 3, height 2, 1 plane, 4 bits, followed by 16 three-byte
    // entries. 14 + 12 + 48 = 74, and 3 nibbles pad to 4 bytes a row, so two rows give 82.
    core.fileHeader(0, 0).u32(12).u16(3).u16(2).u16(1).u16(4);
    for (int i = 0; i < 16; ++i)
        core.raw({static_cast<std::uint8_t>(i), 0x10, 0x20});
    core.raw({0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0});
    // The pixel offset 200 lies past the end of the data, and only 10 of the 12 pixel bytes follow
    // the header; the saved file puts the pixels at 54.
    gap.fileHeader(0, 200).info(fields(3, 1, 24)).fill(10, 0xEE);
    // A negative height marks a top-down picture. Two rows of 3 * 3 bytes, each padded to 12, make
    // 24, and 78 = 54 + 24.
    topDown.fileHeader(0, 0).info(fields(3, -2, 24)).fill(24, 7);
    // A 24-bit picture may carry an optional table. clrUsed 2 gives 8 bytes of entries whose
    // reserved bytes are 9 here, so the pixels start at 62.
    optional.fileHeader(0, 0).info(fields(1, 1, 24, 0, 0, 2)).raw({1, 2, 3, 9, 4, 5, 6, 9});
    optional.raw({10, 20, 30, 0});

    const std::vector<Case> cases = {
        {"24-bit row", BmpBuilder().fileHeader(66, 54).info(fields(3, 1, 24, 0, 12)).bytes, 54, 66,
         nullptr},
        {"bit fields", bitFields.bytes, 66, 74,
         [](const Bytes& out) {
             EXPECT_EQ(u32At(out, 54), 0x7C00u);
             EXPECT_EQ(u32At(out, 58), 0x03E0u);
             EXPECT_EQ(u32At(out, 62), 0x001Fu);
         }},
        {"16 colours used", sixteen.bytes, 118, 122,
         [](const Bytes& out) { EXPECT_EQ(u32At(out, 46), 16u); }},
        {"1 colour used", one.bytes, 58, 62, nullptr},
        {"core header", core.bytes, 74, 82,
         [&](const Bytes& out) {
             EXPECT_EQ(u32At(out, 14), 12u);
             EXPECT_EQ(Bytes(out.begin() + 14, out.end()),
                       Bytes(core.bytes.begin() + 14, core.bytes.end()));
         }},
        {"gap before pixels", gap.bytes, 54, 66,
         [](const Bytes& out) {
             // the ten bytes after the header are the pixels; the missing two stay zero
             Bytes pixels(10, 0xEE);
             pixels.insert(pixels.end(), {0, 0});
             EXPECT_EQ(Bytes(out.begin() + 54, out.end()), pixels);
         }},
        {"top-down", topDown.bytes, 54, 78,
         [&](const Bytes& out) {
             EXPECT_EQ(static_cast<std::int32_t>(u32At(out, 22)), -2);
             EXPECT_EQ(Bytes(out.begin() + 54, out.end()), Bytes(24, 7));
         }},
        {"24 bits with a colour table", optional.bytes, 62, 66,
         [](const Bytes& out) {
             // reserved bytes are written as 0
             EXPECT_EQ(Bytes(out.begin() + 54, out.begin() + 62), (Bytes{1, 2, 3, 0, 4, 5, 6, 0}));
         }},
    };
    // Each case is loaded into a fresh bitmap and saved. The offset at byte 10 and the size at
    // byte 2 must match the case, and the size must also equal the number of bytes actually
    // written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap;
        load(bitmap, c.file);
        const Bytes out = saved(bitmap);
        ASSERT_GE(out.size(), 14u);
        EXPECT_EQ(u32At(out, 10), c.offset);
        EXPECT_EQ(u32At(out, 2), c.fileSize);
        EXPECT_EQ(out.size(), c.fileSize);
        if (c.more)
            c.more(out);
    }
}

// The 108 and 124-byte headers carry the masks inside; written back they
// follow a 40-byte header, and only for bit fields.
TEST(BitmapTest, LongHeadersGiveTheirMasks) {
    // Builds a file with a long header: 40 bytes of the usual fields, the three masks at header
    // offsets 40 to 51, zeros out to the declared size, then 8 pixel bytes of 0x11.
    auto longHeader = [](std::uint32_t size, std::uint16_t bits, std::uint32_t compression) {
        BmpBuilder b;
        b.fileHeader(0, 0).u32(size).u32(2).u32(1).u16(1).u16(bits).u32(compression).fill(20, 0);
        b.u32(0x7C00).u32(0x03E0).u32(0x001F).fill(size - 52, 0);
        b.fill(8, 0x11);
        return b.bytes;
    };
    Bitmap bitFields;
    load(bitFields, longHeader(108, 16, 3));
    Bytes out = saved(bitFields);
    EXPECT_EQ(u32At(out, 10), 66u);
    EXPECT_EQ(u32At(out, 14), 40u);
    EXPECT_EQ(u32At(out, 54), 0x7C00u);
    EXPECT_EQ(u32At(out, 62), 0x001Fu);
    // takePixelStore hands out the masks that were read from inside the header.
    EXPECT_EQ(bitFields.takePixelStore().greenMask, 0x03E0u);

    // At 32 bits without bit fields, the masks in the header are not kept, so the written file has
    // none and is 54 + 8 bytes for two 4-byte pixels.
    Bitmap plain;
    load(plain, longHeader(124, 32, 0));
    out = saved(plain);
    EXPECT_EQ(u32At(out, 10), 54u);
    EXPECT_EQ(out.size(), 62u);
    EXPECT_EQ(plain.takePixelStore().redMask, 0u);
}

// Loading a zero-byte file after a good one leaves the bitmap empty instead of keeping the old
// image.
TEST(BitmapTest, EmptyBitmapAndZeroByteFile) {
    Bitmap bitmap;
    load(bitmap, eightBitFile(8, 256));
    load(bitmap, {});
    EXPECT_TRUE(bitmap.isEmpty());
    EXPECT_EQ(bitmap.width(), 0);
    EXPECT_TRUE(saved(bitmap).empty());
    // An empty bitmap still writes a payload: a zero length with no file after it.
    EXPECT_EQ(payload(bitmap), (Bytes{0, 0, 0, 0}));

    Bitmap fromPayload;
    // A zero length ends readData after four bytes, so the trailing 0xAA is not read as part of a
    // file.
    BytesStream stream{SharedBytes(Bytes{0, 0, 0, 0, 0xAA})};
    fromPayload.readData(stream);
    EXPECT_TRUE(fromPayload.isEmpty());
}

TEST(BitmapTest, PayloadReadsOnlyItsDeclaredLength) {
    // 0x043E is 1086, the length of the file that follows.
    Bytes data = {0x3E, 0x04, 0, 0};
    const Bytes file = eightBitFile(8, 256);
    data.insert(data.end(), file.begin(), file.end());
    data.insert(data.end(), {0xAA, 0xBB}); // bytes of whatever follows
    Bitmap bitmap;
    BytesStream stream{SharedBytes(data)};
    bitmap.readData(stream);
    // Reading stops at the declared end and leaves the two trailing bytes in the stream for the
    // next reader.
    EXPECT_EQ(stream.position(), 4 + 1086);
    EXPECT_EQ(payload(bitmap), Bytes(data.begin(), data.end() - 2));
}

// An RLE file that has not been touched is saved from its retained bytes, and only the file header
// is rebuilt.
TEST(BitmapTest, RleSourceIsWrittenBackFromItsOwnBytes) {
    const Bytes file = rle8File();
    Bitmap bitmap;
    load(bitmap, file);
    EXPECT_TRUE(bitmap.hasRetainedSource());
    EXPECT_EQ(bitmap.width(), 4);
    EXPECT_EQ(bitmap.height(), 2);

    const Bytes out = saved(bitmap);
    ASSERT_EQ(out.size(), file.size());
    EXPECT_EQ(u32At(out, 2), file.size());
    EXPECT_EQ(u32At(out, 6), 0u);
    // 14 + 40 + 16 covers the file header, the info header and four grey entries; the bogus offset
    // 0xBEEF is not kept.
    EXPECT_EQ(u32At(out, 10), 14u + 40 + 16);
    EXPECT_EQ(Bytes(out.begin() + 14, out.end()), Bytes(file.begin() + 14, file.end()));
    EXPECT_EQ(u32At(payload(bitmap), 0), file.size());
}

// Handing out the pixel store decodes the RLE data to plain 8-bit indices and drops the retained
// source.
TEST(BitmapTest, RleSourceIsHeldAsDecodedIndicesAtItsBitCount) {
    Bitmap bitmap;
    load(bitmap, rle8File());
    const DibView view = bitmap.takePixelStore();
    EXPECT_FALSE(bitmap.hasRetainedSource());
    EXPECT_EQ(view.bitCount, 8);
    EXPECT_EQ(view.compression, bmp::Compression::None);
    EXPECT_EQ(view.width, 4);
    EXPECT_EQ(view.height, 2);
    EXPECT_EQ(view.colorCount, 4);
    ASSERT_EQ(view.bitsSize, 8u);
    // Rows of 4 one-byte pixels are already a multiple of 4 bytes, so there is no padding: the
    // bottom row comes first, then the top.
    EXPECT_EQ(Bytes(view.bits, view.bits + 8), (Bytes{5, 5, 5, 7, 1, 2, 3, 4}));
    // Entries are 4 bytes each, so index 12 is the first byte of entry 3, whose grey value is 3.
    EXPECT_EQ(view.colorTable[4 * 3], 3);

    // From now on the decoded pixels are written.
    const Bytes out = saved(bitmap);
    EXPECT_EQ(u32At(out, 30), 0u); // compression
    EXPECT_EQ(u32At(out, 10), 14u + 40 + 16);
    EXPECT_EQ(Bytes(out.end() - 8, out.end()), (Bytes{5, 5, 5, 7, 1, 2, 3, 4}));
}

TEST(BitmapTest, Rle4SourceDecodesNibbles) {
    BmpBuilder b;
    // 5 x 1: a run of three pixels alternating 1 and 2, then F and 3.
    b.fileHeader(0, 0).info(fields(5, 1, 4, 2, 8, 16)).greys(16);
    // 3,0x12 is a run of three nibbles alternating 1 and 2, and 2,0xF3 gives F then 3; 0,0 ends
    // the row and 0,1 ends the picture.
    b.raw({3, 0x12, 2, 0xF3, 0, 0, 0, 1});
    Bitmap bitmap;
    load(bitmap, b.bytes);
    const DibView view = bitmap.takePixelStore();
    EXPECT_EQ(view.bitCount, 4);
    ASSERT_EQ(view.bitsSize, 4u);
    // The pixels 1 2 1 F 3, packed two to a byte, fill three bytes, and the row pads to 4.
    EXPECT_EQ(Bytes(view.bits, view.bits + 3), (Bytes{0x12, 0x1F, 0x30}));
}

// Rows ended early by end-of-line codes: two bytes stand for a whole row, so
// real files expand far beyond what runs alone reach.
TEST(BitmapTest, RleRowsEndedEarlyLoad) {
    // The data is 2 + 2 * 1024 + 2 = 2052 bytes, which expands to 1024 * 1024 one-byte pixels.
    constexpr int kSide = 1024;
    Bytes data = {2, 9};
    for (int row = 0; row < kSide; ++row)
        data.insert(data.end(), {0, 0});
    data.insert(data.end(), {0, 1});
    BmpBuilder b;
    b.fileHeader(0, 0).info(
        fields(kSide, kSide, 8, 1, static_cast<std::uint32_t>(data.size()), 16));
    b.greys(16);
    b.bytes.insert(b.bytes.end(), data.begin(), data.end());
    Bitmap bitmap;
    load(bitmap, b.bytes);
    const DibView view = bitmap.pixelView();
    // Pixels skipped by end-of-line codes stay 0; only the first two get 9.
    ASSERT_EQ(view.bitsSize, std::size_t{kSide} * kSide);
    EXPECT_EQ(Bytes(view.bits, view.bits + 3), (Bytes{9, 9, 0}));
    EXPECT_EQ(std::count(view.bits, view.bits + view.bitsSize, 0), kSide * kSide - 2);
}

// assign shares the loaded record. The first takePixelStore on the copy gives the copy its own
// record and leaves the source untouched.
TEST(BitmapTest, CopiesShareTheRecordUntilOneChanges) {
    Bitmap source;
    load(source, rle8File());
    Bitmap copy;
    copy.assign(&source);
    EXPECT_TRUE(copy.sharesImageWith(source));

    copy.takePixelStore();
    EXPECT_FALSE(copy.sharesImageWith(source));
    EXPECT_FALSE(copy.hasRetainedSource());
    EXPECT_TRUE(source.hasRetainedSource());
    EXPECT_EQ(saved(source), [] {
        Bytes f = rle8File();
        // the rebuilt header: size, zero reserved fields, offset of the pixels
        f[2] = static_cast<std::uint8_t>(f.size());
        f[3] = f[4] = f[5] = 0;
        f[6] = f[7] = f[8] = f[9] = 0;
        // 70 is 14 + 40 + 16, the pixel offset. Bytes 2 to 5 hold the file size, which fits in one
        // byte here, and bytes 6 to 9 hold the reserved fields.
        f[10] = 70;
        f[11] = 0;
        return f;
    }());

    // assign(nullptr) empties the copy only.
    copy.assign(nullptr);
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_FALSE(source.isEmpty());
}

TEST(BitmapTest, HandingOutPixelsClearsColourFields) {
    BmpBuilder b;
    b.fileHeader(0, 0).info(fields(1, 1, 8, 0, 4, 2)).greys(2).raw({1, 0, 0, 0});
    // Byte 50 is 14 + 36, the important-colours field of the info header.
    b.bytes[50] = 2; // important colours
    Bitmap bitmap;
    load(bitmap, b.bytes);
    EXPECT_EQ(u32At(saved(bitmap), 50), 2u);
    bitmap.takePixelStore();
    const Bytes out = saved(bitmap);
    // Byte 46 is the colours-used field.
    EXPECT_EQ(u32At(out, 46), 2u); // the held colour count is written again
    EXPECT_EQ(u32At(out, 50), 0u);
}

// livePaletteCount is compared before and after the inner scope, so every palette made by
// palette() must be freed once its bitmap goes.
TEST(BitmapTest, PaletteComesFromTheColourTableAndDiesWithTheRecord) {
    const int before = livePaletteCount();
    {
        Bitmap bitmap;
        // clrUsed 4 limits the palette to 4 entries, even though the file holds 256.
        load(bitmap, eightBitFile(8, 4));
        const HPALETTE palette = bitmap.palette();
        ASSERT_NE(palette, nullptr);
        // A second call returns the same handle instead of making another palette.
        EXPECT_EQ(bitmap.palette(), palette);
        EXPECT_EQ(paletteEntryCount(palette), 4);
        PaletteEntry entries[4];
        getPaletteEntries(palette, 0, 4, entries);
        EXPECT_EQ(entries[3].red, 3);

        Bitmap trueColour;
        load(trueColour, BmpBuilder().fileHeader(0, 0).info(fields(1, 1, 24)).fill(4, 0).bytes);
        EXPECT_EQ(trueColour.palette(), nullptr);
    }
    EXPECT_EQ(livePaletteCount(), before);
}

// setPalette changes only this bitmap; the copy made earlier by assign still saves the original
// file.
TEST(BitmapTest, SetPaletteReplacesTheColourTable) {
    Bitmap bitmap;
    load(bitmap, eightBitFile(8, 256));
    Bitmap other;
    other.assign(&bitmap);
    const PaletteEntry entries[2] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
    bitmap.setPalette(createPalette(entries, 2));
    const Bytes out = saved(bitmap);
    // Two entries take 8 bytes, each written blue, green, red and then a zero byte, so the pixels
    // start at 62.
    EXPECT_EQ(u32At(out, 10), 14u + 40 + 8);
    EXPECT_EQ(Bytes(out.begin() + 54, out.begin() + 62), (Bytes{30, 20, 10, 0, 60, 50, 40, 0}));
    EXPECT_EQ(saved(other), eightBitFile(8, 256));
}

// 8-bit rows of 3 pixels pad to 4 bytes, so 3 rows make 12.
TEST(BitmapTest, ResizeKeepsTheTopLeftPixels) {
    BmpBuilder b;
    b.fileHeader(0, 0).info(fields(2, 2, 8)).greys(256).raw({1, 2, 0, 0, 3, 4, 0, 0});
    Bitmap bitmap;
    load(bitmap, b.bytes);
    bitmap.setWidth(3);
    bitmap.setHeight(3);
    const DibView view = bitmap.pixelView();
    // Growing adds a zero row at the bottom and a zero column on the right of each old row.
    ASSERT_EQ(view.bitsSize, 12u);
    // bottom-up: the old top row (3, 4) stays on top
    EXPECT_EQ(Bytes(view.bits, view.bits + 12), (Bytes{0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0, 0}));
    // A height of 0 leaves no pixels, and the bitmap reports empty.
    bitmap.setHeight(0);
    EXPECT_TRUE(bitmap.isEmpty());
}

TEST(BitmapTest, DrawScalesTheHeldImageIntoTheRectangle) {
    Bitmap bitmap;
    load(bitmap, eightBitFile(8, 256)); // bottom row 1 2, top row 3 4, grey table
    std::vector<std::uint8_t> pixels(4 * 4 * 3, 0xFF);
    // A 4 x 4, 24-bit surface over the vector, with 12 bytes a row.
    Canvas canvas(DibSurface{4, 4, 24, pixels.data(), nullptr, 0, 0, 0, 0});
    bitmap.draw(canvas, Rect{0, 0, 4, 4});
    // each source pixel becomes a 2 x 2 block of its grey; rows are bottom-up
    const std::uint8_t expected[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
    // Each of a pixel's 3 colour bytes must hold its grey, because the table entries are grey.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(pixels[static_cast<std::size_t>(y * 12 + x * 3 + c)], expected[y][x])
                    << x << "," << y;

    Bitmap empty;
    std::fill(pixels.begin(), pixels.end(), 0xFF);
    // Drawing an empty bitmap leaves the canvas unchanged.
    empty.draw(canvas, Rect{0, 0, 4, 4});
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(48, 0xFF));
}

// onChange fires once for a successful load; the failed load of a file starting "BX" throws and
// must not fire it.
TEST(BitmapTest, ChangesAreAnnounced) {
    Bitmap bitmap;
    int changes = 0;
    bitmap.onChange = [&](Graphic&) { ++changes; };
    load(bitmap, eightBitFile(8, 256));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(bitmap.paletteModified());
    try {
        load(bitmap, {'B', 'X'});
    } catch (const Exception&) {
    }
    EXPECT_EQ(changes, 1);
}

// Hostile and broken files: each fails with its kind and leaves the bitmap
// holding what it had.
TEST(BitmapTest, BrokenFilesFailAndKeepThePreviousImage) {
    // Invalid cases must throw EInvalidGraphic and Read cases EReadError, each with its fixed
    // message.
    enum Kind { Invalid, Read };
    struct Case {
        const char* name;
        Bytes file;
        Kind kind;
    };
    const Bytes good = eightBitFile(8, 256);
    // Truncates the good file: 9 cuts into the file header, 16 into the header-size field, 40 into
    // the info header, and 600 into the grey table, which runs to byte 1078.
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    auto with = [](BmpBuilder b) { return b.bytes; };
    BmpBuilder bitFieldsShort;
    // Bit fields at 32 bits need three masks, but only one follows the header.
    bitFieldsShort.fileHeader(0, 0).info(fields(1, 1, 32, 3)).u32(0xFF0000);

    // 30000 x 30000 at 24 bits needs 90000 bytes a row, far more than the 64 given, so it is a
    // read error. The same size as RLE8, with only an end-of-picture code, is Invalid instead.
    const std::vector<Case> cases = {
        {"not BM", {'B', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}, Invalid},
        {"planes 2",
         with(BmpBuilder().fileHeader(0, 0).info(fields(1, 1, 24, 0, 0, 0, 2)).fill(4, 0)),
         Invalid},
        {"file header cut", cut(good, 9), Read},
        {"header size cut", cut(good, 16), Read},
        {"info header cut", cut(good, 40), Read},
        {"colour table cut", cut(good, 600), Read},
        {"masks cut", bitFieldsShort.bytes, Read},
        {"header size 20", with(BmpBuilder().fileHeader(0, 0).u32(20).fill(40, 1)), Invalid},
        {"header size beyond the file",
         with(BmpBuilder().fileHeader(0, 0).u32(0xFFFFFFF0).fill(40, 1)), Read},
        {"colours used 2^32-1",
         with(BmpBuilder().fileHeader(0, 0).info(fields(1, 1, 8, 0, 0, 0xFFFFFFFF)).fill(64, 0)),
         Read},
        {"bit count 7",
         with(BmpBuilder().fileHeader(0, 0).info(fields(1, 1, 7, 0, 0, 1)).fill(8, 0)), Invalid},
        {"bit fields at 24 bits",
         with(BmpBuilder().fileHeader(0, 0).info(fields(1, 1, 24, 3)).fill(16, 0)), Invalid},
        {"JPEG inside", with(BmpBuilder().fileHeader(0, 0).info(fields(1, 1, 24, 4)).fill(16, 0)),
         Invalid},
        {"RLE8 at 4 bits",
         with(BmpBuilder().fileHeader(0, 0).info(fields(1, 1, 4, 1)).greys(16).raw({0, 1})),
         Invalid},
        {"width 0", with(BmpBuilder().fileHeader(0, 0).info(fields(0, 1, 24)).fill(4, 0)), Invalid},
        {"negative width", with(BmpBuilder().fileHeader(0, 0).info(fields(-4, 1, 24)).fill(16, 0)),
         Invalid},
        {"height 0", with(BmpBuilder().fileHeader(0, 0).info(fields(1, 0, 24)).fill(4, 0)),
         Invalid},
        {"lowest height",
         with(BmpBuilder().fileHeader(0, 0).info(fields(1, INT32_MIN, 24)).fill(4, 0)), Invalid},
        {"32-bit file image overflow",
         with(BmpBuilder().fileHeader(0, 0).info(fields(0x7FFFFFFF, 0x7FFFFFFF, 32)).fill(4, 0)),
         Invalid},
        {"pixels far beyond the data",
         with(BmpBuilder().fileHeader(0, 0).info(fields(30000, 30000, 24)).fill(64, 0)), Read},
        {"RLE image far beyond its data",
         with(
             BmpBuilder().fileHeader(0, 0).info(fields(30000, 30000, 8, 1)).greys(256).raw({0, 1})),
         Invalid},
    };
    // Each case starts from a bitmap holding the good file, so the final check shows that the
    // failed load left it unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap;
        load(bitmap, good);
        try {
            load(bitmap, c.file);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(c.kind, Invalid);
            EXPECT_STREQ(e.what(), "Bitmap image is not valid");
        } catch (const EReadError& e) {
            EXPECT_EQ(c.kind, Read);
            EXPECT_STREQ(e.what(), "Stream read error");
        }
        EXPECT_EQ(saved(bitmap), good);
    }
}

TEST(BitmapTest, PayloadLongerThanItsDataFails) {
    // A payload length of 0x7FFFFFFF is far more than the 1086 bytes that follow.
    Bytes data = {0xFF, 0xFF, 0xFF, 0x7F};
    const Bytes file = eightBitFile(8, 256);
    data.insert(data.end(), file.begin(), file.end());
    Bitmap bitmap;
    BytesStream stream{SharedBytes(data)};
    EXPECT_THROW(bitmap.readData(stream), EReadError);
    EXPECT_TRUE(bitmap.isEmpty());
    // Only two of the four length bytes are present.
    BytesStream cutLength{SharedBytes(Bytes{4, 0})};
    EXPECT_THROW(bitmap.readData(cutLength), EReadError);
}

// Sizes that disagree with each other, but that a lenient reader can still
// place inside the colour table and the pixel store.
TEST(BitmapTest, ContradictorySizesStayInsideTheirBuffers) {
    {
        // 300 entries are present, 256 greys plus 44 of 0xCC, so the pixel byte 9 comes after
        // them. Only 256 entries are kept, and the written table is 1024 bytes.
        SCOPED_TRACE("300 colours used: all are skipped, 256 kept");
        BmpBuilder b;
        b.fileHeader(0, 0)
            .info(fields(1, 1, 8, 0, 0, 300))
            .greys(256)
            .fill(44 * 4, 0xCC)
            .raw({9, 0, 0, 0});
        Bitmap bitmap;
        load(bitmap, b.bytes);
        const DibView view = bitmap.pixelView();
        EXPECT_EQ(view.colorCount, 256);
        EXPECT_EQ(view.bits[0], 9);
        EXPECT_EQ(u32At(saved(bitmap), 10), 14u + 40 + 1024);
    }
    {
        // sizeImage 1000 exceeds the 4 bytes a 1 x 1, 24-bit row needs. The store stays at 4
        // bytes, and the saved file is 54 + 4.
        SCOPED_TRACE("image size beyond the store");
        BmpBuilder b;
        b.fileHeader(0, 0).info(fields(1, 1, 24, 0, 1000)).raw({1, 2, 3, 0}).fill(100, 0xAA);
        Bitmap bitmap;
        load(bitmap, b.bytes);
        EXPECT_EQ(bitmap.pixelView().bitsSize, 4u);
        EXPECT_EQ(saved(bitmap).size(), 58u);
    }
    {
        // 2 x 2 at 24 bits is two rows of 6 bytes, each padded to 8, but only 9 of the 16 bytes
        // are given.
        SCOPED_TRACE("pixel data a little short: the tail stays zero");
        BmpBuilder b;
        b.fileHeader(0, 0).info(fields(2, 2, 24)).raw({1, 2, 3, 4, 5, 6, 0, 0, 7});
        Bitmap bitmap;
        load(bitmap, b.bytes);
        const DibView view = bitmap.pixelView();
        ASSERT_EQ(view.bitsSize, 16u);
        EXPECT_EQ(Bytes(view.bits, view.bits + 16),
                  (Bytes{1, 2, 3, 4, 5, 6, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}));
    }
    {
        SCOPED_TRACE("RLE runs past the row and the image");
        BmpBuilder b;
        b.fileHeader(0, 0).info(fields(2, 1, 8, 1, 0, 2)).greys(2);
        // 200,1 is a run far longer than the two-pixel row, and 0,2,9,9 is a delta that moves 9
        // right and 9 up, past the image. There is no end-of-picture code, yet the load succeeds.
        b.raw({200, 1, 0, 2, 9, 9, 5, 1, 0, 0, 0, 0, 7, 1});
        Bitmap bitmap;
        load(bitmap, b.bytes);
        const DibView view = bitmap.takePixelStore();
        ASSERT_EQ(view.bitsSize, 4u);
        // Only the bottom row's two pixels exist, and the first run sets both to 1.
        EXPECT_EQ(Bytes(view.bits, view.bits + 2), (Bytes{1, 1}));
    }
}

} // namespace
} // namespace pixmend
