// The colour tables of indexed pictures: exported and imported in every
// palette form without changing a byte, edited by hand, remapped, changed as
// one undo step, and hostile palette files refused by name.
#include "app/commands/document_history.h"
#include "app/commands/picture_palette.h"
#include "base/errors.h"
#include "dib/png_file.h"

#include "app_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using testing::Bench;
using testing::readFileBytes;
using testing::readFileText;
using testing::runCli;
using testing::TempFolder;

// The sample's pictures are, in order, ship, explosion, stars, title and cursor, so index 1 is
// explosion, 3 is title and 4 is cursor.
const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

// Binary mode stops any newline translation. The temporary stream flushes and closes at the end of
// the statement, before the CLI reads the file.
void writeText(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

TEST(PaletteCommands, ExportThenImportGivesTheSameFileInEveryForm) {
    const TempFolder dir;
    // As a user runs it: two programs, the palette file between them.
    for (const std::string picture : {"explosion", "ship", "stars", "cursor"}) {
        // The riff: prefix picks the binary RIFF form for a .pal export. Import is given the plain
        // file name and must tell the RIFF form from the JASC form by the content.
        for (const std::string name : {"p.gpl", "p.pal", "p.act", "riff:r.pal", "p.hex", "p.png"}) {
            SCOPED_TRACE(picture + " " + name);
            const std::string file = name.starts_with("riff:") ? name.substr(5) : name;
            const auto exported =
                runCli({"load", kSample, "select", picture, "palette", "export", name}, dir.path());
            ASSERT_EQ(exported.status, 0) << exported.err;
            const auto imported = runCli(
                {"load", kSample, "select", picture, "palette", "import", file, "save", "out.dxg"},
                dir.path());
            ASSERT_EQ(imported.status, 0) << imported.err;
            // The chain of export, then import, then save must reproduce the sample byte for byte
            // for every picture and every form.
            EXPECT_EQ(readFileBytes(dir.file("out.dxg")), readFileBytes(kSample));
        }
    }
    // The RIFF form is binary, the JASC one text, under the same extension.
    EXPECT_EQ(readFileText(dir.file("r.pal")).substr(0, 4), "RIFF");
    EXPECT_EQ(readFileText(dir.file("p.pal")).substr(0, 8), "JASC-PAL");
}

TEST(PaletteCommands, APaletteEditedByHandRecoloursThePicture) {
    const TempFolder dir;
    ASSERT_EQ(runCli({"load", kSample, "select", "explosion", "palette", "export", "p.gpl",
                      "export", "before.png"},
                     dir.path())
                  .status,
              0);
    // Entry 1 becomes green, as a text editor would change its line.
    std::string text = readFileText(dir.file("p.gpl"));
    // In the GIMP export, entry 1's line ends with a tab and "Index 1". rfind steps back to the
    // start of that line, so only the three colour columns before the tab are replaced, for
    // example 255 4 1 becomes 0 255 0.
    const std::size_t end = text.find("\tIndex 1\n");
    ASSERT_NE(end, std::string::npos);
    const std::size_t start = text.rfind('\n', end) + 1;
    text.replace(start, end - start, "  0 255   0");
    writeText(dir.file("p.gpl"), text);
    const auto run = runCli({"load", kSample, "select", "explosion", "palette", "import", "p.gpl",
                             "export", "after.png", "save", "out.dxg"},
                            dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Both exports are decoded to compare their tables and pixel indices, not their file bytes.
    const PngPixels before = decodePng(readFileBytes(dir.file("before.png")), std::nullopt);
    const PngPixels after = decodePng(readFileBytes(dir.file("after.png")), std::nullopt);
    EXPECT_EQ(after.colorTable[1], (Rgb{0, 255, 0, 0}));
    // Every pixel keeps its index, every other entry its colour.
    EXPECT_EQ(after.rows, before.rows);
    for (int i = 0; i < before.colorCount; ++i) {
        if (i != 1) {
            EXPECT_EQ(after.colorTable[static_cast<std::size_t>(i)],
                      before.colorTable[static_cast<std::size_t>(i)]);
        }
    }
    // The saved list differs from the sample, and loads with the new colour.
    EXPECT_NE(readFileBytes(dir.file("out.dxg")), readFileBytes(kSample));
    const auto info = runCli({"-q", "--json", "load", "out.dxg", "info"}, dir.path());
    // Entry 0 stays #FF00FF and entry 1 now reads #00FF00 after a save and reload.
    EXPECT_NE(info.out.find("\"palette\": [\"#FF00FF\", \"#00FF00\""), std::string::npos);
}

// Indexed pictures carry a palette array in info --json; the true-colour title carries no palette
// key at all.
TEST(PaletteCommands, InfoJsonListsTheTableOfIndexedPicturesOnly) {
    const TempFolder dir;
    const auto info = runCli({"-q", "--json", "load", kSample, "info"}, dir.path());
    ASSERT_EQ(info.status, 0);
    const std::vector<std::string> lines = testing::splitLines(info.out);
    // After two lines, one per picture: ship, explosion, stars, title, cursor.
    ASSERT_GE(lines.size(), 7u);
    // lines[2] is ship, so lines[3] is explosion, whose table starts fuchsia, #FF0401 and #FF0802;
    // lines[5] is title.
    EXPECT_NE(lines[3].find("\"palette\": [\"#FF00FF\", \"#FF0401\", \"#FF0802\""),
              std::string::npos)
        << lines[3];
    EXPECT_NE(lines[4].find("\"palette\": ["), std::string::npos);
    EXPECT_EQ(lines[5].find("\"palette\""), std::string::npos) << lines[5];
}

// setPaletteEntry takes the picture index, the entry index and the new colour.
TEST(PaletteCommands, SetChangesOneEntryAsOneUndoStep) {
    const TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(kSample);
    setPaletteEntry(workbench, 1, 0, {0, 255, 0, 0});
    ASSERT_EQ(workbench.history().steps().size(), 1u);
    // The step's text names the entry that changed.
    EXPECT_EQ(workbench.history().steps()[0]->text(), "Change colour 0");
    EXPECT_EQ(colorsOf(workbench.imageList().items().items(1).picture().graphic())->at(0),
              (Rgb{0, 255, 0, 0}));
    // The same colour again changes nothing and keeps no step.
    setPaletteEntry(workbench, 1, 0, {0, 255, 0, 0});
    EXPECT_EQ(workbench.history().steps().size(), 1u);
    // Undo must restore the exact bytes, and redo must reapply green to entry 0 of picture 1.
    workbench.history().undo();
    workbench.save(dir.file("undone.dxg"));
    EXPECT_EQ(readFileBytes(dir.file("undone.dxg")), readFileBytes(kSample));
    workbench.history().redo();
    EXPECT_EQ(colorsOf(workbench.imageList().items().items(1).picture().graphic())->at(0),
              (Rgb{0, 255, 0, 0}));
}

// With an at= entry, a table shorter than the picture's overwrites only the entries from that
// index on.
TEST(PaletteCommands, AShorterTableGoesInAtAnEntryAndTheRestStays) {
    const TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(kSample);
    const std::vector<Rgb> before =
        *colorsOf(workbench.imageList().items().items(1).picture().graphic());
    ASSERT_GE(before.size(), 8u);
    // Each hex line is RRGGBB. Rgb holds blue first, so 010203 becomes {3, 2, 1, 0}, written into
    // entry 2, and 0a0b0c becomes {12, 11, 10, 0} in entry 5.
    writeText(dir.file("four.hex"), "010203\n040506\n070809\n0a0b0c\n");
    importPalette(workbench, 1, dir.file("four.hex"), 2);
    std::vector<Rgb> expected = before;
    for (std::uint8_t i = 0; i < 4; ++i)
        expected[2u + i] = {static_cast<std::uint8_t>(3 * i + 3),
                            static_cast<std::uint8_t>(3 * i + 2),
                            static_cast<std::uint8_t>(3 * i + 1), 0};
    EXPECT_EQ(*colorsOf(workbench.imageList().items().items(1).picture().graphic()), expected);
    workbench.history().undo();
    workbench.save(dir.file("undone.dxg"));
    EXPECT_EQ(readFileBytes(dir.file("undone.dxg")), readFileBytes(kSample));

    // Past the table's end, or without at=: refused, nothing changed.
    for (const std::optional<int> at : {std::optional<int>(static_cast<int>(before.size()) - 3),
                                        std::optional<int>(-1), std::optional<int>()}) {
        EXPECT_THROW(importPalette(workbench, 1, dir.file("four.hex"), at), Exception);
        EXPECT_EQ(*colorsOf(workbench.imageList().items().items(1).picture().graphic()), before);
    }
}

// The ACT export is 772 bytes, 256 three-byte colours followed by two big-endian 16-bit fields.
// The last field holds the transparent entry's index, found here by searching the table for the
// picture's transparent colour.
TEST(PaletteCommands, AdobeTablesNameTheTransparentEntry) {
    const TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(kSample);
    PictureItem& item = workbench.imageList().items().items(1);
    ASSERT_TRUE(item.settings().transparent);
    const std::vector<Rgb> colors = *colorsOf(item.picture().graphic());
    const std::uint32_t rgb = static_cast<std::uint32_t>(item.settings().transparentColor);
    const Rgb transparent{static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                          static_cast<std::uint8_t>(rgb >> 16), 0};
    const auto entry = std::find(colors.begin(), colors.end(), transparent) - colors.begin();
    ASSERT_LT(static_cast<std::size_t>(entry), colors.size());
    exportPalette(workbench, 1, dir.file("t.act"));
    const std::vector<std::uint8_t> act = readFileBytes(dir.file("t.act"));
    ASSERT_EQ(act.size(), 772u);
    EXPECT_EQ(act[770] << 8 | act[771], entry);
    item.set(&PictureSettings::transparent, false);
    exportPalette(workbench, 1, dir.file("o.act"));
    // With Transparent off, the low byte of that last field is 0xFF instead of an index.
    EXPECT_EQ(readFileBytes(dir.file("o.act"))[771], 0xFF);
}

// applyPictureColors copies picture 1's table onto each listed picture and maps their pixels onto
// it. The listed pictures may include picture 1 itself.
TEST(PaletteCommands, OnePicturesTableAppliedToOthersIsOneStep) {
    const TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(kSample);
    const auto colorsAt = [&](int index) {
        return *colorsOf(workbench.imageList().items().items(index).picture().graphic());
    };
    const std::vector<Rgb> explosion = colorsAt(1);
    // The cursor's transparent white is not in the explosion's table: the
    // whole application is refused and nothing changes.
    EXPECT_THROW(applyPictureColors(workbench, 1, std::vector<int>{0, 4}),
                 EInvalidGraphicOperation);
    EXPECT_TRUE(workbench.history().steps().empty());
    applyPictureColors(workbench, 1, std::vector<int>{0, 1, 2});
    ASSERT_EQ(workbench.history().steps().size(), 1u);
    EXPECT_EQ(workbench.history().steps()[0]->text(), "Apply palette");
    EXPECT_EQ(colorsAt(0), explosion);
    EXPECT_EQ(colorsAt(2), explosion); // the 4-bit stars now 8-bit, to hold 256 colours
    // Each UnStats line reports a picture whose pixels took the nearest colour; two are expected,
    // and only the first, ship's, is checked by its wording.
    const std::vector<std::string> lines = bench.log.of(LogKind::UnStats);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" pixels of ship took the nearest colour of explosion"))
        << lines[0];
    workbench.history().undo();
    workbench.save(dir.file("undone.dxg"));
    EXPECT_EQ(readFileBytes(dir.file("undone.dxg")), readFileBytes(kSample));
}

