// Folders changed as a whole, and a folder's files read only from within it.
#include "base/errors.h"
#include "base/folder_files.h"
#include "base/safe_file.h"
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

// An entry of the user's that a file cannot replace, under the name of a
// file to be written: the run is refused, naming it, and nothing changes.
TEST(ReplaceFolder, RefusesToRunOverAFolderOrPipeNamedLikeAnOutput) {
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "folder");
        TempFolder dir;
        const fs::path folder = dir / "list";
        fs::create_directories(folder);
        writeFileText(folder / "0000.png", "old picture");
        if (pipe) {
            ASSERT_EQ(::mkfifo((folder / "0001.png").c_str(), 0600), 0);
        } else {
            fs::create_directories(folder / "0001.png");
            writeFileText(folder / "0001.png" / "mine", "mine");
        }
        try {
            replaceFolder(folder.string(), [](FolderWriter& out) {
                writeText(out, "0000.png", "new picture");
                writeText(out, "0001.png", "new second");
            });
            ADD_FAILURE() << "replaced";
        } catch (const EFCreateError& error) {
            EXPECT_EQ(error.fileName(), (folder / "0001.png").string());
            EXPECT_NE(error.reasonLine().find(pipe ? "a pipe" : "a folder"), std::string::npos)
                << error.reasonLine();
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"list"});
        EXPECT_EQ(testing::readFileText(folder / "0000.png"), "old picture");
        if (!pipe) {
            EXPECT_EQ(testing::readFileText(folder / "0001.png" / "mine"), "mine");
        }
        EXPECT_EQ(pipe, fs::is_fifo(folder / "0001.png"));
    }
}

// Entries planted under the names this process would take for its work
// folder are passed over and left as they were; only when every name tried
// is taken does the run fail, and then it names a work folder, not the
// folder the user gave.
TEST(ReplaceFolder, PassesOverPlantedWorkNamesAndBlamesThemWhenAllAreTaken) {
    TempFolder dir;
    const fs::path folder = dir / "list";
    fs::create_directories(folder);
    writeFileText(folder / "notes.txt", "notes");
    // The names are numbered within the process: the one just taken tells
    // the next.
    const std::string taken = fs::path(workNameBeside(folder.string())).filename().string();
    const std::string stem = taken.substr(0, taken.find_last_of('.', taken.size() - 5) + 1);
    const int next = std::stoi(taken.substr(stem.size())) + 1;
    const auto planted = [&](int n) { return dir / (stem + std::to_string(n) + ".tmp"); };
    writeFileText(planted(next), "a file");
    fs::create_directories(planted(next + 1));
    writeFileText(planted(next + 1) / "inside", "inside");
    fs::create_symlink("list", planted(next + 2));

    replaceFolder(folder.string(), [](FolderWriter& out) { writeText(out, "0000.png", "new"); });
    EXPECT_EQ(testing::readFileText(folder / "0000.png"), "new");
    EXPECT_EQ(testing::readFileText(folder / "notes.txt"), "notes");
    EXPECT_EQ(testing::readFileText(planted(next)), "a file");
    EXPECT_EQ(testing::readFileText(planted(next + 1) / "inside"), "inside");
    EXPECT_TRUE(fs::is_symlink(planted(next + 2)));
    EXPECT_EQ(dir.entries().size(), 4U);

    // Every name of the next many taken.
    const int after = next + 4;
    for (int n = after; n < after + 200; ++n)
        fs::create_directories(planted(n));
    try {
        replaceFolder(folder.string(),
                      [](FolderWriter& out) { writeText(out, "0000.png", "newer"); });
        ADD_FAILURE() << "replaced";
    } catch (const EFCreateError& error) {
        EXPECT_TRUE(error.fileName().starts_with((dir / stem).string())) << error.fileName();
        EXPECT_NE(error.reasonLine().find("File exists"), std::string::npos);
    }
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
