// Median-cut colour tables and nearest-colour mapping.
#include "dib/quantise.h"

#include "base/canvas.h"

#include <algorithm>
#include <array>
#include <vector>

namespace pixmend {

namespace {

// At most this many passes of refine move the table's free entries; refine stops sooner once a
// pass moves none.
constexpr int kRefinementRounds = 4;

// Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, so keys compare by red
// first, then green, then blue.
std::uint32_t keyOf(Rgb color) {
    return std::uint32_t{color.red} << 16 | std::uint32_t{color.green} << 8 | color.blue;
}

// Undoes keyOf. The braces fill blue, green, red, then the fourth byte, which is the field order
// used throughout this code.
Rgb colorOf(std::uint32_t key) {
    return {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
            static_cast<std::uint8_t>(key >> 16), 0};
}

// Squared Euclidean distance in RGB. The largest value, 3 * 255 * 255 = 195075, fits in an int.
int distance(Rgb a, Rgb b) {
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

// One distinct colour of the image with the number of pixels it covers. channels is indexed 0 red,
// 1 green, 2 blue, which Box::widest also uses.
struct ColorCount {
    std::array<std::uint8_t, 3> channels; // red, green, blue
    std::uint32_t key;
    std::uint64_t pixels;
};

// Counts the distinct colours of a 24-bit image whose scan lines hold blue, green, red bytes. The
// kept colour is erased so that it takes no room from the boxes.
std::vector<ColorCount> histogram(const DibImage& image, std::optional<Rgb> keep) {
    std::unordered_map<std::uint32_t, std::uint64_t> counts;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const std::uint8_t* pixel = row + 3 * x;
            ++counts[std::uint32_t{pixel[2]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[0]];
        }
    }
    if (keep)
        counts.erase(keyOf(*keep));
    std::vector<ColorCount> colors;
    colors.reserve(counts.size());
    for (const auto& [key, pixels] : counts) {
        const Rgb color = colorOf(key);
        colors.push_back({{color.red, color.green, color.blue}, key, pixels});
    }
    // The map's order is not fixed; the table must not depend on it.
    std::sort(colors.begin(), colors.end(),
              [](const ColorCount& a, const ColorCount& b) { return a.key < b.key; });
    return colors;
}

// A run [begin, end) of the colour list, with the total pixels it covers and its widest channel. A
// box of one colour has range 0 and widest 0.
struct Box {
    std::size_t begin;
    std::size_t end;
    std::uint64_t pixels = 0;
    int widest = 0; // the channel of the largest range
    int range = 0;
};

// On ties between channel ranges, the strict comparison keeps the earlier channel, so red wins
// over green and green over blue.
Box makeBox(const std::vector<ColorCount>& colors, std::size_t begin, std::size_t end) {
    Box box{begin, end};
    std::array<int, 3> low{255, 255, 255};
    std::array<int, 3> high{0, 0, 0};
    for (std::size_t i = begin; i < end; ++i) {
        box.pixels += colors[i].pixels;
        for (std::size_t c = 0; c < 3; ++c) {
            low[c] = std::min<int>(low[c], colors[i].channels[c]);
            high[c] = std::max<int>(high[c], colors[i].channels[c]);
        }
    }
    for (int c = 0; c < 3; ++c) {
        const int range = high[std::size_t(c)] - low[std::size_t(c)];
        if (range > box.range) {
            box.range = range;
            box.widest = c;
        }
    }
    return box;
}

// Splits the box at the pixel median along its widest channel.
std::pair<Box, Box> splitBox(std::vector<ColorCount>& colors, const Box& box) {
    const auto channel = std::size_t(box.widest);
    const auto first = colors.begin() + std::ptrdiff_t(box.begin);
    const auto last = colors.begin() + std::ptrdiff_t(box.end);
    // Sorting by the key as well as the channel makes equal channel values split the same way on
    // every run.
    std::sort(first, last, [channel](const ColorCount& a, const ColorCount& b) {
        return std::pair(a.channels[channel], a.key) < std::pair(b.channels[channel], b.key);
    });
    // The split falls after the first colour at which the running pixel count reaches half the
    // box's total. The loop stops one colour short of the end, so both halves always keep at least
    // one colour. For counts 1, 1 and 10 the half mark is never reached, split becomes end - 1,
    // and the halves hold two colours and one.
    std::uint64_t below = 0;
    std::size_t split = box.begin + 1;
    for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
        below += colors[i].pixels;
        split = i + 1;
        if (2 * below >= box.pixels)
            break;
    }
    return {makeBox(colors, box.begin, split), makeBox(colors, split, box.end)};
}

// Pixel-weighted mean with rounding. The count cannot be zero because boxes are never empty and
// each histogram colour covers at least one pixel.
Rgb meanColor(const std::vector<ColorCount>& colors, std::size_t begin, std::size_t end) {
    std::array<std::uint64_t, 3> sums{};
    std::uint64_t pixels = 0;
    for (std::size_t i = begin; i < end; ++i) {
        for (std::size_t c = 0; c < 3; ++c)
            sums[c] += colors[i].channels[c] * colors[i].pixels;
        pixels += colors[i].pixels;
    }
    auto mean = [&](std::size_t c) { return std::uint8_t((sums[c] + pixels / 2) / pixels); };
    return {mean(2), mean(1), mean(0), 0};
}

// Moves every free entry to the mean of the colours nearest to it.
void refine(const std::vector<ColorCount>& colors, ColorTable& table, int firstFree) {
    // Each entry's sums hold red, green and blue weighted by pixels, plus its pixel total in the
    // fourth slot.
    std::vector<std::array<std::uint64_t, 4>> sums(std::size_t(table.count));
    for (int round = 0; round < kRefinementRounds; ++round) {
        std::fill(sums.begin(), sums.end(), std::array<std::uint64_t, 4>{});
        // When firstFree is 1, entry 0 holds the kept colour and is skipped, so every colour is
        // assigned only to entries that can move.
        const NearestColorSearch search(table, firstFree == 1 ? 0 : -1);
        for (const ColorCount& color : colors) {
            const Rgb rgb{color.channels[2], color.channels[1], color.channels[0], 0};
            auto& sum = sums[std::size_t(search.find(rgb))];
            for (std::size_t c = 0; c < 3; ++c)
                sum[c] += color.channels[c] * color.pixels;
            sum[3] += color.pixels;
        }
        bool moved = false;
        for (int i = firstFree; i < table.count; ++i) {
            const auto& sum = sums[std::size_t(i)];
            // An entry that no colour is nearest to keeps its place.
            if (sum[3] == 0)
                continue;
            auto mean = [&](std::size_t c) { return std::uint8_t((sum[c] + sum[3] / 2) / sum[3]); };
            const Rgb next{mean(2), mean(1), mean(0), 0};
            moved = moved || !(next == table.entries[std::size_t(i)]);
            table.entries[std::size_t(i)] = next;
        }
        if (!moved)
            break;
    }
}

} // namespace

