#include "app/window/qt_dialogs.h"

#include "base/canvas.h"
#include "imagelist/bitmap.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pixmend {
namespace {

constexpr QSize kPreviewBox(160, 160);
// Larger files are not read just to show a preview.
constexpr qint64 kPreviewFileLimit = 64 * 1024 * 1024;

bool isPictureDialog(DialogKind dialog) {
    return dialog == DialogKind::SaveBMP || dialog == DialogKind::OpenBMP;
}

bool isOpenDialog(DialogKind dialog) {
    return dialog == DialogKind::Open || dialog == DialogKind::OpenBMP;
}

QString filterOf(DialogKind dialog) {
    return isPictureDialog(dialog) ? QStringLiteral("Bitmaps (*.bmp)")
                                   : QStringLiteral("DXG Files (*.dxg)");
}

// The largest size of the picture's shape that fits the box, never enlarged.
QSize fittedSize(int width, int height, QSize box) {
    const double scale =
        std::min({1.0, double(box.width()) / width, double(box.height()) / height});
    return QSize(std::max(1, int(width * scale)), std::max(1, int(height * scale)));
}

// Rows of a bottom-up 32-bit surface become a top-down opaque QImage.
QImage imageFromSurface(const DibSurface& surface) {
    QImage image(surface.width, surface.height, QImage::Format_RGB32);
    const std::size_t stride = std::size_t(surface.width) * 4;
    for (int y = 0; y < surface.height; ++y) {
        const std::uint8_t* source = surface.bits + std::size_t(surface.height - 1 - y) * stride;
        auto* target = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < surface.width; ++x, source += 4)
            target[x] = 0xFF000000u | std::uint32_t(source[2]) << 16 |
                        std::uint32_t(source[1]) << 8 | source[0];
    }
    return image;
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
    // Any name is taken as typed: no existence check, no default extension.
    fileDialog.setFileMode(QFileDialog::AnyFile);
    fileDialog.setAcceptMode(isOpenDialog(dialog) ? QFileDialog::AcceptOpen
                                                  : QFileDialog::AcceptSave);
    fileDialog.setNameFilter(filterOf(dialog));
    fileDialog.setSizeGripEnabled(true);
    if (isPictureDialog(dialog))
        addPreviewPane(fileDialog);
    if (!current.empty()) {
        const QFileInfo held(QFile::decodeName(current.c_str()));
        fileDialog.setDirectory(held.absolutePath());
        fileDialog.selectFile(held.fileName());
    }
    if (fileDialog.exec() != QDialog::Accepted || fileDialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = QFileInfo(fileDialog.selectedFiles().constFirst()).absoluteFilePath();
    return QFile::encodeName(chosen).toStdString();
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
        std::vector<std::uint8_t> pixels(std::size_t(size.width()) * size.height() * 4);
        DibSurface surface;
        surface.width = size.width();
        surface.height = size.height();
        surface.bitCount = 32;
        surface.bits = pixels.data();
        Canvas canvas(surface);
        bitmap.draw(canvas, Rect{0, 0, size.width(), size.height()});
        return imageFromSurface(canvas.surface());
    } catch (...) {
        // A file that cannot be read simply shows no preview.
        return {};
    }
}

} // namespace pixmend
