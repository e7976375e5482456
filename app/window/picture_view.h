// The drawing of one picture: its pixels at a zoom, nearest-neighbour so
// pixels stay sharp, the transparent colour as a checkerboard and the
// pattern cells as a numbered grid.
#pragma once

#include "app/commands/pattern_grid.h"
#include "app/commands/picture_pixels.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace pixmend {

// Pixels as an opaque Qt image.
QImage imageOf(const PicturePixels& pixels);

class PictureView : public QWidget {
  public:
    static constexpr int kMaxZoom = 16;

    explicit PictureView(QWidget* parent = nullptr);

    // Pixels that are not shown leave the view blank.
    void setPicture(const PicturePixels& pixels);
    // Pixels of the same size drawn faint under the picture (an onion skin),
    // their transparent colour cut as the picture's; pixels not shown draw
    // none.
    void setUnderlay(const PicturePixels& pixels);
    // The colour drawn as a checkerboard; none shows every pixel as it is.
    void setTransparentColor(std::optional<std::uint32_t> rgb);
    // The colour drawn under the transparent pixels; none: the checkerboard.
    void setBackground(std::optional<std::uint32_t> rgb);
    void setGrid(const PatternGrid& grid);
    void setGridShown(bool shown);
    // 0 fits the picture into the view's viewport; 1 to 16 is the zoom factor.
    void setZoom(int zoom);
    int zoom() const { return zoom_; }
    // The size a fitted picture may fill.
    void setFitArea(QSize area);

    // Pixels on screen per picture pixel.
    double scale() const;
    // A cell of the grid in the view's coordinates.
    QRect cellRect(int column, int row) const;
    // The picture pixel under a point of the view, if any.
    std::optional<QPoint> pixelAt(QPoint point) const;
    const QImage& image() const { return image_; }
    const QImage& underlay() const { return underlay_; }

    QSize sizeHint() const override;

    // Clicks on a pixel, and Ctrl+wheel steps (+1 in, -1 out).
    std::function<void(QPoint pixel)> onPixelClicked;
    std::function<void(int step)> onZoomStep;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void rebuildShownImage();
    void updateSize();
    QRect onScreen(int left, int top, int width, int height) const;

    QImage image_; // the picture as drawn
    QImage shown_; // the same with the transparent colour cut out
    QImage underlay_;
    QImage shownUnderlay_;
    std::optional<std::uint32_t> transparentColor_;
    std::optional<std::uint32_t> background_;
    PatternGrid grid_;
    bool gridShown_ = true;
    int zoom_ = 0;
    QSize fitArea_{256, 256};
};

} // namespace pixmend