ColorTable quantiseColors(const DibImage& image, int maxColors, std::optional<Rgb> keep) {
    // Any request is clamped to 1 to 256 entries. With a kept colour and maxColors 1, room is 0
    // and the table holds only that colour.
    maxColors = std::clamp(maxColors, 1, 256);
    ColorTable table;
    if (keep) {
        table.entries[0] = {keep->blue, keep->green, keep->red, 0};
        table.count = 1;
    }
    const int firstFree = table.count;
    const auto room = std::size_t(maxColors - firstFree);
    std::vector<ColorCount> colors = histogram(image, keep);
    if (room == 0 || colors.empty())
        return table;
    // When the distinct colours fit, they enter the table exactly, in key order, with no
    // averaging.
    if (colors.size() <= room) {
        for (const ColorCount& color : colors)
            table.entries[std::size_t(table.count++)] = colorOf(color.key);
        return table;
    }

    std::vector<Box> boxes{makeBox(colors, 0, colors.size())};
    // Each round splits the box with the largest range times pixel count. A box of fewer than two
    // colours cannot be split, and on equal scores the earlier box stays chosen.
    while (boxes.size() < room) {
        // The box whose pixels spread widest: range weighted by pixel count.
        auto chosen = boxes.end();
        for (auto it = boxes.begin(); it != boxes.end(); ++it) {
            if (it->end - it->begin < 2)
                continue;
            if (chosen == boxes.end() || double(it->range) * double(it->pixels) >
                                             double(chosen->range) * double(chosen->pixels))
                chosen = it;
        }
        if (chosen == boxes.end())
            break;
        const auto [lower, upper] = splitBox(colors, *chosen);
        *chosen = lower;
        boxes.push_back(upper);
    }
    // Boxes become entries in the order they were made, each at its mean colour. Refinement then
    // adjusts only the entries from firstFree on.
    for (const Box& box : boxes)
        table.entries[std::size_t(table.count++)] = meanColor(colors, box.begin, box.end);
    refine(colors, table, firstFree);
    return table;
}

