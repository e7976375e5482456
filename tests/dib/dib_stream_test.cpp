/*
 * Checks how DIBs are written as payloads and BMP files and read back. A payload is the info block
 * (header, any masks, colour table) followed by the pixels. A BMP file puts a 14-byte file header
 * in front of it. Refused headers or data raise EInvalidGraphic, a stream that ends early raises
 * EReadError, and bad depths or masks raise EInvalidGraphicOperation. In every failing case
 * checked, the DIB keeps the image fillKnown gave it. Later tests cover bit fields, top-down rows,
 * RLE kept as read, colour tables, the DIB property and module shut-down.
 */
#include "base/errors.h"
#include "dib/dib.h"
#include "dib/dib_module.h"
#include "dib/palette_cache.h"
#include "dib/picture_kinds.h"
#include "dib_fixtures.h"
#include "imagelist/filer.h"
#include "imagelist/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace pixmend {
namespace {

using namespace pixmend::testing;

// A DIB holding something recognisable, to show that failures keep it.
void fillKnown(Dib& dib) {
    // Two 8-bit pixels with 77 in the second: small, but unlike an empty DIB.
    dib.resize(2, 1, 8);
    dib.setPixel(1, 0, 77);
}

void expectKnown(const Dib& dib) {
    EXPECT_EQ(dib.width(), 2);
    EXPECT_EQ(dib.pixel(1, 0), 77u);
}

template <typename Error>
void expectLoadFails(const Bytes& file, const char* message, bool asPayload = false) {
    Dib dib;
    fillKnown(dib);
    // Loads into a DIB holding the known image, as a payload or as a whole BMP file, and requires
    // exactly Error with the given message. A load that does not throw is recorded as a failure,
    // and the known image is still checked.
    try {
        if (asPayload)
            loadPayload(dib, file);
        else
            loadBmp(dib, file);
        ADD_FAILURE() << "no failure, expected " << message;
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), message);
    }
    expectKnown(dib);
}

TEST(DibWriting, PayloadAndFileHeaderSizes) {
    struct Case {
        int width, height, bits;
        std::size_t payload;
        std::uint32_t offset, fileSize;
    };
    // The file offset is 14 plus the info block, and the file size adds 14 to the payload. For
    // example, 2 by 2 at 8 bits gives 1064 + 8 payload bytes, offset 1078 and size 1086. Nine
    // 1-bit pixels need 2 bytes, padded to 4, after a 48-byte header and two-colour table.
    const Case cases[] = {
        {2, 2, 8, 1064 + 8, 1078, 1086}, {3, 1, 24, 40 + 12, 54, 66}, {1, 1, 16, 52 + 4, 66, 70},
        {1, 1, 32, 52 + 4, 66, 70},      {9, 1, 1, 48 + 4, 62, 66},
    };
    for (const Case& c : cases) {
        Dib dib;
        if (c.bits == 16)
            dib.pixelFormat() = makeDibPixelFormat(5, 5, 5);
        dib.resize(c.width, c.height, c.bits);
        EXPECT_EQ(payloadOf(dib).size(), c.payload) << c.bits;
        const Bytes file = bmpOf(dib);
        ASSERT_EQ(file.size(), c.fileSize) << c.bits;
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(get32(file, 2), c.fileSize);
        // The reserved field at offset 6 is zero.
        EXPECT_EQ(get32(file, 6), 0u);
        EXPECT_EQ(get32(file, 10), c.offset);
        EXPECT_EQ(Bytes(file.begin() + 14, file.end()), payloadOf(dib));
    }
}

// A DIB sharing its image writes the same bytes as its source and stays shared afterwards.
TEST(DibWriting, SharedImagesWriteTheSameBytesWithoutCopying) {
    Dib a;
    a.resize(3, 3, 4);
    a.setPixel(2, 2, 9);
    Dib b;
    b.assign(&a);
    EXPECT_EQ(payloadOf(a), payloadOf(b));
    EXPECT_EQ(bmpOf(a), bmpOf(b));
    EXPECT_TRUE(a.sharesImageWith(b));
}

