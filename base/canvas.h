// The drawing layer: a canvas that draws straight into a pixel buffer laid out
// as a BMP pixel array (bottom-up rows padded to 4 bytes, colour table of
// blue, green, red, 0 entries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pixmend {

struct TRect {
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
    int height = 0;                // negative when the rows are stored top-down
    int bitCount = 0;              // 1, 4, 8, 16, 24 or 32
    std::uint32_t compression = 0; // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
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

class TCanvas {
public:
    TCanvas() = default;
    explicit TCanvas(DibSurface surface) : surface_(surface) {}

    const DibSurface& surface() const { return surface_; }
    void bind(DibSurface surface) { surface_ = surface; }

    // Runs before every drawing; the owner of the pixels makes them private
    // here and may bind the canvas to new pixels.
    std::function<void()> onChanging;

    // Draws source scaled into dest with colour-on-colour stretching: rows and
    // columns are dropped or repeated, never blended. Between equal bit depths
    // and colour tables pixel values are copied; into 16, 24 or 32 bits each
    // pixel becomes its colour. RLE sources are decoded first.
    void stretchDraw(const TRect& dest, const DibView& source);

private:
    DibSurface surface_;
};

} // namespace pixmend
