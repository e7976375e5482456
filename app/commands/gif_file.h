// Animated GIF files, written through giflib: frames of indices into one
// colour table, a delay each, one index shown as transparent, looping for
// ever.
#pragma once

#include "base/bmp_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pixmend {

struct GifAnimation {
    int width = 0;
    int height = 0;
    // 1 to 256 entries.
    std::vector<Rgb> colors;
    // The entry drawn as transparent; none for none.
    std::optional<int> transparentIndex;
    // Hundredths of a second each frame shows.
    int delay = 10;
    // Each frame's indices, width × height, top row first.
    std::vector<std::vector<std::uint8_t>> frames;
};

// The GIF file image of the animation.
std::vector<std::uint8_t> encodeGif(const GifAnimation& animation);

// Writes it through replaceFile.
void writeGifFile(const std::string& fileName, const GifAnimation& animation);

} // namespace pixmend
