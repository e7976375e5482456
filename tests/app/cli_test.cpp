// The command-line companion end to end: its exit codes, what goes to which
// stream, "-" answers and relative paths.
#include "app_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace pixmend {
namespace {

using testing::runCli;
using testing::splitLines;
using testing::TempDir;

TEST(Cli, HelpAndVersionGoToStandardOutput) {
    const TempDir dir;
    const auto help = runCli({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("pixmend-cli COMMAND [ARG] [COMMAND [ARG]]..."), std::string::npos);
    EXPECT_NE(help.out.find("undump FILE"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const auto version = runCli({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pixmend-cli " PIXMEND_VERSION "\n");
}

TEST(Cli, UsageErrorsExitWithTwoBeforeAnyCommandRuns) {
    const TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {}, {"about", "bogus"}, {"about", "load"}, {"about", "--help"}, {"compress", "extra.dxg"},
    };
    for (const auto& args : cases) {
        const auto result = runCli(args, dir.path());
        EXPECT_EQ(result.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(result.out, "") << ::testing::PrintToString(args);
        EXPECT_NE(result.err.find("usage: pixmend-cli"), std::string::npos);
    }
}

TEST(Cli, AboutAndNamesPrintOnStandardOutput) {
    const TempDir dir;
    const auto result = runCli({"about", "names", "about"}, dir.path());
    EXPECT_EQ(result.status, 0);
    const std::string about = Workbench::aboutText();
    EXPECT_EQ(result.out, about + "\n" + about + "\n");
    EXPECT_EQ(result.err, "");
}

TEST(Cli, DashWithAnEmptyDialogCancels) {
    const TempDir dir;
    const auto result = runCli({"load", "-", "save", "-", "about"}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Workbench::aboutText() + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Cli, AFailingCommandPrintsTheErrorBoxTextAndStopsTheRest) {
    const TempDir dir;
    // A relative name reaches the command as an absolute path.
    const auto result = runCli({"load", "missing.dxg", "about"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(splitLines(result.err),
              std::vector<std::string>{"Cannot open file " + dir.file("missing.dxg") + "."});
}

TEST(Cli, RunsTheWholeRoadOnOneStateWithRelativeNamesAndDashes) {
    const TempDir dir;
    std::filesystem::copy_file(PIXMEND_SOURCE_DIR "/samples/ships.dxg", dir.file("ships.dxg"));
    const std::string size = std::to_string(std::filesystem::file_size(dir.file("ships.dxg")));
    // "dump -" takes the name Load prepared; "undump -" the one just chosen.
    const auto result = runCli({"load", "ships.dxg", "dump", "-", "undump", "ships.0002.bmp",
                                "undump", "-", "compress", "save", "small.dxg", "names"},
                               dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string dxg = dir.file("ships.dxg");
    std::vector<std::string> expected{"Filename: " + dxg, "Images: 5",
                                      "File size in bytes: " + size,
                                      "Default Save As... name: ships.bmp", "Dumping..."};
    std::vector<std::string> numbered;
    for (int i = 0; i < 5; ++i)
        numbered.push_back(dir.file("ships.000") + std::to_string(i) + ".bmp");
    expected.insert(expected.end(), numbered.begin(), numbered.end());
    expected.insert(expected.end(), {"Complete...", "Remember TO SAVE!!!"});
    for (int run = 0; run < 2; ++run) {
        expected.push_back("unDumping...");
        expected.insert(expected.end(), numbered.begin(), numbered.end());
        expected.insert(expected.end(), {"Complete...", "Filename: " + dxg, "Images: 5",
                                         "File size in bytes: " + size, "Remember TO SAVE!!!"});
    }
    expected.insert(expected.end(),
                    {"Compressing...", "Filename: " + dxg, "Images: 5",
                     "Old file size in bytes: " + size, "Compressing: ship",
                     "Compressing: explosion", "Compressing: stars", "Compressing: title",
                     "Compressing: cursor", "Complete...", "Images: 5"});
    const std::string small = dir.file("small.dxg");
    ASSERT_TRUE(std::filesystem::exists(small));
    expected.insert(
        expected.end(),
        {"Compressed file size in bytes: " + std::to_string(std::filesystem::file_size(small)) +
             " (originally " + size + ")",
         "Remember TO SAVE!!!", "ship", "explosion", "stars", "title", "cursor"});
    EXPECT_EQ(splitLines(result.out), expected);
}

TEST(Cli, OutputBeforeAFailureStaysAndLaterCommandsDoNotRun) {
    const TempDir dir;
    std::filesystem::copy_file(PIXMEND_SOURCE_DIR "/samples/ships.dxg", dir.file("ships.dxg"));
    const auto result = runCli({"load", "ships.dxg", "undump", "nothere.bmp", "names"}, dir.path());
    EXPECT_EQ(result.status, 1);
    const auto out = splitLines(result.out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out.back(), "unDumping...");
    EXPECT_EQ(result.err, "Cannot open file " + dir.file("nothere.0000.bmp") + ".\n");
}

} // namespace
} // namespace pixmend
