// The "Name encoding" menu: the list, the picture window and the logs read
// the names in the code page chosen, and the choice is kept for the file.
#include "app/window/picture_list_editor.h"
#include "app/window/picture_window.h"
#include "app/window/recent_files.h"
#include "imagelist/picture_collection.h"
#include "support/temp_folder.h"
#include "window_support.h"

#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace pixmend {
namespace {

using support::ScriptedWindow;

// Sample whose picture names read differently depending on the code page chosen.
const std::string kJapanese = PIXMEND_SOURCE_DIR "/tests/data/japanese.dxg";

// Texts of the list in row order, which are the names as read with the current choice.
QStringList namesShown(const ScriptedWindow& fixture) {
    QStringList names;
    const auto* list = fixture.find<QListWidget>("names");
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Finds the menu action whose data is the given encoding key by scanning every QAction child of
// the menu; returns null when none matches, so callers can assert on it.
QAction* choice(const ScriptedWindow& fixture, const QString& data) {
    auto* menu = fixture.find<QMenu>("nameEncodingMenu");
    for (QAction* action : menu->findChildren<QAction*>())
        if (action->data().toString() == data)
            return action;
    return nullptr;
}

TEST(NameEncodingMenu, TheChoiceChangesWhatTheWindowShowsAndIsKeptForTheFile) {
    // Starts from empty application settings so that no encoding kept for a path in an earlier run
    // can affect the first load.
    QSettings(QStringLiteral("Pixmend"), QStringLiteral("Pixmend")).clear();
    QTemporaryDir folder;
    // Works on a copy in a temporary folder, so saving and the choice kept for the path never
    // touch the sample itself.
    const std::string file = folder.filePath("jp.dxg").toStdString();
    std::filesystem::copy_file(kJapanese, file);
    // The same four names read two ways; the last is plain ASCII, so both readings agree on it.
    const QStringList japanese = {QStringLiteral("\u4E3B\u4EBA\u516C"),
                                  QStringLiteral("\u6575\u30AD\u30E3\u30E9"),
                                  QStringLiteral("\u30DC\u30B9_1"), QStringLiteral("explosion")};
    const QStringList latin = {QStringLiteral("\u017D\u00E5\uFFFDl\u0152\u00F6"),
                               QStringLiteral("\u201CG\u0192L\u0192\u0192\u0192\u2030"),
                               QStringLiteral("\u0192{\u0192X_1"), QStringLiteral("explosion")};

    ScriptedWindow fixture;
    auto* button = fixture.find<QToolButton>("nameencoding");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->menu(), fixture.find<QMenu>("nameEncodingMenu"));
    ASSERT_TRUE(fixture.window->openFile(file));
    EXPECT_EQ(namesShown(fixture), japanese);
    // Auto picks an encoding for this file, and the button and the auto entry both name the one it
    // picked.
    EXPECT_EQ(button->text(), "Names: Shift-JIS");
    QAction* automatic = choice(fixture, "auto");
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(automatic->text(), "Auto (Shift-JIS)");
    EXPECT_TRUE(automatic->isChecked());

    PictureWindow& picture = fixture.window->listEditor().pictureWindow();
    fixture.find<QListWidget>("names")->setCurrentRow(0);
    picture.showPicture(0);
    EXPECT_TRUE(picture.windowTitle().startsWith(japanese[0]))
        << picture.windowTitle().toStdString();

    QAction* windows1252 = choice(fixture, "windows-1252");
    ASSERT_NE(windows1252, nullptr);
    // trigger() acts like a menu click: the list is read again, the selected row stays and the
    // open picture window takes the new title.
    windows1252->trigger();
    EXPECT_EQ(namesShown(fixture), latin);
    EXPECT_TRUE(windows1252->isChecked());
    EXPECT_EQ(button->text(), "Names: windows-1252");
    EXPECT_EQ(fixture.find<QListWidget>("names")->currentRow(), 0);
    EXPECT_TRUE(picture.windowTitle().startsWith(latin[0])) << picture.windowTitle().toStdString();
    // Log lines from now on read their names in it too.
    fixture.window->compressClicked();
    EXPECT_TRUE(fixture.find<QPlainTextEdit>("compstats")
                    ->toPlainText()
                    .contains(QStringLiteral("Compressing: ") + latin[1]));
    // The choice is kept for the file's path.
    EXPECT_EQ(RecentFiles().nameEncoding(QString::fromStdString(file)), "windows-1252");
    // Saved under a new name, the file takes the choice along.
    const std::string savedAs = folder.filePath("copy.dxg").toStdString();
    fixture.dialogs->answer = [&](DialogKind, const std::string&) { return savedAs; };
    fixture.window->saveClicked();
    EXPECT_EQ(fixture.window->workbench().documentFile(), savedAs);
    EXPECT_EQ(RecentFiles().nameEncoding(QString::fromStdString(savedAs)), "windows-1252");

    // The file opened again reads as it was last chosen; another file finds its own.
    ScriptedWindow again;
    ASSERT_TRUE(again.window->openFile(savedAs));
    EXPECT_EQ(namesShown(again), latin);
    ASSERT_TRUE(again.window->openFile(file));
    EXPECT_EQ(namesShown(again), latin);
    // A file with no kept choice gets its own encoding rather than the one last used.
    ASSERT_TRUE(again.window->openFile(PIXMEND_SOURCE_DIR "/samples/ships.dxg"));
    EXPECT_EQ(again.find<QToolButton>("nameencoding")->text(), "Names: UTF-8");
    ASSERT_TRUE(again.window->openFile(file));
    choice(again, "auto")->trigger();
    EXPECT_EQ(namesShown(again), japanese);
    EXPECT_EQ(RecentFiles().nameEncoding(QString::fromStdString(file)), "auto");
    // The file's bytes did not change by reading.
    EXPECT_EQ(testing::readFileBytes(file), testing::readFileBytes(kJapanese));
}

TEST(NameEncodingMenu, ATypedNameIsStoredInTheChosenCodePageOrRefused) {
    QSettings(QStringLiteral("Pixmend"), QStringLiteral("Pixmend")).clear();
    ScriptedWindow fixture;
    ASSERT_TRUE(fixture.window->openFile(kJapanese));
    PictureListEditor& editor = fixture.window->listEditor();
    // askName supplies the typed name, so renamePicture runs without showing a dialog.
    editor.askName = [](const QString&) -> std::optional<QString> {
        return QStringLiteral("\u52C7\u8005");
    };
    auto* list = fixture.find<QListWidget>("names");
    list->setCurrentRow(3);
    // Under auto, renaming the fourth picture raises no box.
    EXPECT_TRUE(support::closeBoxesDuring([&] { editor.renamePicture(); }).empty());
    const PictureCollection& pictures = fixture.window->workbench().imageList().items();
    // The collection keeps the name as bytes in the code page in use, while the list shows it read
    // back as the typed text.
    EXPECT_EQ(pictures.items(3).name(), "\x97\x45\x8E\xD2");
    EXPECT_EQ(list->item(3)->text(), QStringLiteral("\u52C7\u8005"));

    choice(fixture, "windows-1252")->trigger();
    list->setCurrentRow(0);
    // Under windows-1252 the first character cannot be encoded, so the rename is refused with one
    // box that names that character.
    const auto boxes = support::closeBoxesDuring([&] { editor.renamePicture(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("\u52C7 cannot be stored in windows-1252; choose a "
                                            "name encoding that has it."));
    // The refused rename leaves the first picture's stored bytes as they were.
    EXPECT_EQ(pictures.items(0).name(), "\x8E\xE5\x90\x6C\x8C\xF6");
}

} // namespace
} // namespace pixmend
