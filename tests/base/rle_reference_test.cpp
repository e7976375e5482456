// The RLE codec against a plain, pixel-at-a-time reference kept here: the
// fast paths must give the same codes and the same pixels byte for byte, on
// random pictures and on random (often malformed) code streams.
#include "base/rle_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace pixmend {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Rows are padded to a multiple of four bytes. For example, width 9 at 8 bits gives (72 + 31) / 32
// = 3 words, so 12 bytes, and width 5 at 4 bits gives (20 + 31) / 32 = 1 word, so 4 bytes.
std::size_t strideFor(int width, int bits) {
    return ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
}

// One pixel value at a time: the rules the encoders follow, spelled out.
int pixelAt(const std::uint8_t* row, int x, int bits) {
    if (bits == 8)
        return row[x];
    // At 4 bits, an even x takes the high nibble and an odd x the low nibble, so x = 3 reads
    // row[1] & 0x0F.
    return (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
}

// Turns one 8-bit row into pairs of count and value (runs) and into 0, count absolute runs. It
// appends to out, and the caller adds the end-of-line code.
void referenceRow8(const std::uint8_t* p, int width, Bytes& out) {
    int x = 0;
    while (x < width) {
        const int remaining = width - x;
        // A run needs a second equal pixel and more than two pixels left. It grows from 2 while
        // the pixels still match, capped at 255 so the count fits one byte.
        if (remaining > 2 && p[x + 1] == p[x]) {
            int n = 2;
            while (x + n < width && p[x + n] == p[x] && n < 255)
                ++n;
            out.insert(out.end(), {static_cast<std::uint8_t>(n), p[x]});
            x += n;
        } else if (remaining > 2 && p[x + 2] == p[x + 1]) {
            out.insert(out.end(), {1, p[x]});
            x += 1;
        } else if (remaining < 4) {
            // With three pixels left and no repeats, one single goes out now and the two left go
            // out as singles on the next pass. Three pixels become three runs of 1, because an
            // absolute run shorter than 3 would read as an escape.
            const int single = remaining == 2 ? 2 : 1;
            for (int i = 0; i < single; ++i)
                out.insert(out.end(), {1, p[x + i]});
            x += single;
        } else {
            // The count byte is written once the run's length is known. head marks where the 0, 0
            // header sits.
            const std::size_t head = out.size();
            out.insert(out.end(), {0, 0});
            int n = 0;
            while (x < width && n < 255) {
                // A break is allowed only after three pixels are copied, so the count never
                // becomes 0, 1 or 2, which are escapes. The copy stops before four equal pixels.
                // For example, 1 2 3 4 4 4 4 gives an absolute run of 1 2 3 and then a run of four
                // 4s.
                if (n >= 3 && width - x > 3 && p[x + 1] == p[x] && p[x + 2] == p[x] &&
                    p[x + 3] == p[x])
                    break;
                out.push_back(p[x++]);
                ++n;
            }
            out[head + 1] = static_cast<std::uint8_t>(n);
            // Absolute data is padded to an even byte count, so a count of 3 is followed by one
            // zero byte.
            if (n & 1)
                out.push_back(0);
        }
    }
}

// The 4-bit rules work in pixel pairs. A run repeats one byte, whose two nibbles alternate.
void referenceRow4(const std::uint8_t* row, int width, Bytes& out) {
    auto q = [&](int x) { return pixelAt(row, x, 4); };
    // Packs pixel x into the high nibble and pixel x + 1 into the low nibble, the way a run or an
    // absolute byte holds them.
    auto pair = [&](int x) { return static_cast<std::uint8_t>(q(x) << 4 | q(x + 1)); };
    int x = 0;
    while (x < width) {
        const int remaining = width - x;
        if (remaining > 3 && q(x) == q(x + 2)) {
            int n = 2;
            // Even offsets must match q(x) and odd offsets must match q(x + 1). For example, 3 5 3
            // 5 3 7 stops at n = 5 and gives the code 5, 0x35.
            while (x + n < width && n < 255 && q(x + n) == q(x + (n & 1)))
                ++n;
            out.insert(out.end(), {static_cast<std::uint8_t>(n), pair(x)});
            x += n;
        } else if (remaining > 5 && q(x + 2) == q(x + 4) && q(x + 3) == q(x + 5)) {
            out.insert(out.end(), {2, pair(x)});
            x += 2;
        } else if (remaining < 4) {
            // The last pixels go out as runs of 2, and an odd last pixel goes out as a run of 1
            // with its value in the high nibble.
            for (; width - x >= 2; x += 2)
                out.insert(out.end(), {2, pair(x)});
            if (x < width) {
                out.insert(out.end(), {1, static_cast<std::uint8_t>(q(x) << 4)});
                ++x;
            }
        } else {
            const std::size_t head = out.size();
            // An absolute run starts with four pixels already packed in two bytes, so its count is
            // never an escape value.
            out.insert(out.end(), {0, 0, pair(x), pair(x + 2)});
            int n = 4;
            x += 4;
            // Pixels are copied a pair at a time, so n stays even and at most 254. A lone last
            // pixel is left to the outer loop, where the remaining < 4 branch codes it as a
            // single.
            while (x + 1 < width && n < 254) {
                // The copy stops before four pixels that alternate, because they would start a
                // run.
                if (width - x > 3 && q(x) == q(x + 2) && q(x + 1) == q(x + 3))
                    break;
                out.push_back(pair(x));
                n += 2;
                x += 2;
            }
            out[head + 1] = static_cast<std::uint8_t>(n);
            // Pads by the number of data bytes: n = 6 fills 3 bytes, so one zero byte follows.
            if ((n / 2) & 1)
                out.push_back(0);
        }
    }
}

// Each row, including the last, ends with 0, 0, and the whole stream ends with 0, 1. Rows are read
// at y * stride.
Bytes referenceEncode(const Bytes& pixels, int width, int height, int bits) {
    Bytes out;
    const std::size_t stride = strideFor(width, bits);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels.data() + y * stride;
        if (bits == 8)
            referenceRow8(row, width, out);
        else
            referenceRow4(row, width, out);
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

void setPixel(std::uint8_t* row, std::int64_t x, int value, int bits) {
    if (bits == 8) {
        row[x] = static_cast<std::uint8_t>(value);
        return;
    }
    std::uint8_t& byte = row[x / 2];
    // Only the target nibble changes, and the other pixel sharing the byte keeps its value.
    byte = (x & 1) ? static_cast<std::uint8_t>((byte & 0xF0) | value)
                   : static_cast<std::uint8_t>((byte & 0x0F) | value << 4);
}

// Draws only the pixels the codes name and leaves every other byte of pixels as it was. Malformed
// input is clipped to the width or stops the decode, and it is never rejected.
void referenceDecode(const Bytes& data, Bytes& pixels, int width, int height, int bits) {
    const std::size_t stride = strideFor(width, bits);
    const int perByte = 8 / bits;
    std::size_t at = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    // Codes are read only while a whole two-byte code remains and y is inside the picture, so a
    // lone trailing byte is ignored.
    while (data.size() - at >= 2 && y < height) {
        const int first = data[at];
        const int second = data[at + 1];
        at += 2;
        std::uint8_t* row = pixels.data() + y * stride;
        if (first > 0) {
            for (int i = 0; i < first && x + i < width; ++i) {
                // A 4-bit run alternates the high and low nibbles, so a run of 5 with 0x35 draws 3
                // 5 3 5 3.
                const int value = bits == 8 ? second : (i & 1) ? second & 0x0F : second >> 4;
                setPixel(row, x + i, value, bits);
            }
            // x is clamped to the width. Later codes on the row then draw nothing until an
            // end-of-line or a skip moves y.
            x = std::min<std::int64_t>(x + first, width);
        } else if (second == 0) {
            x = 0;
            ++y;
        } else if (second == 1) {
            return;
        } else if (second == 2) {
            // A skip cut short, with fewer than two bytes left, ends the decode.
            if (data.size() - at < 2)
                return;
            x = std::min<std::int64_t>(x + data[at], width);
            // y may pass the height, which ends the loop. x is clamped like a run's.
            y += data[at + 1];
            at += 2;
        } else {
            // The bytes an absolute run needs, rounded up, so 5 pixels at 4 bits need 3 bytes.
            const std::size_t bytes = (second + perByte - 1) / perByte;
            const std::size_t available = std::min(bytes, data.size() - at);
            std::int64_t drawn = x;
            // Drawing stops at the width or at the end of the data. The bytes of clipped pixels
            // are still used up below.
            for (int i = 0;
                 i < second && static_cast<std::size_t>(i / perByte) < available && drawn < width;
                 ++i, ++drawn) {
                const std::uint8_t b = data[at + i / perByte];
                const int value = bits == 8 ? b : (i & 1) ? b & 0x0F : b >> 4;
                setPixel(row, drawn, value, bits);
            }
            x = std::min<std::int64_t>(x + second, width);
            at += available;
            // An absolute run cut short by the end of the data draws what it has and then ends the
            // decode.
            if (available < bytes)
                return;
            // Padding is judged by the offset in the data and skipped only if a byte is there. For
            // example, count 3 at 8 bits with its header at 10 leaves at = 15, and the pad makes
            // it 16.
            if ((at & 1) && at < data.size())
                ++at;
        }
    }
}

// Runs, alternations, near-runs of three and noise, at random lengths: the
// shapes where the encoder's choices differ.
Bytes randomPicture(std::mt19937& random, int width, int height, int bits) {
    const std::size_t stride = strideFor(width, bits);
    Bytes pixels(stride * height);
    // Half the pictures use only three colours, so repeats are common.
    const int colours = random() % 2 ? 3 : 1 << bits;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + y * stride;
        for (int x = 0; x < width;) {
            const int kind = static_cast<int>(random() % 4);
            // Three times in four a stretch lasts 1 to 9 pixels, and otherwise up to 300. Every
            // stretch is cut off at the row's end.
            const int length = 1 + static_cast<int>(random() % (random() % 4 == 0 ? 300 : 9));
            const int a = static_cast<int>(random() % colours);
            const int b = static_cast<int>(random() % colours);
            for (int i = 0; i < length && x < width; ++i, ++x) {
                // The kinds are one colour, alternation of two colours, the pattern a a a b, and
                // noise.
                const int v = kind == 0   ? a
                              : kind == 1 ? (i & 1 ? a : b)
                              : kind == 2 ? (i % 4 == 3 ? b : a)
                                          : static_cast<int>(random() % colours);
                setPixel(row, x, v, bits);
            }
        }
    }
    return pixels;
}

TEST(RleCodecReference, EncodersMatchTheReferenceByteForByte) {
    // Fixed seeds make every failure repeat with the same round numbers.
    std::mt19937 random(77);
    for (int round = 0; round < 600; ++round) {
        // One round in three has a wide row of up to 1100 pixels, and the others up to 40.
        const int width = 1 + static_cast<int>(random() % (round % 3 == 0 ? 1100 : 40));
        const int height = 1 + static_cast<int>(random() % 4);
        for (int bits : {8, 4}) {
            const Bytes pixels = randomPicture(random, width, height, bits);
            // An exactly sized copy, so the sanitizer sees any read past the last row.
            auto exact = std::make_unique<std::uint8_t[]>(pixels.size());
            std::copy(pixels.begin(), pixels.end(), exact.get());
            const std::size_t stride = strideFor(width, bits);
            const Bytes coded = bits == 8 ? encodeRle8(exact.get(), width, height, stride)
                                          : encodeRle4(exact.get(), width, height, stride);
            ASSERT_EQ(coded, referenceEncode(pixels, width, height, bits))
                << bits << " bits, " << width << " x " << height << ", round " << round;
        }
    }
}

// Codes of every kind at random, valid or not, decoded over a buffer that
// already holds other pixels (which skipped pixels and nibbles must keep).
TEST(RleCodecReference, DecodersMatchTheReferenceByteForByte) {
    std::mt19937 random(78);
    for (int round = 0; round < 3000; ++round) {
        // One round in four is wide, up to 700 pixels.
        const int width = 1 + static_cast<int>(random() % (round % 4 == 0 ? 700 : 30));
        const int height = 1 + static_cast<int>(random() % 5);
        Bytes data;
        const int codes = static_cast<int>(random() % 60);
        for (int i = 0; i < codes; ++i) {
            const int kind = static_cast<int>(random() % 10);
            if (kind < 4) {
                // Kinds 0 to 3 give runs of 1 to 255 pixels with a random byte.
                data.insert(data.end(), {static_cast<std::uint8_t>(1 + random() % 255),
                                         static_cast<std::uint8_t>(random())});
            } else if (kind < 8) {
                const int count = 3 + static_cast<int>(random() % 253);
                data.insert(data.end(), {0, static_cast<std::uint8_t>(count)});
                // For kinds 4 to 6 the data holds count bytes with no padding. That is exact at 8
                // bits except for an odd count's pad byte, which then comes from the next code. At
                // 4 bits it is about twice the needed bytes, and the rest is read as codes. Kind 7
                // picks 0 to 299 bytes regardless of count.
                const int bytes = kind == 7 ? static_cast<int>(random() % 300) : count;
                for (int j = 0; j < bytes; ++j)
                    data.push_back(static_cast<std::uint8_t>(random()));
            } else if (kind == 8) {
                // A skip of up to 39 pixels that either stays on the row or moves down one.
                data.insert(data.end(), {0, 2, static_cast<std::uint8_t>(random() % 40),
                                         static_cast<std::uint8_t>(random() % 2)});
            } else {
                // End of line or end of bitmap.
                data.insert(data.end(), {0, static_cast<std::uint8_t>(random() % 2)});
            }
        }
        // One stream in four is cut at a random point.
        if (random() % 4 == 0 && !data.empty())
            data.resize(random() % data.size());
        auto exact = std::make_unique<std::uint8_t[]>(data.size());
        std::copy(data.begin(), data.end(), exact.get());
        for (int bits : {8, 4}) {
            const std::size_t stride = strideFor(width, bits);
            Bytes before(stride * height);
            for (auto& b : before)
                b = static_cast<std::uint8_t>(random());
            // Both the reference and the decoder start from the same random pixels, so any pixel
            // the decoder wrongly overwrites shows up.
            Bytes expected = before;
            referenceDecode(data, expected, width, height, bits);
            Bytes pixels = before;
            if (bits == 8)
                decodeRle8(exact.get(), data.size(), pixels.data(), width, height, stride);
            else
                decodeRle4(exact.get(), data.size(), pixels.data(), width, height, stride);
            ASSERT_EQ(pixels, expected) << bits << " bits, width " << width << ", round " << round;

            // Into a buffer whose contents do not matter: as if it had been zeroed.
            Bytes zeroedExpected(before.size());
            referenceDecode(data, zeroedExpected, width, height, bits);
            // pixels holds random bytes again. The fresh decoder must still match a reference run
            // over zeros wherever it draws nothing.
            pixels = before;
            if (bits == 8)
                decodeRle8IntoFresh(exact.get(), data.size(), pixels.data(), width, height, stride);
            else
                decodeRle4IntoFresh(exact.get(), data.size(), pixels.data(), width, height, stride);
            ASSERT_EQ(pixels, zeroedExpected)
                << bits << " bits into fresh memory, width " << width << ", round " << round;
        }
    }
}

// Long stretches of short runs (what photos coded by ImageMagick are made of)
// with now and then a run one pixel too long for the short path, a short
// absolute run, a skip or a row end, on rows around the width where a stretch
// must stop before the row's end; some streams are cut short.
TEST(RleCodecReference, StretchesOfShortRunsAsPhotosGive) {
    std::mt19937 random(80);
    for (int width : {1, 2, 15, 16, 17, 18, 31, 32, 33, 47, 100, 257, 2048}) {
        for (int round = 0; round < 40; ++round) {
            const int height = 1 + static_cast<int>(random() % 6);
            // Run lengths are capped at 16 in odd rounds and 17 in even rounds.
            const int longest = round % 2 ? 16 : 17;
            Bytes data;
            const int codes = 50 + static_cast<int>(random() % 2000);
            for (int i = 0; i < codes; ++i) {
                const int kind = static_cast<int>(random() % 200);
                if (kind < 190) {
                    data.insert(data.end(), {static_cast<std::uint8_t>(1 + random() % longest),
                                             static_cast<std::uint8_t>(random())});
                } else if (kind < 194) {
                    const int count = 3 + static_cast<int>(random() % 14);
                    data.insert(data.end(), {0, static_cast<std::uint8_t>(count)});
                    // count + (count & 1) pads to an even count, so these absolute runs are well
                    // formed at 8 bits.
                    for (int j = 0; j < count + (count & 1); ++j)
                        data.push_back(static_cast<std::uint8_t>(random()));
                } else if (kind < 196) {
                    data.insert(data.end(), {0, 2, static_cast<std::uint8_t>(random() % 20),
                                             static_cast<std::uint8_t>(random() % 2)});
                } else {
                    data.insert(data.end(), {0, 0});
                }
            }
            // Every fifth stream is cut short. With at least 50 codes, the data is never empty
            // here.
            if (round % 5 == 0)
                data.resize(random() % data.size());
            auto exact = std::make_unique<std::uint8_t[]>(data.size());
            std::copy(data.begin(), data.end(), exact.get());
            const std::size_t stride = strideFor(width, 8);
            Bytes before(stride * height);
            for (auto& b : before)
                b = static_cast<std::uint8_t>(random());
            Bytes expected = before;
            referenceDecode(data, expected, width, height, 8);
            Bytes pixels = before;
            decodeRle8(exact.get(), data.size(), pixels.data(), width, height, stride);
            ASSERT_EQ(pixels, expected) << "width " << width << ", round " << round;
            Bytes zeroedExpected(before.size());
            referenceDecode(data, zeroedExpected, width, height, 8);
            // pixels still holds decodeRle8's output rather than zeros, so the fresh decode is
            // checked against a buffer that is not zero.
            decodeRle8IntoFresh(exact.get(), data.size(), pixels.data(), width, height, stride);
            ASSERT_EQ(pixels, zeroedExpected)
                << "into fresh memory, width " << width << ", round " << round;
        }
    }
}

// Re-coding a band of rows at a time gives the codes of the whole decoded
// picture: with bands of one row (wide pictures) and of many, skips that jump
// over whole bands, rows that end early, streams cut short or without an end.
TEST(RleCodecReference, RecodingGivesTheCodesOfTheDecodedRows) {
    std::mt19937 random(81);
    const struct {
        int width, height;
    } shapes[] = {{1, 3}, {31, 300}, {700, 200}, {2049, 70}, {70000, 3}};
    for (const auto& shape : shapes) {
        for (int round = 0; round < 12; ++round) {
            Bytes data;
            const int codes = static_cast<int>(random() % 3000);
            for (int i = 0; i < codes; ++i) {
                const int kind = static_cast<int>(random() % 100);
                if (kind < 70) {
                    data.insert(data.end(), {static_cast<std::uint8_t>(1 + random() % 40),
                                             static_cast<std::uint8_t>(random())});
                } else if (kind < 85) {
                    const int count = 3 + static_cast<int>(random() % 60);
                    data.insert(data.end(), {0, static_cast<std::uint8_t>(count)});
                    // Padded to even, so well formed at 8 bits. At 4 bits the spare bytes are read
                    // as codes.
                    for (int j = 0; j < count + (count & 1); ++j)
                        data.push_back(static_cast<std::uint8_t>(random()));
                } else if (kind < 88) {
                    // A skip moves down as many as 119 rows, past whole bands or past the
                    // picture's end.
                    data.insert(data.end(), {0, 2, static_cast<std::uint8_t>(random() % 30),
                                             static_cast<std::uint8_t>(random() % 120)});
                } else {
                    data.insert(data.end(), {0, 0});
                }
            }
            // A third of the streams end with end-of-bitmap, a third are cut at random, and a
            // third simply stop. With zero codes the stream stays empty.
            if (round % 3 == 0)
                data.insert(data.end(), {0, 1});
            else if (round % 3 == 1 && !data.empty())
                data.resize(random() % data.size());
            auto exact = std::make_unique<std::uint8_t[]>(data.size());
            std::copy(data.begin(), data.end(), exact.get());
            for (int bits : {8, 4}) {
                const std::size_t stride = strideFor(shape.width, bits);
                Bytes pixels(stride * shape.height);
                if (bits == 8)
                    decodeRle8IntoFresh(exact.get(), data.size(), pixels.data(), shape.width,
                                        shape.height, stride);
                else
                    decodeRle4IntoFresh(exact.get(), data.size(), pixels.data(), shape.width,
                                        shape.height, stride);
                std::size_t read = 0;
                // The callback reports how many input bytes have been used so far.
                const Bytes recoded = recodeRle(bits, exact.get(), data.size(), shape.width,
                                                shape.height, [&](std::size_t bytes) {
                                                    // The reported count may never fall back and may
                                                    // never pass the data's size.
                                                    ASSERT_GE(bytes, read);
                                                    ASSERT_LE(bytes, data.size());
                                                    read = bytes;
                                                });
                // The expected codes come from the fresh decode, so pixels no code drew count as
                // zero.
                ASSERT_EQ(recoded,
                          encodeRle(bits, pixels.data(), shape.width, shape.height, stride))
                    << bits << " bits, " << shape.width << " x " << shape.height << ", round "
                    << round;
            }
        }
    }
}

// Every run and absolute-run length at every start within a byte pair, after
// drawn pixels or after a skip, followed by a short absolute run that ends the
// row: the word boundaries of the row-at-a-time paths, the pixel before an
// odd start, and rows ending inside a byte. Trailing bytes after the end of
// bitmap keep every code far from the end of the data, as in a large picture.
TEST(RleCodecReference, EveryCodeLengthAtEveryStart) {
    std::mt19937 random(79);
    for (int bits : {8, 4}) {
        for (bool skipFirst : {false, true}) {
            for (int start = 0; start < 4; ++start) {
                for (int literal = 0; literal < 2; ++literal) {
                    for (int count = literal ? 3 : 1; count <= 255; ++count) {
                        Bytes data;
                        // A skip of start pixels, or a run of start pixels, places the code under
                        // test at start within the byte pair. With start 0 and no skip, nothing
                        // comes first.
                        if (skipFirst)
                            data.insert(data.end(), {0, 2, static_cast<std::uint8_t>(start), 0});
                        else if (start > 0)
                            data.insert(data.end(), {static_cast<std::uint8_t>(start), 0x5A});
                        if (literal) {
                            data.insert(data.end(), {0, static_cast<std::uint8_t>(count)});
                            // Pixel bytes for count pixels, then padded to even below. For
                            // example, 5 pixels at 4 bits use 3 bytes and 4 are written.
                            const int bytes = bits == 8 ? count : (count + 1) / 2;
                            for (int i = 0; i < bytes + (bytes & 1); ++i)
                                data.push_back(static_cast<std::uint8_t>(random()));
                        } else {
                            data.insert(data.end(), {static_cast<std::uint8_t>(count), 0xC3});
                        }
                        // At 8 bits this is an absolute run of 0x12 0x34 0x56, a pad byte, and
                        // end-of-bitmap. At 4 bits the three pixels take 0x12 0x34, and 0x56, 0 is
                        // read as a run of 86 that starts at the row's end and draws nothing
                        // before 0, 1.
                        data.insert(data.end(), {0, 3, 0x12, 0x34, 0x56, 0, 0, 1});
                        data.resize(data.size() + 300, 0xEE);
                        // The width makes the closing absolute run of 3 end exactly at the row's
                        // end.
                        const int width = start + count + 3;
                        const std::size_t stride = strideFor(width, bits);
                        // Of the two rows, no code reaches the second, so it must keep its random
                        // bytes.
                        Bytes before(stride * 2);
                        for (auto& b : before)
                            b = static_cast<std::uint8_t>(random());
                        Bytes expected = before;
                        referenceDecode(data, expected, width, 2, bits);
                        Bytes pixels = before;
                        if (bits == 8)
                            decodeRle8(data.data(), data.size(), pixels.data(), width, 2, stride);
                        else
                            decodeRle4(data.data(), data.size(), pixels.data(), width, 2, stride);
                        ASSERT_EQ(pixels, expected)
                            << bits << " bits, start " << start
                            << (skipFirst ? " after a skip" : "")
                            << (literal ? ", absolute run of " : ", run of ") << count;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace pixmend
