// The drawing layer: a canvas that draws straight into a pixel buffer laid out
// as a BMP pixel array (bottom-up rows padded to 4 bytes, colour table of
// blue, green, red, 0 entries).
#pragma once

#include "base/bmp_format.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pixmend {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// Read-only description of a picture's pixels, the source of stretched drawing.
struct DibView {
    int width = 0;
    int height = 0;   // negative when the rows are stored top-down
    int bitCount = 0; // 1, 4, 8, 16, 24 or 32
    bmp::Compression compression = bmp::Compression::None; // or RLE8, RLE4, bit fields
    const std::uint8_t* bits = nullptr;
    std::size_t bitsSize = 0;
    const std::uint8_t* colorTable = nullptr; // colorCount entries of 4 bytes
    int colorCount = 0;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

// A writable pixel buffer, always bottom-up.
struct DibSurface {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    std::uint8_t* bits = nullptr;
    const std::uint8_t* colorTable = nullptr;
    int colorCount = 0;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

// True when pixel values mean the same colours in source and target, so
// drawing copies them as they are: the same depth and, up to 8 bits, the
// same colour for every value; above, the same masks.
bool drawingCopiesValues(const DibView& source, const DibSurface& target);

// Pixel x of a row laid out as in a BMP pixel array: an index of 1, 4 or 8
// bits (high bits first), a 16- or 32-bit little-endian word, or three bytes
// blue, green, red for a value with blue in its low byte. Other depths read 0
// and write nothing.
inline std::uint32_t readPixelValue(const std::uint8_t* row, int x, int bitCount) {
    switch (bitCount) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8:
        return row[x];
    case 16:
        return row[2 * x] | row[2 * x + 1] << 8;
    case 24:
        return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    case 32:
        return row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16 |
               static_cast<std::uint32_t>(row[4 * x + 3]) << 24;
    default:
        return 0;
    }
}

inline void writePixelValue(std::uint8_t* row, int x, int bitCount, std::uint32_t value) {
    switch (bitCount) {
    case 1: {
        const int bit = 7 - (x & 7);
        row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~(1 << bit)) | (value & 1) << bit);
        break;
    }
    case 4:
        row[x >> 1] = (x & 1)
                          ? static_cast<std::uint8_t>((row[x >> 1] & 0xF0) | (value & 0x0F))
                          : static_cast<std::uint8_t>((row[x >> 1] & 0x0F) | (value & 0x0F) << 4);
        break;
    case 8:
        row[x] = static_cast<std::uint8_t>(value);
        break;
    case 16:
        row[2 * x] = static_cast<std::uint8_t>(value);
        row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        break;
    case 24:
        row[3 * x] = static_cast<std::uint8_t>(value);
        row[3 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        row[3 * x + 2] = static_cast<std::uint8_t>(value >> 16);
        break;
    case 32:
        for (int i = 0; i < 4; ++i)
            row[4 * x + i] = static_cast<std::uint8_t>(value >> (8 * i));
        break;
    default:
        break;
    }
}

class Canvas {
  public:
    Canvas() = default;
    explicit Canvas(DibSurface surface) : surface_(surface) {}

    const DibSurface& surface() const { return surface_; }
    void bind(DibSurface surface) { surface_ = surface; }

    // Runs before every drawing; the owner of the pixels makes them private
    // here and may bind the canvas to new pixels.
    std::function<void()> onChanging;

    // Draws source scaled into dest with colour-on-colour stretching: rows and
    // columns are dropped or repeated, never blended. Between equal bit depths
    // and colour tables pixel values are copied; into 16, 24 or 32 bits each
    // pixel becomes its colour. RLE sources are decoded first.
    void stretchDraw(const Rect& dest, const DibView& source);

  private:
    DibSurface surface_;
};

} // namespace pixmend
