// The main window as it starts: components, texts, states and geometry.
#include "app/commands/installed_documents.h"
#include "window_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace pixmend {
namespace {

using support::ScriptedWindow;

TEST(MainWindow, FixedCaptionedCentredWindow) {
    ScriptedWindow fixture;
    MainWindow& window = *fixture.window;
    // Shown so that the frame geometry reflects where the window is placed on screen.
    window.show();

    EXPECT_EQ(window.objectName(), "dump");
    EXPECT_EQ(window.windowTitle(), "Pixmend v0.1.0");
    // Equal size, minimum and maximum make the window fixed-size; without a maximize hint it
    // cannot be enlarged either.
    EXPECT_EQ(window.size(), QSize(494, 319));
    EXPECT_EQ(window.minimumSize(), QSize(494, 319));
    EXPECT_EQ(window.maximumSize(), QSize(494, 319));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window.font().pointSize(), 8);
    EXPECT_EQ(window.windowIcon().availableSizes().size(), 4);

    // QRect::center uses integer halves, so with an odd available width or height the two centres
    // can be one pixel apart; hence the tolerance of 1.
    const QPoint screenCentre = QApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((window.frameGeometry().center() - screenCentre).manhattanLength(), 1);
}

// Every visible component sits where the layout puts it, relative to its parent.
TEST(MainWindow, ComponentGeometry) {
    // Each row names a widget, the object name of its parent and its geometry in the parent's
    // coordinates.
    struct Case {
        const char* name;
        const char* parent;
        QRect geometry;
    };
    // "dump" is the object name of both the main window and the Dump button; findChildren searches
    // descendants only, so looking up "dump" finds the button, while a parent of "dump" means the
    // window itself.
    const Case cases[] = {
        {"ControlBar1", "dump", {0, 0, 494, 30}},
        {"toolbar", "ControlBar1", {11, 2, 477, 22}},
        {"opendxg", "toolbar", {0, 0, 23, 22}},
        {"recentdxg", "toolbar", {23, 0, 13, 22}},
        {"savedxg", "toolbar", {36, 0, 23, 22}},
        {"ToolButton1", "toolbar", {59, 0, 8, 22}},
        {"about", "toolbar", {67, 0, 23, 22}},
        {"names", "dump", {0, 30, 137, 289}},
        {"pagecontrol", "dump", {137, 30, 357, 289}},
        {"stats", "Dumper", {7, 8, 336, 201}},
        {"Bevel1", "Dumper", {7, 221, 338, 2}},
        {"dump", "Dumper", {268, 233, 75, 25}},
        {"unStats", "unDumper", {7, 8, 336, 201}},
        {"Bevel2", "unDumper", {7, 221, 338, 2}},
        {"undump", "unDumper", {268, 233, 75, 25}},
        {"compstats", "compressor", {7, 8, 336, 161}},
        {"Bevel3", "compressor", {7, 221, 338, 2}},
        {"compress", "compressor", {268, 233, 75, 25}},
    };
    ScriptedWindow fixture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QWidget*> found =
            fixture.window->findChildren<QWidget*>(QString::fromLatin1(c.name));
        // Exactly one widget per name, so a duplicate object name fails here rather than matching
        // the wrong widget.
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.front()->parentWidget()->objectName(), c.parent);
        EXPECT_EQ(found.front()->geometry(), c.geometry);
    }
    // Text that would not fit in another font widens these, never moves them.
    for (const char* name : {"url", "make8", "keeptrans"}) {
        const auto* widget = fixture.find<QWidget>(name);
        EXPECT_GE(widget->width(), widget->sizeHint().width()) << name;
    }
    EXPECT_EQ(fixture.find<QLabel>("url")->pos(), QPoint(23, 236));
    EXPECT_EQ(fixture.find<QCheckBox>("make8")->pos(), QPoint(24, 178));
    EXPECT_EQ(fixture.find<QCheckBox>("keeptrans")->pos(), QPoint(24, 197));
}

TEST(MainWindow, ToolbarButtonsAndTooltips) {
    struct Case {
        const char* name;
        const char* tooltip;
    };
    // Each tooltip carries its shortcut as text.
    const Case cases[] = {{"opendxg", "Load DXG file. (Ctrl+O)"},
                          {"savedxg", "Save DXG file. (Ctrl+S)"},
                          {"about", "About Pixmend. (F1; quit with Ctrl+Q)"}};
    ScriptedWindow fixture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* button = fixture.find<QToolButton>(c.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), c.tooltip);
        // Icon-only buttons, each with a single 16x16 icon.
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_EQ(button->icon().availableSizes(), QList<QSize>{QSize(16, 16)});
    }
}

