// PNG files written here, read by an independent decoder (Pillow, from
// Debian's python3-pil), keep depth, table, indices and transparency; PNGs
// it writes read back as the mapping says.
#include "dib/png_file.h"

#include "base/errors.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "imagelist/bitmap.h"
#include "support/pillow.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

namespace pixmend {
namespace {

using pixmend::testing::pillowAvailable;
using pixmend::testing::runPillow;
using pixmend::testing::TempFolder;

// Pillow's view of a PNG: mode, bit depth, palette, indices or colours, and
// the tRNS contents.
const char* kDescribe = R"(data = open(sys.argv[1], "rb").read()
chunks, at = {}, 8
while at < len(data):
    n = int.from_bytes(data[at:at + 4], "big")
    chunks[data[at + 4:at + 8]] = data[at + 8:at + 8 + n]
    at += 12 + n
im = Image.open(sys.argv[1])
print(im.mode, chunks[b"IHDR"][8])
if im.mode == "P":
    pal = im.palette.palette
    print(len(pal) // 3, " ".join(str(b) for b in pal))
    print(" ".join(str(p) for p in im.getdata()))
else:
    print(" ".join("%d,%d,%d" % p for p in im.getdata()))
t = chunks.get(b"tRNS")
print(t[1::2].hex(" ") if t is not None and im.mode != "P" else t.hex(" ") if t is not None else None)
)";

void makeDib(Dib& dib, int bits, int colours) {
    for (int i = 0; i < colours; ++i)
        dib.colorTable()[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i * 37),
                                                         static_cast<std::uint8_t>(255 - i),
                                                         static_cast<std::uint8_t>(i * 11), 0};
    if (bits == 16)
        dib.pixelFormat() = makeDibPixelFormat(5, 5, 5);
    dib.resize(13, 5, bits);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) {
            const std::uint32_t v = static_cast<std::uint32_t>(x * 7 + y * 3);
            dib.setPixel(x, y, colours ? v % static_cast<std::uint32_t>(colours) : v * 0x010305);
        }
}

// What Pillow should print for the picture written with transparent colour.
std::string expectedDescription(const Dib& dib, int colours, const Rgb& transparent) {
    std::ostringstream out;
    const RgbTable& table = dib.image().colorTable();
    if (colours == 0) {
        out << "RGB 8\n";
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) {
                const std::uint32_t v = dib.pixel(x, y); // blue in bits 16-23
                out << (x || y ? " " : "") << (v & 0xFF) << ',' << (v >> 8 & 0xFF) << ','
                    << (v >> 16 & 0xFF);
            }
        out << '\n'
            << std::hex << std::setfill('0') << std::setw(2) << int{transparent.red} << ' '
            << std::setw(2) << int{transparent.green} << ' ' << std::setw(2)
            << int{transparent.blue} << '\n';
        return out.str();
    }
    out << "P " << dib.bitCount() << '\n' << colours;
    for (int i = 0; i < colours; ++i)
        out << ' ' << int{table[i].red} << ' ' << int{table[i].green} << ' ' << int{table[i].blue};
    out << '\n';
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            out << (x || y ? " " : "") << dib.pixel(x, y);
    out << '\n';
    // Entries 1 and the last share the transparent colour; nothing else is
    // transparent, and the marks end at the last transparent entry.
    for (int i = 0; i < colours; ++i)
        out << (i ? " " : "") << ((i == 1 || i == colours - 1) ? "00" : "ff");
    out << '\n';
    return out.str();
}

TEST(PngFile, PillowSeesTheSameTableIndicesAndTransparency) {
    if (!pillowAvailable())
        GTEST_SKIP() << "/usr/bin/python3 has no PIL";
    TempFolder folder;
    for (const int bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(bits);
        const int colours = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
        Dib dib;
        makeDib(dib, bits, colours);
        Rgb transparent{10, 20, 30, 0};
        if (colours) {
            transparent = dib.colorTable()[1];
            dib.colorTable()[static_cast<std::size_t>(colours - 1)] = transparent;
            dib.applyColorTable();
        }
        ASSERT_TRUE(pngHoldsExactly(dib));
        const PngPixels pixels = pngPixelsOf(dib);
        const std::vector<std::uint8_t> png = encodePng(pixels, transparent);
        const std::string file = folder.file("p" + std::to_string(bits) + ".png");
        testing::writeFileBytes(file, png);
        EXPECT_EQ(runPillow(kDescribe, file), expectedDescription(dib, colours, transparent));
        // Read back here: the same depth, table and pixels.
        EXPECT_EQ(decodePng(png, std::nullopt), pixels);
        // Without a transparent colour there is no tRNS.
        testing::writeFileBytes(file, encodePng(pixels, std::nullopt));
        const std::string plain = runPillow(kDescribe, file);
        EXPECT_EQ(plain.substr(plain.rfind('\n', plain.size() - 2) + 1), "None\n");
    }
}

