/*
 * Checks the RLE8 and RLE4 coders over pixel buffers of height rows, each padded to a stride that
 * is a multiple of four bytes, with 4-bit pixels packed two to a byte, high nibble first. Encoder
 * tests compare exact code bytes, the RowsCoded progress notes and a decode round trip. Decoder
 * tests cover deltas, the neighbouring nibble, and damaged or random codes that must not reach
 * outside their buffers. rleCodesLength must count just the code bytes that can draw, so that
 * decoding that prefix alone draws the same picture.
 */
#include "base/rle_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace pixmend {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Counts the bytes in a padded row: width 5 at 4 bits is 20 bits, (20 + 31) / 32 = 1 word, 4
// bytes; width 257 at 8 bits gives 260.
std::size_t strideFor(int width, int bits) {
    return ((width * bits + 31) / 32) * 4;
}

// One 8-bit row, padded to its stride.
Bytes row8(const Bytes& pixels) {
    Bytes row(strideFor(static_cast<int>(pixels.size()), 8));
    std::copy(pixels.begin(), pixels.end(), row.begin());
    return row;
}

// One 4-bit row given one pixel a byte.
Bytes row4(const Bytes& pixels) {
    Bytes row(strideFor(static_cast<int>(pixels.size()), 4));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        row[i / 2] |= (i % 2) ? pixels[i] : pixels[i] << 4;
    return row;
}

// Appends end of line (0, 0) and end of bitmap (0, 1), the tail of every one-row encoding below.
Bytes withRowEnd(Bytes codes) {
    codes.insert(codes.end(), {0, 0, 0, 1});
    return codes;
}

struct RowCase {
    const char* name;
    Bytes pixels;
    Bytes codes; // without the end of line and end of bitmap
};

// An encoded run is a count followed by the value. An absolute run is 0, a count, the pixels, and
// a zero pad to an even length. The cases expect absolute mode from four pixels on, three pixels
// as three runs of one, two equal pixels as two runs of one, and a run of 300 split as 255 + 45.
TEST(RleCodec, Rle8RowsEncodeByteForByte) {
    Bytes run300(300, 9);
    const RowCase cases[] = {
        {"absolute of four", {1, 2, 3, 4}, {0, 4, 1, 2, 3, 4}},
        {"absolute of five is padded", {1, 2, 3, 4, 5}, {0, 5, 1, 2, 3, 4, 5, 0}},
        {"single then run", {1, 2, 2, 2}, {1, 1, 3, 2}},
        {"one pixel", {7}, {1, 7}},
        {"two pixels", {7, 9}, {1, 7, 1, 9}},
        {"two equal pixels", {7, 7}, {1, 7, 1, 7}},
        {"three pixels", {1, 2, 3}, {1, 1, 1, 2, 1, 3}},
        {"long run splits at 255", run300, {255, 9, 45, 9}},
        {"absolute stops before four equal", {1, 2, 3, 4, 5, 5, 5, 5}, {0, 4, 1, 2, 3, 4, 4, 5}},
        {"three equal stay inside absolute", {1, 2, 3, 5, 5, 5, 4}, {0, 7, 1, 2, 3, 5, 5, 5, 4, 0}},
    };
    for (const RowCase& c : cases) {
        const Bytes row = row8(c.pixels);
        const Bytes out = encodeRle8(row.data(), static_cast<int>(c.pixels.size()), 1, row.size());
        EXPECT_EQ(out, withRowEnd(c.codes)) << c.name;
    }
}

TEST(RleCodec, Rle8AbsoluteRunsHoldAtMost255Pixels) {
    Bytes pixels(600);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes row = row8(pixels);
    // No two neighbouring values of i * 7 are equal, so the whole row is absolute: the header 0,
    // 255, pixels at bytes 2 to 256, the pad at 257, and the next absolute header at 258.
    const Bytes out = encodeRle8(row.data(), 600, 1, row.size());
    ASSERT_GE(out.size(), 260u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2 + 255], 0) << "pad after an odd absolute run";
    EXPECT_EQ(out[258], 0);
    EXPECT_EQ(out[259], 255);
}

