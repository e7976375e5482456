// Writes the sample DXG file: a handful of small named pictures of 8, 4 and
// 24 bits per pixel with pattern and transparency settings, every picture
// held as a bitmap the way image-list editors store them.
//
//   make_sample [FILE]     (default: ships.dxg in the current folder)
#include "app/commands/modules.h"
#include "base/bmp_format.h"
#include "base/canvas.h"
#include "base/stream.h"
#include "imagelist/bitmap.h"
#include "imagelist/picture_collection.h"
#include "tests/support/bmp_builder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

namespace {

using namespace pixmend;
using testing::BmpBuilder;
using testing::Bytes;

// Colours used for transparentColor; a picture whose Settings leave it unset is transparent on
// black.
constexpr Color kBlack = 0x000000;
constexpr Color kFuchsia = 0xFF00FF;
constexpr Color kWhite = 0xFFFFFF;

struct Settings {
    const char* name;
    int patternWidth = 0;
    int patternHeight = 0;
    int skipWidth = 0;
    int skipHeight = 0;
    bool transparent = true;
    Color transparentColor = kBlack;
    bool systemMemory = false;
};

// Takes red first, but the initializer lists blue, green, red and then 0 for the reserved byte;
// the colour table below writes them in that same blue-first order.
Rgb rgb(int red, int green, int blue) {
    return {static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
            static_cast<std::uint8_t>(red), 0};
}

// A BMP file of width x height pixels: a 40-byte header, the full colour
// table of the depth, and bottom-up rows with every pixel from paint(x, y)
// (an index, or a colour with red in its low byte at 24 bits).
Bytes bmpFile(int width, int height, int bitCount, const RgbTable& colors,
              const std::function<std::uint32_t(int, int)>& paint) {
    // Each row is padded to a multiple of 4 bytes: 47 pixels at 4 bits are 188 bits, (188 + 31) /
    // 32 * 4 gives 24 bytes; 80 pixels at 24 bits give 240.
    const auto stride = static_cast<std::size_t>((width * bitCount + 31) / 32 * 4);
    const auto imageSize = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height));
    // 8 bits need a 256-entry table and 4 bits 16; 24 bits have none. With 256 entries the pixels
    // start at 14 + 40 + 1024 = 1078.
    const int entries = bitCount <= 8 ? 1 << bitCount : 0;
    const auto pixelOffset = static_cast<std::uint32_t>(14 + 40 + 4 * entries);
    BmpBuilder file;
    file.fileHeader(pixelOffset + imageSize, pixelOffset)
        .info({.width = width,
               .height = height,
               .bitCount = static_cast<std::uint16_t>(bitCount),
               .imageSize = imageSize});
    // Entries the caller never set come from a value-initialised table, so they are all zero,
    // which is black.
    for (int i = 0; i < entries; ++i) {
        const Rgb& entry = colors[static_cast<std::size_t>(i)];
        file.raw({entry.blue, entry.green, entry.red, entry.reserved});
    }
    Bytes pixels(imageSize);
    for (int y = 0; y < height; ++y) {
        // Row y = 0 goes to the end of the buffer because the rows are stored bottom-up.
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = paint(x, y);
            // The low byte of value lands in the third byte of the pixel, the red slot, so a
            // 24-bit paint returns red | green << 8 | blue << 16.
            if (bitCount == 24) {
                row[3 * x] = static_cast<std::uint8_t>(value >> 16);    // blue
                row[3 * x + 1] = static_cast<std::uint8_t>(value >> 8); // green
                row[3 * x + 2] = static_cast<std::uint8_t>(value);      // red
            } else {
                writePixelValue(row, x, bitCount, value);
            }
        }
    }
    return file.append(pixels).bytes;
}

// Hands the painted picture over as a bitmap read from its BMP file.
void addPicture(PictureCollection& pictures, const Settings& settings, int width, int height,
                int bitCount, const RgbTable& colors,
                const std::function<std::uint32_t(int, int)>& paint) {
    // The picture is decoded from real BMP bytes, so what gets stored is whatever the Bitmap
    // reader makes of them.
    BytesStream file{SharedBytes(bmpFile(width, height, bitCount, colors, paint))};
    Bitmap bitmap;
    bitmap.loadFromStream(file);

    PictureItem& item = pictures.addItem();
    item.setName(settings.name);
    PictureSettings values;
    values.patternWidth = settings.patternWidth;
    values.patternHeight = settings.patternHeight;
    values.skipWidth = settings.skipWidth;
    values.skipHeight = settings.skipHeight;
    values.transparent = settings.transparent;
    values.transparentColor = settings.transparentColor;
    values.systemMemory = settings.systemMemory;
    item.setSettings(values);
    item.picture().setGraphic(&bitmap);
}

int distanceSquared(int x, int y, int cx, int cy) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy);
}