// few.gpl is a four-entry table: yellow at 0, fuchsia at 1, red at 2, near-fuchsia at 3.
TEST(PaletteCommands, RemapTakesTheNearestColoursAndKeepsTheTransparentOneExact) {
    const TempFolder dir;
    // Fuchsia (explosion's transparent colour), red, yellow, and a colour
    // near fuchsia that no pixel may take in its place.
    writeText(dir.file("few.gpl"),
              "GIMP Palette\nName: few\n#\n255 255   0\tYellow\n255   0 255\tFuchsia\n"
              "255   0   0\tRed\n250   0 250\tAlmost fuchsia\n");
    const auto run = runCli({"load", kSample, "select", "explosion", "palette", "remap", "few.gpl",
                             "export", "after.png", "save", "out.dxg"},
                            dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The pixel count after "Warning: " varies, so the message is compared from the space that
    // follows the number.
    const std::size_t warning = run.out.find("Warning: ");
    ASSERT_NE(warning, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(run.out.find(' ', warning + 9)),
              " pixels of explosion took the nearest colour of few.gpl\n");
    const PngPixels after = decodePng(readFileBytes(dir.file("after.png")), std::nullopt);
    // The exported picture now has the four entries of few.gpl.
    ASSERT_EQ(after.colorCount, 4);
    // The sample's pixels are index 0 (fuchsia) outside the fireball: they,
    // and only they, take the table's fuchsia.
    ASSERT_EQ(runCli({"load", kSample, "select", "explosion", "export", "original.png"}, dir.path())
                  .status,
              0);
    const PngPixels original = decodePng(readFileBytes(dir.file("original.png")), std::nullopt);
    // One byte per pixel, with rows padded to a multiple of four bytes, so a width of 30 gives a
    // stride of 32.
    const std::size_t stride = (static_cast<std::size_t>(after.width) + 3) / 4 * 4;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            const std::uint8_t was = original.rows[static_cast<std::size_t>(y) * stride + x];
            const std::uint8_t now = after.rows[static_cast<std::size_t>(y) * stride + x];
            // Index 1 is few.gpl's fuchsia. Pixels that were index 0 must land there and no other
            // pixel may, not even one nearest to entry 3.
            ASSERT_EQ(now == 1, was == 0) << x << "," << y;
        }
    // A table without the transparent colour cannot keep it: refused.
    writeText(dir.file("opaque.gpl"), "GIMP Palette\n255 0 0\n0 0 0\n");
    const auto refused = runCli({"load", kSample, "select", "explosion", "palette", "remap",
                                 "opaque.gpl", "save", "refused.dxg"},
                                dir.path());
    // The remap is refused with status 1 before save, so refused.dxg never appears.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("no entry of the transparent colour #FF00FF"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("refused.dxg")));
}

