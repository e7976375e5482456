// The window as an editor of one document: saving that asks before it
// replaces another file, undo and redo, a view that follows the data, the
// title, and logs that tell what happened.
#include "dib/picture_kinds.h"
#include "support/temp_folder.h"
#include "window_support.h"

#include "app/window/edit_history.h"
#include "app/window/picture_list_editor.h"
#include "app/window/picture_view.h"
#include "base/stream.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using support::answerBoxesDuring;
using support::closeBoxesDuring;
using support::linesOf;
using support::ScriptedWindow;
using testing::readFileBytes;
using testing::writeFileBytes;

// The shared sample is only ever copied, never opened in place, so the comparisons against its
// bytes further down rest on a file that no test writes.
const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";
// An empty window's title is this string alone; a loaded document puts its file name and the [*]
// mark in front of it.
const QString kTitle = QStringLiteral("Pixmend v" PIXMEND_VERSION);

// A window with a copy of the sample loaded from a folder of its own.
struct Document : ScriptedWindow {
    // Each fixture copies the sample into its own temporary folder and loads it from there. A
    // failed load is only an expectation, so the test goes on and fails later.
    Document() {
        std::filesystem::copy_file(kSample, file("ships.dxg"));
        EXPECT_TRUE(window->openFile(file("ships.dxg")));
    }
    std::string file(const char* name) const { return folder.filePath(name).toStdString(); }
    // Every dialog asked after this, of any kind, gets this name until the answer is replaced. The
    // name is captured by value, so a temporary argument is enough.
    void answer(const std::string& name) {
        dialogs->answer = [name](DialogKind, const std::string&) -> std::optional<std::string> {
            return name;
        };
    }
    // Opens the picture window on a row, as Enter in the list does.
    void view(int row) const {
        list()->setCurrentRow(row);
        // The row must be current before Enter, because Enter opens the picture window on
        // whichever row is current.
        key(Qt::Key_Return);
    }
    QAction* action(const char* name) const { return window->findChild<QAction*>(name); }
    // Everything Save would write.
    std::vector<std::uint8_t> saved() const {
        // Serializing into memory gives the exact bytes Save would write. States can then be
        // compared with each other and with files on disk without saving.
        MemoryStream stream;
        pictures().saveToStream(stream);
        return stream.bytes();
    }
    QStringList shownNames() const {
        // These are the texts the list widget shows. Compared with the workbench names, they show
        // whether the view followed the data.
        QStringList names;
        for (int i = 0; i < list()->count(); ++i)
            names << list()->item(i)->text();
        return names;
    }

    // The temporary folder and everything written into it go away with the fixture.
    QTemporaryDir folder;
};