TEST(DibReading, BmpRoundTripsForEveryDepth) {
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        Dib dib;
        if (bits == 16)
            dib.pixelFormat() = makeDibPixelFormat(5, 6, 5);
        dib.resize(5, 3, bits);
        fill(dib, {{1, 0, 1}, {0, 1, 0, 1, 1}, {1, 1}});
        // For depths above 1, (4, 0) gets 0x0A0B0C0D, so each depth carries more than single bits
        // through the round trip.
        if (bits > 1)
            dib.setPixel(4, 0, 0x0A0B0C0D);
        const Bytes file = bmpOf(dib);
        Dib back;
        loadBmp(back, file);
        EXPECT_EQ(back.bitCount(), bits);
        EXPECT_EQ(pixelsOf(back), pixelsOf(dib)) << bits;
        EXPECT_EQ(bmpOf(back), file) << bits;
    }
}

// An empty stream leaves a BMP load without effect, but an empty payload empties the DIB.
TEST(DibReading, EndOfStreamAndEmptyPayloads) {
    Dib dib;
    fillKnown(dib);
    loadBmp(dib, {});
    expectKnown(dib);
    loadPayload(dib, {});
    EXPECT_TRUE(dib.isEmpty());
}

TEST(DibReading, RejectsWhatItCannotRead) {
    // tiny is a valid 1 by 1, 8-bit payload (header, 256 colours and one padded row), used where
    // only the file header is broken.
    const Bytes tiny =
        concat({infoHeader({.width = 1, .height = 1}), colorEntries(256), {0, 0, 0, 0}});
    struct Case {
        const char* name;
        Bytes file;
    };
    // Each file is wrong in one way: a file header cut short, a signature other than BM, header
    // sizes 108, 124 and 0, compression 4, RLE8 on 4 bits, RLE with a negative height, a negative
    // width, and RLE claiming 30000 by 30000 pixels from two bytes.
    const Case invalid[] = {
        {"short file header", {'B', 'M', 0, 0}},
        {"not BM", concat({{'B', 'X'}, Bytes(12), tiny})},
        {"108-byte header",
         bmpFile(concat({infoHeader({.width = 1, .height = 1, .headerSize = 108}),
                         colorEntries(256),
                         {0, 0, 0, 0}}),
                 1146)},
        {"124-byte header", bmpFile(infoHeader({.width = 1, .height = 1, .headerSize = 124}), 0)},
        {"header size 0", bmpFile({0, 0, 0, 0}, 0)},
        {"compression 4",
         bmpFile(concat({infoHeader({.width = 1, .height = 1, .bitCount = 24, .compression = 4}),
                         {0, 0, 0, 0}}),
                 54)},
        {"RLE8 on 4 bits",
         bmpFile(
             concat(
                 {infoHeader(
                      {.width = 1, .height = 1, .bitCount = 4, .compression = 1, .imageSize = 2}),
                  colorEntries(16),
                  {0, 1}}),
             0)},
        {"top-down RLE",
         bmpFile(concat({infoHeader({.width = 1, .height = -1, .compression = 1, .imageSize = 2}),
                         colorEntries(256),
                         {0, 1}}),
                 0)},
        {"negative width",
         bmpFile(concat({infoHeader({.width = -4, .height = 1, .bitCount = 24}), Bytes(12)}), 54)},
        {"huge picture from a few RLE bytes",
         bmpFile(concat({infoHeader(
                             {.width = 30000, .height = 30000, .compression = 1, .imageSize = 2}),
                         colorEntries(256),
                         {0, 1}}),
                 0)},
    };
    for (const Case& c : invalid) {
        SCOPED_TRACE(c.name);
        expectLoadFails<EInvalidGraphic>(c.file, "DIB is invalid");
    }
    // A payload of two bytes, too short for the header size field, counts as invalid rather than
    // as a read error.
    expectLoadFails<EInvalidGraphic>({40, 0}, "DIB is invalid", true);
}

