// The cells played as an animation (which, in what order, how fast) and
// written as an animated GIF, and the file managers' thumbnails, through
// pixmend-cli as scripts and file managers run them.
#include "app/commands/cell_animation.h"
#include "dib/png_file.h"

#include "app_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using testing::readFileBytes;
using testing::runCli;
using testing::TempFolder;

const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

// What a command prints, standard output of a shell line.
std::string shellOutput(const std::string& command) {
    // Runs the command through the shell and returns its standard output only. Commands that need
    // standard error redirect it themselves. A failed popen gives an empty string, which then
    // fails the comparison.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[256];
    // fgets keeps each newline, so the text keeps its line breaks; longer lines arrive in several
    // 255-character pieces.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    ::pclose(pipe);
    return out;
}

// Besides the cell order, the rate becomes a GIF delay of about 100 divided by the rate, in
// hundredths: 12 gives 8, 30 gives 3, 60 gives 2.
TEST(CellAnimation, TheRangePlaysInOrderRoundOrBackAndForth) {
    // A number of cells, options applied in order, and the cell indices expected.
    struct Case {
        int cells;
        std::vector<std::string> options;
        std::vector<int> order;
    };
    // Bounce runs forward and back without repeating either end: with 4 cells, 0 1 2 3 2 1. Two or
    // one cells play once each. A range of 2-9 over 4 cells is cut to 2 and 3. No cells give no
    // frames.
    const std::vector<Case> cases = {
        {4, {}, {0, 1, 2, 3}},
        {4, {"range=1-3"}, {1, 2, 3}},
        {4, {"mode=bounce"}, {0, 1, 2, 3, 2, 1}},
        {4, {"range=1-2", "mode=bounce"}, {1, 2}},
        {4, {"range=2", "mode=bounce"}, {2}},
        {4, {"range=2-9"}, {2, 3}}, // clamped to the cells there are
        {1, {"mode=bounce"}, {0}},
        {0, {}, {}},
    };
    for (const Case& c : cases) {
        AnimationSettings settings;
        for (const std::string& option : c.options)
            ASSERT_TRUE(applyAnimationOption(settings, option)) << option;
        EXPECT_EQ(animationCells(c.cells, settings), c.order) << c.cells;
    }
    // Every wrong option goes to the same settings. The equality after the loop shows none of them
    // changed anything.
    AnimationSettings untouched;
    for (const char* wrong : {"rate=0", "rate=61", "rate=x", "range=3-1", "range=-1", "range=a-b",
                              "mode=pingpong", "speed=3", "range=", "dither=yes"})
        EXPECT_FALSE(applyAnimationOption(untouched, wrong)) << wrong;
    EXPECT_EQ(untouched, AnimationSettings());
    // The rate as a GIF's hundredths of a second, never under 2.
    for (const auto& [rate, delay] :
         std::vector<std::pair<int, int>>{{1, 100}, {10, 10}, {12, 8}, {30, 3}, {60, 2}})
        EXPECT_EQ(gifDelayFor(rate), delay) << rate;
}

TEST(CellAnimation, CellsCoverThePictureWhenOnlyTheLastGapHangsOver) {
    // 96 wide with 24-pixel cells fills exactly 4; 40-pixel cells leave 16 pixels no cell covers.
    EXPECT_TRUE(cellsCoverPicture(patternGrid(96, 24, 24, 24, 0, 0), 96, 24));
    EXPECT_FALSE(cellsCoverPicture(patternGrid(96, 24, 40, 24, 0, 0), 96, 24));
    // With 15-pixel cells and 1-pixel gaps, three cells fill 47 pixels exactly. At 48 only the
    // last gap hangs over. At 49 a pixel is left over, and a 20-pixel cell does not fit in 10.
    EXPECT_TRUE(cellsCoverPicture(patternGrid(47, 47, 15, 15, 1, 1), 47, 47));
    EXPECT_TRUE(cellsCoverPicture(patternGrid(48, 48, 15, 15, 1, 1), 48, 48));
    EXPECT_FALSE(cellsCoverPicture(patternGrid(49, 47, 15, 15, 1, 1), 49, 47));
    EXPECT_FALSE(cellsCoverPicture(patternGrid(10, 10, 20, 20, 0, 0), 10, 10));
}

