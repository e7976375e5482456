// The pattern cells a sprite renderer cuts a picture into: equal cells of
// PatternWidth × PatternHeight pixels, separated by SkipWidth and SkipHeight.
#pragma once

#include "base/canvas.h"

#include <cstdint>

namespace pixmend {

class PictureItem;

struct PatternGrid {
    int cellWidth = 0;
    int cellHeight = 0;
    int skipWidth = 0;
    int skipHeight = 0;
    int columns = 0;
    int rows = 0;

    std::int64_t count() const { return std::int64_t{columns} * rows; }
    // Cells are numbered along the rows, left to right, top to bottom, from 0.
    Rect cell(int column, int row) const;
};

// A pattern size of 0 or less stands for the whole picture. Settings that
// leave no whole cell inside the picture give a grid of no cells.
PatternGrid patternGrid(int pictureWidth, int pictureHeight, int patternWidth, int patternHeight,
                        int skipWidth, int skipHeight);
PatternGrid patternGrid(const PictureItem& item);

} // namespace pixmend
