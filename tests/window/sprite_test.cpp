// The picture window as a sprite editor: the cells played in order over the
// chosen range, exported as an animated GIF, and the palette page, whose
// changes are steps Undo gives back.
#include "window_support.h"

#include "app/commands/picture_palette.h"
#include "app/window/animation_bar.h"
#include "app/window/palette_panel.h"
#include "app/window/picture_view.h"
#include "base/stream.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using support::ScriptedWindow;

const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

// The sample loaded, the picture window open on the explosion: four cells of
// 24 × 24.
struct Explosion : ScriptedWindow {
    Explosion() {
        EXPECT_TRUE(window->openFile(kSample));
        list()->setCurrentRow(1);
        key(Qt::Key_Return);
    }
    AnimationBar& bar() const { return picture().animation(); }
    void setRange(int first, int last, bool backAndForth) const {
        in<QSpinBox>("firstCell")->setValue(first);
        in<QSpinBox>("lastCell")->setValue(last);
        in<QComboBox>("playMode")->setCurrentIndex(backAndForth ? 1 : 0);
    }
    // The cells shown by count ticks of the timer.
    std::vector<int> played(int count) const {
        std::vector<int> cells;
        for (int i = 0; i < count; ++i) {
            bar().advance();
            cells.push_back(bar().shownCell().value_or(-1));
        }
        return cells;
    }
    void press(int code) const {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(&picture(), &event);
    }
    QAction* action(const char* name) const { return window->findChild<QAction*>(name); }
    std::vector<std::uint8_t> saved() const {
        MemoryStream stream;
        pictures().saveToStream(stream);
        return stream.bytes();
    }
};

TEST(SpriteWindow, ThePreviewPlaysTheRangeInOrder) {
    Explosion fixture;
    // Until it plays, the whole picture with its grid.
    EXPECT_FALSE(fixture.bar().shownCell());
    EXPECT_EQ(fixture.picture().view().image().size(), QSize(96, 24));

    fixture.setRange(1, 3, false);
    EXPECT_EQ(fixture.played(7), (std::vector<int>{1, 2, 3, 1, 2, 3, 1}));
    // Each frame shows its cell alone, cut from the picture.
    EXPECT_EQ(fixture.picture().view().image().size(), QSize(24, 24));
    const QImage picture = fixture.picture().view().image();
    fixture.bar().showWholePicture();
    const QImage whole = fixture.picture().view().image();
    EXPECT_EQ(picture, whole.copy(24, 0, 24, 24)); // cell 1 was shown last

    fixture.bar().showWholePicture();
    fixture.setRange(0, 3, true);
    EXPECT_EQ(fixture.played(8), (std::vector<int>{0, 1, 2, 3, 2, 1, 0, 1}));

    // Space plays and pauses at the chosen rate; the arrows step a cell.
    fixture.in<QSpinBox>("rate")->setValue(25);
    fixture.bar().showWholePicture();
    fixture.press(Qt::Key_Space);
    EXPECT_TRUE(fixture.bar().playing());
    EXPECT_EQ(fixture.bar().shownCell(), 0);
    EXPECT_EQ(fixture.picture().findChild<QTimer*>("animationTimer")->interval(), 40);
    fixture.press(Qt::Key_Space);
    EXPECT_FALSE(fixture.bar().playing());
    fixture.press(Qt::Key_Right);
    fixture.press(Qt::Key_Right);
    EXPECT_EQ(fixture.bar().shownCell(), 2);
    fixture.press(Qt::Key_Left);
    fixture.press(Qt::Key_Left);
    fixture.press(Qt::Key_Left);
    EXPECT_EQ(fixture.bar().shownCell(), 3); // round from the first to the last

    // The settings stay with the picture while the file is open.
    fixture.list()->setCurrentRow(0);
    EXPECT_EQ(fixture.bar().settings().rate, 10);
    fixture.list()->setCurrentRow(1);
    EXPECT_EQ(fixture.bar().settings().rate, 25);
    EXPECT_TRUE(fixture.bar().settings().backAndForth);
}