TEST(MainWindow, PagesInOrderWithDumperActive) {
    ScriptedWindow fixture;
    const auto* pages = fixture.find<QTabWidget>("pagecontrol");
    // Asserted rather than expected, so the loop over three indices below never reads past the
    // last page.
    ASSERT_EQ(pages->count(), 3);
    const char* names[] = {"Dumper", "unDumper", "compressor"};
    // Object names and captions match except for the case of the third page.
    const char* captions[] = {"Dumper", "unDumper", "Compressor"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), names[i]);
        EXPECT_EQ(pages->tabText(i), captions[i]);
        EXPECT_FALSE(pages->tabIcon(i).isNull());
    }
    // The first page is active at start, and the picture list starts empty with single selection.
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(fixture.find<QListWidget>("names")->count(), 0);
    EXPECT_EQ(fixture.find<QListWidget>("names")->selectionMode(),
              QAbstractItemView::SingleSelection);
}

TEST(MainWindow, LogsStartWithTheirSixLines) {
    ScriptedWindow fixture;
    // Each log starts with a header line, an empty line and four lines of text; the expected lines
    // keep their trailing spaces, so the log must keep them too.
    const QStringList stats = {
        "Dumper 0.1.0 beta Initialized...",
        "",
        "Use Dumper to extract all the images out of a DXG file by number ",
        "for batch image processing.  Use unDumper to load the ",
        "post-processed images back into the DXG keeping all Patterns ",
        "and Transparency options.",
    };
    const QStringList unStats = {
        "unDumper 0.1.0 beta Initialized...",
        "",
        "Use unDumper to load the post-processed images back into the ",
        "DXG keeping all Pattern and Transparency options. Use Dumper ",
        "to extract all the images out of a DXG file by number for batch ",
        "image processing.",
    };
    EXPECT_EQ(support::linesOf(fixture.find<QPlainTextEdit>("stats")), stats);
    EXPECT_EQ(support::linesOf(fixture.find<QPlainTextEdit>("unStats")), unStats);

    // The compressor log is checked line by line, and its fourth line only for how it ends.
    const QStringList compstats = support::linesOf(fixture.find<QPlainTextEdit>("compstats"));
    ASSERT_EQ(compstats.size(), 6);
    EXPECT_EQ(compstats[0], "Compressor 0.1.0 beta Initialized...");
    EXPECT_EQ(compstats[1], "");
    EXPECT_EQ(compstats[2], "Use Compressor to RLE compress 8-bit images inside a DXG.  This ");
    EXPECT_TRUE(compstats[3].endsWith(" of a ")) << compstats[3].toStdString();
    EXPECT_EQ(compstats[4], "projects disk space depending on the amount of transparency in ");
    EXPECT_EQ(compstats[5], "the individual images.");

    // All three logs stay editable, wrap at the widget's width and always show the vertical scroll
    // bar.
    for (const char* name : {"stats", "unStats", "compstats"}) {
        SCOPED_TRACE(name);
        const auto* log = fixture.find<QPlainTextEdit>(name);
        EXPECT_FALSE(log->isReadOnly());
        EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
}

TEST(MainWindow, ButtonsLabelAndCheckBoxes) {
    ScriptedWindow fixture;
    EXPECT_EQ(fixture.find<QPushButton>("dump")->text(), "Dump");
    EXPECT_EQ(fixture.find<QPushButton>("undump")->text(), "unDump");
    EXPECT_EQ(fixture.find<QPushButton>("compress")->text(), "Compress");

    // The link is expected to contain the URL QUrl builds from manualFile(), so the check follows
    // wherever the manual is installed.
    const auto* url = fixture.find<QLabel>("url");
    // A link to the installed manual.
    EXPECT_NE(
        url->text().indexOf(QUrl::fromLocalFile(QString::fromStdString(manualFile())).toString()),
        -1)
        << url->text().toStdString();
    EXPECT_NE(url->text().indexOf("Pixmend manual"), -1);
    // openExternalLinks lets the label open the link itself when it is clicked.
    EXPECT_TRUE(url->openExternalLinks());
    EXPECT_TRUE(url->font().underline());
    EXPECT_EQ(url->palette().color(QPalette::WindowText), QColor(Qt::blue));

    // make8 starts unchecked and enabled; keeptrans starts checked but disabled, so it cannot be
    // turned off at start.
    const auto* make8 = fixture.find<QCheckBox>("make8");
    EXPECT_EQ(make8->text(), "Convert to 8-bit before compress");
    EXPECT_FALSE(make8->isChecked());
    EXPECT_TRUE(make8->isEnabled());
    const auto* keeptrans = fixture.find<QCheckBox>("keeptrans");
    EXPECT_EQ(keeptrans->text(), "Keep same transparency info");
    EXPECT_TRUE(keeptrans->isChecked());
    EXPECT_FALSE(keeptrans->isEnabled());
}

} // namespace
} // namespace pixmend
