// Every system call of a save, a dump set's switch and a folder's switch made
// to fail in turn, from inside the process through the platform layer's seam:
// at every point the target holds its previous bytes or its complete new
// ones, and no work of the run is left beside it.
#include "base/errors.h"
#include "base/platform.h"
#include "base/safe_file.h"
#include "base/safe_file_set.h"
#include "base/safe_folder.h"
#include "base/stream.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pixmend {
namespace {

namespace fs = std::filesystem;
using platform::Call;
using testing::readFileText;
using testing::TempFolder;
using testing::writeFileText;

// Disarms the seam whatever a test does.
struct SeamGuard {
    ~SeamGuard() { platform::clearFailure(); }
};

const std::vector<Call>& allKinds() {
    static const std::vector<Call> kinds = {
        Call::Open,   Call::Read,   Call::Write, Call::Sync,   Call::Close,
        Call::Status, Call::Rename, Call::Link,  Call::Remove, Call::MakeFolder,
        Call::Lock,   Call::Map,    Call::Copy};
    return kinds;
}

// Runs run once for each call it makes, with that call failing with error;
// after each, check looks at what is left. Stops a kind at the first run whose
// armed call is never reached.
void failEachCall(int error, const std::function<void()>& prepare, const std::function<void()>& run,
                  const std::function<void(const std::string&)>& check) {
    const SeamGuard guard;
    for (Call kind : allKinds()) {
        for (std::uint64_t nth = 1;; ++nth) {
            prepare();
            platform::failCall(kind, nth, error);
            bool failed = false;
            try {
                run();
            } catch (const Exception&) {
                failed = true;
            }
            const bool fired = platform::failureFired();
            platform::clearFailure();
            const std::string where = std::string(platform::callName(kind)) + " #" +
                                      std::to_string(nth) + (failed ? " (failed)" : " (passed)");
            check(where);
            if (!fired)
                break;
            ASSERT_LT(nth, 200u) << where;
        }
    }
}

// The names in folder, but for the lock file a set keeps where the system
// locks files and not folders (Windows).
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!entry.path().filename().string().ends_with(".set.pixmend.lock"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void writeText(Stream& out, const std::string& text) {
    out.writeBuffer(text.data(), text.size());
}

TEST(PlatformFaults, ASaveLeavesTheOldOrTheNewBytesAndNoWorkFile) {
    const std::string oldText = "old list bytes";
    const std::string newText(100000, 'n');
    for (int error : {EIO, ENOSPC}) {
        TempFolder dir;
        const std::string target = dir.file("ships.dxg");
        failEachCall(
            error, [&] { writeFileText(target, oldText); },
            [&] { replaceFile(target, [&](Stream& out) { writeText(out, newText); }); },
            [&](const std::string& where) {
                const std::string held = readFileText(target);
                EXPECT_TRUE(held == oldText || held == newText) << where;
                EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ships.dxg"}) << where;
            });
    }
}

TEST(PlatformFaults, ASaveToANewNameLeavesNothingOrTheWholeFile) {
    const std::string newText = "new list bytes";
    TempFolder dir;
    const std::string target = dir.file("new.dxg");
    failEachCall(
        EIO, [&] { fs::remove(target); },
        [&] { replaceFile(target, [&](Stream& out) { writeText(out, newText); }); },
        [&](const std::string& where) {
            const std::vector<std::string> names = namesIn(dir.path());
            if (names.empty())
                return;
            EXPECT_EQ(names, std::vector<std::string>{"new.dxg"}) << where;
            EXPECT_EQ(readFileText(target), newText) << where;
        });
}

bool inDumpSet(const std::string& name) {
    return name.starts_with("ships") && name.ends_with(".bmp");
}

// A dump set of three pictures replaced by one of two: after any failure, and
// once the next run on the set has settled what a failed switch recorded, the
// folder holds one whole set beside the user's note.
TEST(PlatformFaults, ADumpSetSwitchesWhole) {
    TempFolder dir;
    const std::vector<std::string> oldSet = {"notes", "ships.bmp", "ships1.bmp", "ships2.bmp"};
    const std::vector<std::string> newSet = {"notes", "ships.bmp", "ships1.bmp"};
    failEachCall(
        EIO,
        [&] {
            for (const std::string& name : namesIn(dir.path()))
                fs::remove_all(dir / name);
            for (const std::string& name : oldSet)
                writeFileText(dir / name, name == "notes" ? "kept" : "old");
        },
        [&] {
            replaceFileSet(dir.path(), "ships", inDumpSet, [](FileSetWriter& out) {
                for (const char* name : {"ships.bmp", "ships1.bmp"})
                    out.write(name, [](Stream& stream) { writeText(stream, "new"); });
            });
        },
        [&](const std::string& where) {
            { const FileSetLock settled(dir.path(), "ships"); }
            const std::vector<std::string> names = namesIn(dir.path());
            ASSERT_TRUE(names == oldSet || names == newSet) << where;
            const std::string kind = names == oldSet ? "old" : "new";
            for (const std::string& name : names)
                EXPECT_EQ(readFileText(dir / name), name == "notes" ? "kept" : kind)
                    << where << ": " << name;
        });
}

// An unpacked folder written anew: the folder holds the previous files or
// the new ones, and nothing of the run is left beside it.
TEST(PlatformFaults, AFolderSwitchesWhole) {
    TempFolder dir;
    const std::string folder = dir.file("unpacked");
    failEachCall(
        EIO,
        [&] {
            for (const std::string& name : namesIn(dir.path()))
                fs::remove_all(dir / name);
            fs::create_directory(folder);
            writeFileText(folder + "/pictures.json", "old");
            writeFileText(folder + "/0.bmp", "old");
        },
        [&] {
            replaceFolder(folder, [](FolderWriter& out) {
                const std::string text = "new";
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
                out.write("pictures.json", bytes, text.size());
                out.write("0.bmp", bytes, text.size());
                out.write("1.bmp", bytes, text.size());
            });
        },
        [&](const std::string& where) {
            // Once the new folder is in place, removing the previous one is
            // tidying: where the system refuses it, the previous folder stays
            // aside under a work name (".tmp" here, ".old" where it steps
            // aside by a rename of its own), for the next run to remove once
            // this process is gone.
            for (const std::string& name : namesIn(dir.path()))
                EXPECT_TRUE(name == "unpacked" ||
                            (where.ends_with("(passed)") &&
                             name.starts_with(".unpacked.pixmend.") &&
                             (name.ends_with(".tmp") || name.ends_with(".old"))))
                    << where << ": " << name;
            const std::vector<std::string> names = namesIn(folder);
            const bool old = names == std::vector<std::string>{"0.bmp", "pictures.json"};
            const bool fresh = names == std::vector<std::string>{"0.bmp", "1.bmp", "pictures.json"};
            ASSERT_TRUE(old || fresh) << where;
            for (const std::string& name : names)
                EXPECT_EQ(readFileText(folder + "/" + name), old ? "old" : "new")
                    << where << ": " << name;
        });
}

TEST(PlatformFaults, ANewFolderIsMadeWhereRenamesTakeNoFlags) {
#ifdef _WIN32
    GTEST_SKIP() << "the folder's switch there uses no rename flags";
#endif
    const SeamGuard guard;
    TempFolder dir;
    const std::string folder = dir.file("unpacked");
    const auto unpack = [&] {
        replaceFolder(folder, [](FolderWriter& out) {
            const std::string text = "new";
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
            out.write("pictures.json", bytes, text.size());
            out.write("0.bmp", bytes, text.size());
        });
    };
    // The last rename of a switch into a new folder moves the whole folder
    // in; a system that knows no rename flags refuses it with EINVAL.
    platform::clearFailure();
    unpack();
    const std::uint64_t renames = platform::callsMade(Call::Rename);
    ASSERT_GT(renames, 0u);
    fs::remove_all(folder);
    platform::clearFailure();
    platform::failCall(Call::Rename, renames, EINVAL);
    EXPECT_NO_THROW(unpack());
    EXPECT_TRUE(platform::failureFired());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"unpacked"});
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"0.bmp", "pictures.json"}));
    EXPECT_EQ(readFileText(folder + "/0.bmp"), "new");
}

TEST(PlatformFaults, TheEnvironmentArmsAFailure) {
    const SeamGuard guard;
    struct Case {
        const char* value;
        bool armed;
    };
    for (const Case& c :
         {Case{"write:3:28", true}, Case{"sync:1:5", true}, Case{"write:0:28", false},
          Case{"nothing:1:5", false}, Case{"write:1", false}, Case{"write:x:5", false}}) {
        platform::clearFailure();
#ifdef _WIN32
        _putenv_s("PIXMEND_FAIL_CALL", c.value);
#else
        ::setenv("PIXMEND_FAIL_CALL", c.value, 1);
#endif
        platform::failCallFromEnvironment();
        int error = 0;
        bool fired = false;
        for (int i = 0; i < 3 && !fired; ++i)
            fired =
                platform::callFails(Call::Write, &error) || platform::callFails(Call::Sync, &error);
        EXPECT_EQ(fired, c.armed) << c.value;
    }
}

} // namespace
} // namespace pixmend
