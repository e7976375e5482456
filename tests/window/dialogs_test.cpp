// Qt's file dialogs as the commands see them, and the picture preview.
#include "app/window/qt_dialogs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace pixmend {
namespace {

// Runs the dialog and hands it, once shown, to the script.
std::optional<std::string> runDialog(DialogKind kind, const std::string& current,
                                     const std::function<void(QFileDialog&)>& script) {
    QWidget parent;
    QtDialogs dialogs(&parent);
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            poll.stop();
            script(*dialog);
            if (dialog->isVisible())
                dialog->reject();
        }
    });
    poll.start();
    return dialogs.execute(kind, current);
}

void writeFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// 2 x 2 pixels at 24 bits, rows stored bottom-up: red green / blue white.
const std::vector<std::uint8_t> kTwoByTwoBmp = {
    'B', 'M', 70,  0,   0,   0,   0, 0, 0,  0, 54, 0, 0, 0, // file header, pixels at 54
    40,  0,   0,   0,   2,   0,   0, 0, 2,  0, 0,  0,       // info header: 2 x 2
    1,   0,   24,  0,   0,   0,   0, 0, 16, 0, 0,  0,       // 1 plane, 24 bits, plain, 16 bytes
    0,   0,   0,   0,   0,   0,   0, 0, 0,  0, 0,  0, 0, 0, 0, 0, // resolution, colours used
    0,   0,   255, 0,   255, 0,   0, 0,                           // bottom row: red, green, padding
    255, 0,   0,   255, 255, 255, 0, 0,                           // top row: blue, white, padding
};

TEST(FileDialogs, OptionsFiltersAndAnswers) {
    struct Case {
        DialogKind kind;
        QStringList filters;
        QFileDialog::AcceptMode mode;
        bool preview;
        const char* typedAs; // what a name typed without an extension becomes
    };
    const Case cases[] = {
        {DialogKind::Open, {"DXG Files (*.dxg)"}, QFileDialog::AcceptOpen, false, "typed"},
        {DialogKind::Save, {"DXG Files (*.dxg)"}, QFileDialog::AcceptSave, false, "typed.dxg"},
        {DialogKind::SaveBMP,
         {"Bitmaps (*.bmp)", "PNG Images (*.png)"},
         QFileDialog::AcceptSave,
         true,
         "typed"},
        {DialogKind::OpenBMP,
         {"Bitmaps (*.bmp *.dib)", "PNG Images (*.png)"},
         QFileDialog::AcceptOpen,
         true,
         "typed"},
    };
    QTemporaryDir folder;
    const QString held = folder.filePath("held.dxg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters.constFirst().toStdString());
        bool inspected = false;
        const auto chosen = runDialog(c.kind, held.toStdString(), [&](QFileDialog& dialog) {
            inspected = true;
            EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
            EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
            EXPECT_EQ(dialog.acceptMode(), c.mode);
            EXPECT_EQ(dialog.nameFilters(), c.filters);
            EXPECT_TRUE(dialog.isSizeGripEnabled());
            EXPECT_EQ(QDir(dialog.directory()), QDir(folder.path()));
            EXPECT_EQ(dialog.findChild<QLabel*>("preview") != nullptr, c.preview);
            // A name typed without an extension, of a file that is not there.
            dialog.selectFile(QStringLiteral("typed"));
            static_cast<QDialog&>(dialog).accept(); // the file dialog checks the name
        });
        EXPECT_TRUE(inspected);
        EXPECT_EQ(chosen, folder.filePath(c.typedAs).toStdString());

        const auto cancelled = runDialog(c.kind, held.toStdString(), [](QFileDialog&) {});
        EXPECT_FALSE(cancelled.has_value());
    }
}

// Choosing PNG among Dump's file types gives a PNG name, so Dump writes PNGs;
// the folder dialog takes folders.
TEST(FileDialogs, PngFileTypeAndFolders) {
    QTemporaryDir folder;
    const QString held = folder.filePath("held.bmp");
    const auto chosen = runDialog(DialogKind::SaveBMP, held.toStdString(), [](QFileDialog& dialog) {
        dialog.selectNameFilter(QStringLiteral("PNG Images (*.png)"));
        dialog.selectFile(QStringLiteral("ships.bmp"));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(chosen, folder.filePath("ships.png").toStdString());
    const auto unpacked = runDialog(DialogKind::Folder, "", [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        dialog.setDirectory(folder.path());
        dialog.selectFile(folder.path());
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(unpacked, folder.path().toStdString());
}

TEST(FileDialogs, PreviewShowsTheSelectedBitmap) {
    QTemporaryDir folder;
    const QString picture = folder.filePath("picture.bmp");
    writeFile(picture, kTwoByTwoBmp);
    bool shown = false;
    runDialog(DialogKind::OpenBMP, "", [&](QFileDialog& dialog) {
        dialog.setDirectory(folder.path());
        const auto* preview = dialog.findChild<QLabel*>("preview");
        auto* files = dialog.findChild<QAbstractItemView*>("listView");
        ASSERT_NE(preview, nullptr);
        ASSERT_NE(files, nullptr);
        // The folder is listed in the background; then the user types the
        // start of the name in the file list, which moves to the file.
        QDeadlineTimer deadline(5000);
        while (!shown && !deadline.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            files->keyboardSearch(QStringLiteral("picture"));
            shown = !preview->pixmap().isNull();
        }
    });
    EXPECT_TRUE(shown);
}

TEST(Preview, DrawsThroughOurBitmapReader) {
    QTemporaryDir folder;
    const QString picture = folder.filePath("picture.bmp");
    writeFile(picture, kTwoByTwoBmp);
    const QImage image = previewImage(picture, QSize(160, 160));
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(0, 1), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 255, 0));

    // Scaled down to the box, keeping its shape.
    EXPECT_EQ(previewImage(picture, QSize(1, 1)).size(), QSize(1, 1));
}

// Whatever the file holds, the preview is blank rather than a failure.
TEST(Preview, BlankForWhatCannotBeShown) {
    QTemporaryDir folder;
    std::vector<std::uint8_t> truncated(kTwoByTwoBmp.begin(), kTwoByTwoBmp.begin() + 30);
    std::vector<std::uint8_t> huge = kTwoByTwoBmp;
    huge[18] = huge[19] = huge[20] = 0x7F; // width near 2^31 with 16 bytes of pixels
    writeFile(folder.filePath("truncated.bmp"), truncated);
    writeFile(folder.filePath("huge.bmp"), huge);
    writeFile(folder.filePath("text.bmp"), {'h', 'e', 'l', 'l', 'o'});
    writeFile(folder.filePath("empty.bmp"), {});
    for (const char* name : {"truncated.bmp", "huge.bmp", "text.bmp", "empty.bmp", "missing.bmp"})
        EXPECT_TRUE(previewImage(folder.filePath(name), QSize(160, 160)).isNull()) << name;
    EXPECT_TRUE(previewImage(folder.path(), QSize(160, 160)).isNull());
}

} // namespace
} // namespace pixmend
