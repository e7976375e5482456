// Replacing files: a save that fails leaves the previous file; a complete one
// replaces it whole; targets whose identity others rely on are written where
// they are.
#include "base/errors.h"
#include "base/safe_file.h"
#include "base/stream.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pixmend {
namespace {

namespace fs = std::filesystem;
using testing::readFileBytes;
using testing::TempFolder;
using testing::writeFileText;
using ByteVector = std::vector<std::uint8_t>;

// Writes a length field, the body, then goes back to fill in the length, as
// the DXG writer does with its size field; into a stream that cannot seek,
// the length goes first.
auto sizedRecord(const std::string& body) {
    return [body](Stream& stream) {
        if (!stream.canSeek()) {
            stream.writeU32(static_cast<std::uint32_t>(body.size()));
            stream.writeBuffer(body.data(), body.size());
            return;
        }
        stream.writeU32(0);
        stream.writeBuffer(body.data(), body.size());
        const std::int64_t end = stream.position();
        stream.setPosition(0);
        stream.writeU32(static_cast<std::uint32_t>(body.size()));
        stream.setPosition(end);
    };
}

ByteVector sizedRecordBytes(const std::string& body) {
    MemoryStream memory;
    sizedRecord(body)(memory);
    return memory.bytes();
}

TEST(ReplaceFile, AFailedWriteLeavesThePreviousFileUntouched) {
    TempFolder folder;
    const fs::path path = folder / "keep.dxg";
    writeFileText(path, "the user's previous file");
    ::chmod(path.c_str(), 0640);

    try {
        replaceFile(path.string(), [](Stream& stream) {
            stream.writeBuffer(std::string(100000, 'x').data(), 100000);
            throw EWriteError("Stream write error");
        });
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.message(), "Stream write error");
    }
    EXPECT_EQ(readFileBytes(path),
              ByteVector({'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's', ' ', 'p',
                          'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'f',  'i', 'l', 'e'}));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"keep.dxg"}) << "no leftovers";

    replaceFile(path.string(), sizedRecord("new"));
    EXPECT_EQ(readFileBytes(path), sizedRecordBytes("new"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"keep.dxg"});

    // Through a symbolic link, the link stays and its target changes.
    const fs::path link = folder / "link.dxg";
    fs::create_symlink(path, link);
    replaceFile(link.string(), sizedRecord("through the link"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFileBytes(path), sizedRecordBytes("through the link"));
}

TEST(ReplaceFile, TargetsThatCannotBeCreatedFailByTheirName) {
    TempFolder folder;
    for (const std::string& name :
         {(folder / "no/such/folder.dxg").string(), (folder / "").string()}) {
        try {
            replaceFile(name, sizedRecord("x"));
            ADD_FAILURE() << name;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.message(), "Cannot create file " + name);
        }
    }
    EXPECT_TRUE(folder.entries().empty());
}

// Targets that a new file must not replace: other names of the same file,
// a link whose target is still to be made, a pipe.
TEST(ReplaceFile, WritesKeepTheTargetsIdentity) {
    TempFolder folder;
    const ByteVector expected = sizedRecordBytes("contents");

    const fs::path original = folder / "original.dxg";
    const fs::path second = folder / "second-name.dxg";
    writeFileText(original, "old");
    fs::create_hard_link(original, second);
    replaceFile(second.string(), sizedRecord("contents"));
    EXPECT_EQ(readFileBytes(original), expected) << "both names see the new contents";
    EXPECT_EQ(fs::hard_link_count(original), 2u);

    const fs::path link = folder / "link.dxg";
    const fs::path later = folder / "made-later.dxg";
    fs::create_symlink(later, link);
    replaceFile(link.string(), sizedRecord("contents"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFileBytes(later), expected);

    const fs::path pipe = folder / "pipe.dxg";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    replaceFile(pipe.string(), sizedRecord("contents"));
    ByteVector received(expected.size() + 16);
    const ssize_t count = ::read(reader, received.data(), received.size());
    ::close(reader);
    received.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
    EXPECT_EQ(received, expected) << "length field included";
    struct stat info {};
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe is still a pipe";

    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"link.dxg", "made-later.dxg", "original.dxg", "pipe.dxg",
                                        "second-name.dxg"}));
}

// A write cut short by a signal leaves the previous file and no work file,
// and the process still ends by that signal.
TEST(ReplaceFile, SignalsDuringAWriteRemoveTheWorkFile) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempFolder folder;
        const fs::path path = folder / "keep.dxg";
        writeFileText(path, "previous");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As a program started from a shell finds them.
            std::signal(signal, SIG_DFL);
            removeWorkFileOnSignals();
            replaceFile(path.string(), [signal](Stream& stream) {
                stream.writeBuffer("partial", 7);
                ::kill(::getpid(), signal);
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(readFileBytes(path), ByteVector({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"keep.dxg"});
    }
}

} // namespace
} // namespace pixmend
