// What the commands tell a caller about the document: whether the pictures
// changed since they were last loaded or saved, and how long work goes,
// including a Load stopped part-way.
#include "app/commands/workbench.h"

#include "app/commands/picture_edits.h"
#include "app_support.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace pixmend {
namespace {

using testing::Bench;
using testing::TempFolder;

const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

class DocumentState : public ::testing::Test {
  protected:
    DocumentState() : bench(dir), dxg(dir.file("ships.dxg")) {
        std::filesystem::copy_file(kSample, dxg);
    }
    Workbench& workbench() { return bench.workbench; }

    TempFolder dir;
    Bench bench;
    std::string dxg;
};

TEST_F(DocumentState, ChangedFromUndumpOrCompressUntilSavedOrLoaded) {
    Workbench& w = workbench();
    EXPECT_FALSE(w.changed());
    w.load(dxg);
    EXPECT_FALSE(w.changed());
    EXPECT_EQ(w.documentFile(), dxg);
    w.dump(dir.file("pictures.bmp"));
    EXPECT_FALSE(w.changed()) << "Dump only reads the pictures";
    w.undump(dir.file("pictures.0000.bmp"));
    EXPECT_TRUE(w.changed());
    w.save(dir.file("saved.dxg"));
    EXPECT_FALSE(w.changed());
    EXPECT_EQ(w.documentFile(), dir.file("saved.dxg"));
    w.compress();
    EXPECT_TRUE(w.changed());
    EXPECT_THROW(w.load(dir.file("missing.dxg")), std::exception);
    EXPECT_TRUE(w.changed()) << "a failed Load keeps the changed pictures";
    EXPECT_EQ(w.documentFile(), dir.file("saved.dxg"));
    w.load(dxg);
    EXPECT_FALSE(w.changed());

    // Every edit changes the pictures; exporting one does not.
    exportPicture(w, 0, dir.file("one.bmp"));
    EXPECT_FALSE(w.changed());
    const std::function<void()> edits[] = {
        [&] { renamePicture(w, 0, "renamed"); },
        [&] { addPicture(w, dir.file("one.bmp")); },
        [&] { replacePicture(w, 1, dir.file("one.bmp")); },
        [&] { movePicture(w, 0, 2); },
        [&] { removePicture(w, 0); },
        [&] { setPictureSetting(w, 1, PictureSetting::PatternWidth, "16"); },
        [&] { setPictureSetting(w, 1, PictureSetting::Name, "boat"); },
    };
    for (const auto& edit : edits) {
        w.load(dxg);
        edit();
        EXPECT_TRUE(w.changed());
    }
    EXPECT_EQ(w.names()[1], "boat") << "the names follow a new Name";

    // A value the setting refuses changes nothing.
    w.load(dxg);
    EXPECT_ANY_THROW(setPictureSetting(w, 1, PictureSetting::PatternWidth, "wide"));
    EXPECT_FALSE(w.changed());
}

// Records what a command reports and asks it to stop after a number of
// pictures.
class ScriptedProgress : public Progress {
  public:
    void started(const std::string& task, int total, bool cancellable) override {
        events.push_back("started " + task + " " + std::to_string(total) +
                         (cancellable ? " cancellable" : ""));
    }
    void advanced(int done) override {
        events.push_back(std::to_string(done));
        lastDone = done;
    }
    void finished() override { events.push_back("finished"); }
    bool cancelRequested() override { return stopAfter >= 0 && lastDone >= stopAfter; }

