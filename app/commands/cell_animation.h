// A picture's pattern cells played as an animation: which cells, in which
// order, how fast, as the picture window previews them and as an animated
// GIF holds them.
#pragma once

#include "app/commands/gif_file.h"
#include "app/commands/pattern_grid.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

class PictureItem;
class Workbench;

struct AnimationSettings {
    static constexpr int kMinRate = 1;
    static constexpr int kMaxRate = 60;
    static constexpr int kDefaultRate = 10;

    // Frames a second.
    int rate = kDefaultRate;
    // The cells played, first to last (none: to the last cell).
    int first = 0;
    std::optional<int> last;
    // Back and forth (0 1 2 3 2 1 0 ...) instead of round (0 1 2 3 0 ...).
    bool backAndForth = false;
    // A picture of more colours than a GIF's table holds is dithered
    // (Floyd-Steinberg) instead of each pixel taking the nearest colour.
    bool dither = false;
    friend bool operator==(const AnimationSettings&, const AnimationSettings&) = default;
};

// A pixmend-cli option word (rate=N, range=A-B or A, mode=loop|bounce,
// dither=on|off)
// applied to settings; false for a word that is none of them or a value
// out of its bounds.
bool applyAnimationOption(AnimationSettings& settings, std::string_view word);

// Whether the whole cells cover the picture (the last gap may hang over).
bool cellsCoverPicture(const PatternGrid& grid, int width, int height);

// The cells one round of the animation shows, in order; a range past the
// cells is clamped to them. Empty when there are no cells.
std::vector<int> animationCells(int cellCount, const AnimationSettings& settings);

// A frame's delay in a GIF, in hundredths of a second: the nearest to one
// over the rate, at least 2 (browsers slow 0 and 1 down to 10).
int gifDelayFor(int rate);

// The animation of the item's cells: every frame a cell, in one colour
// table (the picture's colours when they fit, else chosen for them), the
// transparent colour of a transparent item as GIF transparency. Fails for a
// picture that cannot be drawn or has no whole cell. colorsLost, when given,
// receives how many of the picture's colours the table could not hold.
GifAnimation cellAnimation(PictureItem& item, const AnimationSettings& settings,
                           std::size_t* colorsLost = nullptr);

// Writes the animation of the picture at index to fileName. The log says so
// when the cells do not cover the picture (its whole cells play), when the
// range runs past the last cell (the cells up to it play), and when the
// picture has more colours than the GIF's table holds.
void exportAnimation(Workbench& bench, int index, const std::string& fileName,
                     const AnimationSettings& settings);

} // namespace pixmend