TEST(WindowDocument, SavingAsksBeforeReplacingAnotherFile) {
    // Nothing loaded: Save is off, so no file can be turned into an empty list.
    {
        ScriptedWindow empty;
        EXPECT_FALSE(empty.find<QToolButton>("savedxg")->isEnabled());
        // Both save entry points are called directly, past the disabled button. The check below
        // shows that neither one opens a dialog when nothing is loaded.
        empty.window->saveClicked();
        empty.window->saveToDocument();
        EXPECT_TRUE(empty.dialogs->asked.empty());
    }

    Document fixture;
    EXPECT_TRUE(fixture.find<QToolButton>("savedxg")->isEnabled());
    const std::string other = fixture.file("other.dxg");
    // The four bytes mark the other file, so an untouched file can be told apart from one that was
    // written.
    writeFileBytes(other, {'k', 'e', 'e', 'p'});
    fixture.answer(other);
    auto shown = answerBoxesDuring([&] { fixture.window->saveClicked(); }, {QMessageBox::No});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Pixmend");
    EXPECT_EQ(shown[0].text, "Replace other.dxg?");
    EXPECT_EQ(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // The dialog opened on the loaded file; No leaves the other file alone.
    ASSERT_EQ(fixture.dialogs->asked.size(), 1u);
    EXPECT_EQ(fixture.dialogs->asked[0],
              std::make_pair(DialogKind::Save, fixture.file("ships.dxg")));
    EXPECT_EQ(readFileBytes(other), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));

    // Nothing has changed since loading, so the replaced file ends up with exactly the sample's
    // bytes, and it becomes the document's file.
    shown = answerBoxesDuring([&] { fixture.window->saveClicked(); }, {QMessageBox::Yes});
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(readFileBytes(other), readFileBytes(kSample));
    EXPECT_EQ(fixture.window->workbench().documentFile(), other);
    // Saving over the document itself asks nothing.
    EXPECT_TRUE(closeBoxesDuring([&] { fixture.window->saveClicked(); }).empty());

    // Ctrl+S saves a changed document straight back, without a dialog; with
    // nothing changed it asks as the diskette button does.
    fixture.dialogs->asked.clear();
    // Compress makes a change, so saveToDocument writes straight back to the document file, which
    // is now other.dxg.
    fixture.find<QPushButton>("compress")->click();
    fixture.window->saveToDocument();
    EXPECT_TRUE(fixture.dialogs->asked.empty());
    EXPECT_FALSE(fixture.window->workbench().changed());
    EXPECT_NE(readFileBytes(other), readFileBytes(kSample));
    EXPECT_EQ(readFileBytes(other), fixture.saved());
    // With no answer set, this part checks only that the unchanged document asks for a name, which
    // shows up as one recorded dialog.
    fixture.dialogs->answer = nullptr;
    fixture.window->saveToDocument();
    EXPECT_EQ(fixture.dialogs->asked.size(), 1u);

    QStringList keys;
    // The shortcuts are gathered from every QShortcut in the window, wherever each one sits.
    for (const QShortcut* shortcut : fixture.window->findChildren<QShortcut*>())
        keys << shortcut->key().toString();
    EXPECT_TRUE(keys.contains("Ctrl+S"));
    EXPECT_TRUE(keys.contains("Ctrl+Shift+S"));
}