// In RLE4 a run's byte holds two nibbles that alternate, so 8, 0x12 draws 1, 2, 1, 2, 1, 2, 1, 2.
// Absolute pixel bytes are padded to an even count, as six pixels in three bytes show.
TEST(RleCodec, Rle4RowsEncodeByteForByte) {
    const RowCase cases[] = {
        {"alternation is one run", {1, 2, 1, 2, 1, 2, 1, 2}, {8, 0x12}},
        {"absolute then odd pixel", {1, 2, 3, 4, 5}, {0, 4, 0x12, 0x34, 1, 0x50}},
        {"one colour", {3, 3, 3, 3, 3}, {5, 0x33}},
        {"short row in pairs", {1, 2, 3}, {2, 0x12, 1, 0x30}},
        {"pair before alternation", {1, 2, 3, 4, 3, 4, 3, 4}, {2, 0x12, 6, 0x34}},
        {"absolute of six is padded", {1, 2, 3, 4, 5, 6}, {0, 6, 0x12, 0x34, 0x56, 0}},
    };
    for (const RowCase& c : cases) {
        const Bytes row = row4(c.pixels);
        const Bytes out = encodeRle4(row.data(), static_cast<int>(c.pixels.size()), 1, row.size());
        EXPECT_EQ(out, withRowEnd(c.codes)) << c.name;
    }
}

TEST(RleCodec, EveryRowEndsAndTheDataEndsOnce) {
    const Bytes pixels = {5, 5, 5, 5, 6, 6, 6, 6}; // two rows of 4, stride 4
    const Bytes out = encodeRle8(pixels.data(), 4, 2, 4);
    // Each row ends with 0, 0, and only the last is followed by 0, 1; with no rows, the output is
    // just the end of bitmap.
    EXPECT_EQ(out, (Bytes{4, 5, 0, 0, 4, 6, 0, 0, 0, 1}));
    EXPECT_EQ(encodeRle8(pixels.data(), 4, 0, 4), (Bytes{0, 1}));
}

// The coder says how far it has got after each megabyte of rows and at the
// end, whatever the depth, so a caller may give those rows back.
TEST(RleCodec, RowsCodedAreToldBandByBandAndAtTheEnd) {
    struct Case {
        int bits, width, height;
        std::vector<int> told;
    };
    // The told lists hold the cumulative row counts passed to the callback, one band being 1 MB of
    // rows. 2048-byte rows give 512 rows a band, so 1100 rows report 512, 1024 and 1100. At 1024
    // rows the last band and the end coincide and are told once, and rows of 2 MB are told one by
    // one.
    const std::vector<Case> cases = {
        {8, 4, 2, {2}},
        {8, 2048, 1100, {512, 1024, 1100}}, // 2 KB rows: 512 a band
        {4, 4096, 1024, {512, 1024}},
        {8, 1 << 21, 2, {1, 2}}, // rows longer than a band: one at a time
    };
    for (const Case& c : cases) {
        const std::size_t stride = strideFor(c.width, c.bits);
        const Bytes pixels(stride * static_cast<std::size_t>(c.height), 0);
        std::vector<int> told;
        const RowsCoded note = [&](int rows) { told.push_back(rows); };
        (void)(c.bits == 8 ? encodeRle8(pixels.data(), c.width, c.height, stride, note)
                           : encodeRle4(pixels.data(), c.width, c.height, stride, note));
        EXPECT_EQ(told, c.told) << c.bits << " " << c.width;
    }
}

// Sprite-like content: runs of a few colours with noisy stretches.
Bytes spritePixels(int width, int height, int bits, unsigned seed) {
    const std::size_t stride = strideFor(width, bits);
    Bytes pixels(stride * height);
    std::mt19937 random(seed);
    const int colours = 1 << bits;
    for (int y = 0; y < height; ++y) {
        int value = 0;
        for (int x = 0; x < width;) {
            // Segments are 1 to 12 pixels long; one in three is noise and the rest repeat one
            // value, so both runs and absolute stretches occur.
            const int length = 1 + static_cast<int>(random() % 12);
            const bool noisy = random() % 3 == 0;
            value = static_cast<int>(random() % colours);
            for (int i = 0; i < length && x < width; ++i, ++x) {
                const int v = noisy ? static_cast<int>(random() % colours) : value;
                std::uint8_t* row = pixels.data() + y * stride;
                // 4-bit pixels are packed high nibble first, as row4 does.
                if (bits == 8)
                    row[x] = static_cast<std::uint8_t>(v);
                else
                    row[x / 2] |= (x % 2) ? v : v << 4;
            }
        }
    }
    return pixels;
}

TEST(RleCodec, DecodingTheEncodingGivesThePixelsBack) {
    for (int bits : {8, 4}) {
        // Widths around 255 and 256 cross the longest run and the longest absolute count, and the
        // small widths exercise odd pixels and padding.
        for (int width : {1, 2, 3, 4, 5, 6, 7, 13, 64, 255, 256, 257, 600}) {
            const int height = 5;
            const std::size_t stride = strideFor(width, bits);
            const Bytes pixels = spritePixels(width, height, bits, width * 31 + bits);
            const Bytes coded = bits == 8 ? encodeRle8(pixels.data(), width, height, stride)
                                          : encodeRle4(pixels.data(), width, height, stride);
            // The encoder's output must have even length, since codes are byte pairs and absolute
            // runs are padded.
            ASSERT_EQ(coded.size() % 2, 0u);
            Bytes decoded(pixels.size());
            if (bits == 8)
                decodeRle8(coded.data(), coded.size(), decoded.data(), width, height, stride);
            else
                decodeRle4(coded.data(), coded.size(), decoded.data(), width, height, stride);
            EXPECT_EQ(decoded, pixels) << bits << " bits, width " << width;
        }
    }
}

