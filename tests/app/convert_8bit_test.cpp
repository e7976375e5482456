// Pictures whose depth or size an edit changed: unDump's warnings, and
// Compress bringing them back to the colour tables they had when loaded.
#include "app/commands/workbench.h"
#include "dib/picture_kinds.h"

#include "app_support.h"
#include "dib/dib.h"
#include "imagelist/bitmap.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace pixmend {
namespace {

using testing::Bench;
using testing::readFileBytes;
using testing::runCli;
using testing::splitLines;
using testing::TempFolder;
using Lines = std::vector<std::string>;

const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";
const char* const kConvert = "/usr/bin/convert";

// Rewrites a BMP file as a 24-bit one of the given size (0: as it is) with
// the same pixels, as a paint program saving in true colour does.
void resaveAsTrueColor(const std::string& file, int width = 0, int height = 0) {
    Picture picture;
    picture.loadFromFile(file, pictureKinds());
    Graphic& graphic = *picture.graphic();
    Dib trueColor;
    trueColor.resize(width != 0 ? width : graphic.width(), height != 0 ? height : graphic.height(),
                     24);
    graphic.draw(trueColor.canvas(), Rect{0, 0, graphic.width(), graphic.height()});
    Picture result;
    result.setGraphic(&trueColor);
    result.saveToFile(file);
}

const Dib& dibOf(Workbench& workbench, int index) {
    const auto* dib =
        dynamic_cast<const Dib*>(workbench.imageList().items().items(index).picture().graphic());
    EXPECT_NE(dib, nullptr);
    return *dib;
}

class EditedPictures : public ::testing::Test {
  protected:
    EditedPictures() : dxg(dir.file("ships.dxg")) { std::filesystem::copy_file(kSample, dxg); }

    // Load, Dump to the folder named, edit the dumps, unDump them.
    void loadDumpEditUndump(Bench& bench, const std::string& folder,
                            const std::function<void(const std::string& base)>& edit) {
        std::filesystem::create_directory(dir.file(folder));
        const std::string base = dir.file(folder + "/ships");
        bench.workbench.load(dxg);
        bench.workbench.dump(base + ".bmp");
        edit(base);
        bench.workbench.undump(base + ".0000.bmp");
    }
    // Compressed with the switch on.
    void compressAndSave(Bench& bench, const std::string& name) {
        bench.workbench.compress({.convertTo8Bit = true});
        bench.workbench.save(dir.file(name));
    }

