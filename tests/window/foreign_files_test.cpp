// Image lists written by other programs in the window: Load then Save gives
// the same bytes, the picture window shows pictures of other kinds and edits
// the settings other programs stored, and a file that cannot be loaded says
// where and what in its error box.
#include "support/temp_folder.h"
#include "window_support.h"

#include "app/window/picture_list_editor.h"
#include "app/window/picture_view.h"
#include "app/window/picture_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pixmend {
namespace {

using support::closeBoxesDuring;
using support::ScriptedWindow;
using testing::readFileBytes;
using testing::writeFileBytes;

// Folder of sample files, joined at compile time by string literal concatenation, so
// PIXMEND_SOURCE_DIR must expand to a string literal.
const std::string kCorpus = PIXMEND_SOURCE_DIR "/tests/data/";

// The main window with a file loaded.
struct Loaded : ScriptedWindow {
    // Answers the next dialog with the given path for exactly this load, then clears the answer so
    // later dialogs in a test are not handed the same file.
    explicit Loaded(const std::string& file) {
        dialogs->answer = [file](DialogKind, const std::string&) -> std::optional<std::string> {
            return file;
        };
        window->loadClicked();
        dialogs->answer = nullptr;
    }
    // Opens the picture window on a row of the list.
    PictureWindow& open(int row) {
        auto* names = find<QListWidget>("names");
        names->setCurrentRow(row);
        // The test relies on Return pressed in the list opening the picture window for the current
        // row; the editor then hands back that window.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(names, &press);
        return window->listEditor().pictureWindow();
    }
    // Qt's findChild returns null when no child has that name, which the last check of the
    // settings test relies on.
    template <typename Widget> Widget* in(PictureWindow& picture, const QString& name) {
        return picture.findChild<Widget*>(name);
    }
};

TEST(ForeignFilesWindow, LoadThenSaveGivesTheSameBytes) {
    QTemporaryDir folder;
    // Each sample is loaded and saved to a fresh path in the temporary folder, and the saved bytes
    // must equal the sample's bytes exactly.
    for (const char* name : {"extended_library.dxg", "own_kinds.dxg", "other_choices.dxg",
                             "mixed_50.dxg", "two_lists.dxg", "padded.dxg"}) {
        SCOPED_TRACE(name);
        Loaded fixture(kCorpus + name);
        // A new file each time: saving over another one would ask first.
        const std::string saved = folder.filePath(QString::fromLatin1(name)).toStdString();
        fixture.dialogs->answer = [&](DialogKind, const std::string&) { return saved; };
        // An empty list of closed boxes means the save raised no message at all.
        EXPECT_TRUE(closeBoxesDuring([&] { fixture.window->saveClicked(); }).empty());
        EXPECT_EQ(readFileBytes(saved), readFileBytes(kCorpus + name));
    }
}

TEST(ForeignFilesWindow, PicturesOfOtherKindsAreShownOrDescribed) {
    Loaded fixture(kCorpus + "own_kinds.dxg");
    PictureWindow& picture = fixture.open(0);
    auto* message = fixture.in<QLabel>(picture, "message");
    EXPECT_FALSE(message->isVisible());
    EXPECT_EQ(picture.view().image().size(), QSize(12, 10)) << "the PNG, through Qt";
    EXPECT_TRUE(fixture.in<QLabel>(picture, "facts")->text().contains("TPngImage"));
    picture.showPicture(1);
    EXPECT_EQ(picture.view().image().size(), QSize(16, 8)) << "the JPEG after its length";
    picture.showPicture(2);
    EXPECT_EQ(picture.view().image().size(), QSize(6, 5)) << "the GIF";
    // Picture 4 is a kind the view does not draw, so the message label takes its place and gives
    // its kind and byte count.
    picture.showPicture(4);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "a picture of kind TVectorImage, 7 bytes, kept as it is");
}

TEST(ForeignFilesWindow, ExtraSettingsAreListedAndEdited) {
    Loaded fixture(kCorpus + "extended_library.dxg");
    PictureWindow& picture = fixture.open(0);
    auto* x = fixture.in<QLineEdit>(picture, "extra:x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->text(), "16");
    EXPECT_EQ(fixture.in<QLineEdit>(picture, "extra:Hint")->text(), "door 0");
    // setText clears the modified flag, so it is set again by hand to make the edit look like one
    // the user typed before editingFinished is sent.
    x->setText("99");
    x->setModified(true);
    emit x->editingFinished();
    QApplication::processEvents();
    // The first extra of the first item is the x setting; the new value must reach the model and
    // mark the workbench changed.
    const PictureItem& item = fixture.window->workbench().imageList().items().items(0);
    EXPECT_EQ(item.extras()[0].value.integer, 99);
    EXPECT_TRUE(fixture.window->workbench().changed());
    // Looked up afresh so the check covers the field the window shows after the edit.
    EXPECT_EQ(fixture.in<QLineEdit>(picture, "extra:x")->text(), "99");

    // A value the setting cannot take is refused in the error box.
    auto* y = fixture.in<QLineEdit>(picture, "extra:y");
    y->setText("low");
    y->setModified(true);
    // A value that is not a number raises exactly one box and leaves the stored integer at 0.
    const auto shown = closeBoxesDuring([&] { emit y->editingFinished(); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "'low' is not a valid value for y.");
    EXPECT_EQ(item.extras()[1].value.integer, 0);

    // Switching to the second picture must drop fields that only the first picture had.
    picture.showPicture(1);
    QApplication::processEvents();
    EXPECT_EQ(fixture.in<QLineEdit>(picture, "extra:Hint"), nullptr) << "room1 has no Hint";
}

TEST(ForeignFilesWindow, AFileThatCannotBeLoadedSaysWhereAndWhat) {
    QTemporaryDir folder;
    std::vector<std::uint8_t> library = readFileBytes(kCorpus + "extended_library.dxg");
    const std::string cut = folder.filePath("cut.dxg").toStdString();
    // Cutting the sample to 3000 bytes ends the stream inside the data of picture 2, so the box
    // shows both the chain of stream errors and the file, index and name of the picture.
    library.resize(3000);
    writeFileBytes(cut, library);
    // A bare window with nothing loaded before this load.
    ScriptedWindow fixture;
    fixture.dialogs->answer = [&](DialogKind, const std::string&) { return cut; };
    const auto shown = closeBoxesDuring([&] { fixture.window->loadClicked(); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.toStdString(),
              "Error reading TPictureCollectionComponent.List: Error reading "
              "TPictureCollectionItem.Picture.Data: Stream read error.\n\n" +
                  cut + ": picture 2 (\"room2\"): its picture data is cut short");
}

} // namespace
} // namespace pixmend
