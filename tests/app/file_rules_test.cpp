// File-name rules and the size measurement.
#include "app/commands/dump_set.h"
#include "app/commands/file_rules.h"

#include "app_support.h"
#include "base/errors.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pixmend {
namespace {

using testing::TempFolder;

// Each case shows that the extension replaces only what follows the last dot in the file-name
// part. A dot in a folder ("/games.v2/ships") is left alone and the extension is appended. A
// trailing dot is replaced. An empty name gives the bare extension. For example, "/a/b.c.dxg" with
// ".0001" loses only ".dxg" and becomes "/a/b.c.0001".
TEST(FileRules, ChangeFileExtCutsOnlyAtTheLastDot) {
    const struct {
        const char* name;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"/games/ships.dxg", ".bmp", "/games/ships.bmp"},
        {"/games/ships", ".bmp", "/games/ships.bmp"},
        {"/games.v2/ships", ".bmp", "/games.v2/ships.bmp"},
        {"/a/b.c.dxg", ".0001", "/a/b.c.0001"},
        {"/games/ships.", ".bmp", "/games/ships.bmp"},
        {"ships", ".bmp", "ships.bmp"},
        {"", ".bmp", ".bmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(changeFileExt(c.name, c.extension), c.expected) << c.name;
}

// The index is written in upper-case hexadecimal and padded to four digits. Past four digits it
// simply grows: 10 becomes "000A", and 65536 becomes "10000" with no padding left to drop.
TEST(FileRules, NumberedNamesUseUpperCaseHexOfAtLeastFourDigits) {
    const struct {
        std::int64_t index;
        const char* expected;
    } cases[] = {
        {0, "/g/ships.0000.bmp"},   {9, "/g/ships.0009.bmp"},     {10, "/g/ships.000A.bmp"},
        {255, "/g/ships.00FF.bmp"}, {65535, "/g/ships.FFFF.bmp"}, {65536, "/g/ships.10000.bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberedFileName("/g/ships.bmp", c.index), c.expected);
        // A base with no extension still gets ".bmp", so both spellings of the set name the same
        // numbered files.
        EXPECT_EQ(numberedFileName("/g/ships", c.index), c.expected);
    }
}

// What the page picks unDump's file by among the files a user drops.
TEST(FileRules, NumberedDumpFilesHaveAHexadecimalNumber) {
    // Accepted names have at least four upper-case hex digits between the last two dots, followed
    // by a picture extension such as bmp, png, jpg or gif.
    for (const char* name : {"ships.0000.bmp", "ships.000A.png", "my.ships.10000.bmp",
                             "ships.00FF.jpg", "ships.0001.gif"})
        EXPECT_TRUE(isNumberedDumpFile(name)) << name;
    // Rejected names cover lower-case hex, three digits, a text extension, a non-hex digit, no
    // number at all, and the empty name.
    for (const char* name :
         {"ships.bmp", "ships.000a.bmp", "ships.001.bmp", "ships.0000.txt", "ships.00G0.png", ""})
        EXPECT_FALSE(isNumberedDumpFile(name)) << name;
}

// Four characters are cut starting at the last dot, even when that dot is in a folder or the
// extension is longer. For example, "/my.dir/ships" loses ".dir", "/games/ships.jpeg" loses ".jpe"
// and keeps its "g", and "/games/ships.b" loses only the two characters it has.
TEST(FileRules, UndumpBaseNameRemovesFourCharactersAtTheLastDot) {
    const struct {
        const char* chosen;
        const char* base;
        const char* first;
    } cases[] = {
        {"/games/ships.0007.bmp", "/games/ships.0007", "/games/ships.0000.bmp"},
        {"/my.dir/ships", "/my/ships", "/my/ships.0000.bmp"},
        {"/games/ships.jpeg", "/games/shipsg", "/games/shipsg.0000.bmp"},
        {"/games/ships.b", "/games/ships", "/games/ships.0000.bmp"},
        {"/games/ships", "/games/ships", "/games/ships.0000.bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(undumpBaseName(c.chosen), c.base) << c.chosen;
        EXPECT_EQ(numberedFileName(undumpBaseName(c.chosen), 0), c.first) << c.chosen;
    }
}

// The file name is what follows the last slash. The folder part keeps that slash, and a name with
// no slash has an empty folder part.
TEST(FileRules, FileNameAndFolderParts) {
    EXPECT_EQ(extractFileName("/games/ships.bmp"), "ships.bmp");
    EXPECT_EQ(extractFileName("ships.bmp"), "ships.bmp");
    EXPECT_EQ(extractFileName("/games/"), "");
    EXPECT_EQ(extractFilePath("/games/ships.bmp"), "/games/");
    EXPECT_EQ(extractFilePath("ships.bmp"), "");
}

// ENOENT gives a different message when the folder itself is missing. An errno with no message of
// its own is reported as "I/O error" followed by its number.
TEST(FileRules, ErrnoValuesMapToTheIoMessages) {
    const struct {
        int error;
        bool folderMissing;
        const char* message;
    } cases[] = {
        {ENOENT, false, "File not found"},      {ENOENT, true, "Invalid filename"},
        {ENOTDIR, false, "Invalid filename"},   {EMFILE, false, "Too many open files"},
        {ENFILE, false, "Too many open files"}, {EACCES, false, "File access denied"},
        {EPERM, false, "File access denied"},   {EISDIR, false, "File access denied"},
        {EROFS, false, "File access denied"},   {EIO, false, "I/O error 5"},
        {ETXTBSY, false, "I/O error 26"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ioErrorMessage(c.error, c.folderMissing), c.message) << c.error;
}

TEST(FileRules, MeasuresFilesIncludingReadOnlyOnes) {
    const TempFolder dir;
    testing::writeFileBytes(dir.file("plain.dxg"), std::vector<std::uint8_t>(76, 0));
    EXPECT_EQ(measureFileSize(dir.file("plain.dxg")), 76);
    testing::writeFileBytes(dir.file("empty.dxg"), {});
    EXPECT_EQ(measureFileSize(dir.file("empty.dxg")), 0);
    // Measuring needs no write access: a read-only file measures like any other.
    testing::writeFileBytes(dir.file("locked.dxg"), std::vector<std::uint8_t>(5, 1));
    // 0444 leaves read permission only, so this measurement passes only if measuring opens the
    // file without asking for write access.
    ASSERT_EQ(::chmod(dir.file("locked.dxg").c_str(), 0444), 0);
    EXPECT_EQ(measureFileSize(dir.file("locked.dxg")), 5);
}

// The four paths cover a missing file, a missing folder, a path that goes through a plain file,
// and a folder measured as a file. The last two give "Invalid filename" and "File access denied".
TEST(FileRules, MeasuringFailsWithTheIoMessages) {
    const TempFolder dir;
    testing::writeFileBytes(dir.file("plain.dxg"), {1, 2, 3});
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {dir.file("missing.dxg"), "File not found"},
        {dir.file("no-folder/ships.dxg"), "Invalid filename"},
        {dir.file("plain.dxg/ships.dxg"), "Invalid filename"},
        {dir.path(), "File access denied"},
    };
    // A call that returns fails the case through ADD_FAILURE. A throw of any type other than
    // EInOutError escapes the catch and fails the whole test.
    for (const auto& c : cases) {
        try {
            measureFileSize(c.path);
            ADD_FAILURE() << c.path << " measured";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.message(), c.message) << c.path;
        }
    }
}

} // namespace
} // namespace pixmend