// Every change is undone and redone in turn, back to the very bytes each
// state would save; the unsaved mark follows.
TEST(WindowDocument, UndoAndRedoEveryChange) {
    Document fixture;
    fixture.window->show();
    PictureListEditor& editor = fixture.editor();
    const std::string bmp = fixture.file("star.bmp");
    // Picture 2, written as a bitmap, is the source for the add and replace steps below.
    fixture.pictures().items(2).picture().saveToFile(bmp);
    // The picture window must be open for the setting and replace steps, which find their widgets
    // inside it.
    fixture.view(0);

    const struct {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"rename",
         [&] {
             editor.askName = [](const QString&) { return std::optional(QStringLiteral("boat")); };
             fixture.key(Qt::Key_F2);
         }},
        {"setting", [&] { fixture.in<QSpinBox>("PatternWidth")->setValue(16); }},
        {"add",
         [&] {
             fixture.answer(bmp);
             editor.addPicture();
         }},
        {"move", [&] { fixture.key(Qt::Key_Up, Qt::ControlModifier); }},
        {"replace",
         [&] {
             fixture.view(0);
             fixture.answer(bmp);
             fixture.in<QPushButton>("replace")->click();
         }},
        {"remove",
         [&] {
             fixture.list()->setCurrentRow(1);
             editor.confirmRemove = [](const QString&) { return true; };
             fixture.key(Qt::Key_Delete);
         }},
        {"unDump",
         [&] {
             fixture.answer(fixture.file("set.bmp"));
             fixture.find<QPushButton>("dump")->click();
             // Dump wrote each picture to set.NNNN.bmp. Overwriting set.0000.bmp with picture 2
             // makes unDump bring in a different picture, so the bytes really change.
             fixture.pictures().items(2).picture().saveToFile(fixture.file("set.0000.bmp"));
             fixture.find<QPushButton>("undump")->click();
         }},
        {"Compress", [&] { fixture.find<QPushButton>("compress")->click(); }},
    };
    // states[0] is the loaded document, and states[k] holds the bytes after the k-th change: nine
    // entries for eight changes.
    std::vector<std::vector<std::uint8_t>> states{fixture.saved()};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.change);
        change.make();
        states.push_back(fixture.saved());
        EXPECT_NE(states.back(), states[states.size() - 2]);
        EXPECT_TRUE(fixture.window->isWindowModified());
    }
    // Each change must be exactly one step in the history.
    EXPECT_EQ(fixture.window->history().stack().count(), int(std::size(changes)));

    // Each undo or redo step must restore the bytes, the list's names and the unsaved mark
    // together; only state 0 counts as unchanged.
    const auto expectShown = [&](std::size_t state) {
        EXPECT_EQ(fixture.saved(), states[state]);
        QStringList names;
        for (const std::string& name : fixture.window->workbench().names())
            names << QString::fromStdString(name);
        EXPECT_EQ(fixture.shownNames(), names);
        EXPECT_EQ(fixture.window->isWindowModified(), state != 0);
        EXPECT_EQ(fixture.window->workbench().changed(), state != 0);
    };
    // The post-decrement loop runs state from 7 down to 0 for nine states, so each undo is checked
    // against the state one step earlier.
    for (std::size_t state = states.size() - 1; state-- > 0;) {
        SCOPED_TRACE(state);
        fixture.action("undo")->trigger();
        expectShown(state);
    }
    EXPECT_FALSE(fixture.action("undo")->isEnabled());
    for (std::size_t state = 1; state < states.size(); ++state) {
        SCOPED_TRACE(state);
        fixture.action("redo")->trigger();
        expectShown(state);
    }

    // The keys, and the context menu's first entries.
    EXPECT_EQ(fixture.action("undo")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(fixture.action("redo")->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                   QKeySequence(Qt::CTRL | Qt::Key_Y)}));
    const auto menu = editor.contextMenu();
    ASSERT_GE(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0], fixture.action("undo"));
    // After redoing everything, the newest step is Compress, and the Undo entry names it.
    EXPECT_EQ(menu->actions()[0]->text(), "Undo Compress");
    EXPECT_TRUE(fixture.picture().actions().contains(fixture.action("undo")));

    // Saved is clean; an undo from there is a change again.
    fixture.answer(fixture.file("saved.dxg"));
    // Saving sets the clean point, so the undo that follows counts as a change again.
    fixture.window->saveClicked();
    EXPECT_FALSE(fixture.window->isWindowModified());
    fixture.action("undo")->trigger();
    EXPECT_TRUE(fixture.window->isWindowModified());
    EXPECT_TRUE(fixture.window->workbench().changed());
}

// The picture window shows what the picture holds after every command and
// every undo step, without moving away and back.
TEST(WindowDocument, ThePictureWindowFollowsTheData) {
    Document fixture;
    // Row 4 holds a 24-bit picture; its size and facts are kept to compare against after the undo.
    fixture.view(4); // title, 24-bit
    const QSize title = fixture.picture().view().image().size();
    const auto facts = [&] { return fixture.in<QLabel>("facts")->text(); };
    const QString titleFacts = facts();

    fixture.answer(fixture.file("set.bmp"));
    fixture.find<QPushButton>("dump")->click();
    // Picture 0, written as set.0004.bmp, makes unDump replace picture 4 with a 64 x 32, 8-bit
    // picture while the window stays on row 4.
    fixture.pictures().items(0).picture().saveToFile(fixture.file("set.0004.bmp"));
    fixture.find<QPushButton>("undump")->click();
    EXPECT_EQ(fixture.picture().index(), 4);
    EXPECT_EQ(fixture.picture().view().image().size(), QSize(64, 32));
    EXPECT_TRUE(facts().contains("Bits: 8")) << facts().toStdString();

    // Undo must refresh the open picture window in place: the same index, with the old size and
    // facts back.
    fixture.action("undo")->trigger();
    EXPECT_EQ(fixture.picture().index(), 4);
    EXPECT_EQ(fixture.picture().view().image().size(), title);
    EXPECT_EQ(facts(), titleFacts);

    fixture.view(1); // explosion, 8-bit
    const QString before = facts();
    fixture.find<QPushButton>("compress")->click();
    EXPECT_TRUE(facts().contains("Compression: rle8")) << facts().toStdString();
    // Undoing Compress brings back the facts from before, and the list keeps row 1 current.
    fixture.action("undo")->trigger();
    EXPECT_EQ(facts(), before);
    EXPECT_EQ(fixture.list()->currentRow(), 1);
}