    std::vector<std::string> events;
    int lastDone = 0;
    int stopAfter = -1;
};

TEST_F(DocumentState, ProgressOfEachLongCommand) {
    ScriptedProgress progress;
    Workbench& w = workbench();
    w.setProgress(progress);
    using Events = std::vector<std::string>;
    w.load(dxg);
    EXPECT_EQ(progress.events, (Events{"started Loading ships.dxg 0 cancellable", "1", "2", "3",
                                       "4", "5", "finished"}));
    progress.events.clear();
    w.dump(dir.file("pictures.bmp"));
    EXPECT_EQ(progress.events,
              (Events{"started Dumping 5 cancellable", "1", "2", "3", "4", "5", "finished"}));
    progress.events.clear();
    w.compress();
    EXPECT_EQ(progress.events,
              (Events{"started Compressing 5", "1", "2", "3", "4", "5", "finished"}));
    progress.events.clear();
    w.save(dir.file("saved.dxg"));
    EXPECT_EQ(progress.events, (Events{"started Saving saved.dxg 0", "finished"}));
}

// A Load stopped part-way changes nothing: pictures, names, the changed flag
// and the document stay; the log tells how far it came.
TEST_F(DocumentState, StoppedLoadChangesNothing) {
    Workbench& w = workbench();
    w.load(dxg);
    w.compress();
    const auto names = w.names();
    auto lines = bench.log.lines;
    const int count = w.imageList().items().count();

    ScriptedProgress progress;
    progress.stopAfter = 2;
    w.setProgress(progress);
    std::filesystem::copy_file(kSample, dir.file("other.dxg"));
    EXPECT_THROW(w.load(dir.file("other.dxg")), CommandCancelled);
    EXPECT_EQ(progress.events.back(), "finished");
    EXPECT_EQ(w.names(), names);
    EXPECT_EQ(bench.log.names, names);
    lines.emplace_back(LogKind::Stats, "Cancelled after 2 pictures.");
    EXPECT_EQ(bench.log.lines, lines);
    EXPECT_EQ(w.imageList().items().count(), count);
    EXPECT_TRUE(w.changed());
    EXPECT_EQ(w.documentFile(), dxg);
}

// A large file's Load can be stopped while it is still being read: it stops
// before any picture is taken and says so.
TEST_F(DocumentState, LoadStopsWhileTheFileIsRead) {
    Workbench& w = workbench();
    w.load(dxg);
    const std::string large = dir.file("large.dxg");
    std::filesystem::copy_file(kSample, large);
    std::filesystem::resize_file(large, std::uintmax_t{96} << 20); // sparse
    ScriptedProgress progress;
    progress.stopAfter = 0;
    w.setProgress(progress);
    EXPECT_THROW(w.load(large), CommandCancelled);
    EXPECT_EQ(progress.events,
              (std::vector<std::string>{"started Loading large.dxg 0 cancellable", "finished"}));
    EXPECT_EQ(bench.log.of(LogKind::Stats).back(), "Cancelled after 0 pictures.");
    EXPECT_EQ(w.documentFile(), dxg);
}

// A folder where a set of ten pictures was dumped as BMP, beside files of
// the user's: a PNG set of the same name, and names close to the set's.
class DumpOverASet : public DocumentState {
  protected:
    DumpOverASet() {
        for (int i = 0; i < 10; ++i)
            testing::writeFileText(dir.file("pictures.000" + std::to_string(i) + ".bmp"), "old");
        testing::writeFileText(dir.file("pictures.0003.gif"), "old");
        for (const char* name : kUsersFiles)
            testing::writeFileText(dir.file(name), "the user's");
    }
    std::string textOf(const std::string& name) {
        const auto bytes = testing::readFileBytes(dir.file(name));
        return {bytes.begin(), bytes.end()};
    }
    static constexpr const char* kUsersFiles[] = {
        "notes.txt",         "pictures.bmp",       "pictures.0000.png", "pictures.000A.png",
        "pictures.0001.txt", "pictures.001.bmp",   "pictures.0001.BMP", "pictures.000a.bmp",
        "other.0000.bmp",    "pictures.x.0000.bmp"};
};

// A set of five over the set of ten: the five new files, none of the ten
// (nor the picture stored as GIF) left, and the user's files as they were.
TEST_F(DumpOverASet, ReplacesTheWholeSetAndOnlyIt) {
    Workbench& w = workbench();
    w.load(dxg);
    w.dump(dir.file("pictures.bmp"));
    std::vector<std::string> expected = {"ships.dxg"};
    for (int i = 0; i < 5; ++i)
        expected.push_back("pictures.000" + std::to_string(i) + ".bmp");
    expected.insert(expected.end(), std::begin(kUsersFiles), std::end(kUsersFiles));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(), expected);
    EXPECT_NE(textOf("pictures.0004.bmp"), "old");
    for (const char* name : kUsersFiles)
        EXPECT_EQ(textOf(name), "the user's") << name;
}

// Stopped between pictures, Dump leaves the previous set whole and nothing
// beside it; the log lists the files it had written, as it goes.
TEST_F(DumpOverASet, StoppedDumpLeavesThePreviousSet) {
    Workbench& w = workbench();
    w.load(dxg);
    const std::vector<std::string> before = dir.entries();
    ScriptedProgress progress;
    progress.stopAfter = 2;
    w.setProgress(progress);
    EXPECT_THROW(w.dump(dir.file("pictures.bmp")), CommandCancelled);
    EXPECT_EQ(dir.entries(), before);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(textOf("pictures.000" + std::to_string(i) + ".bmp"), "old") << i;
    const auto stats = bench.log.of(LogKind::Stats);
    ASSERT_GE(stats.size(), 2u);
    EXPECT_EQ(stats[stats.size() - 2], dir.file("pictures.0001.bmp"));
    EXPECT_EQ(stats.back(), "Cancelled after 2 of 5 pictures.");
}

} // namespace
} // namespace pixmend