TEST(SpriteWindow, TheControlsHoldStillAndThePictureTakesTheKeys) {
    Explosion fixture;
    QWidget& window = fixture.picture();
    window.show();
    auto* rate = fixture.in<QSpinBox>("rate");
    const QPoint rateAt = rate->mapTo(&window, QPoint());
    fixture.bar().togglePlay();
    EXPECT_EQ(rate->mapTo(&window, QPoint()), rateAt); // Play became Pause
    fixture.bar().togglePlay();
    EXPECT_EQ(fixture.in<QLabel>("cellNote")->text(), "Cell 1 of 4");

    // The keys reach the picture, not the scroll area around it.
    PictureView& view = fixture.picture().view();
    const auto pressOnView = [&](int code) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    };
    EXPECT_NE(view.focusPolicy() & Qt::ClickFocus, 0);
    pressOnView(Qt::Key_Right);
    EXPECT_EQ(fixture.bar().shownCell(), 1);
    EXPECT_EQ(fixture.in<QLabel>("cellNote")->text(), "Cell 2 of 4");

    // The onion skin: the cell before, under the one shown.
    EXPECT_TRUE(view.underlay().isNull());
    fixture.in<QCheckBox>("onionSkin")->setChecked(true);
    pressOnView(Qt::Key_Right);
    fixture.bar().showWholePicture();
    const QImage whole = view.image();
    pressOnView(Qt::Key_Right);
    pressOnView(Qt::Key_Right);
    pressOnView(Qt::Key_Right);
    EXPECT_EQ(fixture.bar().shownCell(), 2);
    EXPECT_EQ(view.underlay(), whole.copy(24, 0, 24, 24));

    // Background… asks for the background, not the transparent colour.
    int asked = 0;
    fixture.picture().askColor = [](std::uint32_t) -> std::optional<std::uint32_t> {
        ADD_FAILURE() << "asked for the transparent colour";
        return std::nullopt;
    };
    fixture.picture().askBackground = [&](std::uint32_t) -> std::optional<std::uint32_t> {
        ++asked;
        return 0x00FF00;
    };
    fixture.in<QToolButton>("background")->click();
    EXPECT_EQ(asked, 1);

    // At the window's first size every palette button is in sight.
    fixture.in<QTabWidget>("pages")->setCurrentIndex(1);
    QApplication::processEvents();
    for (const char* name :
         {"changeColor", "exportPalette", "importPalette", "remapPalette", "applyPalette"}) {
        auto* button = fixture.in<QPushButton>(name);
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << name;
    }
}

