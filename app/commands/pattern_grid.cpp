#include "app/commands/pattern_grid.h"

#include "imagelist/picture_collection.h"

#include <cstdint>

namespace pixmend {

namespace {

// How many cells of size cell, each followed by a gap of skip, fit in extent
// when the last gap may hang over its end. Counted in 64 bits, as the settings
// come from files.
int cellsAlong(int extent, int cell, int skip) {
    const std::int64_t step = std::int64_t{cell} + skip;
    const std::int64_t room = std::int64_t{extent} + skip;
    if (cell <= 0 || step <= 0 || room <= 0)
        return 0;
    return static_cast<int>(room / step);
}

} // namespace

Rect PatternGrid::cell(int column, int row) const {
    // Inside the grid every cell lies within the picture, so these fit.
    const auto left = static_cast<int>(column * (std::int64_t{cellWidth} + skipWidth));
    const auto top = static_cast<int>(row * (std::int64_t{cellHeight} + skipHeight));
    return {left, top, left + cellWidth, top + cellHeight};
}

PatternGrid patternGrid(int pictureWidth, int pictureHeight, int patternWidth, int patternHeight,
                        int skipWidth, int skipHeight) {
    PatternGrid grid;
    grid.cellWidth = patternWidth > 0 ? patternWidth : pictureWidth;
    grid.cellHeight = patternHeight > 0 ? patternHeight : pictureHeight;
    grid.skipWidth = skipWidth;
    grid.skipHeight = skipHeight;
    grid.columns = cellsAlong(pictureWidth, grid.cellWidth, skipWidth);
    grid.rows = cellsAlong(pictureHeight, grid.cellHeight, skipHeight);
    if (grid.columns == 0 || grid.rows == 0)
        grid.columns = grid.rows = 0;
    return grid;
}

PatternGrid patternGrid(const PictureItem& item) {
    return patternGrid(item.picture().width(), item.picture().height(),
                       item.settings().patternWidth, item.settings().patternHeight,
                       item.settings().skipWidth, item.settings().skipHeight);
}

} // namespace pixmend