TEST(PngFile, DeeperPicturesBecomeRgbAndOnlyIndexedOnesAreExact) {
    for (const int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        Dib dib;
        makeDib(dib, bits, 0);
        EXPECT_FALSE(pngHoldsExactly(dib));
        const PngPixels pixels = pngPixelsOf(dib);
        EXPECT_EQ(pixels.bitCount, 24);
        EXPECT_EQ(decodePng(encodePng(pixels, std::nullopt), std::nullopt), pixels);
    }
    // An index past a bitmap's table lengthens the PNG's palette: not exact.
    PngPixels shortTable;
    shortTable.width = 2;
    shortTable.height = 1;
    shortTable.bitCount = 8;
    shortTable.colorCount = 100;
    shortTable.rows = {5, 200, 0, 0};
    Bitmap bitmap;
    BytesStream stream{SharedBytes(bmpFileOf(shortTable))};
    bitmap.loadFromStream(stream);
    EXPECT_FALSE(pngHoldsExactly(bitmap));
    EXPECT_EQ(pngPixelsOf(bitmap).colorCount, 201);
    shortTable.rows[1] = 99;
    BytesStream exact{SharedBytes(bmpFileOf(shortTable))};
    bitmap.loadFromStream(exact);
    EXPECT_TRUE(pngHoldsExactly(bitmap));
    EXPECT_EQ(pngPixelsOf(bitmap), shortTable);
}

// PNGs other programs write, made by Pillow.
TEST(PngFile, ReadsOtherWritersFormsAndRefusesSixteenBitChannels) {
    if (!pillowAvailable())
        GTEST_SKIP() << "/usr/bin/python3 has no PIL";
    TempFolder folder;
    const Rgb transparent{1, 2, 3, 0}; // blue, green, red
    const std::string rgba = folder.file("rgba.png");
    runPillow("im = Image.new(\"RGBA\", (3, 1)); im.putdata([(255, 0, 0, 255), (9, 9, 9, 0), "
              "(0, 0, 255, 128)]); im.save(sys.argv[1])",
              rgba);
    const std::vector<std::uint8_t> bytes = testing::readFileBytes(rgba);
    const PngPixels pixels = decodePng(bytes, transparent);
    ASSERT_EQ(pixels.bitCount, 24);
    // Bottom-up BMP row: red, the transparent colour, blue (alpha ignored).
    const std::vector<std::uint8_t> row(pixels.rows.begin(), pixels.rows.begin() + 9);
    EXPECT_EQ(row, (std::vector<std::uint8_t>{0, 0, 255, 1, 2, 3, 255, 0, 0}));

    const std::string twoBit = folder.file("two.png");
    runPillow("im = Image.new(\"P\", (5, 1)); im.putpalette([0,0,0, 9,9,9, 50,60,70, 1,2,3]); "
              "im.putdata([0, 1, 2, 3, 2]); im.save(sys.argv[1], bits=2)",
              twoBit);
    const PngPixels indexed = decodePng(testing::readFileBytes(twoBit), std::nullopt);
    EXPECT_EQ(indexed.bitCount, 4);
    EXPECT_EQ(indexed.colorCount, 4);
    EXPECT_EQ((Rgb{70, 60, 50, 0}), indexed.colorTable[2]);
    EXPECT_EQ(indexed.rows[0], 0x01);
    EXPECT_EQ(indexed.rows[1], 0x23);
    EXPECT_EQ(indexed.rows[2], 0x20);

    const std::string deep = folder.file("deep.png");
    runPillow("Image.new(\"I;16\", (4, 4)).save(sys.argv[1])", deep);
    try {
        decodePng(testing::readFileBytes(deep), std::nullopt);
        FAIL() << "a 16-bit PNG was read";
    } catch (const EInvalidGraphic& error) {
        EXPECT_EQ(error.message(),
                  "16-bit PNG channels are not supported; save it with 8-bit channels");
    }
}

TEST(PngFile, DamagedFilesFailCleanly) {
    Dib dib;
    makeDib(dib, 8, 100);
    const std::vector<std::uint8_t> png = encodePng(pngPixelsOf(dib), std::nullopt);
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{8}, std::size_t{30}, png.size() - 5}) {
        SCOPED_TRACE(length);
        EXPECT_THROW(decodePng({png.data(), length}, std::nullopt), EInvalidGraphic);
    }
    std::vector<std::uint8_t> flipped = png;
    flipped[png.size() / 2] ^= 0x55;
    EXPECT_THROW(decodePng(flipped, std::nullopt), EInvalidGraphic);
}

} // namespace
} // namespace pixmend
