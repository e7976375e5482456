// Colour tables chosen for true-colour pictures, and colours mapped to them.
#include "dib/quantise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

namespace pixmend {
namespace {

Rgb rgb(std::uint32_t value) { // 0xRRGGBB
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), 0};
}

std::uint32_t valueOf(Rgb color) { // the colour value setPixel takes: red lowest
    return color.red | std::uint32_t{color.green} << 8 | std::uint32_t{color.blue} << 16;
}

// A 24-bit picture whose pixels take the colours in turn, row by row.
void paint(Dib& dib, int width, int height, const std::vector<Rgb>& colors) {
    dib.resize(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dib.setPixel(x, y, valueOf(colors[std::size_t(y * width + x) % colors.size()]));
}

// n colours spread over the whole cube.
std::vector<Rgb> spreadColors(int n) {
    std::vector<Rgb> colors;
    for (int i = 0; i < n; ++i)
        colors.push_back(rgb((std::uint32_t(i) * 2654435761u) >> 8));
    return colors;
}

Rgb entryOf(const Dib& reduced, const ColorTable& table, int x, int y) {
    const std::uint32_t index = reduced.pixel(x, y);
    EXPECT_LT(index, std::uint32_t(table.count));
    return table.entries[index];
}

TEST(Quantise, PicturesOfFewEnoughColoursKeepEveryColourExactly) {
    const Rgb magenta = rgb(0xFF00FF);
    const struct Case {
        int distinct;
        std::optional<Rgb> keep;
        bool keepInPicture;
    } cases[] = {{1, std::nullopt, false},
                 {17, std::nullopt, false},
                 {256, std::nullopt, false},
                 {255, magenta, false},
                 {256, magenta, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distinct);
        std::vector<Rgb> colors = spreadColors(c.distinct);
        if (c.keepInPicture)
            colors[100] = *c.keep;
        Dib picture;
        paint(picture, 37, 19, colors);
        const ColorTable table = quantiseColors(picture.image(), 256, c.keep);
        EXPECT_EQ(table.count, c.distinct + (c.keep && !c.keepInPicture ? 1 : 0));
        if (c.keep) {
            EXPECT_EQ(table.entries[0], *c.keep);
        }
        ColorTableIndex index(table, c.keep ? 0 : -1);
        Dib reduced;
        reduceToColorTable(picture.image(), table, index, 8, reduced);
        ASSERT_EQ(reduced.bitCount(), 8);
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ(entryOf(reduced, table, x, y),
                          colors[std::size_t(y * 37 + x) % colors.size()])
                    << x << "," << y;
    }
}

// A smooth picture of 4096 colours: 256 entries, all used, close to every
// pixel, chosen the same way each time; the kept colour is taken by no
// other pixel.
TEST(Quantise, ManyColoursComeCloseAndTheKeptEntryStaysExactOnly) {
    std::vector<Rgb> colors;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            colors.push_back({static_cast<std::uint8_t>(2 * (x + y)),
                              static_cast<std::uint8_t>(4 * y), static_cast<std::uint8_t>(4 * x),
                              0});
    Dib picture;
    paint(picture, 64, 64, colors);
    const Rgb keep = rgb(0x00FF00);
    const ColorTable table = quantiseColors(picture.image(), 256, keep);
    ASSERT_EQ(table.count, 256);
    EXPECT_EQ(table.entries[0], keep);
    const ColorTable again = quantiseColors(picture.image(), 256, keep);
    EXPECT_EQ(again.entries, table.entries);

    ColorTableIndex index(table, 0);
    Dib reduced;
    reduceToColorTable(picture.image(), table, index, 8, reduced);
    std::set<std::uint32_t> used;
    long totalError = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            used.insert(reduced.pixel(x, y));
            const Rgb was = colors[std::size_t(y * 64 + x)];
            const Rgb is = entryOf(reduced, table, x, y);
            totalError += std::abs(was.red - is.red) + std::abs(was.green - is.green) +
                          std::abs(was.blue - is.blue);
        }
    EXPECT_EQ(used.count(0), 0u);
    EXPECT_EQ(used.size(), 255u);
    // Mean error per channel, out of 255: 255 entries over a sheet of 64 x 64
    // colours leave cells of about 4 x 4 colours, steps of 16 in red and green.
    EXPECT_LT(double(totalError) / (3 * 64 * 64), 4.5);
}

TEST(Quantise, IndexTakesTheFirstExactEntryElseTheNearest) {
    ColorTable table;
    for (const std::uint32_t value : {0x102030u, 0xF0F0F0u, 0x102030u, 0x808080u})
        table.entries[std::size_t(table.count++)] = rgb(value);
    ColorTableIndex index(table);
    EXPECT_EQ(index.indexOf(rgb(0x102030)), 0);
    EXPECT_EQ(index.indexOf(rgb(0x102030)), 0);
    EXPECT_EQ(index.indexOf(rgb(0x909090)), 3);
    EXPECT_EQ(index.indexOf(rgb(0xFFFFFF)), 1);
    EXPECT_EQ(index.indexOf(rgb(0x000000)), 0); // nearer 0x102030 than grey; first of two

    ColorTableIndex exactOnly(table, 3);
    EXPECT_EQ(exactOnly.indexOf(rgb(0x808080)), 3);
    EXPECT_EQ(exactOnly.indexOf(rgb(0x909090)), 1); // grey held back: the nearer of the others
}

} // namespace
} // namespace pixmend
