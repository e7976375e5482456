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
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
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

// A file with other hard links is rewritten where it is, from new bytes made
// whole beside it first: a write that fails leaves every name on the previous
// bytes, and nothing is left beside them either way.
TEST(ReplaceFile, HardLinkedFilesKeepTheirPreviousBytesWhenAWriteFails) {
    TempFolder folder;
    const fs::path original = folder / "original.dxg";
    const fs::path second = folder / "second-name.dxg";
    writeFileText(original, "previous");
    fs::create_hard_link(original, second);
    EXPECT_THROW(replaceFile(second.string(),
                             [](Stream& stream) {
                                 stream.writeBuffer("partial", 7);
                                 throw EWriteError("Stream write error");
                             }),
                 EWriteError);
    for (const fs::path& name : {original, second})
        EXPECT_EQ(readFileBytes(name), ByteVector({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"original.dxg", "second-name.dxg"}));

    // Shorter than before: the file ends where the new bytes do.
    replaceFile(original.string(), sizedRecord("ab"));
    EXPECT_EQ(readFileBytes(second), sizedRecordBytes("ab"));
    EXPECT_EQ(fs::hard_link_count(original), 2u);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"original.dxg", "second-name.dxg"}));
}

// Makes every removal of a name in this process fail with EIO from now on,
// as on a disk that went bad; false where the system allows no such filter.
bool failRemovals() {
#ifdef __NR_unlink
    constexpr unsigned kUnlink = __NR_unlink;
#else
    constexpr unsigned kUnlink = __NR_unlinkat;
#endif
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlinkat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kUnlink, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A rewrite where it is whose copy of the previous bytes the system refuses
// to remove is still a save: the copy is emptied, and the next save into the
// folder removes it once the process that left it is gone.
TEST(ReplaceFile, ACopyOfPreviousBytesThatCannotBeRemovedIsEmptiedAndRemovedLater) {
    TempFolder folder;
    const fs::path original = folder / "original.dxg";
    const fs::path second = folder / "second-name.dxg";
    writeFileText(original, "previous");
    fs::create_hard_link(original, second);
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        if (!failRemovals())
            ::_exit(2);
        try {
            replaceFile(original.string(), sizedRecord("new"));
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no system call filter here";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the save failed";
    EXPECT_EQ(readFileBytes(second), sizedRecordBytes("new"));
    const std::vector<std::string> left = folder.entries();
    ASSERT_EQ(left.size(), 3u);
    const std::string copy = left.front();
    EXPECT_TRUE(copy.starts_with(".original.dxg.pixmend." + std::to_string(saver) + ".") &&
                copy.ends_with(".old"))
        << copy;
    EXPECT_EQ(fs::file_size(folder / copy), 0u);

    replaceFile(second.string(), sizedRecord("newer"));
    EXPECT_EQ(readFileBytes(original), sizedRecordBytes("newer"));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"original.dxg", "second-name.dxg"}));
}

// A pipe is opened for writing only: with no reader the save fails at once
// and says why; a reader that leaves early fails it too, and neither hangs
// nor ends the process.
TEST(ReplaceFile, PipesWithoutAReaderFailTheSave) {
    TempFolder folder;
    const fs::path pipe = folder / "pipe.dxg";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    try {
        replaceFile(pipe.string(), sizedRecord("contents"));
        ADD_FAILURE() << "saved into a pipe nobody reads";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.reasonLine(), pipe.string() + ": no program is reading from it");
    }

    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::thread leaving([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(reader);
    });
    const std::string large(1 << 20, 'x');
    try {
        replaceFile(pipe.string(), sizedRecord(large));
        ADD_FAILURE() << "the reader left before the end";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.systemError(), EPIPE);
    }
    leaving.join();
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"pipe.dxg"});
}

// Work files that a killed save left are removed by the next save into the
// folder, once their process is gone; nothing else is.
TEST(ReplaceFile, WorkFilesOfProcessesThatAreGoneAreRemoved) {
    TempFolder folder;
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string alive = std::to_string(::getppid());
    const std::vector<std::string> kept = {
        ".keep.dxg.pixmend." + alive + ".0.tmp",                // its process still runs
        ".keep.dxg.pixmend." + std::to_string(gone) + ".0.old", // the user's previous bytes
        ".keep.dxg." + std::to_string(gone) + ".0.tmp",         // not ours
        "keep.dxg",
    };
    for (const std::string& name : kept)
        writeFileText(folder / name, "x");
    writeFileText(folder / (".keep.dxg.pixmend." + std::to_string(gone) + ".3.tmp"), "x");
    replaceFile((folder / "keep.dxg").string(), sizedRecord("new"));
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.entries(), expected);
}

// Files read through a mapping are checked before a save replaces anything:
// another program that wrote into one, or cut it short inside its last page
// (which reads as zeros, not as a bus error), fails the save.
TEST(ReplaceFile, AMappedInputThatChangedFailsTheSave) {
    const auto changes = {
        +[](const std::string& path) {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(10);
            file.write("changed", 7);
        },
        +[](const std::string& path) { ::truncate(path.c_str(), 900); },
    };
    for (const auto change : changes) {
        TempFolder folder;
        const std::string input = (folder / "input.dxg").string();
        const fs::path target = folder / "target.dxg";
        writeFileText(input, std::string(1000, 'a'));
        writeFileText(target, "previous");
        const SharedBytes read = readWholeFile(input, FileReading::Map);
        EXPECT_NO_THROW(failIfMappedFileChanged());
        change(input);
        try {
            replaceFile(target.string(), sizedRecord("new"));
            ADD_FAILURE() << "saved what a changed file gave";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.message(), "Stream read error");
            EXPECT_EQ(e.reasonLine(), input + " changed while it was being read");
        }
        EXPECT_EQ(readFileBytes(target), ByteVector({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"input.dxg", "target.dxg"}));
    }
}

// Saving over the mapped file itself is no change by another program.
TEST(ReplaceFile, SavingOverAMappedInputIsNoChangeOfIt) {
    TempFolder folder;
    const std::string path = (folder / "list.dxg").string();
    writeFileText(path, std::string(5000, 'a'));
    const SharedBytes read = readWholeFile(path, FileReading::Map);
    replaceFile(path, [&read](Stream& stream) { stream.writeBuffer(read.data(), 100); });
    EXPECT_NO_THROW(failIfMappedFileChanged());
    EXPECT_EQ(read.size(), 5000u);
    EXPECT_EQ(read[4999], 'a');
}

} // namespace
} // namespace pixmend
