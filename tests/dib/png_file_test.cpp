// PNG files written here, read by an independent decoder (Pillow, from
// Debian's python3-pil), keep depth, table, indices and transparency; PNGs
// it writes read back as the mapping says.
#include "dib/png_file.h"

#include "base/errors.h"
#include "base/pixel_budget.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "imagelist/bitmap.h"
#include "support/pillow.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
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

// Fills a 13 x 5 picture whose pixel (x, y) has the value 7x + 3y. With a table, that value is
// taken modulo the colour count. Without one, it is multiplied by 0x010305, so (2, 1) gives 17 and
// 0x113355. For 16 bits the pixel format is set before resize.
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
    // At 24 bits Pillow reports RGB mode and depth 8, then each pixel red first. The tRNS line
    // keeps the low byte of each two-byte sample, red first, so {10, 20, 30, 0} prints as 1e 14
    // 0a.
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
    // Indexed files report P mode with the Dib's own depth, then the entry count and each entry
    // red first, then every index.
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

// Four depths are written and read by an outside decoder. With a table, the transparent colour is
// entry 1's, also copied into the last entry, so exactly those two entries should get alpha 0.
TEST(PngFile, PillowSeesTheSameTableIndicesAndTransparency) {
    if (!pillowAvailable())
        GTEST_SKIP() << "/usr/bin/python3 has no PIL";
    TempFolder folder;
    for (const int bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(bits);
        // Depths 1, 4 and 8 get a full table of 2, 16 and 256 entries. 24 bits has none, so its
        // transparent colour is the arbitrary {10, 20, 30, 0}.
        const int colours = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
        Dib dib;
        makeDib(dib, bits, colours);
        Rgb transparent{10, 20, 30, 0};
        if (colours) {
            transparent = dib.colorTable()[1];
            dib.colorTable()[static_cast<std::size_t>(colours - 1)] = transparent;
            // The table is applied after the last entry is edited and before the expectation reads
            // the table through image().
            dib.applyColorTable();
        }
        // Exact storage is expected at these depths, unlike 16 and 32 in the next test.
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
        // Searching back from two bytes before the end skips the final newline, so the substring
        // is the last printed line, the tRNS one.
        EXPECT_EQ(plain.substr(plain.rfind('\n', plain.size() - 2) + 1), "None\n");
    }
}

TEST(PngFile, DeeperPicturesBecomeRgbAndOnlyIndexedOnesAreExact) {
    // 16 and 32 bits become 24-bit RGB, so pngHoldsExactly is false, yet those 24-bit pixels still
    // come back unchanged.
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
    // A 2 x 1 row at 8 bits, padded to four bytes, with index 200 in a table of 100 entries.
    shortTable.width = 2;
    shortTable.height = 1;
    shortTable.bitCount = 8;
    shortTable.colorCount = 100;
    shortTable.rows = {5, 200, 0, 0};
    Bitmap bitmap;
    BytesStream stream{SharedBytes(bmpFileOf(shortTable))};
    bitmap.loadFromStream(stream);
    EXPECT_FALSE(pngHoldsExactly(bitmap));
    // The palette grows to the highest index plus one, 201, so the bitmap's own table is not what
    // the PNG would hold.
    EXPECT_EQ(pngPixelsOf(bitmap).colorCount, 201);
    // With index 99, the last entry, every index fits, and the PNG pixels equal what was loaded.
    shortTable.rows[1] = 99;
    BytesStream exact{SharedBytes(bmpFileOf(shortTable))};
    bitmap.loadFromStream(exact);
    EXPECT_TRUE(pngHoldsExactly(bitmap));
    EXPECT_EQ(pngPixelsOf(bitmap), shortTable);
}