TEST(SpriteWindow, CellsThatDoNotDivideThePictureAreSaidSo) {
    Explosion fixture;
    fixture.in<QSpinBox>("PatternWidth")->setValue(40);
    // 96 pixels hold two whole cells of 40.
    fixture.setRange(0, 9, false);
    EXPECT_EQ(fixture.played(3), (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(
        fixture.in<QLabel>("cellNote")->text().contains("do not divide the picture evenly"));
}

TEST(SpriteWindow, ExportAnimationWritesTheRangeAtTheRate) {
    Explosion fixture;
    QTemporaryDir folder;
    const std::string gif = folder.filePath("boom.gif").toStdString();
    std::vector<std::string> offered;
    fixture.dialogs->answer = [&](DialogKind kind,
                                  const std::string& name) -> std::optional<std::string> {
        EXPECT_EQ(kind, DialogKind::SaveAnimation);
        offered.push_back(name);
        return gif;
    };
    fixture.setRange(1, 3, false);
    fixture.in<QSpinBox>("rate")->setValue(20);
    fixture.in<QPushButton>("exportAnimation")->click();
    ASSERT_TRUE(std::filesystem::exists(gif));
    // Offered first beside the list under the picture's name, then the name
    // the user gave.
    fixture.in<QPushButton>("exportAnimation")->click();
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_TRUE(offered[0].ends_with("/samples/explosion.gif")) << offered[0];
    EXPECT_EQ(offered[1], gif);
    // ImageMagick counts the frames and reads each one's delay.
    QProcess identify;
    identify.start("identify", {"-format", "%T %wx%h\n", QString::fromStdString(gif)});
    ASSERT_TRUE(identify.waitForFinished(30000));
    EXPECT_EQ(identify.readAllStandardOutput().toStdString(), "5 24x24\n5 24x24\n5 24x24\n");
}

TEST(SpriteWindow, APaletteChangeIsOneStepUndoGivesBack) {
    Explosion fixture;
    const std::vector<std::uint8_t> before = fixture.saved();
    PalettePanel& palette = fixture.picture().palette();
    ASSERT_TRUE(palette.table());
    EXPECT_EQ(palette.table()->colors.size(), 256u);
    // Entry 0, fuchsia, is every pixel outside the fireballs.
    EXPECT_EQ(palette.table()->colors[0], (Rgb{255, 0, 255, 0}));
    EXPECT_GT(palette.table()->uses[0], 1000u);
    palette.selectEntry(0);
    EXPECT_TRUE(fixture.in<QLabel>("paletteEntry")->text().startsWith("Index 0: #FF00FF, "));

    palette.askColor = [](std::uint32_t was) -> std::optional<std::uint32_t> {
        EXPECT_EQ(was, 0xFF00FFu);
        return 0x00FF00u;
    };
    palette.changeClicked();
    EXPECT_EQ(palette.table()->colors[0], (Rgb{0, 255, 0, 0}));
    // The picture shows it at once: its corner pixel is now green.
    EXPECT_EQ(fixture.picture().view().image().pixel(0, 0) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_NE(fixture.saved(), before);
    fixture.action("undo")->trigger();
    EXPECT_EQ(fixture.saved(), before);
    EXPECT_EQ(palette.table()->colors[0], (Rgb{255, 0, 255, 0}));
    fixture.action("redo")->trigger();
    EXPECT_EQ(palette.table()->colors[0], (Rgb{0, 255, 0, 0}));

    // Applied to the ship and the stars, as one step.
    palette.choosePictures = [](const std::vector<std::pair<int, QString>>& candidates)
        -> std::optional<std::vector<int>> {
        EXPECT_EQ(candidates.size(), 3u); // ship, stars, cursor; not the title
        return std::vector<int>{0, 2};
    };
    const std::vector<std::uint8_t> beforeApply = fixture.saved();
    fixture.in<QPushButton>("applyPalette")->click();
    EXPECT_EQ(*colorsOf(fixture.pictures().items(0).picture().graphic()), palette.table()->colors);
    fixture.action("undo")->trigger();
    EXPECT_EQ(fixture.saved(), beforeApply);

    // A true-colour picture has no table: the page says so.
    fixture.list()->setCurrentRow(3);
    EXPECT_FALSE(palette.table());
    EXPECT_FALSE(fixture.in<QPushButton>("exportPalette")->isEnabled());
}

TEST(SpriteWindow, PaletteFilesGoOutAndComeBackThroughTheDialogs) {
    Explosion fixture;
    QTemporaryDir folder;
    const std::string riff = folder.filePath("boom.pal").toStdString();
    fixture.dialogs->answer = [&](DialogKind kind,
                                  const std::string&) -> std::optional<std::string> {
        return kind == DialogKind::SavePalette ? "riff:" + riff : riff;
    };
    fixture.in<QPushButton>("exportPalette")->click();
    std::ifstream file(riff, std::ios::binary);
    std::string start(4, '\0');
    file.read(start.data(), 4);
    EXPECT_EQ(start, "RIFF");
    // The same table back changes nothing and keeps no step.
    const std::vector<std::uint8_t> before = fixture.saved();
    fixture.in<QPushButton>("importPalette")->click();
    EXPECT_EQ(fixture.saved(), before);
    EXPECT_FALSE(fixture.action("undo")->isEnabled());
}

} // namespace
} // namespace pixmend