// Status 2 is for chains whose words are wrong, such as the action, the value syntax, the file
// kind, at=, or a missing selection. Status 1 is for problems found in files or pictures.
TEST(PaletteCommands, RefusalsSayWhatIsWrong) {
    const TempFolder dir;
    writeText(dir.file("three.gpl"), "GIMP Palette\n1 2 3\n4 5 6\n7 8 9\n");
    writeText(dir.file("bad.gpl"), "GIMP Palette\n1 2 300\n");
    // A folder named like a palette file must be refused with its name in the message.
    std::filesystem::create_directory(dir.file("folder.pal"));
    struct Case {
        const char* title;
        std::vector<std::string> chain;
        int status;
        std::vector<std::string> err;
    };
    const std::vector<Case> cases = {
        {"another length",
         {"select", "explosion", "palette", "import", "three.gpl"},
         1,
         {"three.gpl has 3 colours, the picture's table 256"}},
        {"a true-colour picture",
         {"select", "title", "palette", "export", "t.gpl"},
         1,
         {"picture 3 has no colour table"}},
        {"a damaged palette file",
         {"select", "ship", "palette", "import", "bad.gpl"},
         1,
         {"pixmend-cli: Palette file is not valid.",
          "bad.gpl: line 2 has a value outside 0 to 255"}},
        {"a folder", {"select", "ship", "palette", "import", "folder.pal"}, 1, {"folder.pal"}},
        {"a missing file", {"select", "ship", "palette", "remap", "none.gpl"}, 1, {"none.gpl"}},
        {"an entry past the table",
         {"select", "stars", "palette", "set", "16=#FF0000"},
         1,
         {"has no entry 16 (its table has 16)"}},
        {"an unknown action", {"select", "ship", "palette", "paint", "x"}, 2, {"unknown action"}},
        {"no colour", {"select", "ship", "palette", "set", "3=red"}, 2, {"expected INDEX=#RRGGBB"}},
        {"another file kind",
         {"select", "ship", "palette", "export", "p.bmp"},
         2,
         {"p.bmp is not a palette file name"}},
        {"a shorter table that does not fit",
         {"select", "stars", "palette", "import", "three.gpl", "at=14"},
         1,
         {"three.gpl has 3 colours, which do not fit from entry 14 into the picture's table of "
          "16"}},
        {"at= past any table",
         {"select", "stars", "palette", "import", "three.gpl", "at=256"},
         2,
         {"palette: at=256: the entry is 0 to 255"}},
        {"at= for another action",
         {"select", "stars", "palette", "remap", "three.gpl", "at=1"},
         2,
         {"at= is for palette import alone"}},
        {"no selection", {"palette", "export", "p.gpl"}, 2, {"no picture is selected"}},
    };
    // Each chain loads the sample and ends in save out.dxg. Every listed fragment must appear in
    // standard error, and no out.dxg may exist, which shows the refusal stopped the chain before
    // save.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::string> args = {"load", kSample};
        args.insert(args.end(), c.chain.begin(), c.chain.end());
        args.insert(args.end(), {"save", "out.dxg"});
        const auto run = runCli(args, dir.path());
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const std::string& part : c.err)
            EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.dxg")));
    }
}

} // namespace
} // namespace pixmend