// Entries are ordered by red and then by index, leaving out skip; a skip of -1 leaves none out.
NearestColorSearch::NearestColorSearch(const ColorTable& table, int skip) : table_(table) {
    for (int i = 0; i < table.count; ++i)
        if (i != skip)
            order_.push_back(i);
    std::sort(order_.begin(), order_.end(), [&](int a, int b) {
        return std::pair(table.entries[std::size_t(a)].red, a) <
               std::pair(table.entries[std::size_t(b)].red, b);
    });
}

// Returns -1 only when every entry was skipped or the table is empty.
int NearestColorSearch::find(Rgb color) const {
    if (order_.empty())
        return -1;
    // Start at the first entry whose red is not below the colour's and
    // search both ways until the red difference alone is too large.
    const auto start =
        std::lower_bound(order_.begin(), order_.end(), color.red, [&](int entry, std::uint8_t red) {
            return table_.entries[std::size_t(entry)].red < red;
        });
    int best = -1;
    int bestDistance = 0;
    auto consider = [&](int entry) {
        const int d = distance(color, table_.entries[std::size_t(entry)]);
        if (best < 0 || d < bestDistance || (d == bestDistance && entry < best)) {
            best = entry;
            bestDistance = d;
        }
    };
    // The red difference alone bounds the distance from below, so once its square exceeds the best
    // distance no farther entry in that direction can be closer. The test is strict, so an entry
    // at an equal distance is still reached and the lower index can win the tie.
    auto tooFar = [&](int entry) {
        const int red = table_.entries[std::size_t(entry)].red - color.red;
        return best >= 0 && red * red > bestDistance;
    };
    for (auto it = start; it != order_.end() && !tooFar(*it); ++it)
        consider(*it);
    for (auto it = start; it != order_.begin();) {
        --it;
        if (tooFar(*it))
            break;
        consider(*it);
    }
    return best;
}

// exactOnly is passed to the search as its skip, so that entry is returned only for an exact
// match.
ColorTableIndex::ColorTableIndex(const ColorTable& table, int exactOnly)
    : table_(table), search_(table, exactOnly) {}

// Results are memoised by colour key. The exact scan covers every entry, takes the lowest matching
// index and ignores the fourth byte. A miss falls back to the nearest entry, and a search result
// of -1 becomes 0.
int ColorTableIndex::indexOf(Rgb color) {
    const std::uint32_t key = keyOf(color);
    if (const auto found = known_.find(key); found != known_.end())
        return found->second;
    int index = -1;
    for (int i = 0; i < table_.count && index < 0; ++i) {
        const Rgb& entry = table_.entries[std::size_t(i)];
        if (entry.red == color.red && entry.green == color.green && entry.blue == color.blue)
            index = i;
    }
    if (index < 0)
        index = std::max(search_.find(color), 0);
    known_.emplace(key, index);
    return index;
}

void reduceToColorTable(const DibImage& image, const ColorTable& table, ColorTableIndex& index,
                        int bitCount, Dib& target) {
    target.makeEmpty();
    target.colorTable() = table.entries;
    target.pixelFormat() = defaultDibPixelFormat();
    const int width = image.width();
    const int height = image.height();
    target.resize(width, height, bitCount);
    std::uint8_t* bits = target.pixelsForWriting();
    if (bits == nullptr)
        return;
    const auto stride = std::size_t(target.rowStride());
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = image.scanLine(y);
        // Image row y goes to DIB row height - 1 - y, because the DIB's pixel array stores its
        // bottom row first.
        std::uint8_t* row = bits + std::size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = source + 3 * x;
            const Rgb color{pixel[0], pixel[1], pixel[2], 0};
            writePixelValue(row, x, bitCount, std::uint32_t(index.indexOf(color)));
        }
    }
}

} // namespace pixmend
