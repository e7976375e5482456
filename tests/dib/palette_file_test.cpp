// Palette files: each form written and read back, the forms other programs
// write read as they write them, and hostile ones refused with the reason.
#include "base/errors.h"
#include "dib/palette_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pixmend {
namespace {

// Copies the characters one byte each, so a string built with an explicit length keeps its NUL
// bytes.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// Builds count colours with the fourth byte 0, and the byte casts wrap: i = 40 gives 40, 215 and
// 24 (280 mod 256). Only the first byte tells colours apart, and it differs for each i up to 256.
std::vector<Rgb> someColors(std::size_t count) {
    std::vector<Rgb> colors;
    for (std::size_t i = 0; i < count; ++i)
        colors.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                          static_cast<std::uint8_t>(i * 7), 0});
    return colors;
}

// Covers six forms and five sizes, from one colour to a full 256. decodePalette is given no
// format, so it must tell each form from its bytes alone, and the name written must not change the
// colours read back.
TEST(PaletteFile, EveryFormReadsBackTheColoursItWrote) {
    for (const PaletteFormat format :
         {PaletteFormat::Gimp, PaletteFormat::Jasc, PaletteFormat::Act, PaletteFormat::Riff,
          PaletteFormat::Hex, PaletteFormat::Png}) {
        for (const std::size_t count : {1u, 2u, 16u, 200u, 256u}) {
            // The form is shown as its enum number, so a failure names the form and count that
            // broke.
            SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " " + std::to_string(count));
            const std::vector<Rgb> colors = someColors(count);
            EXPECT_EQ(decodePalette(encodePalette(format, colors, "ship")), colors);
        }
    }
}

