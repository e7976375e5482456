/*
 * Checks the BMP helpers: row stride and pixel array size arithmetic, including widths and depths
 * whose products pass 32 bits, the exact bytes that writeFileHeader, writeInfoHeader and
 * writeMasks emit, and how readInfoHeader takes bit-field masks from a 40-byte header or from a
 * longer one. Writers append to a ByteWriter whose data() is compared whole. Readers take a
 * BytesStream over SharedBytes, and what the stream still holds after a read shows how many header
 * bytes were consumed.
 */
#include "base/bmp_format.h"

#include "base/errors.h"
#include "base/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pixmend::bmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected strides follow (width * bitCount + 31) / 32 * 4: 33 one-bit pixels are 33 bits,
// rounded up to 64 bits, 8 bytes; 3 pixels at 24 bits are 72 bits, rounded up to 96 bits, 12
// bytes; a zero width gives 0.
TEST(BmpFormat, RowStridePadsToFourBytesWithoutOverflow) {
    struct Case {
        std::uint32_t width;
        std::uint16_t bitCount;
        std::uint64_t stride;
    };
    const Case cases[] = {
        {1, 1, 4},
        {32, 1, 4},
        {33, 1, 8},
        {7, 4, 4},
        {9, 4, 8},
        {3, 8, 4},
        {5, 8, 8},
        {3, 16, 8},
        {3, 24, 12},
        {1, 32, 4},
        {0, 24, 0},
        {0xFFFFFFFF, 32, (std::uint64_t{1} << 34) - 4},
        {0xFFFFFFFF, 0xFFFF, (std::uint64_t{0xFFFFFFFF} * 0xFFFF + 31) / 32 * 4},
    };
    // The last two cases need 64-bit arithmetic: 0xFFFFFFFF pixels at 32 bits are 2^37 - 32 bits,
    // which gives a stride of 2^34 - 4 bytes.
    for (const Case& c : cases)
        EXPECT_EQ(rowStride(c.width, c.bitCount), c.stride) << c.width << " x " << c.bitCount;

    // pixelArraySize is stride times height, 12 * 2 = 24 here, and nullopt once the product passes
    // 64 bits, as (2^34 - 4) * 2^40 does.
    EXPECT_EQ(pixelArraySize(3, 2, 24), 24u);
    EXPECT_EQ(pixelArraySize(0xFFFFFFFF, 1000, 32), ((std::uint64_t{1} << 34) - 4) * 1000);
    EXPECT_EQ(pixelArraySize(0xFFFFFFFF, std::uint64_t{1} << 40, 32), std::nullopt);
}

TEST(BmpFormat, HeadersAreWrittenFieldByField) {
    ByteWriter out;
    // Each field is written low byte first, so the file size 0x01020304 appears as 4, 3, 2, 1
    // after the two signature letters.
    writeFileHeader(out, {.fileSize = 0x01020304, .pixelOffset = 0x36});
    InfoHeader info;
    info.width = 3;
    // A negative height is written as its 32-bit two's complement, the bytes FE FF FF FF.
    info.height = -2;
    info.bitCount = 16;
    info.compression = Compression::BitFields;
    info.imageSize = 16;
    info.xPixelsPerMeter = 2835;
    info.yPixelsPerMeter = 2834;
    info.colorsUsed = 5;
    info.colorsImportant = 4;
    writeInfoHeader(out, info);
    writeMasks(out, {.red = 0x7C00, .green = 0x03E0, .blue = 0x001F});
    const Bytes expected = {
        'B', 'M', 4, 3, 2,    1,    0,    0,    0,    0,    0x36, 0,    0, 0, 40, 0, 0,
        0,   3,   0, 0, 0,    0xFE, 0xFF, 0xFF, 0xFF, 1,    0,    16,   0, 3, 0,  0, 0,
        16,  0,   0, 0, 0x13, 0x0B, 0,    0,    0x12, 0x0B, 0,    0,    5, 0, 0,  0, 4,
        0,   0,   0, 0, 0x7C, 0,    0,    0xE0, 0x03, 0,    0,    0x1F, 0, 0, 0,
    };
    EXPECT_EQ(out.data(), expected);

    ByteWriter core;
    InfoHeader coreInfo;
    // A Core header is 12 bytes and holds width and height as 16-bit fields: 300 is 0x012C,
    // written as 0x2C, 1.
    coreInfo.size = HeaderSize::Core;
    coreInfo.width = 300;
    coreInfo.height = 2;
    coreInfo.bitCount = 8;
    writeInfoHeader(core, coreInfo);
    EXPECT_EQ(core.data(), (Bytes{12, 0, 0, 0, 0x2C, 1, 2, 0, 1, 0, 8, 0}));
}

