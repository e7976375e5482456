// Spells BMP files out field by field, so the bytes a test (or the sample
// generator) depends on stay visible where they are built. Written apart from
// the program's own BMP module on purpose: a fault there cannot hide in the
// fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pixmend::testing {

using Bytes = std::vector<std::uint8_t>;

// The fields of an info header of headerSize bytes: the 40-byte fields, the
// rest of a longer header zero.
struct InfoFields {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0; // 1 RLE8, 2 RLE4, 3 bit fields
    std::uint32_t imageSize = 0;
    std::uint32_t colorsUsed = 0;
    std::uint32_t headerSize = 40;
    std::uint16_t planes = 1;
    std::int32_t pixelsPerMeter = 0; // both directions
};

class BmpBuilder {
  public:
    BmpBuilder& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    BmpBuilder& u16(std::uint16_t v) {
        return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8));
    }
    BmpBuilder& u32(std::uint32_t v) {
        return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
    }
    BmpBuilder& raw(std::initializer_list<std::uint8_t> v) {
        bytes.insert(bytes.end(), v);
        return *this;
    }
    BmpBuilder& append(const Bytes& v) {
        bytes.insert(bytes.end(), v.begin(), v.end());
        return *this;
    }
    BmpBuilder& fill(std::size_t n, std::uint8_t v) {
        bytes.insert(bytes.end(), n, v);
        return *this;
    }

    BmpBuilder& fileHeader(std::uint32_t fileSize, std::uint32_t pixelOffset) {
        return raw({'B', 'M'}).u32(fileSize).u16(0).u16(0).u32(pixelOffset);
    }
    BmpBuilder& info(const InfoFields& h) {
        u32(h.headerSize);
        u32(static_cast<std::uint32_t>(h.width));
        u32(static_cast<std::uint32_t>(h.height));
        u16(h.planes);
        u16(h.bitCount);
        u32(h.compression);
        u32(h.imageSize);
        u32(static_cast<std::uint32_t>(h.pixelsPerMeter)); // horizontal
        u32(static_cast<std::uint32_t>(h.pixelsPerMeter)); // vertical
        u32(h.colorsUsed);
        u32(0); // important colours
        if (h.headerSize > 40)
            fill(h.headerSize - 40, 0);
        return *this;
    }
    // The 12-byte core header: 16-bit sizes, one plane.
    BmpBuilder& coreHeader(std::uint16_t width, std::uint16_t height, std::uint16_t bitCount) {
        return u32(12).u16(width).u16(height).u16(1).u16(bitCount);
    }
    BmpBuilder& masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
        return u32(red).u32(green).u32(blue);
    }
    // count entries i -> (blue i, green 2i, red 3i), with a reserved 0 byte
    // unless entrySize is 3.
    BmpBuilder& colorRamp(int count, int entrySize = 4) {
        for (int i = 0; i < count; ++i) {
            u8(static_cast<std::uint8_t>(i)).u8(static_cast<std::uint8_t>(2 * i));
            u8(static_cast<std::uint8_t>(3 * i));
            if (entrySize == 4)
                u8(0);
        }
        return *this;
    }
    // count entries of grey level i, reserved byte 0.
    BmpBuilder& greys(int count) {
        for (int i = 0; i < count; ++i) {
            const auto level = static_cast<std::uint8_t>(i);
            raw({level, level, level, 0});
        }
        return *this;
    }

    Bytes bytes;
};

} // namespace pixmend::testing