// PNGs other programs write, made by Pillow.
TEST(PngFile, ReadsOtherWritersFormsAndReducesSixteenBitChannels) {
    if (!pillowAvailable())
        GTEST_SKIP() << "/usr/bin/python3 has no PIL";
    TempFolder folder;
    const Rgb transparent{1, 2, 3, 0}; // blue, green, red
    const std::string rgba = folder.file("rgba.png");
    // The second pixel has alpha 0 and the third alpha 128. Only the third counts as partly
    // transparent.
    runPillow("im = Image.new(\"RGBA\", (3, 1)); im.putdata([(255, 0, 0, 255), (9, 9, 9, 0), "
              "(0, 0, 255, 128)]); im.save(sys.argv[1])",
              rgba);
    const std::vector<std::uint8_t> bytes = testing::readFileBytes(rgba);
    PngReadNotes rgbaNotes;
    const PngPixels pixels = decodePng(bytes, transparent, &rgbaNotes);
    EXPECT_EQ(rgbaNotes.partlyTransparent, 1u);
    EXPECT_FALSE(rgbaNotes.sixteenBit);
    ASSERT_EQ(pixels.bitCount, 24);
    // Bottom-up BMP row: red, the transparent colour, blue (alpha ignored).
    const std::vector<std::uint8_t> row(pixels.rows.begin(), pixels.rows.begin() + 9);
    EXPECT_EQ(row, (std::vector<std::uint8_t>{0, 0, 255, 1, 2, 3, 255, 0, 0}));

    const std::string twoBit = folder.file("two.png");
    // A 2-bit PNG is read at 4 bits, two indices a byte. The indices 0 1, 2 3 and 2 plus a zero
    // pad nibble give 0x01, 0x23 and 0x20.
    runPillow("im = Image.new(\"P\", (5, 1)); im.putpalette([0,0,0, 9,9,9, 50,60,70, 1,2,3]); "
              "im.putdata([0, 1, 2, 3, 2]); im.save(sys.argv[1], bits=2)",
              twoBit);
    const PngPixels indexed = decodePng(testing::readFileBytes(twoBit), std::nullopt);
    EXPECT_EQ(indexed.bitCount, 4);
    EXPECT_EQ(indexed.colorCount, 4);
    // Pillow's entry 2 is red 50, green 60, blue 70, stored here blue first.
    EXPECT_EQ((Rgb{70, 60, 50, 0}), indexed.colorTable[2]);
    EXPECT_EQ(indexed.rows[0], 0x01);
    EXPECT_EQ(indexed.rows[1], 0x23);
    EXPECT_EQ(indexed.rows[2], 0x20);

    // 16-bit channels are read by their high byte, and said to be.
    const std::string deep = folder.file("deep.png");
    runPillow("im = Image.new(\"I\", (2, 1)); im.putdata([0x12FF, 0xAB01]); im.save(sys.argv[1])",
              deep);
    PngReadNotes notes;
    const PngPixels reduced = decodePng(testing::readFileBytes(deep), std::nullopt, &notes);
    ASSERT_EQ(reduced.bitCount, 24);
    // The grey samples 0x12FF and 0xAB01 keep only their high bytes, each copied into all three
    // channels.
    EXPECT_EQ(std::vector<std::uint8_t>(reduced.rows.begin(), reduced.rows.begin() + 6),
              (std::vector<std::uint8_t>{0x12, 0x12, 0x12, 0xAB, 0xAB, 0xAB}));
    EXPECT_TRUE(notes.sixteenBit);
    // The warning names only the last part of the path.
    EXPECT_EQ(pngWarnings("/a/deep.png", notes),
              std::vector<std::string>{"Warning: deep.png has 16-bit channels; reduced to 8 bits"});
}

// Cuts at 0 bytes, at the signature's end, inside IHDR and inside the closing chunk must each
// throw EInvalidGraphic rather than return. So must one changed byte halfway through.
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

