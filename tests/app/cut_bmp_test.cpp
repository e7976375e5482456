// A BMP file cut short is read as far as it goes, as paint programs read one,
// but the picture it gives is not the one that was written: every command
// that reads picture files says which file and which rows it made up, so the
// user can mend the file before saving the list.
#include "app_support.h"

#include "support/bmp_builder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace pixmend {
namespace {

using testing::BmpBuilder;
using testing::readFileBytes;
using testing::runCli;
using testing::splitLines;
using testing::TempFolder;
using testing::writeFileBytes;
using Bytes = std::vector<std::uint8_t>;

// The line after the one that is line in lines; empty when none follows.
std::string lineAfter(const std::vector<std::string>& lines, const std::string& line) {
    const auto at = std::find(lines.begin(), lines.end(), line);
    return at == lines.end() || at + 1 == lines.end() ? std::string() : *(at + 1);
}

TEST(CutBmp, UndumpNamesTheFileAndTheRowsItFilled) {
    const TempFolder dir;
    std::filesystem::copy_file(PIXMEND_SOURCE_DIR "/samples/ships.dxg", dir.file("ships.dxg"));
    std::filesystem::create_directory(dir.file("set"));
    ASSERT_EQ(runCli({"-q", "load", "ships.dxg", "dump", "set/ships.bmp"}, dir.path()).status, 0);
    // 64 x 32 pixels of 8 bits: 1,078 bytes of headers and table, 64 a row.
    const std::string file = dir.file("set/ships.0000.bmp");
    const Bytes whole = readFileBytes(file);
    ASSERT_EQ(whole.size(), 3126u);

    struct Case {
        std::size_t length;
        std::string warning;
    };
    const std::string cut = "Warning: ships.0000.bmp is cut short: ";
    for (const Case& c :
         {Case{3126, ""}, Case{3125, cut + "the top 1 of its 32 rows is missing and takes index 0"},
          Case{2000, cut + "the top 18 of its 32 rows are missing and take index 0"},
          Case{1078, cut + "all 32 of its rows are missing and take index 0"}}) {
        SCOPED_TRACE(c.length);
        writeFileBytes(file, Bytes(whole.begin(), whole.begin() + c.length));
        const auto result =
            runCli({"load", "ships.dxg", "undump", "set/ships.0000.bmp"}, dir.path());
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string next = lineAfter(splitLines(result.out), file);
        if (c.warning.empty())
            EXPECT_EQ(next.rfind("Warning", 0), std::string::npos) << next;
        else
            EXPECT_EQ(next, c.warning);
    }
}

TEST(CutBmp, AddAndReplaceWarnOfMissingRowsNotOfMissingPadding) {
    const TempFolder dir;
    std::filesystem::copy_file(PIXMEND_SOURCE_DIR "/samples/ships.dxg", dir.file("ships.dxg"));
    // 3 x 2 pixels of 8 bits, rows of 3 bytes and one of padding; the
    // writer left out the last row's padding.
    const Bytes unpadded = BmpBuilder()
                               .fileHeader(14 + 40 + 8 + 7, 14 + 40 + 8)
                               .info({.width = 3, .height = 2, .colorsUsed = 2})
                               .raw({0, 0, 0, 0, 255, 255, 255, 0})
                               .raw({1, 0, 1, 0, 0, 1, 0})
                               .bytes;
    writeFileBytes(dir.file("unpadded.bmp"), unpadded);
    // 2 x 3 pixels of 24 bits stored top-down, cut inside its last row.
    const Bytes topDown = BmpBuilder()
                              .fileHeader(14 + 40 + 24, 14 + 40)
                              .info({.width = 2, .height = -3, .bitCount = 24})
                              .fill(8 + 8 + 3, 0x7F)
                              .bytes;
    writeFileBytes(dir.file("top-down.bmp"), topDown);

    const auto result = runCli(
        {"load", "ships.dxg", "add", "unpadded.bmp", "select", "0", "replace", "top-down.bmp"},
        dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> warnings;
    for (const std::string& line : splitLines(result.out))
        if (line.starts_with("Warning"))
            warnings.push_back(line);
    EXPECT_EQ(warnings, std::vector<std::string>{"Warning: top-down.bmp is cut short: the bottom "
                                                 "1 of its 3 rows is missing and is black"});
}

} // namespace
} // namespace pixmend
