// Thumbnails of DXG files for file managers: the first pattern cell of the
// first picture that can be drawn, scaled to the size asked, its transparent
// colour transparent. A file manager runs this on every file a user passes,
// so it is bounded on any file: decoding has a smaller pixel budget than a
// command's, and the picture is drawn at most kThumbnailSource pixels wide
// and high before the cell is cut from it.
#pragma once

#include <cstdint>
#include <string>

namespace pixmend {

class Workbench;

inline constexpr int kMaxThumbnailSize = 2048;
// Pixel bytes a thumbnail may decode from compressed pictures.
inline constexpr std::uint64_t kThumbnailPixelBudget = std::uint64_t{48} << 20;

// Loads the DXG file input and writes output, a PNG whose longer side is
// size pixels (1 to kMaxThumbnailSize), through replaceFile. Fails when no
// picture of the file can be drawn.
void writeThumbnail(Workbench& bench, int size, const std::string& input,
                    const std::string& output);

} // namespace pixmend
