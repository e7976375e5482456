/*
 * Draws a picture's graphic into a 32-bit surface allocated here and copies its bottom-up rows out
 * top row first, so callers get one row-major array of colours. Failures come back as a
 * user-readable problem text instead of an exception. Stored colour values and 0x00RRGGBB colours
 * are converted both ways by swapping the red and blue bytes.
 */
#include "app/commands/picture_pixels.h"

#include "app/commands/workbench.h"
#include "base/canvas.h"
#include "base/errors.h"

#include <memory>
#include <new>

namespace pixmend {

PicturePixels drawPicture(const Picture& picture) {
    Graphic* graphic = picture.graphic();
    if (graphic == nullptr || graphic->isEmpty() || graphic->width() <= 0 ||
        graphic->height() <= 0) {
        PicturePixels result;
        result.problem = "This picture is empty.";
        return result;
    }
    return drawGraphic(*graphic, graphic->width(), graphic->height());
}

PicturePixels drawGraphic(Graphic& graphic, int width, int height) {
    PicturePixels result;
    // The count is multiplied in size_t so large sizes do not overflow int: 70000 × 70000 would
    // overflow a 32-bit int but fits here.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::unique_ptr<std::uint32_t[]> bottomUp;
    try {
        // A graphic that cannot be drawn throws an Exception, which is caught below and reported
        // through its message.
        graphic.checkDrawable(); // before the surface is allocated
        // Drawing stretches the picture over the whole surface.
        bottomUp = std::make_unique_for_overwrite<std::uint32_t[]>(count);
        DibSurface surface;
        surface.width = width;
        surface.height = height;
        surface.bitCount = 32;
        surface.bits = reinterpret_cast<std::uint8_t*>(bottomUp.get());
        Canvas canvas(surface);
        graphic.draw(canvas, Rect{0, 0, width, height});
    } catch (const std::bad_alloc&) {
        result.problem = "This picture is too large to show.";
        return result;
    } catch (const Exception& error) {
        result.problem = errorBoxText(error.message());
        return result;
    }
    result.width = width;
    result.height = height;
    result.colors.reserve(count);
    // The surface keeps its bottom row first, so walking y down from height − 1 yields top row
    // first: for height 3, buffer rows 2, 1 and 0 are appended in that order.
    for (int y = height - 1; y >= 0; --y) {
        const std::uint32_t* row =
            bottomUp.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        result.colors.insert(result.colors.end(), row, row + width);
    }
    return result;
}

std::optional<std::uint32_t> colorAsRgb(Color color) {
    const auto value = static_cast<std::uint32_t>(color);
    if ((value & 0xFF000000u) != 0)
        return std::nullopt;
    // Swaps the low and third bytes: stored red 0x000000FF becomes 0x00FF0000.
    return (value & 0xFFu) << 16 | (value & 0xFF00u) | (value >> 16 & 0xFFu);
}

Color colorFromRgb(std::uint32_t rgb) {
    // The inverse swap, so colorFromRgb(*colorAsRgb(c)) gives back c for any c whose high byte is
    // zero.
    return static_cast<Color>((rgb >> 16 & 0xFFu) | (rgb & 0xFF00u) | (rgb & 0xFFu) << 16);
}

} // namespace pixmend