// A header of size bytes: 2 x 1 at 16 bits with bit fields, masks at 40,
// every byte after them 0xEE.
Bytes longHeader(std::uint32_t size) {
    ByteWriter out;
    out.u32(size);
    out.i32(2);
    out.i32(1);
    out.u16(1);
    out.u16(16);
    out.u32(static_cast<std::uint32_t>(Compression::BitFields));
    // The fields of 4 + 4 + 4 + 2 + 2 + 4 bytes and these 20 zeros fill the 40 bytes that come
    // before the masks.
    out.zeros(20);
    writeMasks(out, {.red = 0xF800, .green = 0x07E0, .blue = 0x001F});
    Bytes bytes = out.data();
    bytes.resize(size, 0xEE);
    return bytes;
}

TEST(BmpFormat, LongHeadersAreReadUpToTheirMasksWhereTheRulesAllow) {
    const ReadRules longRules{.invalidMessage = "long", .longHeaders = true};
    const ReadRules shortRules{.invalidMessage = "short"};
    for (HeaderSize size : {HeaderSize::InfoWithMasks, HeaderSize::InfoWithAlphaMask,
                            HeaderSize::V4, HeaderSize::V5}) {
        SCOPED_TRACE(byteCount(size));
        Bytes bytes = longHeader(byteCount(size));
        bytes.push_back(0x42); // what follows the header
        {
            BytesStream in{SharedBytes(bytes)};
            const std::optional<InfoHeader> info = readInfoHeader(in, longRules);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->size, size);
            EXPECT_EQ(info->bitCount, 16);
            EXPECT_EQ(info->masks, (Masks{0xF800, 0x07E0, 0x001F}));
            // The reader must leave the stream just past the whole header, however long, so the
            // next byte read is 0x42.
            EXPECT_EQ(in.readU8(), 0x42);
        }
        BytesStream in{SharedBytes(bytes)};
        // Without longHeaders, the same bytes are refused as an invalid graphic.
        EXPECT_THROW(readInfoHeader(in, shortRules), EInvalidGraphic);
    }
    // A long header cut short is a read error before any field is believed.
    Bytes cut = longHeader(byteCount(HeaderSize::V5));
    cut.resize(100);
    BytesStream in{SharedBytes(cut)};
    EXPECT_THROW(readInfoHeader(in, longRules), EReadError);
}

TEST(BmpFormat, MasksFollowAFortyByteHeaderWithBitFields) {
    ByteWriter out;
    InfoHeader info;
    info.width = 1;
    info.height = 1;
    info.bitCount = 32;
    info.compression = Compression::BitFields;
    writeInfoHeader(out, info);
    writeMasks(out, {.red = 0xFF, .green = 0xFF00, .blue = 0xFF0000});
    BytesStream in{SharedBytes(out.data())};
    const std::optional<InfoHeader> read = readInfoHeader(in, ReadRules{});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->masks, (Masks{0xFF, 0xFF00, 0xFF0000}));
    // Nothing remains, so the 12 mask bytes after the 40-byte header were read and no more.
    EXPECT_EQ(in.remaining(), 0);
}

} // namespace
} // namespace pixmend::bmp
