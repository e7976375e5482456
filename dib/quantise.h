// Colour tables for pictures of more colours than a table holds, and the
// mapping of colours to a table's entries.
#pragma once

#include "dib/dib.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pixmend {

// The first count entries of a 256-entry table are in use; the rest are black.
struct ColorTable {
    RgbTable entries{};
    int count = 0;
};

// Chooses at most maxColors (1 to 256) colours for the pixels of an
// uncompressed 24-bit image: median cut, then a few rounds of moving each
// colour to the mean of the pixels nearest to it. A picture of no more
// distinct colours than there is room for gets exactly its own colours.
// keep, when given, becomes entry 0 and no other pixel is mapped to it.
ColorTable quantiseColors(const DibImage& image, int maxColors, std::optional<Rgb> keep);

// The nearest of a table's entries to a colour by squared distance in red,
// green and blue, the lowest index among equally near ones; entry skip is
// never chosen. -1 when there is no entry to choose.
class NearestColorSearch {
  public:
    NearestColorSearch(const ColorTable& table, int skip);
    int find(Rgb color) const;

  private:
    const ColorTable& table_;
    std::vector<int> order_; // entries by red, so a search stops early
};

// Maps colours to a table's entries: the first entry of exactly that colour,
// else the nearest one by squared distance in red, green and blue (the first
// of equally near ones). An entry given as exactOnly is taken only by its
// own colour. Each colour is looked up once.
class ColorTableIndex {
  public:
    explicit ColorTableIndex(const ColorTable& table, int exactOnly = -1);
    int indexOf(Rgb color);

  private:
    const ColorTable& table_;
    NearestColorSearch search_;
    std::unordered_map<std::uint32_t, int> known_;
};

// A new uncompressed DIB of bitCount (1, 4 or 8) bits with the table as its
// colour table, each pixel of the 24-bit image mapped through index.
void reduceToColorTable(const DibImage& image, const ColorTable& table, ColorTableIndex& index,
                        int bitCount, Dib& target);

} // namespace pixmend
