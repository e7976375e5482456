// Sets of files in a shared folder, changed as a whole.
#include "base/errors.h"
#include "base/safe_file_set.h"
#include "base/stream.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace pixmend {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::writeFileText;

bool inSet(const std::string& name) {
    return name.starts_with("s.");
}

void writeText(FileSetWriter& out, const std::string& name, const std::string& text) {
    out.write(name, [&text](Stream& stream) { stream.writeBuffer(text.data(), text.size()); });
}

// The previous set: s.0 to s.2, beside a note of the user's.
void makePreviousSet(const TempFolder& dir) {
    for (const char* name : {"s.0", "s.1", "s.2"})
        writeFileText(dir / name, "old");
    writeFileText(dir / "notes", "kept");
}

TEST(ReplaceFileSet, SwitchesInTheNewFilesAndRemovesThoseItLacks) {
    TempFolder dir;
    makePreviousSet(dir);
    fs::permissions(dir / "s.0", fs::perms::owner_read | fs::perms::owner_write);
    replaceFileSet(dir.path(), "s", inSet, [](FileSetWriter& out) {
        writeText(out, "s.0", "new");
        writeText(out, "s.1", "new");
    });
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"notes", "s.0", "s.1"}));
    EXPECT_EQ(testing::readFileText(dir / "s.0"), "new");
    EXPECT_EQ(testing::readFileText(dir / "s.1"), "new");
    EXPECT_EQ(testing::readFileText(dir / "notes"), "kept");
    EXPECT_EQ(fs::status(dir / "s.0").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// Whatever stops the writing (a failure, a cancel), the previous set stays
// whole and nothing is left beside it; a failure names the file by its place
// in the folder.
TEST(ReplaceFileSet, AFailedWriteLeavesThePreviousSetAndNothingBeside) {
    TempFolder dir;
    makePreviousSet(dir);
    try {
        replaceFileSet(dir.path(), "s", inSet, [](FileSetWriter& out) {
            writeText(out, "s.0", "new");
            out.write("s.1", [](Stream&) { throw EWriteError("Stream write error"); });
        });
        ADD_FAILURE() << "the failure was not passed on";
    } catch (const EWriteError&) {
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"notes", "s.0", "s.1", "s.2"}));
    for (const char* name : {"s.0", "s.1", "s.2"})
        EXPECT_EQ(testing::readFileText(dir / name), "old") << name;

    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(dir.path().c_str(), W_OK) != 0) { // root writes anyway
        try {
            replaceFileSet(dir.path(), "s", inSet,
                           [](FileSetWriter& out) { writeText(out, "s.0", "new"); });
            ADD_FAILURE() << "a folder that takes no files took the set";
        } catch (const EFCreateError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot create file " + dir.file("s.0"));
        }
    }
    fs::permissions(dir.path(), fs::perms::owner_all);
}

// What killed runs left: a switch recorded and half done is completed by the
// next run on the set (a reader, or a writer even of nothing), work that was
// never recorded goes once its process is gone, and work of another set
// stays.
TEST(ReplaceFileSet, TheNextRunCompletesASwitchAKilledRunLeft) {
    const std::vector<std::function<void(const std::string&)>> nextRuns = {
        [](const std::string& folder) { const FileSetLock lock(folder, "s"); },
        [](const std::string& folder) {
            replaceFileSet(folder, "s", inSet, [](FileSetWriter&) {});
        },
    };
    for (const auto& nextRun : nextRuns) {
        TempFolder dir;
        makePreviousSet(dir);
        // Killed after s.0 came in: s.1 still waits, s.2 was to go.
        const fs::path recorded = dir / ".s.set.pixmend.2147483000.0.tmp";
        fs::create_directories(recorded / "files");
        writeFileText(dir / "s.0", "new");
        writeFileText(recorded / "files" / "s.1", "new");
        writeFileText(recorded / "switch", std::string("Ns.0\0Ns.1\0Rs.2\0", 15));
        fs::create_directories(recorded / "previous");
        fs::create_hard_link(dir / "s.2", recorded / "previous" / "s.2");
        const fs::path unrecorded = dir / ".s.set.pixmend.2147483001.0.tmp";
        fs::create_directories(unrecorded / "files");
        writeFileText(unrecorded / "files" / "s.0", "newer");
        const fs::path otherSet = dir / ".t.set.pixmend.2147483002.0.tmp";
        fs::create_directories(otherSet / "files");

        nextRun(dir.path());

        EXPECT_EQ(dir.entries(), (std::vector<std::string>{".t.set.pixmend.2147483002.0.tmp",
                                                           "notes", "s.0", "s.1"}));
        EXPECT_EQ(testing::readFileText(dir / "s.0"), "new");
        EXPECT_EQ(testing::readFileText(dir / "s.1"), "new");
    }
}

} // namespace
} // namespace pixmend