TEST(AnimationCommand, WritesTheRangeAsFramesOfTheRate) {
    const TempFolder dir;
    // One run chains load, select and animation. Range 2-3 with bounce plays cells 2 and 3, each
    // once.
    const auto run = runCli({"load", kSample, "select", "explosion", "animation", "rate=25",
                             "range=2-3", "mode=bounce", "boom.gif"},
                            dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("boom.gif: 2 frames of 24x24 at 25 a second"), std::string::npos)
        << run.out;
    // As ImageMagick reads it: the frames, their delay, and fuchsia transparent.
    const std::string gif = dir.file("boom.gif");
    // identify prints each frame's delay and size. Rate 25 gives 4 hundredths.
    EXPECT_EQ(shellOutput("identify -format '%T %wx%h\\n' " + gif), "4 24x24\n4 24x24\n");
    // Alpha 0 at frame 0's top-left corner: that pixel is transparent.
    EXPECT_EQ(shellOutput("convert '" + gif + "[0]' -format '%[fx:p{0,0}.a]' info:"), "0");

    // Cells that do not divide the picture play and are said to.
    const auto uneven = runCli({"load", kSample, "select", "explosion", "set", "PatternWidth=40",
                                "animation", "uneven.gif"},
                               dir.path());
    // PatternWidth 40 on the 96-pixel-wide explosion fits 2 whole cells (80 pixels) and leaves 16.
    ASSERT_EQ(uneven.status, 0) << uneven.err;
    EXPECT_NE(uneven.out.find("Warning: the pattern cells of explosion do not divide it evenly; "
                              "its 2 whole cells play"),
              std::string::npos)
        << uneven.out;
    EXPECT_EQ(shellOutput("identify -format '%wx%h ' " + dir.file("uneven.gif")), "40x24 40x24 ");

    // A range past the last cell plays the cells up to it, and says so.
    const auto past = runCli(
        {"load", kSample, "select", "explosion", "animation", "range=2-9", "past.gif"}, dir.path());
    ASSERT_EQ(past.status, 0) << past.err;
    // The explosion has 4 cells, so its last is cell 3.
    EXPECT_NE(past.out.find("Warning: the range 2-9 runs past the last cell of explosion, 3: "
                            "cells 2 to 3 play"),
              std::string::npos)
        << past.out;
    EXPECT_EQ(shellOutput("identify -format '%wx%h ' " + dir.file("past.gif")), "24x24 24x24 ");

    // The arguments after load, the expected exit status, and text the error must contain.
    struct Refusal {
        std::vector<std::string> chain;
        int status;
        const char* message;
    };
    // Status 2 for options, missing arguments or a missing selection. Status 1 when the range
    // starts past the picture's 4 cells.
    const std::vector<Refusal> refusals = {
        {{"select", "1", "animation", "rate=0", "x.gif"},
         2,
         "animation: rate=0: the rate is 1 to 60 frames a second"},
        {{"select", "1", "animation", "mode=pingpong", "x.gif"},
         2,
         "mode=pingpong: the mode is loop or bounce"},
        {{"select", "1", "animation", "rate=5"}, 2, "animation needs an argument"},
        {{"animation", "x.gif"}, 2, "no picture is selected"},
        {{"select", "1", "animation", "range=7-9", "x.gif"},
         1,
         "the picture has 4 cells; the range starts at cell 7"},
    };
    for (const Refusal& refusal : refusals) {
        std::vector<std::string> args = {"load", kSample};
        args.insert(args.end(), refusal.chain.begin(), refusal.chain.end());
        const auto refused = runCli(args, dir.path());
        EXPECT_EQ(refused.status, refusal.status) << refused.err;
        EXPECT_NE(refused.err.find(refusal.message), std::string::npos) << refused.err;
        // Every refusal targets x.gif, so checking after each case shows none of them wrote it.
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.gif")));
    }
}

