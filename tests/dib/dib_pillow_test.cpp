// BMP files written here must decode to the same colours in an independent
// decoder (Pillow, from Debian's python3-pil).
#include "dib/dib.h"
#include "dib_fixtures.h"
#include "support/pillow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace pixmend {
namespace {

using namespace pixmend::testing;

// Pillow's view of a file: its size, then every pixel as RGB, top row first.
const char* kColours = "im = Image.open(sys.argv[1]); print(im.size[0], im.size[1]); "
                       "print(\" \".join(\"%d,%d,%d\" % p for p in im.convert(\"RGB\").getdata()))";

// What we hold, in the same form: size, then every pixel top row first.
std::string ourColours(const Dib& dib) {
    std::ostringstream out;
    out << dib.width() << ' ' << dib.height() << '\n';
    const RgbTable& table = dib.image().colorTable();
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x) {
            const std::uint32_t v = dib.pixel(x, y);
            int r, g, b;
            if (dib.bitCount() <= 8) {
                r = table[v].red;
                g = table[v].green;
                b = table[v].blue;
            } else if (dib.bitCount() == 24) { // as setPixel takes it: blue in bits 16-23
                r = v & 0xFF;
                g = (v >> 8) & 0xFF;
                b = (v >> 16) & 0xFF;
            } else {
                r = (v >> 16) & 0xFF;
                g = (v >> 8) & 0xFF;
                b = v & 0xFF;
            }
            out << (x || y ? " " : "") << r << ',' << g << ',' << b;
        }
    out << '\n';
    return out.str();
}

TEST(DibPillow, WrittenBmpFilesDecodeToOurPixels) {
    if (!pillowAvailable())
        GTEST_SKIP() << "/usr/bin/python3 has no PIL";
    struct Case {
        const char* name;
        int bits;
        bool compress;
    };
    const Case cases[] = {{"1", 1, false},   {"4", 4, false},   {"8", 8, false},  {"24", 24, false},
                          {"32", 32, false}, {"rle8", 8, true}, {"rle4", 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dib dib;
        const int colours = c.bits <= 8 ? 1 << c.bits : 0;
        for (int i = 0; i < colours; ++i)
            dib.colorTable()[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i * 37),
                                                             static_cast<std::uint8_t>(255 - i),
                                                             static_cast<std::uint8_t>(i * 11), 0};
        const int width = 37, height = 9;
        dib.resize(width, height, c.bits);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Runs, alternations and noise, so every code kind shows up.
                std::uint32_t v = x < 12 ? y : x < 20 ? (x & 1) * 3 + y : x * 7 + y * 13;
                if (c.bits > 8)
                    v = v * 0x010305 + 0x203040;
                dib.setPixel(x, y, colours ? v % colours : v & 0xFFFFFF);
            }
        if (c.compress) {
            dib.compress();
            ASSERT_TRUE(dib.isCompressed());
        }
        const std::string file = ::testing::TempDir() + "pixmend_pillow_" + c.name + ".bmp";
        dib.saveToFile(file);
        const std::string theirs = runPillow(kColours, file);
        std::remove(file.c_str());
        dib.pixelsForWriting(); // decoded, so that we can read our own pixels
        EXPECT_EQ(theirs, ourColours(dib));
    }
}

} // namespace
} // namespace pixmend
