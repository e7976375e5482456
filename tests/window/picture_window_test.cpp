// The picture window and the list box's editing: what the window draws, the
// settings form, the eyedropper, and the list edits with their keys.
#include "window_support.h"

#include "app/commands/picture_properties.h"
#include "app/window/picture_list_editor.h"
#include "app/window/picture_view.h"
#include "dib/dib.h"
#include "dib/png_file.h"
#include "support/pillow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using support::closeBoxesDuring;
using support::ScriptedWindow;

// Every test here loads this five-picture file; the assertions show its rows start ship,
// explosion, stars, title, cursor.
const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

// Reads the whole file as bytes, used to compare an exported file with its source. A path that
// cannot be opened gives an empty vector.
std::vector<char> bytesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The main window with the sample loaded, the picture window open on a row.
struct Opened : ScriptedWindow {
    // The open dialog is scripted to return the sample, then the answer is cleared so no later
    // dialog in a test is given it by accident. Return on the chosen row opens the picture window.
    explicit Opened(int row = 0) {
        dialogs->answer = [](DialogKind, const std::string&) -> std::optional<std::string> {
            return kSample;
        };
        window->loadClicked();
        dialogs->answer = nullptr;
        list()->setCurrentRow(row);
        key(Qt::Key_Return);
    }
    // Row texts in list order, compared against expected name lists.
    QStringList shownNames() const {
        QStringList names;
        for (int i = 0; i < list()->count(); ++i)
            names << list()->item(i)->text();
        return names;
    }
};

TEST(PictureWindow, OpensOnTheChosenPictureAndFollowsTheList) {
    Opened fixture(1);
    PictureWindow& window = fixture.picture();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.index(), 1);
    // The title counts from 1 while index() counts from 0, so row 1 reads "2 of 5".
    EXPECT_TRUE(window.windowTitle().startsWith("explosion (2 of 5)"));
    EXPECT_EQ(window.view().image().size(), QSize(96, 24));
    const QString facts = fixture.in<QLabel>("facts")->text();
    EXPECT_TRUE(facts.contains("96 \u00D7 24")) << facts.toStdString();
    EXPECT_TRUE(facts.contains("Bits: 8")) << facts.toStdString();

    // Changing the list row alone moves the open window; no second Return is needed.
    fixture.list()->setCurrentRow(3);
    EXPECT_EQ(window.index(), 3);
    EXPECT_EQ(window.view().image().size(), QSize(80, 20));
    fixture.in<QToolButton>("previous")->click();
    EXPECT_EQ(fixture.list()->currentRow(), 2);
    fixture.in<QToolButton>("next")->click();
    fixture.in<QToolButton>("next")->click();
    EXPECT_EQ(fixture.list()->currentRow(), 4);
    // Next is disabled on the last row, 4 of rows 0 to 4.
    EXPECT_FALSE(fixture.in<QToolButton>("next")->isEnabled());
}

TEST(PictureWindow, GridCellsFollowThePatternSettings) {
    Opened fixture(0); // the 64 x 32 ship
    PictureWindow& window = fixture.picture();
    // Every expected rectangle below is in view pixels at zoom 2, that is, picture pixels doubled.
    window.setZoom(2);
    struct Case {
        int patternWidth, patternHeight, skipWidth, skipHeight;
        int column, row;
        QRect expected; // at 2x
    };
    // Cells step by pattern plus skip. In the third case column 4 starts at 4 × (10 + 2) = 48 and
    // row 2 at 2 × (8 + 4) = 24, doubled to (96, 48), and the 10 × 8 cell doubles to 20 × 16. A
    // zero size covers the picture's own extent, so the second case is the whole 64 × 32. The spin
    // box minimum is 0, so the -1 height is clamped to 0 and also gives the full height.
    const Case cases[] = {
        {32, 32, 0, 0, 1, 0, {64, 0, 64, 64}},
        {0, 0, 0, 0, 0, 0, {0, 0, 128, 64}},
        {10, 8, 2, 4, 4, 2, {96, 48, 20, 16}},
        {16, -1, 0, 0, 3, 0, {96, 0, 32, 64}},
    };
    for (const Case& c : cases) {
        fixture.in<QSpinBox>("PatternWidth")->setValue(c.patternWidth);
        fixture.in<QSpinBox>("PatternHeight")->setValue(c.patternHeight);
        fixture.in<QSpinBox>("SkipWidth")->setValue(c.skipWidth);
        fixture.in<QSpinBox>("SkipHeight")->setValue(c.skipHeight);
        EXPECT_EQ(window.view().cellRect(c.column, c.row), c.expected)
            << c.patternWidth << "x" << c.patternHeight;
    }
    // Fit fills the viewport; the keys step the zoom and 0 fits again.
    window.setZoom(0);
    // The fit scale depends on the viewport, so the checks below are relative to it; above 1 means
    // the picture is enlarged.
    const double fitted = window.view().scale();
    EXPECT_GT(fitted, 1.0);
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
    QApplication::sendEvent(&window, &plus);
    // Plus steps from the truncated fit scale to the next whole zoom: a fit of 2.7 gives 3, and
    // minus then gives 2.
    EXPECT_EQ(window.view().zoom(), int(fitted) + 1);
    QKeyEvent minus(QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier, QStringLiteral("-"));
    QApplication::sendEvent(&window, &minus);
    EXPECT_EQ(window.view().zoom(), int(fitted));
    QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
    QApplication::sendEvent(&window, &zero);
    EXPECT_EQ(window.view().zoom(), 0);
    // Zoom 0 means fit, and the zoom combo shows it as its first entry.
    EXPECT_EQ(fixture.in<QComboBox>("zoom")->currentIndex(), 0);
}