    TempFolder dir;
    std::string dxg;
};

TEST_F(EditedPictures, UndumpWarnsAfterEachFileWhoseDepthOrSizeChanged) {
    Bench bench(dir);
    loadDumpEditUndump(bench, "set", [](const std::string& base) {
        resaveAsTrueColor(base + ".0000.bmp");         // 8 bits to 24
        resaveAsTrueColor(base + ".0001.bmp", 96, 40); // 8 bits to 24, taller
        resaveAsTrueColor(base + ".0003.bmp", 80, 30); // 24 bits still, taller
    });
    const std::string base = dir.file("set/ships");
    const Lines expected{"unDumping...",
                         base + ".0000.bmp",
                         "Warning: ships.0000.bmp is 24-bit; the picture was 8-bit",
                         base + ".0001.bmp",
                         "Warning: ships.0001.bmp is 24-bit, 96x40; the picture was 8-bit, 96x24",
                         base + ".0002.bmp",
                         base + ".0003.bmp",
                         "Warning: ships.0003.bmp is 80x30; the picture was 80x20",
                         base + ".0004.bmp",
                         "Complete...",
                         "Filename: " + dxg,
                         "Images: 5",
                         "File size in bytes: " + std::to_string(std::filesystem::file_size(dxg)),
                         "Remember TO SAVE!!!"};
    EXPECT_EQ(bench.log.of(LogKind::UnStats), expected);

    // A second unDump of the same files compares with what the first one left.
    bench.workbench.undump(base + ".0002.bmp");
    const Lines second = bench.log.of(LogKind::UnStats);
    for (std::size_t i = expected.size(); i < second.size(); ++i)
        EXPECT_EQ(second[i].rfind("Warning", 0), std::string::npos) << second[i];
}

// Every dump re-saved in true colour, unDumped (twice: the tables are those
// of the loaded file, not of the pictures the first unDump left), then
// compressed with the switch on, saves the same file as the unedited dumps.
TEST_F(EditedPictures, ConvertingBringsTrueColourEditsBackToTheLoadedTables) {
    Bench unedited(dir);
    loadDumpEditUndump(unedited, "plain", [](const std::string&) {});
    compressAndSave(unedited, "plain.dxg");

    Bench edited(dir);
    loadDumpEditUndump(edited, "edited", [](const std::string& base) {
        for (int i = 0; i < 5; ++i)
            resaveAsTrueColor(base + ".000" + std::to_string(i) + ".bmp");
    });
    edited.workbench.undump(dir.file("edited/ships.0000.bmp"));
    compressAndSave(edited, "edited.dxg");

    EXPECT_EQ(readFileBytes(dir.file("edited.dxg")), readFileBytes(dir.file("plain.dxg")));
    const struct {
        int index;
        int bitCount;
    } expected[] = {{0, 8}, {1, 8}, {2, 4}, {3, 8}, {4, 4}};
    for (const auto& picture : expected) {
        SCOPED_TRACE(picture.index);
        const Dib& dib = dibOf(edited.workbench, picture.index);
        EXPECT_EQ(dib.bitCount(), picture.bitCount);
        EXPECT_TRUE(dib.isCompressed());
    }
}

TEST_F(EditedPictures, WithoutTheSwitchTrueColourEditsStayTrueColour) {
    Bench bench(dir);
    loadDumpEditUndump(bench, "set",
                       [](const std::string& base) { resaveAsTrueColor(base + ".0000.bmp"); });
    bench.workbench.compress();
    EXPECT_EQ(dibOf(bench.workbench, 0).bitCount(), 24);
    EXPECT_EQ(dibOf(bench.workbench, 1).bitCount(), 8);
    EXPECT_EQ(dibOf(bench.workbench, 3).bitCount(), 24);
}

// The same road through the companion, with ImageMagick as the paint program.
TEST_F(EditedPictures, CompanionConvertsImageMagickTrueColourEditsBack) {
    if (!std::filesystem::exists(kConvert))
        GTEST_SKIP() << "ImageMagick is not installed";
    for (const std::string folder : {"plain", "edited"}) {
        std::filesystem::create_directory(dir.file(folder));
        const auto dumped = runCli({"load", dxg, "dump", folder + "/ships.bmp"}, dir.path());
        ASSERT_EQ(dumped.status, 0) << dumped.err;
    }
    for (int i = 0; i < 5; ++i) {
        const std::string file = dir.file("edited/ships.000" + std::to_string(i) + ".bmp");
        const std::string command =
            std::string(kConvert) + " '" + file + "' -type TrueColor 'BMP3:" + file + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    Lines warnings;
    for (const std::string folder : {"plain", "edited"}) {
        const auto result =
            runCli({"--convert-8bit", "load", dxg, "undump", folder + "/ships.0000.bmp", "compress",
                    "save", folder + ".dxg"},
                   dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
        for (const std::string& line : splitLines(result.out))
            if (line.rfind("Warning: ", 0) == 0)
                warnings.push_back(folder + ": " + line);
    }
    EXPECT_EQ(readFileBytes(dir.file("edited.dxg")), readFileBytes(dir.file("plain.dxg")));
    const Lines expected{"edited: Warning: ships.0000.bmp is 24-bit; the picture was 8-bit",
                         "edited: Warning: ships.0001.bmp is 24-bit; the picture was 8-bit",
                         "edited: Warning: ships.0002.bmp is 24-bit; the picture was 4-bit",
                         "edited: Warning: ships.0004.bmp is 24-bit; the picture was 4-bit"};
    EXPECT_EQ(warnings, expected);
}

TEST(Convert8BitOption, GivenAfterACommandIsAUsageError) {
    const TempFolder dir;
    const auto result = runCli({"about", "--convert-8bit"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    const auto before = runCli({"--convert-8bit", "about"}, dir.path());
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(before.err, "");
}

} // namespace
} // namespace pixmend
