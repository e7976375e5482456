#include "app/commands/thumbnail.h"

#include "app/commands/pattern_grid.h"
#include "app/commands/picture_pixels.h"
#include "app/commands/workbench.h"
#include "base/errors.h"
#include "base/pixel_budget.h"
#include "base/platform.h"
#include "base/safe_file.h"
#include "base/stream.h"
#include "dib/png_file.h"

#include <algorithm>

namespace pixmend {

namespace {

// The picture is drawn at most this many pixels wide and high; a larger one
// is drawn scaled down to fit, and its cell cut from that.
constexpr int kThumbnailSource = 2048;
// Pictures tried before the file counts as having none to show.
constexpr int kPicturesTried = 16;

struct Cell {
    PicturePixels pixels;
    // The cell within them.
    int left = 0, top = 0, width = 0, height = 0;
    std::optional<std::uint32_t> transparent;
};

std::optional<Cell> firstCell(PictureItem& item) {
    Graphic* graphic = item.picture().graphic();
    if (graphic == nullptr || graphic->isEmpty() || graphic->width() <= 0 || graphic->height() <= 0)
        return std::nullopt;
    const int width = graphic->width();
    const int height = graphic->height();
    const double scale =
        std::min(1.0, static_cast<double>(kThumbnailSource) / std::max(width, height));
    const int drawnWidth = std::max(1, static_cast<int>(width * scale));
    const int drawnHeight = std::max(1, static_cast<int>(height * scale));
    Cell cell;
    cell.pixels = drawGraphic(*graphic, drawnWidth, drawnHeight);
    if (!cell.pixels.shown())
        return std::nullopt;
    const PatternGrid grid = patternGrid(item);
    Rect rect{0, 0, width, height};
    if (grid.count() > 0)
        rect = grid.cell(0, 0);
    cell.left = std::clamp(static_cast<int>(rect.left * scale), 0, drawnWidth - 1);
    cell.top = std::clamp(static_cast<int>(rect.top * scale), 0, drawnHeight - 1);
    cell.width =
        std::clamp(static_cast<int>((rect.right - rect.left) * scale), 1, drawnWidth - cell.left);
    cell.height =
        std::clamp(static_cast<int>((rect.bottom - rect.top) * scale), 1, drawnHeight - cell.top);
    if (item.settings().transparent)
        cell.transparent = colorAsRgb(item.settings().transparentColor);
    return cell;
}

// A file manager names an empty file it made for the thumbnail, and some
// (tumbler, behind Thunar) read it back through the descriptor they made it
// with: the PNG must go into that very file, not a new one renamed over it.
// Any other name is written as every file is, through replaceFile.
void writeThumbnailFile(const std::string& output, const std::vector<std::uint8_t>& bytes) {
    const std::optional<platform::FileStatus> held = platform::fileStatus(output, false);
    if (held && held->kind == platform::FileKind::Regular && held->size == 0 && held->links == 1) {
        try {
            FileStream file(output, FileStream::Mode::OpenReadWrite);
            file.writeBuffer(bytes.data(), bytes.size());
            file.close();
        } catch (...) {
            // Empty again, as it was given: no half PNG is left to be shown.
            // Should that fail too, the write's own failure is the one told.
            if (!platform::truncateFile(output)) {
            }
            throw;
        }
        return;
    }
    replaceFile(output, [&](Stream& out) { out.writeBuffer(bytes.data(), bytes.size()); });
}

} // namespace

void writeThumbnail(Workbench& bench, int size, const std::string& input,
                    const std::string& output) {
    if (size < 1 || size > kMaxThumbnailSize)
        throw EConvertError("thumbnail: the size must be 1 to " +
                            std::to_string(kMaxThumbnailSize));
    // The outermost budget counts: load's and drawing's decoding share it.
    const PixelBudgetScope budget(kThumbnailPixelBudget, input);
    bench.load(input, FileReading::Map);
    PictureCollection& pictures = bench.imageList().items();
    std::optional<Cell> cell;
    for (int i = 0; i < pictures.count() && i < kPicturesTried && !cell; ++i)
        cell = firstCell(pictures.items(i));
    if (!cell)
        throw EInvalidGraphic("The file has no picture to show");
    // The longer side takes the size; each pixel is the nearest source pixel,
    // which keeps a sprite's hard edges.
    const double scale = static_cast<double>(size) / std::max(cell->width, cell->height);
    PngPixels thumbnail;
    thumbnail.width = std::max(1, static_cast<int>(cell->width * scale + 0.5));
    thumbnail.height = std::max(1, static_cast<int>(cell->height * scale + 0.5));
    thumbnail.bitCount = 24;
    const std::size_t stride = (static_cast<std::size_t>(thumbnail.width) * 3 + 3) / 4 * 4;
    thumbnail.rows.assign(stride * static_cast<std::size_t>(thumbnail.height), 0);
    for (int y = 0; y < thumbnail.height; ++y) {
        const int sourceY = cell->top + std::min(cell->height - 1, static_cast<int>(y / scale));
        // Rows are stored bottom-up, as a BMP's.
        std::uint8_t* row =
            thumbnail.rows.data() + static_cast<std::size_t>(thumbnail.height - 1 - y) * stride;
        for (int x = 0; x < thumbnail.width; ++x) {
            const int sourceX = cell->left + std::min(cell->width - 1, static_cast<int>(x / scale));
            const std::uint32_t color = cell->pixels.at(sourceX, sourceY);
            row[3 * x] = static_cast<std::uint8_t>(color);
            row[3 * x + 1] = static_cast<std::uint8_t>(color >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(color >> 16);
        }
    }
    std::optional<Rgb> transparent;
    if (cell->transparent)
        transparent = Rgb{static_cast<std::uint8_t>(*cell->transparent),
                          static_cast<std::uint8_t>(*cell->transparent >> 8),
                          static_cast<std::uint8_t>(*cell->transparent >> 16), 0};
    const std::vector<std::uint8_t> bytes = encodePng(thumbnail, transparent);
    writeThumbnailFile(output, bytes);
}

} // namespace pixmend