TEST(PictureWindow, EverySettingIsEditedThroughTheForm) {
    Opened fixture(0);
    PictureItem& ship = fixture.pictures().items(0);
    fixture.in<QSpinBox>("PatternWidth")->setValue(16);
    fixture.in<QSpinBox>("PatternHeight")->setValue(3);
    fixture.in<QSpinBox>("SkipWidth")->setValue(2);
    fixture.in<QSpinBox>("SkipHeight")->setValue(7);
    fixture.in<QCheckBox>("SystemMemory")->setChecked(true);
    fixture.in<QCheckBox>("Transparent")->setChecked(false);
    auto* color = fixture.in<QLineEdit>("TransparentColor");
    // QLineEdit::setText clears the modified flag, so it is set again, as typing would, before
    // editingFinished is emitted.
    color->setText("#0080FF");
    color->setModified(true);
    emit color->editingFinished();
    auto* name = fixture.in<QLineEdit>("Name");
    name->setText(QString::fromUtf8("n\u00E4ve"));
    name->setModified(true);
    emit name->editingFinished();

    EXPECT_EQ(ship.settings().patternWidth, 16);
    EXPECT_EQ(ship.settings().patternHeight, 3);
    EXPECT_EQ(ship.settings().skipWidth, 2);
    EXPECT_EQ(ship.settings().skipHeight, 7);
    EXPECT_TRUE(ship.settings().systemMemory);
    EXPECT_FALSE(ship.settings().transparent);
    // The form's #0080FF is stored with its bytes reversed: red 00, green 80 and blue FF become
    // 0xFF8000, with blue in the high byte.
    EXPECT_EQ(ship.settings().transparentColor, 0xFF8000);
    // The model holds the name as the UTF-8 bytes of the same text the form was given.
    EXPECT_EQ(ship.name(), "n\xC3\xA4ve");
    // After the rename the row stays selected, and the picture can be found under its new name.
    EXPECT_EQ(fixture.shownNames().first(), QString::fromUtf8("n\u00E4ve"));
    EXPECT_EQ(fixture.list()->currentRow(), 0);
    EXPECT_EQ(fixture.pictures().find("n\xC3\xA4ve"), &ship);

    // Sizes take no negative value; one a file holds shows as it is.
    for (const char* size : {"PatternWidth", "PatternHeight", "SkipWidth", "SkipHeight"})
        EXPECT_EQ(fixture.in<QSpinBox>(size)->minimum(), 0) << size;
    // This sets the value on the model directly, bypassing the form, so a value below the spin box
    // minimum can exist.
    ship.set(&PictureSettings::skipHeight, -4);
    fixture.picture().showPicture(0);
    // The form shows the stored -4 even though the spin box minimum is 0.
    EXPECT_EQ(fixture.in<QSpinBox>("SkipHeight")->value(), -4);
    // A step up from it goes to 0, with no error box.
    EXPECT_TRUE(closeBoxesDuring([&] { fixture.in<QSpinBox>("SkipHeight")->stepUp(); }).empty());
    // Stepping up from -4 lands on 0, not on -3.
    EXPECT_EQ(ship.settings().skipHeight, 0);
    fixture.in<QSpinBox>("SkipHeight")->setValue(7);
    EXPECT_EQ(ship.settings().skipHeight, 7);
    // Once the out-of-range value is gone, the minimum is back at 0.
    EXPECT_EQ(fixture.in<QSpinBox>("SkipHeight")->minimum(), 0);

    // A value the model refuses is reported and the form shows the old one.
    color->setText("#12345");
    color->setModified(true);
    // Five hex digits are refused. Exactly one box names the text, the model keeps 0xFF8000, and
    // the field is rewritten from the model via colorText.
    const auto boxes = closeBoxesDuring([&] { emit color->editingFinished(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("#12345")) << boxes[0].text.toStdString();
    EXPECT_EQ(ship.settings().transparentColor, 0xFF8000);
    EXPECT_EQ(color->text(), QString::fromStdString(colorText(0xFF8000)));

    // The colour dialog's answer is taken.
    fixture.picture().askColor = [](std::uint32_t rgb) -> std::optional<std::uint32_t> {
        // The dialog gets the current colour in RGB order, 0x0080FF, although the model holds
        // 0xFF8000.
        EXPECT_EQ(rgb, 0x0080FFu);
        return 0xFF00FFu;
    };
    fixture.in<QToolButton>("chooseColor")->click();
    EXPECT_EQ(ship.settings().transparentColor, 0xFF00FF);
    // The dialog's answer is stored and shown by its name rather than in hex.
    EXPECT_EQ(color->text(), "clFuchsia");
}

TEST(PictureWindow, EyedropperTakesTheClickedPixelsColour) {
    Opened fixture(1); // the explosion: fuchsia is its transparent colour
    PictureWindow& window = fixture.picture();
    // At zoom 4, picture pixel (12, 12) covers view pixels 48 to 51, so the click at 48 + 2 = 50
    // lands in its middle.
    window.setZoom(4);
    const QImage image = window.view().image();
    const QPoint pixel(12, 12); // the centre of the first frame
    // The mask drops alpha so only RGB is compared.
    const QRgb expected = image.pixel(pixel) & 0xFFFFFF;
    ASSERT_NE(expected, 0u);
    fixture.in<QToolButton>("eyedropper")->setChecked(true);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(pixel * 4 + QPoint(2, 2)),
                      QPointF(pixel * 4 + QPoint(2, 2)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&window.view(), &click);
    // The clicked colour is converted into the model's byte order with colorFromRgb before
    // comparing.
    EXPECT_EQ(fixture.pictures().items(1).settings().transparentColor, colorFromRgb(expected));
    // The eyedropper turns itself off after one pick.
    EXPECT_FALSE(fixture.in<QToolButton>("eyedropper")->isChecked());
    // The transparent pixels now show the checkerboard; others keep their colour.
    const QImage drawn = window.view().grab().toImage();
    EXPECT_NE(drawn.pixel(pixel * 4 + QPoint(2, 2)) & 0xFFFFFF, expected);
    // View pixel (90, 90) falls in picture pixel (22, 22) at zoom 4, and that pixel must be drawn
    // unchanged.
    EXPECT_EQ(drawn.pixel(QPoint(90, 90)) & 0xFFFFFF, image.pixel(22, 22) & 0xFFFFFF);
    fixture.in<QCheckBox>("checkerboard")->setChecked(false);
    // With the checkerboard off, the transparent pixel is drawn in its own colour again.
    EXPECT_EQ(window.view().grab().toImage().pixel(pixel * 4 + QPoint(2, 2)) & 0xFFFFFF, expected);
}

TEST(PictureWindow, PicturesThatCannotBeDrawnShowTheirFactsAndAMessage) {
    Opened fixture(0);
    // A default Dib, installed on row 2, gives a picture that has nothing to draw.
    Dib empty;
    fixture.pictures().items(2).picture().setGraphic(&empty);
    // A sixth item with no picture at all becomes row 5 once the names are relisted.
    fixture.pictures().addItem();
    fixture.window->workbench().relistNames();
    fixture.list()->setCurrentRow(5);
    EXPECT_TRUE(fixture.in<QLabel>("message")->isVisible());
    // With no graphic the facts read "No picture"; with an empty one they still describe its type.
    EXPECT_EQ(fixture.in<QLabel>("facts")->text(), "No picture");
    fixture.list()->setCurrentRow(2);
    EXPECT_TRUE(fixture.in<QLabel>("message")->isVisible());
    EXPECT_TRUE(fixture.in<QLabel>("facts")->text().contains("TDIB"));
    fixture.list()->setCurrentRow(0);
    // A drawable picture hides the message again.
    EXPECT_FALSE(fixture.in<QLabel>("message")->isVisible());
}

TEST(PictureList, MenuAndKeysEditTheListAndItFollows) {
    QTemporaryDir dir;
    Opened fixture(0);
    PictureListEditor& editor = fixture.editor();
    // Compares the list widget with the workbench's names, checking that the widget and the model
    // stay in step after each edit.
    const auto expectListShown = [&] {
        QStringList names;
        for (const std::string& name : fixture.window->workbench().names())
            names << QString::fromStdString(name);
        EXPECT_EQ(fixture.shownNames(), names);
    };

    // The menu offers what the selection allows.
    fixture.list()->setCurrentRow(0);
    QStringList enabled;
    const auto menu = editor.contextMenu();
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isEnabled())
            enabled << action->text();
    // Row 0 is the first row, so "Move up" is not among the enabled actions.
    EXPECT_EQ(enabled, (QStringList{"View", "Rename", "Add picture\u2026", "Replace picture\u2026",
                                    "Remove", "Move down", "Check pictures\u2026"}));

    editor.askName = [](const QString& current) -> std::optional<QString> {
        EXPECT_EQ(current, "ship");
        return QStringLiteral("boat");
    };
    // F2 renames through askName. Then Ctrl+Down twice and Ctrl+Up once move boat from row 0 to 1,
    // to 2 and back to 1, and the picture window follows to index 1.
    fixture.key(Qt::Key_F2);
    fixture.key(Qt::Key_Down, Qt::ControlModifier);
    fixture.key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(fixture.list()->currentRow(), 2);
    fixture.key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(fixture.shownNames(), (QStringList{"explosion", "boat", "stars", "title", "cursor"}));
    EXPECT_EQ(fixture.list()->currentRow(), 1);
    EXPECT_EQ(fixture.picture().index(), 1);
    expectListShown();

    // Remove asks first; No keeps the picture, Yes removes it.
    QStringList asked;
    bool answer = false;
    editor.confirmRemove = [&](const QString& name) {
        asked << name;
        return answer;
    };
    // Delete asks through confirmRemove; the first answer is No, so the count stays at 5.
    fixture.key(Qt::Key_Delete);
    EXPECT_EQ(fixture.list()->count(), 5);
    answer = true;
    fixture.key(Qt::Key_Delete);
    EXPECT_EQ(asked, (QStringList{"boat", "boat"}));
    EXPECT_EQ(fixture.shownNames(), (QStringList{"explosion", "stars", "title", "cursor"}));
    // After removal the selection stays on row 1, which is now "stars".
    EXPECT_EQ(fixture.list()->currentRow(), 1);
    EXPECT_EQ(fixture.pictures().find("boat"), nullptr);

    // Add reads the chosen file and selects the new picture at the end.
    const std::string added = dir.filePath("new one.bmp").toStdString();
    // Row 0, now the explosion, is written out so the picture added back has known content and
    // size.
    fixture.pictures().items(0).picture().saveToFile(added);
    fixture.dialogs->answer = [&](DialogKind kind,
                                  const std::string&) -> std::optional<std::string> {
        EXPECT_EQ(kind, DialogKind::OpenBMP);
        return added;
    };
    editor.addPicture();
    // The new name is the file name without its extension, and the picture lands at the end, row 4
    // of 5.
    EXPECT_EQ(fixture.shownNames().last(), "new one");
    EXPECT_EQ(fixture.list()->currentRow(), 4);
    EXPECT_EQ(fixture.picture().view().image().size(), QSize(96, 24));
    expectListShown();

    // Export writes what Dump writes.
    const std::string exported = dir.filePath("out.bmp").toStdString();
    fixture.dialogs->answer = [&](DialogKind kind,
                                  const std::string&) -> std::optional<std::string> {
        EXPECT_EQ(kind, DialogKind::SaveBMP);
        return exported;
    };
    fixture.in<QPushButton>("export")->click();
    // Exporting the selected, just-added picture reproduces, byte for byte, the file it was read
    // from.
    EXPECT_EQ(bytesOf(exported), bytesOf(added));

    // A file that cannot be read is reported and adds nothing.
    fixture.dialogs->answer = [&](DialogKind, const std::string&) -> std::optional<std::string> {
        return dir.filePath("missing.bmp").toStdString();
    };
    // A path that cannot be read gives one box and leaves the count at 5.
    const auto boxes = closeBoxesDuring([&] { editor.addPicture(); });
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(fixture.list()->count(), 5);
    expectListShown();
}

TEST(PictureList, NamesThatAreEmptyOrSharedAreMarkedAndCheckReportsThem) {
    // Row 2 is "stars", the picture renamed below.
    Opened fixture(2);
    PictureListEditor& editor = fixture.editor();
    const auto marks = [&] {
        // Pending events run before the marks are read, so the marks reflect the last edit.
        QCoreApplication::processEvents();
        QStringList tips;
        for (int row = 0; row < fixture.list()->count(); ++row) {
            const QListWidgetItem* item = fixture.list()->item(row);
            // Each row's icon and tooltip appear and disappear together.
            EXPECT_EQ(item->icon().isNull(), item->toolTip().isEmpty()) << row;
            tips << item->toolTip();
        }
        return tips;
    };
    EXPECT_EQ(marks(), QStringList(5));

    editor.askName = [](const QString&) -> std::optional<QString> {
        return QStringLiteral("ship");
    };
    fixture.key(Qt::Key_F2);
    // Renaming row 2 to "ship" marks both rows, and each mark gives the other row's 0-based index.
    EXPECT_EQ(marks(), (QStringList{"duplicate name, also picture 2", "",
                                    "duplicate name, also picture 0", "", ""}));

    // Check pictures shows what the command-line check prints.
    QStringList reports;
    editor.showCheckReport = [&](const QString& report, bool found) {
        EXPECT_TRUE(found);
        reports << report;
    };
    editor.checkPictures();
    // The report has one line per finding, then a total: 2 findings in 2 of the 5 pictures.
    EXPECT_EQ(reports, QStringList{"0 \"ship\": duplicate name, also picture 2\n"
                                   "2 \"ship\": duplicate name, also picture 0\n"
                                   "Checked 5 pictures: 2 findings in 2 pictures."});

    editor.askName = [](const QString&) -> std::optional<QString> { return QString(); };
    fixture.key(Qt::Key_F2);
    // An empty name is marked only on its own row, and row 0 loses its duplicate mark.
    EXPECT_EQ(marks(), (QStringList{"", "", "empty name", "", ""}));
    editor.askName = [](const QString&) -> std::optional<QString> {
        return QStringLiteral("stars");
    };
    fixture.key(Qt::Key_F2);
    // With a unique name again, every mark clears.
    EXPECT_EQ(marks(), QStringList(5));
}

// Replace picture names a refused file in the error box, and the warnings of
// a PNG it reads reach the unDumper's log.
TEST(PictureWindow, ReplaceNamesARefusedFileAndLogsWhatAPngChanged) {
    QTemporaryDir dir;
    Opened fixture(0);
    const std::string damaged = dir.filePath("damaged.png").toStdString();
    std::vector<std::uint8_t> png =
        encodePng(pngPixelsOf(*fixture.pictures().items(0).picture().graphic()), std::nullopt);
    const std::string idat = "IDAT";
    const auto data = std::search(png.begin(), png.end(), idat.begin(), idat.end());
    ASSERT_NE(data, png.end());
    // data points at the chunk type and the chunk's data begins 4 bytes on, so this flips one bit
    // in its fifth data byte; the reader reports that as damaged image data.
    data[8] ^= 0x01;
    std::ofstream(damaged, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    fixture.dialogs->answer = [&](DialogKind, const std::string&) -> std::optional<std::string> {
        return damaged;
    };
    const auto boxes = closeBoxesDuring([&] { fixture.in<QPushButton>("replace")->click(); });
    ASSERT_EQ(boxes.size(), 1u);
    // The box text is the general message, a blank line, then the path and the reason.
    EXPECT_EQ(boxes[0].text, QString::fromStdString("PNG image is not valid.\n\n" + damaged +
                                                    ": the image data is damaged (checksum)"));

    // The second half needs python3 with PIL; by the time it skips, the damaged-file check has
    // already run.
    if (!testing::pillowAvailable())
        GTEST_SKIP() << "/usr/bin/python3 has no PIL";
    const std::string deep = dir.filePath("deep.png").toStdString();
    testing::runPillow("Image.new(\"I\", (64, 32)).save(sys.argv[1])", deep);
    fixture.dialogs->answer = [&](DialogKind, const std::string&) -> std::optional<std::string> {
        return deep;
    };
    // This file is accepted with no box; what changed is only logged.
    EXPECT_TRUE(closeBoxesDuring([&] { fixture.in<QPushButton>("replace")->click(); }).empty());
    const std::vector<std::string>& log = fixture.window->workbench().log(LogKind::UnStats);
    ASSERT_FALSE(log.empty());
    // The last log entry names the file by its base name, not by its full path.
    EXPECT_EQ(log.back(), "Warning: deep.png has 16-bit channels; reduced to 8 bits");
}

} // namespace
} // namespace pixmend
