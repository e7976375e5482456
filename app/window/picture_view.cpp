/*
 * Turns PicturePixels into opaque QImages and paints them scaled without smoothing, so each
 * picture pixel becomes a sharp block. Setters that change pixels or the transparent colour
 * rebuild shown_ and shownUnderlay_ with that colour cut out, then resize the widget to sizeHint.
 * scale() comes from the zoom or, at zoom 0, from the fit area, and onScreen, pixelAt, cellRect,
 * sizeHint and paintEvent all use it, so clicks, cells and drawing line up. Grid cells are painted
 * only where they meet the area being repainted.
 */
#include "app/window/picture_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pixmend {

namespace {

// The checker tile is two squares wide: grey, with light squares at top left and bottom right,
// repeated by the brush.
constexpr int kCheckerSquare = 8;
// Cell numbers are drawn only where they fit.
constexpr int kNumberWidth = 14, kNumberHeight = 12;

QBrush checkerBrush() {
    QPixmap tile(2 * kCheckerSquare, 2 * kCheckerSquare);
    tile.fill(QColor(0xCC, 0xCC, 0xCC));
    QPainter painter(&tile);
    const QColor light(0xFF, 0xFF, 0xFF);
    painter.fillRect(0, 0, kCheckerSquare, kCheckerSquare, light);
    painter.fillRect(kCheckerSquare, kCheckerSquare, kCheckerSquare, kCheckerSquare, light);
    return QBrush(tile);
}

// The range of cells along one axis that meet the span [from, to) of picture
// pixels.
std::pair<int, int> cellsMeeting(double from, double to, int cell, int skip, int count) {
    // Cells start at multiples of cell plus skip, and one cell of margin is taken on each side.
    // E.g. cell 16, skip 2 (step 18), span [40, 80): first = floor(24/18) = 1, last = ceil(4.44) +
    // 1 = 6, so cells 1 to 5, clamped to [0, count].
    const double step = double(cell) + skip;
    const int first = std::clamp(int(std::floor((from - cell) / step)), 0, count);
    const int last = std::clamp(int(std::ceil(to / step)) + 1, 0, count);
    return {first, last};
}

} // namespace