// Two 32 x 32 frames of a ship on black, with a blinking engine.
void addShip(PictureCollection& pictures) {
    RgbTable colors{};
    for (int i = 1; i < 16; ++i)
        colors[static_cast<std::size_t>(i)] = rgb(40 + 12 * i, 50 + 12 * i, 70 + 12 * i);
    colors[16] = rgb(255, 160, 0);
    colors[17] = rgb(255, 240, 120);
    // A 64 x 32 image with a 32 x 32 pattern holds two frames side by side. Index 0 stays black,
    // which is also the default transparent colour.
    addPicture(pictures, {.name = "ship", .patternWidth = 32, .patternHeight = 32}, 64, 32, 8,
               colors, [](int x, int y) -> std::uint32_t {
                   const int frame = x / 32;
                   const int fx = x % 32;
                   // The hull widens by one pixel on each side every three rows. At y = 4 the half
                   // width is 1, so columns 15 and 16 are drawn; at y = 25 it is 8, so columns 8
                   // to 23.
                   const int halfWidth = (y - 2) / 3 + 1;
                   if (y >= 4 && y < 26 && fx >= 16 - halfWidth && fx < 16 + halfWidth)
                       return 1 + static_cast<std::uint32_t>(y * 14 / 26);
                   if (y >= 26 && y < 30 && fx >= 13 && fx < 19)
                       return frame == 0 ? 16 : 17;
                   return 0;
               });
}

// Four 24 x 24 frames of a growing fireball on fuchsia.
void addExplosion(PictureCollection& pictures) {
    RgbTable colors{};
    colors[0] = rgb(255, 0, 255);
    for (int i = 1; i < 64; ++i)
        colors[static_cast<std::size_t>(i)] = rgb(255, 4 * i, i);
    addPicture(pictures,
               {.name = "explosion",
                .patternWidth = 24,
                .patternHeight = 24,
                .transparentColor = kFuchsia},
               96, 24, 8, colors, [](int x, int y) -> std::uint32_t {
                   // Frames 0 to 3 have radii 3, 6, 9 and 12.
                   const int radius = 3 + 3 * (x / 24);
                   const int d = distanceSquared(x % 24, y, 12, 12);
                   if (d > radius * radius)
                       return 0;
                   // The centre gets index 63 and the rim index 1. For radius 3 at d = 4, 62 * 4 /
                   // 9 = 27 gives index 36. Index 0 is the fuchsia background, which
                   // transparentColor names.
                   return 1 + static_cast<std::uint32_t>(62 - 62 * d / (radius * radius));
               });
}

// Nine 15 x 15 star cells with one-pixel gaps between them.
void addStars(PictureCollection& pictures) {
    RgbTable colors{};
    for (int i = 1; i < 16; ++i)
        colors[static_cast<std::size_t>(i)] = rgb(16 * i, 16 * i, 8 + 15 * i);
    // 47 pixels are three 15-pixel cells plus two 1-pixel gaps, matching the pattern of 15 and the
    // skip of 1.
    addPicture(
        pictures,
        {.name = "stars", .patternWidth = 15, .patternHeight = 15, .skipWidth = 1, .skipHeight = 1},
        47, 47, 4, colors, [](int x, int y) -> std::uint32_t {
            // Cells are counted left to right and then top to bottom, 0 to 8, with a stride of 16
            // that takes in the gap.
            const int cell = (x / 16) + 3 * (y / 16);
            const int cx = x % 16;
            const int cy = y % 16;
            if (cx == 15 || cy == 15)
                return 0;
            const int arm = std::abs(cx - 7) + std::abs(cy - 7);
            // The arms grow with the cell: 2 pixels in cell 0, 6 in cell 8. Brightness falls from
            // index 15 at the centre by one for each pixel outwards.
            if ((cx == 7 || cy == 7) && arm <= 2 + cell / 2)
                return static_cast<std::uint32_t>(15 - arm);
            return 0;
        });
}

// A banner in true colour, drawn opaque and kept in system memory.
void addTitle(PictureCollection& pictures) {
    // At 24 bits the colour table is never read, so an empty one is passed.
    addPicture(pictures, {.name = "title", .transparent = false, .systemMemory = true}, 80, 20, 24,
               RgbTable{}, [](int x, int y) -> std::uint32_t {
                   const std::uint32_t red = static_cast<std::uint32_t>(x * 3);
                   const std::uint32_t green = static_cast<std::uint32_t>(y * 12);
                   // Blue alternates in blocks of 8 x 5 pixels, giving a check pattern under the
                   // red and green ramps.
                   const std::uint32_t blue = ((x / 8 + y / 5) % 2 == 0) ? 200 : 90;
                   return red | green << 8 | blue << 16;
               });
}

// A 16 x 16 arrow on white.
void addCursor(PictureCollection& pictures) {
    RgbTable colors{};
    colors[0] = rgb(255, 255, 255);
    colors[1] = rgb(0, 0, 0);
    colors[2] = rgb(0, 120, 215);
    addPicture(pictures, {.name = "cursor", .transparentColor = kWhite}, 16, 16, 4, colors,
               [](int x, int y) -> std::uint32_t {
                   // Only pixels on or below the diagonal, above row 14 and left of column 11 are
                   // part of the arrow. The left edge, the diagonal and row 13 are black outline
                   // and the rest blue; index 0 is the white that transparentColor names.
                   if (x > y || y >= 14 || x >= 11)
                       return 0;
                   return (x == 0 || x == y || y == 13) ? 1 : 2;
               });
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string fileName = argc > 1 ? argv[1] : "ships.dxg";
    try {
        ModuleLifetime modules;
        ImageList imageList;
        PictureCollection& pictures = imageList.items();
        addShip(pictures);
        addExplosion(pictures);
        addStars(pictures);
        addTitle(pictures);
        addCursor(pictures);
        pictures.saveToFile(fileName);
        std::printf("%s: %d pictures\n", fileName.c_str(), pictures.count());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sample: %s\n", error.what());
        return 1;
    }
}
