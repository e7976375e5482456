// Folders changed as a whole, and a folder's files read only from within it.
#include "base/errors.h"
#include "base/folder_files.h"
#include "base/safe_folder.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace pixmend {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::writeFileText;

void writeText(FolderWriter& out, const std::string& name, const std::string& text) {
    out.write(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// A folder as a person keeps it: the program's files, a note, a link, a
// subfolder (version control, say), and what a run killed after its switch
// left beside it (a previous folder whose subfolder had not moved back).
TEST(ReplaceFolder, SwitchesWholeKeepsWhatItDoesNotWriteAndSettlesKilledRuns) {
    TempFolder dir;
    const fs::path folder = dir / "list";
    fs::create_directories(folder / "history");
    writeFileText(folder / "history" / "log", "kept");
    writeFileText(folder / "0000.png", "old picture");
    writeFileText(folder / "0001.png", "old second");
    writeFileText(folder / "notes.txt", "notes");
    fs::create_symlink("notes.txt", folder / "readme");
    const fs::path killed = dir / ".list.pixmend.2147483000.0.tmp";
    fs::create_directories(killed / "branch");
    writeFileText(killed / "0000.png", "older picture");
    const ino_t notes = inodeOf(folder / "notes.txt");

    replaceFolder(folder.string(), [](FolderWriter& out) {
        writeText(out, "0000.png", "new picture");
        writeText(out, "pictures.json", "{}");
    });

    EXPECT_EQ(dir.entries(), std::vector<std::string>{"list"});
    EXPECT_EQ(testing::readFileText(folder / "0000.png"), "new picture");
    EXPECT_EQ(testing::readFileText(folder / "pictures.json"), "{}");
    // Not written this time: left as they were.
    EXPECT_EQ(testing::readFileText(folder / "0001.png"), "old second");
    EXPECT_EQ(inodeOf(folder / "notes.txt"), notes);
    EXPECT_TRUE(fs::is_symlink(folder / "readme"));
    EXPECT_EQ(testing::readFileText(folder / "history" / "log"), "kept");
    EXPECT_TRUE(fs::is_directory(folder / "branch"));
}

TEST(ReplaceFolder, AFailedWriteLeavesTheFolderAsItWasAndNothingBeside) {
    TempFolder dir;
    const fs::path folder = dir / "list";
    fs::create_directories(folder);
    writeFileText(folder / "0000.png", "old");
    EXPECT_THROW(replaceFolder(folder.string(),
                               [](FolderWriter& out) {
                                   writeText(out, "0000.png", "new");
                                   throw EWriteError("Stream write error");
                               }),
                 EWriteError);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"list"});
    EXPECT_EQ(testing::readFileText(folder / "0000.png"), "old");
}

// A link where an output goes is replaced itself; its target, and a file a
// dangling link names, are not touched. A link the user gave as the folder
// is followed.
TEST(ReplaceFolder, ReplacesLinksInsideAndFollowsTheFolderGiven) {
    TempFolder dir;
    const fs::path folder = dir / "list";
    fs::create_directories(folder);
    writeFileText(dir / "outside.txt", "outside");
    fs::create_symlink("../outside.txt", folder / "0000.png");
    fs::create_symlink("../made.txt", folder / "pictures.json");
    fs::create_symlink("list", dir / "alias");
    replaceFolder((dir / "alias").string(), [](FolderWriter& out) {
        writeText(out, "0000.png", "new");
        writeText(out, "pictures.json", "{}");
    });
    EXPECT_EQ(testing::readFileText(dir / "outside.txt"), "outside");
    EXPECT_FALSE(fs::exists(dir / "made.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "alias"));
    EXPECT_FALSE(fs::is_symlink(folder / "0000.png"));
    EXPECT_EQ(testing::readFileText(folder / "0000.png"), "new");
}

TEST(FolderFiles, ReadsOnlyRegularFilesOfTheFolderItself) {
    TempFolder dir;
    const fs::path folder = dir / "list";
    fs::create_directories(folder / "sub");
    writeFileText(dir / "secret", "secret");
    writeFileText(folder / "plain", "plain");
    fs::create_symlink("../secret", folder / "link");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    const FolderFiles files(folder.string());
    EXPECT_EQ(files.read("plain").size(), 5U);
    struct Case {
        std::string name;
        std::string advice;
    };
    for (const Case& c :
         {Case{"link", "a symbolic link"}, Case{"pipe", "a pipe"}, Case{"sub", "a folder"},
          Case{"../secret", "not a file of the folder"}, Case{"plain", "larger than"}}) {
        SCOPED_TRACE(c.name);
        try {
            files.read(c.name, c.name == "plain" ? 4 : UINT64_MAX);
            ADD_FAILURE() << "read";
        } catch (const EFOpenError& error) {
            EXPECT_EQ(error.fileName(), (folder / c.name).string());
            EXPECT_NE(error.reasonLine().find(c.advice), std::string::npos) << error.reasonLine();
        }
    }
}

} // namespace
} // namespace pixmend