TEST(WindowDocument, TitleNamesTheFileAndShowsUnsavedChanges) {
    ScriptedWindow empty;
    EXPECT_EQ(empty.window->windowTitle(), kTitle);

    Document fixture;
    // Qt shows the [*] placeholder as an asterisk only while the window is marked modified.
    const QString title = QStringLiteral("ships.dxg[*] \u2014 ") + kTitle;
    EXPECT_EQ(fixture.window->windowTitle(), title);
    EXPECT_FALSE(fixture.window->isWindowModified());
    fixture.find<QPushButton>("compress")->click();
    EXPECT_TRUE(fixture.window->isWindowModified());
    fixture.answer(fixture.file("smaller.dxg"));
    fixture.window->saveClicked();
    // Saving under a new name renames the title and clears the mark.
    EXPECT_EQ(fixture.window->windowTitle(), QStringLiteral("smaller.dxg[*] \u2014 ") + kTitle);
    EXPECT_FALSE(fixture.window->isWindowModified());
}

// Load brings its page forward, each log shows its newest line, and Dump
// says when a picture wrote no file.
TEST(WindowDocument, LogsShowWhatHappened) {
    QTemporaryDir folder;
    const std::string gaps = folder.filePath("gaps.dxg").toStdString();
    {
        // The built list starts with an empty item named gap, followed by 40 copies that cycle
        // through the sample's five pictures (i = 7 copies item 2). That is enough lines for the
        // logs to scroll.
        PictureCollection sample;
        sample.loadFromFile(kSample, pictureKinds());
        PictureCollection list;
        list.addItem().setName("gap");
        for (int i = 0; i < 40; ++i) {
            PictureItem& item = list.addItem();
            item.assign(&sample.items(i % 5));
            item.setName(sample.items(i % 5).name());
        }
        list.saveToFile(gaps);
    }
    ScriptedWindow fixture;
    fixture.window->show();
    auto* pages = fixture.find<QTabWidget>("pagecontrol");
    // Page 2 is brought forward first, so the load is seen to switch back to page 0.
    pages->setCurrentIndex(2);
    ASSERT_TRUE(fixture.window->openFile(gaps));
    EXPECT_EQ(pages->currentIndex(), 0);

    fixture.dialogs->answer = [&](DialogKind, const std::string&) -> std::optional<std::string> {
        return folder.filePath("gaps.bmp").toStdString();
    };
    fixture.find<QPushButton>("dump")->click();
    const QStringList stats = linesOf(fixture.find<QPlainTextEdit>("stats"));
    // The lines after "Dumping..." follow the item order. Item 0 is empty, so its numbered name is
    // reported but not written, while item 1 gets gaps.0001.bmp.
    const qsizetype dumping = stats.indexOf("Dumping...");
    ASSERT_GE(dumping, 0);
    EXPECT_EQ(stats[dumping + 1],
              folder.filePath("gaps.0000.bmp") + " (empty picture, no file written)");
    EXPECT_EQ(stats[dumping + 2], folder.filePath("gaps.0001.bmp"));
    EXPECT_FALSE(QFile::exists(folder.filePath("gaps.0000.bmp")));

    fixture.find<QPushButton>("compress")->click();
    const auto expectNewestLineShown = [&](const char* log) {
        SCOPED_TRACE(log);
        const QScrollBar* bar = fixture.find<QPlainTextEdit>(log)->verticalScrollBar();
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), bar->maximum());
    };
    expectNewestLineShown("stats");
    expectNewestLineShown("compstats");
    // Loading another file from another page shows its lines too.
    pages->setCurrentIndex(2);
    // The document was changed by Compress, so loading again asks first; Discard lets the load go
    // ahead.
    answerBoxesDuring([&] { ASSERT_TRUE(fixture.window->openFile(gaps)); }, {QMessageBox::Discard});
    expectNewestLineShown("stats");
}