TEST(DibReading, ShortDataIsAReadErrorBeforeAnyAllocation) {
    const Bytes header8 = infoHeader({.width = 4, .height = 2});
    struct Case {
        const char* name;
        Bytes payload;
    };
    // Each payload ends early: inside the header, core header, masks, colour table, pixels,
    // top-down pixels or RLE data. The others claim a picture or RLE length far beyond the 64 or
    // so bytes given. For example, 4 pixels at 8 bits pad to 4 bytes a row, so two rows need 8 and
    // 7 are given.
    const Case cases[] = {
        {"inside the header", Bytes(header8.begin(), header8.begin() + 20)},
        {"inside the core header", {12, 0, 0, 0, 1, 0}},
        {"inside the masks",
         concat({infoHeader({.width = 1, .height = 1, .bitCount = 16, .compression = 3}),
                 {0, 0xF8, 0, 0}})},
        {"inside the colour table", concat({header8, colorEntries(255)})},
        {"inside the pixels", concat({header8, colorEntries(256), Bytes(7)})},
        {"inside top-down pixels",
         concat({infoHeader({.width = 4, .height = -2}), colorEntries(256), Bytes(7)})},
        {"inside RLE data",
         concat({infoHeader({.width = 4, .height = 2, .compression = 1, .imageSize = 10}),
                 colorEntries(256), Bytes(9)})},
        {"huge plain picture",
         concat(
             {infoHeader({.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bitCount = 32}), Bytes(64)})},
        {"huge top-down picture",
         concat({infoHeader({.width = 60000, .height = -60000, .bitCount = 24}), Bytes(64)})},
        {"huge RLE length",
         concat({infoHeader({.width = 4, .height = 2, .compression = 1, .imageSize = 0xFFFFFFFF}),
                 colorEntries(256),
                 {0, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectLoadFails<EReadError>(c.payload, "Stream read error", true);
    }
}

TEST(DibReading, BitCountAndMaskFailuresKeepTheImage) {
    // A 2-bit header fails as resize does, with the same message, and so do 4-4-4 masks on 16
    // bits.
    expectLoadFails<EInvalidGraphicOperation>(
        concat({infoHeader({.width = 1, .height = 1, .bitCount = 2}), colorEntries(4), Bytes(4)}),
        "Bitcount in invalid (2)", true);
    Bytes masks;
    put32(masks, 0xF00);
    put32(masks, 0xF0);
    put32(masks, 0xF);
    expectLoadFails<EInvalidGraphicOperation>(
        concat({infoHeader({.width = 1, .height = 1, .bitCount = 16, .compression = 3}), masks,
                Bytes(4)}),
        "PixelFormat in invalid", true);
    // Masks whose runs add up past 64 bits must still just fail.
    Bytes wide;
    put32(wide, 0xFFFFFFFF);
    put32(wide, 0xFFFFFFFF);
    put32(wide, 0xFFFFFFFF);
    expectLoadFails<EInvalidGraphicOperation>(
        concat({infoHeader({.width = 1, .height = 1, .bitCount = 32, .compression = 3}), wide,
                Bytes(4)}),
        "PixelFormat in invalid", true);
}

// A 16-bit payload without masks reads as 5-5-5 and is then written with bit fields. Given masks,
// their bit counts set the format.
TEST(DibReading, SixteenBitFormats) {
    Dib plain;
    loadPayload(plain, concat({infoHeader({.width = 1, .height = 1, .bitCount = 16}), Bytes(4)}));
    EXPECT_EQ(plain.image().pixelFormat(), makeDibPixelFormat(5, 5, 5));
    EXPECT_EQ(get32(payloadOf(plain), 16), 3u); // held with bit fields

    Bytes masks;
    put32(masks, 0xF800);
    put32(masks, 0x7E0);
    put32(masks, 0x1F);
    Dib fields;
    loadPayload(fields,
                concat({infoHeader({.width = 1, .height = 1, .bitCount = 16, .compression = 3}),
                        masks, Bytes(4)}));
    EXPECT_EQ(fields.image().pixelFormat(), makeDibPixelFormat(5, 6, 5));
}

// 32 bits without masks are written with compression 3 and default masks at offsets 40 to 48. The
// four pixel bytes stay unchanged at 52, for 56 bytes in all.
TEST(DibReading, ThirtyTwoBitsAreWrittenWithBitFields) {
    Dib dib;
    loadPayload(dib, concat({infoHeader({.width = 1, .height = 1, .bitCount = 32}), {1, 2, 3, 4}}));
    const Bytes payload = payloadOf(dib);
    ASSERT_EQ(payload.size(), 56u);
    EXPECT_EQ(get32(payload, 16), 3u);
    EXPECT_EQ(get32(payload, 40), 0xFF0000u);
    EXPECT_EQ(get32(payload, 44), 0xFF00u);
    EXPECT_EQ(get32(payload, 48), 0xFFu);
    EXPECT_EQ(get32(payload, 52), 0x04030201u);
}

// A negative height marks top-down rows. The DIB flips them so the bottom row is first in memory,
// and it writes a positive height at offset 8 of the info header. The top row 1 1 1 2 2 2 ends up
// as the last stride in the file.
TEST(DibReading, TopDownRowsAreStoredBottomUp) {
    const Bytes rows = {1, 1, 1, 2, 2, 2, 0, 0, // top row
                        3, 3, 3, 4, 4, 4, 0, 0};
    Dib dib;
    loadBmp(dib,
            bmpFile(concat({infoHeader({.width = 2, .height = -2, .bitCount = 24}), rows}), 54));
    EXPECT_EQ(dib.height(), 2);
    EXPECT_EQ(dib.pixel(0, 0), 0x010101u);
    EXPECT_EQ(dib.pixel(1, 1), 0x040404u);
    const Bytes file = bmpOf(dib);
    EXPECT_EQ(get32(file, 14 + 8), 2u);
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()),
              (Bytes{3, 3, 3, 4, 4, 4, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0}));
}

TEST(DibReading, RleStaysCompressedAndWritesBackByteForByte) {
    // Not what our encoder would write: a delta and an absolute run.
    const Bytes rle = {2, 7, 0, 2, 1, 1, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1};
    // The payload is kept exactly as read: imageSize stays 16, and writing returns the same bytes.
    const Bytes payload =
        concat({infoHeader({.width = 6, .height = 3, .compression = 1, .imageSize = 16}),
                colorEntries(256), rle});
    Dib dib;
    loadBmp(dib, bmpFile(payload, 1078));
    EXPECT_TRUE(dib.isCompressed());
    EXPECT_EQ(dib.imageSize(), 16u);
    EXPECT_EQ(payloadOf(dib), payload);
    EXPECT_EQ(bmpOf(dib).size(), 14 + 1064 + rle.size());

    // Decoded only once the pixels are wanted.
    dib.pixelsForWriting();
    // Decoding from the bottom: 2, 7 gives two 7s, and the delta 0 2 1 1 moves one right and one
    // up to x = 3. The absolute run 0 3 writes 1 2 3 plus a pad byte, then 0 0 ends that row and
    // the next, and 0 1 ends the bitmap.
    EXPECT_EQ(pixelsOf(dib), (std::vector<std::vector<std::uint32_t>>{
                                 {0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 2, 3}, {7, 7, 0, 0, 0, 0}}));
}

TEST(DibReading, HostileRleDecodesInsideThePicture) {
    // The runs overflow the 3-pixel rows: nine 5s, a delta of 200 by 200, then an absolute run of
    // nine. Decoding must still land only inside the picture, leaving three 5s in the bottom row
    // and zeros above.
    const Bytes rle = {9, 5, 0, 2, 200, 200, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0};
    Dib dib;
    loadPayload(dib, concat({infoHeader({.width = 3,
                                         .height = 2,
                                         .compression = 1,
                                         .imageSize = static_cast<std::uint32_t>(rle.size())}),
                             colorEntries(256), rle}));
    dib.pixelsForWriting();
    EXPECT_EQ(pixelsOf(dib), (std::vector<std::vector<std::uint32_t>>{{0, 0, 0}, {5, 5, 5}}));
}

TEST(DibReading, ColourTables) {
    // Colours used 5 on a 4-bit picture: five entries, the rest zero.
    Dib four;
    loadPayload(four, concat({infoHeader({.width = 2, .height = 1, .bitCount = 4, .colorsUsed = 5}),
                              colorEntries(5),
                              {0x12, 0, 0, 0}}));
    // colorEntries gives entry 4 as blue 4, green 8, red 12. The byte 0x12 holds pixels 1 and 2,
    // so (1, 0) reads 2.
    EXPECT_EQ(four.image().colorTable()[4], (Rgb{4, 8, 12, 0}));
    EXPECT_EQ(four.image().colorTable()[5], (Rgb{}));
    EXPECT_EQ(four.pixel(1, 0), 2u);

    // A core header: 256 three-byte entries.
    const Bytes core = BmpBuilder().coreHeader(2, 1, 8).bytes;
    Dib os2;
    loadBmp(os2, bmpFile(concat({core, colorEntries(256, 3), {9, 200, 0, 0}}), 26 + 768));
    EXPECT_EQ(os2.width(), 2);
    EXPECT_EQ(os2.image().colorTable()[200], (Rgb{200, 144, 88, 0}));
    EXPECT_EQ(os2.pixel(1, 0), 200u);
    EXPECT_EQ(os2.infoBlockSize(), 40 + 1024); // written as an info header
}

// An offset of 58 points past the four-byte gap, but the reader takes the bytes right after the
// header, so AA BB CC becomes the pixel.
TEST(DibReading, PixelDataFollowsTheColourTableWhateverTheOffsetSays) {
    Dib dib;
    loadBmp(dib, bmpFile(concat({infoHeader({.width = 1, .height = 1, .bitCount = 24}),
                                 {0xAA, 0xBB, 0xCC, 0xDD},
                                 {1, 2, 3, 0}}),
                         58));
    EXPECT_EQ(dib.pixel(0, 0), 0xAABBCCu);
}

// A zero width gives an empty DIB and consumes only the 40-byte header, leaving the two trailing
// bytes unread.
TEST(DibReading, PicturesWithoutPixelsReadAsEmpty) {
    Dib dib;
    fillKnown(dib);
    MemoryStream in(concat({infoHeader({.width = 0, .height = 5, .bitCount = 24}), {1, 2}}));
    dib.readData(in);
    EXPECT_TRUE(dib.isEmpty());
    EXPECT_EQ(dib.width(), 0);
    EXPECT_EQ(in.position(), 40);
}

TEST(DibReading, DibPropertyLoadsABmpFile) {
    Dib source;
    source.resize(3, 2, 4);
    source.setPixel(2, 1, 6);
    Dib dib;
    // The stored property named "DIB" reads a whole BMP file and is never written.
    struct CapturingFiler : Filer {
        Bytes file;
        bool sawDib = false;
        // Plain properties are ignored; only the binary one named "DIB" is fed.
        void defineProperty(const std::string&, const std::function<void(PropertyReader&)>&,
                            const std::function<void(PropertyWriter&)>&, bool) override {}
        void defineBinaryProperty(const std::string& name, const std::function<void(Stream&)>& read,
                                  const std::function<void(Stream&)>&, bool hasData) override {
            // The captured BMP file is handed to the DIB's reader, and hasData must be false
            // because the property is never written.
            if (name != "DIB")
                return;
            sawDib = true;
            EXPECT_FALSE(hasData);
            MemoryStream in(file);
            read(in);
        }
    } filer;
    filer.file = bmpOf(source);
    dib.defineProperties(filer);
    EXPECT_TRUE(filer.sawDib);
    EXPECT_EQ(dib.pixel(2, 1), 6u);
}

} // namespace
} // namespace pixmend