// PNG files built chunk by chunk.
std::uint32_t crcOf(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// PNG stores lengths and sizes most significant byte first.
std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

struct Chunk {
    std::string type;
    std::string data;
};

// Walks the chunks from just past the eight-byte signature. Each chunk has four length bytes, four
// type bytes, its data and a four-byte CRC, hence the step of 12 plus the length. Checksums are
// not checked, and the walk stops once fewer than 12 bytes remain.
std::vector<Chunk> chunksOf(const std::vector<std::uint8_t>& png) {
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = static_cast<std::uint32_t>(png[at] << 24 | png[at + 1] << 16 |
                                                                png[at + 2] << 8 | png[at + 3]);
        const char* start = reinterpret_cast<const char*>(png.data() + at);
        chunks.push_back({std::string(start + 4, 4), std::string(start + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// The zlib stream IDAT holds for the filtered rows given.
std::string zlibDeflated(const std::string& rows) {
    // compressBound leaves room for the worst case, and the string is then cut to what compress
    // wrote. The rows passed in must already carry each row's filter byte.
    std::string deflated(compressBound(rows.size()), '\0');
    uLongf size = deflated.size();
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(deflated.data()), &size,
                       reinterpret_cast<const Bytef*>(rows.data()), rows.size()),
              Z_OK);
    deflated.resize(size);
    return deflated;
}

std::vector<std::uint8_t> pngOf(const std::vector<Chunk>& chunks) {
    // Writes the signature, then each chunk with its length and a freshly computed CRC. Edited
    // chunk data therefore still carries a matching checksum.
    std::string file = "\x89PNG\r\n\x1A\n";
    for (const Chunk& chunk : chunks)
        file += bigEndian(static_cast<std::uint32_t>(chunk.data.size())) + chunk.type + chunk.data +
                bigEndian(crcOf(chunk.type + chunk.data));
    return {file.begin(), file.end()};
}

// The chunks with more put before the first IDAT and after the last.
std::vector<std::uint8_t> withChunks(const std::vector<std::uint8_t>& png,
                                     const std::vector<Chunk>& before,
                                     const std::vector<Chunk>& after) {
    // inData is true while the previous chunk was IDAT, so before goes only ahead of the first
    // IDAT of a run. after goes just ahead of IEND.
    std::vector<Chunk> chunks;
    bool inData = false;
    for (const Chunk& chunk : chunksOf(png)) {
        if (chunk.type == "IDAT" && !inData)
            chunks.insert(chunks.end(), before.begin(), before.end());
        if (chunk.type == "IEND")
            chunks.insert(chunks.end(), after.begin(), after.end());
        inData = chunk.type == "IDAT";
        chunks.push_back(chunk);
    }
    return pngOf(chunks);
}

// What a refusal says, in the line that names the file.
std::string refusal(const std::vector<std::uint8_t>& png) {
    // Returns the advice, or "read" when decoding succeeded, so a file that should fail shows up
    // as a mismatch. No file name is attached, since decodePng sees only bytes.
    try {
        decodePng(png, std::nullopt);
    } catch (const EInvalidGraphic& error) {
        EXPECT_EQ(error.message(), "PNG image is not valid");
        EXPECT_TRUE(error.fileName().empty());
        return error.advice();
    }
    return "read";
}

// Writes 100 colours at 8 bits, with entry 1's colour as the transparent one, so tRNS gives entry
// 1 alpha 0.
std::vector<std::uint8_t> indexedPng() {
    Dib dib;
    makeDib(dib, 8, 100);
    // Entry 1 is marked transparent in tRNS.
    return encodePng(pngPixelsOf(dib), dib.colorTable()[1]);
}

TEST(PngFile, ReadsPastEveryAncillaryChunk) {
    const std::vector<std::uint8_t> png = indexedPng();
    // The reference is the same file decoded with no transparent colour, which keeps tRNS's effect
    // out of every comparison below.
    const PngPixels expected = decodePng(png, std::nullopt);
    // A zTXt chunk of a few kilobytes that inflates to 16 MB, and every other
    // kind of text and ancillary chunk, before and after the pixels.
    std::string zeros(16 << 20, 'x');
    // 16 MiB of one letter deflates at level 9 to far less than a hundredth of its size. The
    // buffer is sized to that hundredth, and the assert stops the test if the output does not fit.
    std::string deflated(zeros.size() / 100, '\0');
    uLongf deflatedSize = deflated.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &deflatedSize,
                        reinterpret_cast<const Bytef*>(zeros.data()), zeros.size(), 9),
              Z_OK);
    deflated.resize(deflatedSize);
    // Each text chunk starts with a keyword and a NUL. zTXt, and iCCP below, follow it with a
    // method byte of 0 and the deflated stream.
    const std::vector<Chunk> text{
        {"tEXt", std::string("Comment\0plain", 13)},
        {"zTXt", std::string("Comment\0\0", 9) + deflated},
        {"iTXt", std::string("Title\0\0\0ja\0\xE9\xA1\x8C\0\xE8\x88\xB9", 18)}};
    std::vector<Chunk> before = text;
    before.push_back({"sPLT", std::string("palette\0\x08\1\2\3\4\0\5", 16)});
    before.push_back({"iCCP", std::string("profile\0\0", 9) + deflated});
    before.push_back({"gAMA", bigEndian(45455)});
    before.push_back({"pHYs", bigEndian(2835) + bigEndian(2835) + "\1"});
    before.push_back({"eXIf", "MM"});
    // A private chunk of 70000 bytes, more than 65535; its lowercase first letter marks it
    // ancillary.
    before.push_back({"prVt", std::string(70000, '\7')});
    std::vector<Chunk> after = text;
    after.push_back({"tIME", "\7\xEA\1\2\3\4\5"});
    EXPECT_EQ(decodePng(withChunks(png, before, after), std::nullopt), expected);

    // An ancillary chunk that fails its checksum is passed over; so is a
    // damaged tRNS, whose alpha then no longer applies.
    std::vector<std::uint8_t> damagedText = withChunks(png, text, {});
    const std::string plain = "plain";
    // XOR 0x20 turns the p of "plain" upper case, so that tEXt chunk fails its checksum.
    const auto at = std::search(damagedText.begin(), damagedText.end(), plain.begin(), plain.end());
    ASSERT_NE(at, damagedText.end());
    *at ^= 0x20;
    EXPECT_EQ(decodePng(damagedText, std::nullopt), expected);
    const Rgb other{1, 2, 3, 0};
    const std::size_t clear = 1; // the entry of alpha 0
    // Entry 1 has alpha 0 in tRNS, so it takes the supplied colour.
    EXPECT_EQ(decodePng(png, other).colorTable[clear], other);
    std::vector<std::uint8_t> damagedAlpha = png;
    const std::string trns = "tRNS";
    const auto alpha =
        std::search(damagedAlpha.begin(), damagedAlpha.end(), trns.begin(), trns.end());
    ASSERT_NE(alpha, damagedAlpha.end());
    // The search finds the chunk type, so offset 4 is the first data byte. Once changed, tRNS
    // fails its checksum and is ignored, and entry 1 keeps its own colour as in expected.
    alpha[4] ^= 0x01;
    EXPECT_EQ(decodePng(damagedAlpha, other), expected);
}

TEST(PngFile, RefusesDamageNamingIt) {
    const std::vector<std::uint8_t> png = indexedPng();
    std::vector<std::uint8_t> data = png;
    const std::vector<Chunk> chunks = chunksOf(png);
    // Finds the offset of the first IDAT: eight signature bytes, plus 12 and the data size of each
    // chunk before it.
    std::size_t idat = 8;
    for (const Chunk& chunk : chunks) {
        if (chunk.type == "IDAT")
            break;
        idat += 12 + chunk.data.size();
    }
    // Offset 10 is the third data byte, past the length and type fields.
    data[idat + 10] ^= 0x01;
    EXPECT_EQ(refusal(data), "the image data is damaged (checksum)");
    std::vector<std::uint8_t> header = png;
    // IHDR data starts at byte 16, so byte 17 lies within the width.
    header[17] ^= 0x01;
    EXPECT_EQ(refusal(header), "its IHDR chunk is damaged (checksum)");
    // Cuts inside the signature, just after it, inside IHDR, inside the first IDAT, exactly before
    // IEND and inside IEND all get the same advice. A cut inside the signature is not taken for a
    // foreign file.
    for (const std::size_t length : {std::size_t{5}, std::size_t{8}, std::size_t{30}, idat + 20,
                                     png.size() - 12, png.size() - 1})
        EXPECT_EQ(refusal({png.begin(), png.begin() + static_cast<std::ptrdiff_t>(length)}),
                  "the file is cut short")
            << length;
    EXPECT_EQ(refusal({}), "the file is empty");
    EXPECT_EQ(refusal({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}),
              "it is not a PNG file (its first bytes are not those of one)");
    // Under PNG's naming rule, an uppercase first letter marks a chunk critical, so an unknown one
    // cannot be passed over.
    EXPECT_EQ(refusal(withChunks(png, {{"CRIT", "x"}}, {})),
              "it holds a chunk CRIT that a reader must know to show the image, and no PNG "
              "reader here does");
    // Image data of the right checksum that does not inflate.
    std::vector<Chunk> broken = chunks;
    // pngOf recomputes every CRC, so only inflation can fail. Each IDAT chunk gets the same bytes.
    for (Chunk& chunk : broken)
        if (chunk.type == "IDAT")
            chunk.data = "\x78\x9C\xFF\xFF\xFF\xFF";
    EXPECT_EQ(refusal(pngOf(broken)), "the image data is damaged (it cannot be inflated)");
}

TEST(PngFile, IndicesPastThePaletteTakeIndexZero) {
    // 4 x 1 at 8 bits with a 2-colour palette: indices 0, 1, 200, 7.
    const std::string row("\0\0\1\xC8\7", 5);
    // The leading zero of the row is its filter byte, meaning no filtering.
    const std::string deflated = zlibDeflated(row);
    const std::vector<std::uint8_t> png =
        pngOf({{"IHDR", bigEndian(4) + bigEndian(1) + std::string("\x08\x03\0\0\0", 5)},
               {"PLTE", std::string("\x0A\x14\x1E\xC8\x64\x32", 6)},
               {"IDAT", deflated},
               {"IEND", ""}});
    PngReadNotes notes;
    const PngPixels pixels = decodePng(png, std::nullopt, &notes);
    EXPECT_EQ(pixels.colorCount, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.rows.begin(), pixels.rows.begin() + 4),
              (std::vector<std::uint8_t>{0, 1, 0, 0}));
    // Both 200 and 7 are counted, and each becomes index 0.
    EXPECT_EQ(notes.pastPalette, 2u);
    EXPECT_EQ(pngWarnings("d/a.png", notes),
              std::vector<std::string>{"Warning: a.png has 2 pixels whose index lies past its "
                                       "palette of 2 colours; they take index 0"});
}

