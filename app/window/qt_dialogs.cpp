#include "app/window/qt_dialogs.h"

#include "app/commands/file_rules.h"
#include "app/commands/picture_pixels.h"
#include "app/window/picture_view.h"
#include "imagelist/bitmap.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>

#include <algorithm>

namespace pixmend {
namespace {

constexpr QSize kPreviewBox(160, 160);
// Larger files are not read just to show a preview.
constexpr qint64 kPreviewFileLimit = 64 * 1024 * 1024;

bool isPictureDialog(DialogKind dialog) {
    return dialog == DialogKind::SaveBMP || dialog == DialogKind::OpenBMP;
}

bool isOpenDialog(DialogKind dialog) {
    return dialog == DialogKind::Open || dialog == DialogKind::OpenBMP ||
           dialog == DialogKind::OpenPalette;
}

// The palette forms to save, each under its own file type; both .pal forms
// share the extension, so the type chosen tells them apart.
const QString kRiffPaletteFilter = QStringLiteral("Microsoft RIFF Palettes (*.pal)");
const QStringList kSavePaletteFilters = {
    QStringLiteral("GIMP Palettes (*.gpl)"),       QStringLiteral("JASC Palettes (*.pal)"),
    QStringLiteral("Adobe Colour Tables (*.act)"), kRiffPaletteFilter,
    QStringLiteral("Hex Colour Lists (*.hex)"),    QStringLiteral("Palette Images (*.png)")};
const QStringList kPaletteSuffixes = {QStringLiteral("gpl"), QStringLiteral("pal"),
                                      QStringLiteral("act"), QStringLiteral("pal"),
                                      QStringLiteral("hex"), QStringLiteral("png")};

// Picture files are read in every format a file's extension names; they are
// written as BMP, or as PNG (the second file type, or a name ending in .png).
QString filterOf(DialogKind dialog) {
    switch (dialog) {
    case DialogKind::OpenBMP:
        return QStringLiteral("Bitmaps (*.bmp *.dib)");
    case DialogKind::SaveBMP:
        return QStringLiteral("Bitmaps (*.bmp)");
    case DialogKind::OpenPalette:
        return QStringLiteral("Palettes (*.gpl *.pal *.act *.hex *.png)");
    case DialogKind::SaveAnimation:
        return QStringLiteral("GIF Animations (*.gif)");
    default:
        return QStringLiteral("DXG Files (*.dxg)");
    }
}

// The picture dialogs' second file type: choosing it for Dump writes PNGs.
const QString kPngFilter = QStringLiteral("PNG Images (*.png)");

// The largest size of the picture's shape that fits the box, never enlarged.
QSize fittedSize(int width, int height, QSize box) {
    const double scale =
        std::min({1.0, double(box.width()) / width, double(box.height()) / height});
    return QSize(std::max(1, int(width * scale)), std::max(1, int(height * scale)));
}

class PreviewPane : public QLabel {
  public:
    explicit PreviewPane(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("preview"));
        setFixedSize(kPreviewBox + QSize(8, 8));
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
        setFrameShadow(QFrame::Sunken);
    }

    void showFile(const QString& fileName) {
        const QImage image = previewImage(fileName, kPreviewBox);
        if (image.isNull())
            clear();
        else
            setPixmap(QPixmap::fromImage(image));
    }
};

void addPreviewPane(QFileDialog& dialog) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid)
        return;
    auto* pane = new PreviewPane(&dialog);
    grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
    QObject::connect(&dialog, &QFileDialog::currentChanged, pane, &PreviewPane::showFile);
}

} // namespace

std::optional<std::string> QtDialogs::execute(DialogKind dialog, const std::string& current) {
    QFileDialog fileDialog(parent_);
    fileDialog.setOption(QFileDialog::DontUseNativeDialog);
    fileDialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Any name is taken as typed, without an existence check; only a DXG
    // file saved under a name without an extension gets ".dxg".
    fileDialog.setFileMode(QFileDialog::AnyFile);
    if (dialog == DialogKind::Save)
        fileDialog.setDefaultSuffix(QStringLiteral("dxg"));
    fileDialog.setAcceptMode(isOpenDialog(dialog) ? QFileDialog::AcceptOpen
                                                  : QFileDialog::AcceptSave);
    if (dialog == DialogKind::SaveAnimation)
        fileDialog.setDefaultSuffix(QStringLiteral("gif"));
    if (isPictureDialog(dialog))
        fileDialog.setNameFilters({filterOf(dialog), kPngFilter});
    else if (dialog == DialogKind::SavePalette)
        fileDialog.setNameFilters(kSavePaletteFilters);
    else
        fileDialog.setNameFilter(filterOf(dialog));
    if (dialog == DialogKind::Folder) {
        fileDialog.setFileMode(QFileDialog::Directory);
        fileDialog.setOption(QFileDialog::ShowDirsOnly);
    }
    fileDialog.setSizeGripEnabled(true);
    if (isPictureDialog(dialog))
        addPreviewPane(fileDialog);
    if (!current.empty()) {
        const QFileInfo held(QFile::decodeName(current.c_str()));
        fileDialog.setDirectory(held.absolutePath());
        fileDialog.selectFile(held.fileName());
    }
    if (dialog == DialogKind::OpenBMP && !dumpFolder_.isEmpty()) {
        // The pictures just dumped are what unDump reads back.
        fileDialog.setDirectory(dumpFolder_);
        if (QFileInfo(QFile::decodeName(current.c_str())).absolutePath() != dumpFolder_)
            fileDialog.selectFile(QString());
    }
    if (fileDialog.exec() != QDialog::Accepted || fileDialog.selectedFiles().isEmpty())
        return std::nullopt;
    QString chosenName = fileDialog.selectedFiles().constFirst();
    if (dialog == DialogKind::SaveBMP && fileDialog.selectedNameFilter() == kPngFilter &&
        !chosenName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        chosenName = QString::fromStdString(changeFileExt(chosenName.toStdString(), ".png"));
    if (dialog == DialogKind::SavePalette) {
        const qsizetype type =
            std::max<qsizetype>(0, kSavePaletteFilters.indexOf(fileDialog.selectedNameFilter()));
        const QString suffix = QStringLiteral(".") + kPaletteSuffixes[type];
        if (!chosenName.endsWith(suffix, Qt::CaseInsensitive))
            chosenName += suffix;
        const std::string path =
            QFile::encodeName(QFileInfo(chosenName).absoluteFilePath()).toStdString();
        return fileDialog.selectedNameFilter() == kRiffPaletteFilter ? "riff:" + path : path;
    }
    const QFileInfo chosen(chosenName);
    if (dialog == DialogKind::SaveBMP)
        dumpFolder_ = chosen.absolutePath();
    else if (dialog == DialogKind::OpenBMP)
        dumpFolder_.clear();
    return QFile::encodeName(chosen.absoluteFilePath()).toStdString();
}

QImage previewImage(const QString& fileName, QSize box) {
    // Only plain files: a pipe or device would block or never end.
    const QFileInfo info(fileName);
    if (!info.isFile() || info.size() > kPreviewFileLimit)
        return {};
    try {
        Bitmap bitmap;
        bitmap.loadFromFile(QFile::encodeName(fileName).toStdString());
        if (bitmap.isEmpty() || bitmap.width() <= 0 || bitmap.height() <= 0)
            return {};
        const QSize size = fittedSize(bitmap.width(), bitmap.height(), box);
        return imageOf(drawGraphic(bitmap, size.width(), size.height()));
    } catch (...) {
        // A file that cannot be read simply shows no preview.
        return {};
    }
}

} // namespace pixmend