namespace pixmend {
namespace {

using namespace pixmend::testing;

TEST(DibModule, ShutDownReleasesTheEmptyImageAndThePalettes) {
    // The live palette count is taken first, so the test holds whatever earlier tests left alive.
    const int livePalettes = livePaletteCount();
    auto drawn = std::make_unique<Dib>();
    drawn->resize(2, 2, 8);
    ASSERT_NE(drawn->palette(), nullptr);
    Dib survivor; // holds the shared empty image across the shut-down
    stopDibModule();
    EXPECT_TRUE(survivor.isEmpty());
    // Shutting down frees the palette objects and lets go of the empty image.
    EXPECT_EQ(existingPaletteCache(), nullptr);
    EXPECT_EQ(livePaletteCount(), livePalettes);
    EXPECT_FALSE(Dib().sharesImageWith(survivor));
    // A DIB that outlived the shut-down gets a palette object that is alive.
    EXPECT_EQ(paletteEntryCount(drawn->palette()), 256);
    // Destroying drawn must not leave an extra palette alive either.
    drawn.reset();
    EXPECT_EQ(livePaletteCount(), livePalettes);
}

// A DIB saved to a .dib file loads through pictureKinds into a Picture whose graphic is a Dib that
// writes the same BMP bytes.
TEST(DibModule, PicturesLoadAndSaveDibFiles) {
    Dib dib;
    dib.resize(3, 2, 8);
    dib.setPixel(2, 1, 200);
    const std::string file = ::testing::TempDir() + "pixmend_picture.dib";
    dib.saveToFile(file);
    Picture picture;
    picture.loadFromFile(file, pictureKinds());
    std::remove(file.c_str());
    const auto* loaded = dynamic_cast<const Dib*>(picture.graphic());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(bmpOf(*loaded), bmpOf(dib));
}

} // namespace
} // namespace pixmend
