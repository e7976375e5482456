// A picture's pixels as colours, for showing it: drawn through the picture's
// own graphic kind into a 32-bit surface.
#pragma once

#include "imagelist/picture_collection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pixmend {

struct PicturePixels {
    int width = 0;
    int height = 0;
    // 0x00RRGGBB, top row first; empty when the picture cannot be shown.
    std::vector<std::uint32_t> colors;
    // Why there is nothing to show, in a user's words.
    std::string problem;

    bool shown() const { return problem.empty(); }
    std::uint32_t at(int x, int y) const {
        return colors[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

PicturePixels drawPicture(const Picture& picture);
// The graphic stretched to width × height (both above 0).
PicturePixels drawGraphic(Graphic& graphic, int width, int height);

// A stored colour value (red in the low byte) as 0x00RRGGBB, or none for
// system colours and values with other high bytes, which name no pixel colour.
std::optional<std::uint32_t> colorAsRgb(Color color);
// The stored colour value of a 0x00RRGGBB colour.
Color colorFromRgb(std::uint32_t rgb);

} // namespace pixmend
