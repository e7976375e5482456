// Pictures deeper than 8 bits brought back to a colour table: the one they
// had before an edit replaced them, or one chosen for their own colours.
#pragma once

#include "dib/quantise.h"
#include "imagelist/picture.h"

#include <optional>

namespace pixmend {

// The colour table of a picture of at most 8 bits per pixel, with its depth.
struct FormerColors {
    ColorTable table;
    int bitCount = 0;
};

// The bit depth of a bitmap or DIB picture; 0 for any other or none.
int pictureBitCount(const Picture& picture);

// The colours of a bitmap or DIB picture of 1, 4 or 8 bits per pixel, as a
// DIB taking its contents from it would hold them; none for anything else.
std::optional<FormerColors> pictureColors(const Picture& picture);

// An uncompressed DIB of the picture's pixels on the former colour table at
// its depth, or, without one, on an 8-bit table chosen for the picture's own
// colours, with keep among them when given. Each pixel takes the first entry
// of exactly its colour, else the nearest entry.
void reduceColors(const Picture& picture, const std::optional<FormerColors>& former,
                  std::optional<Rgb> keep, Dib& target);

} // namespace pixmend