TEST(PngFile, PaletteAlphaZeroTakesTheTransparentColourAndPartialAlphaIsCounted) {
    // Entries 0 (alpha 0), 1 (alpha 128) and 2 (opaque); pixels 0, 1, 1, 2.
    const std::string row("\0\0\1\1\2", 5);
    const std::string deflated = zlibDeflated(row);
    const std::vector<std::uint8_t> png =
        pngOf({{"IHDR", bigEndian(4) + bigEndian(1) + std::string("\x08\x03\0\0\0", 5)},
               {"PLTE", std::string("\x0A\x14\x1E\xC8\x64\x32\1\2\3", 9)},
               {"tRNS", std::string("\0\x80", 2)},
               {"IDAT", deflated},
               {"IEND", ""}});
    PngReadNotes notes;
    const PngPixels pixels = decodePng(png, Rgb{7, 8, 9, 0}, &notes);
    EXPECT_EQ((Rgb{7, 8, 9, 0}), pixels.colorTable[0]);
    EXPECT_EQ((Rgb{0x32, 0x64, 0xC8, 0}), pixels.colorTable[1]);
    // Partial alpha is counted per pixel, so entry 1 counts twice.
    EXPECT_EQ(notes.partlyTransparent, 2u);
    EXPECT_EQ(pngWarnings("a.png", notes),
              std::vector<std::string>{"Warning: a.png has 2 pixels of partial transparency "
                                       "(alpha 1 to 254); kept in their colour, without the "
                                       "alpha"});
    // Without a transparent colour the entry keeps its own.
    EXPECT_EQ((Rgb{0x1E, 0x14, 0x0A, 0}), decodePng(png, std::nullopt).colorTable[0]);
}

TEST(PngFile, ABudgetRefusalSaysWhatThePixelsNeed) {
    // A 60000 x 60000 picture of 1 bit, in a file of a few hundred bytes.
    const std::vector<std::uint8_t> png =
        pngOf({{"IHDR", bigEndian(60000) + bigEndian(60000) + std::string("\x01\x03\0\0\0", 5)},
               {"PLTE", std::string("\0\0\0\xFF\xFF\xFF", 6)},
               {"IDAT", std::string("\x78\x9C\3\0\0\0\0\1", 8)},
               {"IEND", ""}});
    // The expected limit follows the budget: its free bytes, plus an amount for each byte of the
    // file plus one. The total is divided down to whole millions of bytes.
    const PixelBudgetScope budget;
    const std::uint64_t limit =
        (PixelBudget::kFreeBytes + (png.size() + 1) * PixelBudget::kBytesPerDataByte - 1) / 1000000;
    // 60000 × 60000 pixels at one bit each need 450,000,000 bytes, which is 450 MB, and this is
    // known from IHDR alone.
    EXPECT_EQ(refusal(png), "60000\u00D760000 pixels need 450 MB; the limit for this command is " +
                                std::to_string(limit) + " MB");
}

} // namespace
} // namespace pixmend