// Alpha is forced to FF, so every pixel is opaque; pixels not shown give a null image.
QImage imageOf(const PicturePixels& pixels) {
    if (!pixels.shown())
        return {};
    QImage image(pixels.width, pixels.height, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < pixels.width; ++x)
            row[x] = 0xFF000000u | pixels.at(x, y);
    }
    return image;
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("view"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PictureView::setPicture(const PicturePixels& pixels) {
    image_ = imageOf(pixels);
    rebuildShownImage();
}

void PictureView::setUnderlay(const PicturePixels& pixels) {
    underlay_ = imageOf(pixels);
    rebuildShownImage();
}

void PictureView::setTransparentColor(std::optional<std::uint32_t> rgb) {
    transparentColor_ = rgb;
    rebuildShownImage();
}

void PictureView::setBackground(std::optional<std::uint32_t> rgb) {
    background_ = rgb;
    update();
}

void PictureView::setGrid(const PatternGrid& grid) {
    grid_ = grid;
    update();
}

void PictureView::setGridShown(bool shown) {
    gridShown_ = shown;
    update();
}

void PictureView::setZoom(int zoom) {
    // Zoom 0 means fit; larger values are clamped to kMaxZoom.
    zoom_ = std::clamp(zoom, 0, kMaxZoom);
    updateSize();
}

void PictureView::setFitArea(QSize area) {
    fitArea_ = area;
    // The fit area changes the size only while fitting.
    if (zoom_ == 0)
        updateSize();
}

namespace {

// The image with the pixels of the transparent colour cut out; as it is
// without one.
QImage cutOut(const QImage& image, std::optional<std::uint32_t> transparentColor) {
    if (image.isNull() || !transparentColor)
        return image;
    QImage cut = image.convertToFormat(QImage::Format_ARGB32);
    // The picture is opaque, so the transparent colour is compared with alpha FF; matches become
    // fully transparent 0.
    const std::uint32_t transparent = 0xFF000000u | *transparentColor;
    for (int y = 0; y < cut.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(cut.scanLine(y));
        for (int x = 0; x < cut.width(); ++x)
            if (row[x] == transparent)
                row[x] = 0;
    }
    return cut;
}

} // namespace

void PictureView::rebuildShownImage() {
    shown_ = cutOut(image_, transparentColor_);
    shownUnderlay_ =
        underlay_.size() == image_.size() ? cutOut(underlay_, transparentColor_) : QImage();
    updateSize();
}

double PictureView::scale() const {
    if (zoom_ > 0 || image_.isNull())
        return zoom_ > 0 ? zoom_ : 1;
    const double fit = std::min(double(fitArea_.width()) / image_.width(),
                                double(fitArea_.height()) / image_.height());
    return std::clamp(fit, 1.0 / 64, double(kMaxZoom));
}

void PictureView::updateSize() {
    resize(sizeHint());
    update();
}

QSize PictureView::sizeHint() const {
    if (image_.isNull())
        return {1, 1};
    const double s = scale();
    // Rounding up keeps the last, partly scaled pixel visible; the size is never below 1x1.
    return {std::max(1, int(std::ceil(image_.width() * s))),
            std::max(1, int(std::ceil(image_.height() * s)))};
}

QRect PictureView::onScreen(int left, int top, int width, int height) const {
    const double s = scale();
    // Both edges are floored, so neighbouring rectangles meet without gaps or overlaps at
    // fractional scales: at 1.5, pixel 1 spans 1 to 3 and pixel 2 starts at 3.
    const int x0 = int(std::floor(left * s)), y0 = int(std::floor(top * s));
    const int x1 = int(std::floor((double(left) + width) * s));
    const int y1 = int(std::floor((double(top) + height) * s));
    return {x0, y0, x1 - x0, y1 - y0};
}

QRect PictureView::cellRect(int column, int row) const {
    const Rect cell = grid_.cell(column, row);
    return onScreen(cell.left, cell.top, cell.width(), cell.height());
}

std::optional<QPoint> PictureView::pixelAt(QPoint point) const {
    if (image_.isNull() || point.x() < 0 || point.y() < 0)
        return std::nullopt;
    const double s = scale();
    // Negative points were rejected first because int() truncates toward zero and would map -0.5
    // onto pixel 0.
    const int x = int(point.x() / s), y = int(point.y() / s);
    if (x >= image_.width() || y >= image_.height())
        return std::nullopt;
    return QPoint(x, y);
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (shown_.isNull())
        return;
    const QRect whole = onScreen(0, 0, image_.width(), image_.height());
    // A background colour or the checkerboard is painted only under a transparent colour;
    // otherwise the opaque picture covers everything.
    if (transparentColor_ && background_)
        painter.fillRect(whole, QColor::fromRgb(0xFF000000u | *background_));
    else if (transparentColor_)
        painter.fillRect(whole, checkerBrush());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!shownUnderlay_.isNull()) {
        painter.setOpacity(0.3);
        painter.drawImage(whole, shownUnderlay_);
        painter.setOpacity(1);
    }
    painter.drawImage(whole, shown_);
    if (!gridShown_ || grid_.count() == 0)
        return;

    const double s = scale();
    const QRect area = event->rect();
    // QRect::right() is inclusive, hence the +1 to make the span half-open.
    const auto [firstColumn, endColumn] = cellsMeeting(
        area.left() / s, (area.right() + 1) / s, grid_.cellWidth, grid_.skipWidth, grid_.columns);
    const auto [firstRow, endRow] = cellsMeeting(area.top() / s, (area.bottom() + 1) / s,
                                                 grid_.cellHeight, grid_.skipHeight, grid_.rows);
    QFont small = font();
    small.setPixelSize(9);
    painter.setFont(small);
    for (int row = firstRow; row < endRow; ++row) {
        for (int column = firstColumn; column < endColumn; ++column) {
            const QRect cell = cellRect(column, row);
            painter.setPen(QColor(0x00, 0xE0, 0xFF));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
            // Numbers are skipped in cells smaller than 14x12 on screen.
            if (cell.width() < kNumberWidth || cell.height() < kNumberHeight)
                continue;
            // Cells are numbered row by row, counted in 64 bits.
            const QString number = QString::number(std::int64_t{row} * grid_.columns + column);
            const QSize text = painter.fontMetrics().size(0, number) + QSize(4, 0);
            const QRect placed(cell.topLeft() + QPoint(1, 1), text);
            painter.fillRect(placed, QColor(0, 0, 0, 160));
            painter.setPen(Qt::white);
            painter.drawText(placed, Qt::AlignCenter, number);
        }
    }
}

void PictureView::mousePressEvent(QMouseEvent* event) {
    // Only a left click on a picture pixel is reported; the base handler still runs.
    if (event->button() == Qt::LeftButton && onPixelClicked)
        if (const auto pixel = pixelAt(event->position().toPoint()))
            onPixelClicked(*pixel);
    QWidget::mousePressEvent(event);
}

void PictureView::wheelEvent(QWheelEvent* event) {
    // Ctrl+wheel is consumed as one zoom step; a wheel with no vertical turn passes on to the base
    // handler.
    if ((event->modifiers() & Qt::ControlModifier) && onZoomStep && event->angleDelta().y() != 0) {
        onZoomStep(event->angleDelta().y() > 0 ? 1 : -1);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

} // namespace pixmend