TEST(RleCodec, DeltaMovesRightAndUp) {
    // 4 x 2 picture: one pixel, delta (3, 1), one pixel, end of bitmap.
    const Bytes data = {1, 7, 0, 2, 2, 1, 1, 9, 0, 1};
    Bytes pixels(8);
    // After pixel 7 the cursor is at x 1. The delta bytes 2, 1 move it to x 3 one row further on,
    // index 4 + 3 = 7, where 9 is drawn.
    decodeRle8(data.data(), data.size(), pixels.data(), 4, 2, 4);
    EXPECT_EQ(pixels, (Bytes{7, 0, 0, 0, 0, 0, 0, 9}));

    Bytes nibbles(8);
    const Bytes data4 = {1, 0x70, 0, 2, 2, 1, 1, 0x90, 0, 1};
    decodeRle4(data4.data(), data4.size(), nibbles.data(), 4, 2, 4);
    // In RLE4 the same moves put 7 in the high nibble of byte 0 and 9, an odd pixel, in the low
    // nibble of byte 5.
    EXPECT_EQ(nibbles, (Bytes{0x70, 0, 0, 0, 0, 0x09, 0, 0}));
}

TEST(RleCodec, Rle4KeepsTheOtherNibble) {
    // A run of two starting at an odd pixel, then an absolute run of three
    // starting at an odd pixel, on a pre-filled buffer.
    const Bytes data = {0, 2, 1, 0, 2, 0xAB, 0, 3, 0xCD, 0xE0, 0, 1};
    Bytes pixels(4, 0xFF);
    // The delta 1, 0 moves to pixel 1, so A fills the low nibble of byte 0 and B the high nibble
    // of byte 1. C, D and E continue from pixel 3, while the high nibble of byte 0 and all of byte
    // 3 keep their 0xF bits.
    decodeRle4(data.data(), data.size(), pixels.data(), 8, 1, 4);
    EXPECT_EQ(pixels, (Bytes{0xFA, 0xBC, 0xDE, 0xFF}));
}

struct HostileCase {
    const char* name;
    Bytes data;
    Bytes expected; // 4 x 2 picture, 8 bits, stride 4
};

TEST(RleCodec, HostileDataStaysInsideBothBuffers) {
    // The 8-bit expectations show clipping: runs and absolute stretches stop at the row end,
    // deltas beyond the last row draw nothing, and truncated codes draw only what they hold. The
    // 4-bit decode of the same bytes only has to stay in bounds.
    const HostileCase cases[] = {
        {"run past the row end is clipped", {9, 5, 0, 1}, {5, 5, 5, 5, 0, 0, 0, 0}},
        {"absolute past the row end",
         {0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 1, 8},
         {1, 2, 3, 4, 8, 0, 0, 0}},
        {"rows past the last one", {0, 0, 0, 0, 0, 0, 1, 4, 0, 0, 1, 4}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"delta past the last row", {0, 2, 0, 200, 1, 4}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"delta past the row end", {0, 2, 250, 0, 4, 4, 0, 0, 1, 3}, {0, 0, 0, 0, 3, 0, 0, 0}},
        {"no end of bitmap", {2, 6}, {6, 6, 0, 0, 0, 0, 0, 0}},
        {"truncated absolute run", {0, 4, 1, 2}, {1, 2, 0, 0, 0, 0, 0, 0}},
        {"truncated delta", {1, 1, 0, 2, 1}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"odd trailing byte", {1, 1, 0}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"absolute ending on an odd last byte", {0, 3, 1, 2, 3}, {1, 2, 3, 0, 0, 0, 0, 0}},
        {"empty data", {}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const HostileCase& c : cases) {
        // Exactly sized copies, so the sanitizer sees any stray access.
        auto data = std::make_unique<std::uint8_t[]>(c.data.size());
        std::copy(c.data.begin(), c.data.end(), data.get());
        Bytes pixels(8);
        decodeRle8(data.get(), c.data.size(), pixels.data(), 4, 2, 4);
        EXPECT_EQ(pixels, c.expected) << c.name;
        Bytes nibbles(8);
        decodeRle4(data.get(), c.data.size(), nibbles.data(), 4, 2, 4);
    }
}

// Decodes into height rows of stride bytes that sit between two guard zones,
// and checks that the guards are untouched: a stray write shows here even
// without a sanitizer.
template <class Decode>
void decodeBetweenGuards(Decode decode, const std::uint8_t* data, std::size_t size, int width,
                         int height, std::size_t stride) {
    constexpr std::size_t kGuard = 64;
    constexpr std::uint8_t kGuardByte = 0xA5;
    const std::size_t pixelBytes = stride * static_cast<std::size_t>(height);
    Bytes buffer(kGuard + pixelBytes + kGuard, kGuardByte);
    // The pixel area is zeroed between two 64-byte zones of 0xA5, so a change in either zone means
    // the decoder wrote outside height * stride bytes.
    std::fill_n(buffer.begin() + kGuard, pixelBytes, std::uint8_t{0});
    decode(data, size, buffer.data() + kGuard, width, height, stride);
    const Bytes guard(kGuard, kGuardByte);
    EXPECT_TRUE(std::equal(guard.begin(), guard.end(), buffer.begin()))
        << "wrote before the pixels, " << width << " x " << height;
    EXPECT_TRUE(std::equal(guard.begin(), guard.end(), buffer.end() - kGuard))
        << "wrote after the pixels, " << width << " x " << height;
}

TEST(RleCodec, RandomDataNeverEscapesTheBuffers) {
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round) {
        const int width = 1 + static_cast<int>(random() % 40);
        const int height = 1 + static_cast<int>(random() % 6);
        Bytes data(random() % 200);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 4 : random());
        // An exactly sized copy, so a sanitizer sees any read past the data.
        auto exact = std::make_unique<std::uint8_t[]>(data.size());
        std::copy(data.begin(), data.end(), exact.get());
        decodeBetweenGuards(decodeRle8, exact.get(), data.size(), width, height,
                            strideFor(width, 8));
        decodeBetweenGuards(decodeRle4, exact.get(), data.size(), width, height,
                            strideFor(width, 4));
        // The IntoFresh decoders are held to the same bounds.
        decodeBetweenGuards(decodeRle8IntoFresh, exact.get(), data.size(), width, height,
                            strideFor(width, 8));
        decodeBetweenGuards(decodeRle4IntoFresh, exact.get(), data.size(), width, height,
                            strideFor(width, 4));
    }
}