TEST(AnimationCommand, APictureOfMoreColoursThanAGifHoldsIsSaidSoAndDitheredOnRequest) {
    const TempFolder dir;
    // A smooth gradient of 32768 colours: two cells of 128x128.
    ASSERT_EQ(std::system(("convert -size 256x128 xc: -sparse-color Bilinear "
                           "'0,0 red 255,0 lime 0,127 blue 255,127 white' -type TrueColor '" +
                           dir.file("smooth.bmp") + "'")
                              .c_str()),
              0);
    // Indexed by the dither flag: [0] is nearest colour, [1] is dithered.
    std::string lines[2];
    std::string gifs[2];
    for (const bool dither : {false, true}) {
        const std::string gif = dither ? "dithered.gif" : "nearest.gif";
        // The settings make 128-pixel cells from the 256-pixel-wide picture, so each run writes
        // two 128×128 frames.
        const auto run =
            runCli({"add", "smooth.bmp", "set", "PatternWidth=128", "set", "Transparent=false",
                    "animation", dither ? "dither=on" : "dither=off", gif},
                   dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        lines[dither] = run.out;
        gifs[dither] = dir.file(gif);
        EXPECT_EQ(shellOutput("identify -format '%wx%h ' " + dir.file(gif)), "128x128 128x128 ");
    }
    // %k is ImageMagick's count of distinct colours. The warning must give the same number.
    const std::string colours = shellOutput("identify -format '%k' " + dir.file("smooth.bmp"));
    EXPECT_NE(lines[0].find("Warning: smooth has " + colours + " colours and a GIF holds "),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(" are lost, each pixel taking the nearest (dither=on spreads the "
                            "difference)"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(" are lost, dithered"), std::string::npos) << lines[1];
    // Seen from a step back (blurred), the dithered frame is nearer the
    // picture than the nearest colours' bands.
    ASSERT_EQ(std::system(("convert '" + dir.file("smooth.bmp") +
                           "' -crop 128x128+0+0 +repage -blur 0x2 '" + dir.file("seen.png") + "'")
                              .c_str()),
              0);
    // Blurs frame 0 of a GIF and compares it with the blurred first cell of the source. compare
    // writes the metric to standard error, hence 2>&1. cut keeps the first field, the absolute
    // value before the normalised one.
    const auto errorSeen = [&](const std::string& gif) {
        const std::string blurred = gif + ".png";
        EXPECT_EQ(std::system(("convert '" + gif + "[0]' -blur 0x2 '" + blurred + "'").c_str()), 0);
        return std::stod(shellOutput("compare -metric MAE '" + blurred + "' '" +
                                     dir.file("seen.png") + "' null: 2>&1 | cut -d' ' -f1"));
    };
    // A lower error means the dithered frame is nearer the picture.
    EXPECT_LT(errorSeen(gifs[1]), errorSeen(gifs[0]));
}

TEST(ThumbnailCommand, WritesTheFirstCellAtTheSizeAskedTransparentWhereTheGameDrawsNothing) {
    const TempFolder dir;
    // 333 shows that sizes need not be powers of two.
    for (const int size : {16, 128, 333}) {
        const std::string out = dir.file("t" + std::to_string(size) + ".png");
        const auto run =
            runCli({"-q", "thumbnail", std::to_string(size), kSample, out}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        // With -q a successful thumbnail prints nothing.
        EXPECT_EQ(run.out, "");
        // The ship's first cell is 32 × 32; its black is transparent.
        const PngPixels pixels = decodePng(readFileBytes(out), Rgb{1, 2, 3, 0});
        EXPECT_EQ(pixels.width, size);
        EXPECT_EQ(pixels.height, size);
        EXPECT_EQ(pixels.rows[0], 1) << "a corner shows through";
    }
    // The empty file a file manager made is filled where it is.
    const std::string held = dir.file("held.png");
    // An empty file stands in for one a file manager creates before asking for the thumbnail.
    std::ofstream(held).close();
    struct stat before {};
    ASSERT_EQ(::stat(held.c_str(), &before), 0);
    ASSERT_EQ(runCli({"-q", "thumbnail", "64", kSample, held}, dir.path()).status, 0);
    struct stat after {};
    ASSERT_EQ(::stat(held.c_str(), &after), 0);
    // The same inode means the file was written in place. Replacing it with a new file, as a
    // rename would, gives a new inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_GT(after.st_size, 0);

    // A list with no picture to show, and sizes that are no size.
    ASSERT_EQ(runCli({"-q", "load", kSample, "select", "0", "remove", "remove", "remove", "remove",
                      "remove", "save", "empty.dxg"},
                     dir.path())
                  .status,
              0);
    // Five removes after selecting picture 0 leave the five-picture sample with no pictures.
    const auto empty = runCli({"-q", "thumbnail", "64", "empty.dxg", "e.png"}, dir.path());
    // Status 1 for a list with no picture, and no PNG is written.
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("The file has no picture to show"), std::string::npos) << empty.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.png")));
    // Zero, 2049, text and a negative size are refused with status 2, though 333 is accepted.
    for (const char* size : {"0", "2049", "big", "-5"}) {
        const auto wrong = runCli({"-q", "thumbnail", size, kSample, "w.png"}, dir.path());
        EXPECT_EQ(wrong.status, 2) << size;
        EXPECT_FALSE(std::filesystem::exists(dir.file("w.png")));
    }
}

} // namespace
} // namespace pixmend
