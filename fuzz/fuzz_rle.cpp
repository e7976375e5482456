// The RLE8 and RLE4 codecs. The first bytes give a size; both decoders take
// the rest as data, and the rest as pixels must come back through
// encode and decode unchanged.
#include "base/rle_codec.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstring>

using namespace pixmend;

namespace {

// Small pictures keep the runs fast; rows up to 600 pixels still cross
// every run-length boundary. Heights go up to 64 rows.
constexpr int kMaxWidth = 600;

std::size_t strideOf(int width, int bitCount) {
    return static_cast<std::size_t>((width * bitCount + 31) / 32 * 4);
}

// The pixels of one row that are part of the picture (padding excluded).
bool sameRows(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width,
              int height, int bitCount) {
    const std::size_t stride = strideOf(width, bitCount);
    const std::size_t whole = static_cast<std::size_t>(width) * bitCount / 8;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* ra = a.data() + y * stride;
        const std::uint8_t* rb = b.data() + y * stride;
        if (std::memcmp(ra, rb, whole) != 0)
            return false;
        if (bitCount == 4 && (width & 1) && (ra[whole] & 0xF0) != (rb[whole] & 0xF0))
            return false;
    }
    return true;
}

void roundTrip(const std::uint8_t* data, std::size_t size, int width, int height, int bitCount) {
    const std::size_t stride = strideOf(width, bitCount);
    std::vector<std::uint8_t> pixels(stride * height);
    if (size > 0)
        std::memcpy(pixels.data(), data, std::min(size, pixels.size()));
    const std::vector<std::uint8_t> coded = bitCount == 8
                                                ? encodeRle8(pixels.data(), width, height, stride)
                                                : encodeRle4(pixels.data(), width, height, stride);
    std::vector<std::uint8_t> back(pixels.size());
    if (bitCount == 8)
        decodeRle8(coded.data(), coded.size(), back.data(), width, height, stride);
    else
        decodeRle4(coded.data(), coded.size(), back.data(), width, height, stride);
    PIXMEND_FUZZ_CHECK(sameRows(pixels, back, width, height, bitCount));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const int width = (data[0] | (data[1] & 0x03) << 8) % (kMaxWidth + 1);
    const int height = (data[2] & 0x3F) + (data[1] >> 7);
    data += 3;
    size -= 3;

    // Arbitrary data into an exactly sized buffer: ASan sees any stray write.
    for (int bitCount : {8, 4}) {
        const std::size_t stride = strideOf(width, bitCount);
        std::vector<std::uint8_t> pixels(stride * height);
        if (bitCount == 8)
            decodeRle8(data, size, pixels.data(), width, height, stride);
        else
            decodeRle4(data, size, pixels.data(), width, height, stride);
    }
    std::vector<std::uint8_t> copy(data, data + size); // the codecs never read past it
    if (width > 0 && height > 0) {
        roundTrip(copy.data(), copy.size(), width, height, 8);
        roundTrip(copy.data(), copy.size(), width, height, 4);
    }
    return 0;
}
