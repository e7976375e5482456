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

} // namespace
} // namespace pixmend