struct LengthCase {
    const char* name;
    int bitCount;
    Bytes data;
    std::size_t length; // of a picture of 2 rows
};

TEST(RleCodec, OnlyTheCodesThatCanDrawCount) {
    // rleCodesLength stops after the end of bitmap or once the last row has ended, and drops a
    // trailing code too short to act. For example, 0, 3, 1, 2, 3, 0 then 0, 1 counts 8, leaving 9,
    // 9 out.
    const LengthCase cases[] = {
        {"padding after the end of the bitmap", 8, {2, 6, 0, 1, 0, 0, 0, 0}, 4},
        {"rows past the last one", 8, {0, 0, 0, 0, 0, 0, 1, 4}, 4},
        {"a delta past the last row", 8, {0, 2, 0, 200, 1, 4}, 4},
        {"an absolute run and its pad byte", 8, {0, 3, 1, 2, 3, 0, 0, 1, 9, 9}, 8},
        {"an absolute run of 4-bit pixels", 4, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1, 9, 9}, 8},
        {"no end of bitmap", 8, {2, 6}, 2},
        {"a truncated absolute run", 8, {0, 4, 1, 2}, 4},
        {"a truncated delta", 8, {1, 1, 0, 2, 1}, 4},
        {"an odd trailing byte", 8, {1, 1, 0}, 2},
        {"empty data", 8, {}, 0},
    };
    for (const LengthCase& c : cases)
        EXPECT_EQ(rleCodesLength(c.bitCount, c.data.data(), c.data.size(), 2), c.length) << c.name;

    // Whatever the data, the codes that count draw the whole picture.
    std::mt19937 random(99);
    for (int round = 0; round < 1000; ++round) {
        const int width = 1 + static_cast<int>(random() % 20);
        const int height = 1 + static_cast<int>(random() % 6);
        Bytes data(random() % 120);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 3 : random() % 16);
        for (const int bits : {8, 4}) {
            const std::size_t stride = strideFor(width, bits);
            Bytes all(stride * static_cast<std::size_t>(height));
            Bytes counted(all.size());
            const auto decode = bits == 8 ? decodeRle8 : decodeRle4;
            decode(data.data(), data.size(), all.data(), width, height, stride);
            const std::size_t length = rleCodesLength(bits, data.data(), data.size(), height);
            ASSERT_LE(length, data.size());
            // Decoding only the first length bytes must draw exactly what decoding all the data
            // draws.
            decode(data.data(), length, counted.data(), width, height, stride);
            EXPECT_EQ(counted, all) << "round " << round << ", " << bits << " bits";
        }
    }
}

} // namespace
} // namespace pixmend