// Pack replaces the list as one step of the history, and the document knows
// its file: its size as loaded, and its name once saved under another.
TEST(WindowDocument, PackIsOneStepAndTheDocumentKnowsItsFile) {
    Document fixture;
    fixture.window->show();
    const std::string folder = fixture.file("unpacked");
    fixture.dialogs->answer = [&](DialogKind, const std::string&) { return std::optional(folder); };
    // Unpack writes all five pictures to the folder. The removal that follows leaves four in the
    // list, so Pack's rebuild from the folder is visible as five names again.
    fixture.window->unpackClicked();
    fixture.list()->setCurrentRow(4);
    fixture.editor().confirmRemove = [](const QString&) { return true; };
    fixture.key(Qt::Key_Delete);
    const std::vector<std::uint8_t> beforePack = fixture.saved();
    answerBoxesDuring([&] { fixture.window->packClicked(); }, {QMessageBox::Discard});
    EXPECT_EQ(fixture.shownNames().size(), 5);
    // A packed list comes from a folder, so it has no document file until it is saved.
    EXPECT_TRUE(fixture.window->workbench().documentFile().empty());

    // Undoing Pack brings back the four-picture list and the file name it had.
    fixture.action("undo")->trigger();
    EXPECT_EQ(fixture.saved(), beforePack);
    EXPECT_EQ(fixture.shownNames().size(), 4);
    EXPECT_EQ(fixture.window->workbench().documentFile(), fixture.file("ships.dxg"));
    fixture.action("redo")->trigger();
    EXPECT_EQ(fixture.shownNames().size(), 5);
    // Two undos take back Pack and then the removal, which returns exactly the sample's bytes.
    fixture.action("undo")->trigger();
    fixture.action("undo")->trigger();
    EXPECT_EQ(fixture.saved(), readFileBytes(kSample));

    // Compress logs the size the file had when loaded, wherever it went.
    std::filesystem::rename(fixture.file("ships.dxg"), fixture.file("moved.dxg"));
    fixture.find<QPushButton>("compress")->click();
    const QStringList lines = linesOf(fixture.find<QPlainTextEdit>("compstats"));
    EXPECT_TRUE(lines.contains("Old file size in bytes: 13601")) << lines.join('\n').toStdString();

    // Saved under another name, the document is that file: Dump offers it.
    fixture.answer(fixture.file("other.dxg"));
    fixture.window->saveClicked();
    fixture.dialogs->asked.clear();
    fixture.dialogs->answer = [](DialogKind, const std::string&) -> std::optional<std::string> {
        return std::nullopt;
    };
    // Dump offers the document's name with .bmp in place of .dxg, so after the save it suggests
    // other.bmp.
    fixture.window->dumpClicked();
    ASSERT_EQ(fixture.dialogs->asked.size(), 1u);
    EXPECT_EQ(fixture.dialogs->asked[0],
              std::make_pair(DialogKind::SaveBMP, fixture.file("other.bmp")));
}

} // namespace
} // namespace pixmend
