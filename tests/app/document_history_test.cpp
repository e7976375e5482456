// The document's history without a window: every change made through the
// commands and the edits is one step, and taking the steps back and making
// them again gives the same bytes each time.
#include "app/commands/document_history.h"

#include "app/commands/picture_edits.h"
#include "app/commands/workbench.h"
#include "app_support.h"
#include "base/errors.h"
#include "base/stream.h"

#include <gtest/gtest.h>

namespace pixmend {
namespace {

using testing::Bench;
using testing::TempFolder;

const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

std::vector<std::uint8_t> savedBytes(Workbench& workbench) {
    MemoryStream out;
    workbench.imageList().items().saveToStream(out);
    return out.takeBytes();
}

TEST(DocumentHistory, EveryChangeIsOneStepThatUndoAndRedoWalk) {
    TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(kSample);
    DocumentHistory& history = workbench.history();
    workbench.unpack(dir.file("folder"));
    workbench.dump(dir.file("set.bmp"));

    struct Change {
        std::string text;
        std::function<void()> make;
    };
    const std::vector<Change> changes{
        {"Rename", [&] { renamePicture(workbench, 1, "boom"); }},
        {"Set PatternWidth",
         [&] { setPictureSetting(workbench, 0, PictureSetting::PatternWidth, "16"); }},
        {"Add picture", [&] { addPicture(workbench, dir.file("set.0002.bmp")); }},
        {"Move up", [&] { movePicture(workbench, 5, 0); }},
        {"Remove", [&] { removePicture(workbench, 3); }},
        {"Replace picture", [&] { replacePicture(workbench, 2, dir.file("set.0000.bmp")); }},
        {"Compress", [&] { workbench.compress(); }},
        // The BMPs of the loaded pictures, over the compressed ones.
        {"unDump", [&] { workbench.undump(dir.file("set.0000.bmp")); }},
        {"Pack", [&] { workbench.pack(dir.file("folder")); }},
    };
    std::vector<std::vector<std::uint8_t>> states{savedBytes(workbench)};
    for (const Change& change : changes) {
        SCOPED_TRACE(change.text);
        change.make();
        ASSERT_EQ(history.done(), states.size());
        EXPECT_EQ(history.steps().back()->text(), change.text);
        EXPECT_TRUE(workbench.changed());
        states.push_back(savedBytes(workbench));
    }
    // Back to the loaded file, which is what it holds again; then forward,
    // twice over: a step that exchanges what it holds gives the same states
    // every time.
    for (int walk = 0; walk < 2; ++walk) {
        for (std::size_t state = states.size() - 1; state-- > 0;) {
            history.undo();
            EXPECT_EQ(savedBytes(workbench), states[state]) << state;
            EXPECT_EQ(workbench.changed(), state != 0);
            EXPECT_EQ(workbench.names().size(), std::size_t(workbench.imageList().items().count()));
        }
        EXPECT_FALSE(history.canUndo());
        for (std::size_t state = 1; state < states.size(); ++state) {
            history.redo();
            EXPECT_EQ(savedBytes(workbench), states[state]) << state;
        }
    }
    // Saved, then a step back: the saved state is the clean one.
    workbench.save(dir.file("saved.dxg"));
    EXPECT_FALSE(workbench.changed());
    history.undo();
    EXPECT_TRUE(workbench.changed());
    history.redo();
    EXPECT_FALSE(workbench.changed());
    // A new change after a step back ends the way forward; load starts
    // the history again.
    history.undo();
    renamePicture(workbench, 0, "again");
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.cleanAt(), -1);
    workbench.load(kSample);
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(workbench.changed());
}

// A face without Undo runs the same changes and keeps no step; a change
// that fails keeps none either.
TEST(DocumentHistory, KeepingNoneAndFailedChangesKeepNoStep) {
    TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(kSample);
    EXPECT_THROW(setPictureSetting(workbench, 0, PictureSetting::PatternWidth, "-5"), Exception);
    EXPECT_THROW(workbench.pack(dir.file("nothing here")), Exception);
    EXPECT_FALSE(workbench.history().canUndo());
    workbench.history().setKeeping(false);
    renamePicture(workbench, 0, "kept");
    workbench.compress();
    EXPECT_FALSE(workbench.history().canUndo());
    EXPECT_TRUE(workbench.changed());
}

} // namespace
} // namespace pixmend