TEST(PaletteFile, ReadsTheFormsOtherProgramsWrite) {
    struct Case {
        const char* title;
        std::string bytes;
        std::vector<Rgb> expected;
    };
    // Expectations are in Rgb's field order, blue first, so the text 255 0 0 becomes {0, 0, 255,
    // 0}. Names after the numbers, header lines, a fourth alpha value and the byte-order mark
    // leave no trace, and the fourth byte is 0 in every case.
    const std::vector<Case> cases = {
        {"GIMP, as GIMP writes it",
         "GIMP Palette\nName: Test\nColumns: 4\n#\n255   0   0\tRed\n  0 128 255\tUntitled\n",
         {{0, 0, 255, 0}, {255, 128, 0, 0}}},
        {"GIMP with CRLF, a byte-order mark, comments and blank lines",
         "\xEF\xBB\xBFGIMP Palette\r\nName: x\r\n# a comment\r\n\r\n1 2 3\r\n",
         {{3, 2, 1, 0}}},
        {"GIMP with an alpha channel",
         "GIMP Palette\nName: a\nChannels: RGBA\n#\n10 20 30 255 Semi\n",
         {{30, 20, 10, 0}}},
        {"JASC, CRLF as Paint Shop Pro writes it",
         "JASC-PAL\r\n0100\r\n2\r\n255 255 255\r\n0 0 0\r\n",
         {{255, 255, 255, 0}, {0, 0, 0, 0}}},
        {"JASC with LF only and an alpha column", "JASC-PAL\n0100\n1\n4 5 6 255\n", {{6, 5, 4, 0}}},
        {"hex lines, as palette sites offer them",
         "ff0000\n0080FF\n",
         {{0, 0, 255, 0}, {255, 128, 0, 0}}},
        {"hex lines with #, CRLF, blank lines and no last line end",
         "#010203\r\n\r\n  #0a0B0c",
         {{3, 2, 1, 0}, {12, 11, 10, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(decodePalette(bytesOf(c.bytes)), c.expected);
    }
    // Adobe's short form: 256 triples, no count.
    std::vector<std::uint8_t> act(768, 0);
    // The 768 bytes are 256 triples, red first. Byte 3 is the red of entry 1, which lands in Rgb's
    // third field.
    act[3] = 9;
    const std::vector<Rgb> fromAct = decodePalette(act);
    ASSERT_EQ(fromAct.size(), 256u);
    EXPECT_EQ(fromAct[1], (Rgb{0, 0, 9, 0}));
}

TEST(PaletteFile, RefusesWhatIsNoPaletteSayingWhy) {
    struct Case {
        const char* title;
        std::string bytes;
        const char* advice;
    };
    // These strings are built with explicit lengths because they hold NUL bytes, which would end a
    // plain literal.
    std::string riffPastEnd("RIFF\x10\0\0\0PAL data\xFF\xFF\0\0", 20);
    std::string riffNoData("RIFF\x04\0\0\0PAL ", 12);
    std::string riffTooMany("RIFF\x14\0\0\0PAL data\x08\0\0\0\0\x03\x02\0\x01\x02\x03\0", 28);
    // A header and 257 colour lines, one more than the 256 a table holds.
    std::string tooMany = "GIMP Palette\n";
    for (int i = 0; i < 257; ++i)
        tooMany += "1 2 3\n";
    // Each advice is matched as a substring, so the wording around the quoted part may change.
    // Text that fits no form gets the general none-of-the-forms advice rather than a line error.
    // That includes hex lines where one line has only four digits.
    const std::vector<Case> cases = {
        {"empty", "", "none of the palette forms"},
        {"some text", "hello\n", "none of the palette forms"},
        {"a value past 255", "GIMP Palette\n300 0 0\n", "line 2 has a value outside 0 to 255"},
        {"a negative value", "GIMP Palette\n-1 0 0\n", "outside 0 to 255"},
        {"two numbers", "GIMP Palette\n1 2\n", "line 2 is not a colour"},
        {"no colour", "GIMP Palette\nName: x\n", "holds no colour"},
        {"257 colours", tooMany, "more than 256 colours"},
        {"JASC version", "JASC-PAL\n0200\n1\n1 2 3\n", "version line"},
        {"JASC count past its lines", "JASC-PAL\n0100\n3\n1 2 3\n",
         "declares 3 colours and holds 1"},
        {"JASC count of 0", "JASC-PAL\n0100\n0\n", "declares 0 colours"},
        {"JASC count huge", "JASC-PAL\n0100\n99999999999999999999\n", "third line"},
        {"RIFF chunk past the end", riffPastEnd, "runs past the end"},
        {"RIFF without data", riffNoData, "no data chunk"},
        {"RIFF count past its chunk", riffTooMany, "shorter than its 2 colours"},
        {"RIFF of another kind", std::string("RIFF\x04\0\0\0WAVE", 12), "not a palette"},
        {"hex lines with one that is not", "ff0000\nff00\n", "none of the palette forms"},
        {"a PNG cut after its signature", std::string("\x89PNG\r\n\x1A\n", 8), "header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        try {
            decodePalette(bytesOf(c.bytes));
            // Reached only if decoding returned, which no case here may do.
            ADD_FAILURE() << "read";
        } catch (const EInvalidGraphic& error) {
            EXPECT_STREQ(error.what(), kPaletteNotValid);
            EXPECT_NE(error.advice().find(c.advice), std::string::npos) << error.advice();
        }
    }
    // Adobe's long form with a count of 0 or past 256.
    std::vector<std::uint8_t> act(772, 0);
    act[768] = 0x01;
    act[769] = 0x01;
    EXPECT_THROW(decodePalette(act), EInvalidGraphic);
}

TEST(PaletteFile, AdobeTablesKeepTheTransparentEntryAndPaletteImagesAPixelAColour) {
    const std::vector<Rgb> colors = someColors(16);
    // The transparent index 5 goes into the last two bytes, big-endian, after the colour count.
    const std::vector<std::uint8_t> act = encodePalette(PaletteFormat::Act, colors, "", 5);
    ASSERT_EQ(act.size(), 772u);
    EXPECT_EQ(act[770], 0);
    EXPECT_EQ(act[771], 5);
    // None, or an entry past the table: 0xFFFF.
    for (const std::optional<int> none : {std::optional<int>(), std::optional<int>(16)}) {
        const std::vector<std::uint8_t> opaque =
            encodePalette(PaletteFormat::Act, colors, "", none);
        EXPECT_EQ(opaque[770], 0xFF);
        EXPECT_EQ(opaque[771], 0xFF);
    }
    // Sixteen colours at seven bytes a colour in the hex form.
    EXPECT_EQ(encodePalette(PaletteFormat::Hex, colors, "").size(), 16u * 7);

    // A palette image of more pixels than a table has entries is refused from
    // its header, whatever its pixels.
    std::vector<std::uint8_t> wide = encodePalette(PaletteFormat::Png, someColors(256), "");
    wide[19] = 1; // the width's low byte: 257 pixels a row
    try {
        decodePalette(wide);
        ADD_FAILURE() << "read";
    } catch (const EInvalidGraphic& error) {
        EXPECT_NE(error.advice().find("one pixel a colour"), std::string::npos) << error.advice();
    }
}

TEST(PaletteFile, TheFormToWriteComesFromTheNameOrItsPrefix) {
    struct Case {
        const char* name;
        std::optional<PaletteFormat> format;
        const char* file;
    };
    // A known extension picks the form, with case ignored, but only in the last path part, so
    // dir.gpl/a has none. A prefix and colon picks the form outright and is stripped from the file
    // name. A prefix with nothing after it is refused, as is an unknown extension.
    const std::vector<Case> cases = {
        {"a.gpl", PaletteFormat::Gimp, "a.gpl"},
        {"dir/A.GPL", PaletteFormat::Gimp, "dir/A.GPL"},
        {"a.pal", PaletteFormat::Jasc, "a.pal"},
        {"a.act", PaletteFormat::Act, "a.act"},
        {"riff:a.pal", PaletteFormat::Riff, "a.pal"},
        {"RIFF:x", PaletteFormat::Riff, "x"},
        {"gpl:out.txt", PaletteFormat::Gimp, "out.txt"},
        {"a.hex", PaletteFormat::Hex, "a.hex"},
        {"a.png", PaletteFormat::Png, "a.png"},
        {"png:strip", PaletteFormat::Png, "strip"},
        {"a.bmp", std::nullopt, ""},
        {"dir.gpl/a", std::nullopt, ""},
        {"riff:", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PaletteTarget> target = paletteTargetOf(c.name);
        ASSERT_EQ(target.has_value(), c.format.has_value());
        if (target) {
            EXPECT_EQ(target->format, *c.format);
            EXPECT_EQ(target->fileName, c.file);
        }
    }
}

TEST(PaletteFile, GimpFormIsWhatGimpWrites) {
    // The newline in the name is dropped, and each value is right-aligned in three places. Each
    // line ends with a tab and "Index" and its position. {0, 0, 255, 0} is written red first, as
    // 255 0 0.
    const std::vector<std::uint8_t> bytes =
        encodePalette(PaletteFormat::Gimp, {{{0, 0, 255, 0}, {7, 8, 9, 0}}}, "ex\nplosion");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "GIMP Palette\nName: explosion\nColumns: 16\n#\n255   0   0\tIndex 0\n"
              "  9   8   7\tIndex 1\n");
}

} // namespace
} // namespace pixmend
