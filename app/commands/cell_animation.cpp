/*
 * Turns a picture's pattern cells into the frames of an animated GIF. Option words fill
 * AnimationSettings, and animationCells picks the cells and their order. cellAnimation draws the
 * whole picture once in true colour, quantises a single table of at most 256 colours for every
 * frame, then maps or dithers each cell onto it. exportAnimation writes the file and logs warnings
 * about range, colours and coverage.
 */
#include "app/commands/cell_animation.h"

#include "app/commands/file_rules.h"
#include "app/commands/picture_pixels.h"
#include "app/commands/workbench.h"
#include "base/errors.h"
#include "dib/quantise.h"
#include "imagelist/picture_collection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace pixmend {

namespace {

// The frames of one animation hold at most this many pixels, so a picture of
// many tiny cells cannot ask for more memory than a few large pictures.
constexpr std::uint64_t kMaxAnimationPixels = std::uint64_t{64} << 20;

// Accepts only a non-empty value that from_chars reads to its end and that fits a non-negative
// int. "12" gives 12, while "", "-3", "12a" and a value too big for int give nullopt.
std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// The cell's pixels as the nearest entries of the table.
void mapCell(const DibImage& image, const Rect& rect, ColorTableIndex& index, std::uint8_t* out) {
    // Writes one table index per pixel, rows top to bottom and each left to right, so out must
    // hold the rect's width times height bytes.
    for (int y = rect.top; y < rect.bottom; ++y) {
        const std::uint8_t* row = image.scanLine(y);
        for (int x = rect.left; x < rect.right; ++x) {
            // A 24-bit scan line holds three bytes a pixel, taken here in the order of Rgb's first
            // three fields.
            const std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(x);
            *out++ = static_cast<std::uint8_t>(index.indexOf({pixel[0], pixel[1], pixel[2], 0}));
        }
    }
}

// The cell's pixels dithered onto the table (Floyd-Steinberg, left to
// right): what each pixel's entry misses of its colour goes to the pixels
// after it. The transparent colour's pixels take its entry exactly and
// neither give nor take any of the difference, so the cut-out stays clean.
void ditherCell(const DibImage& image, const Rect& rect, const ColorTable& table,
                ColorTableIndex& index, std::optional<Rgb> transparent, std::uint8_t* out) {
    // Carried differences are kept in sixteenths (the weights 7, 3, 5 and 1 sum to 16) and divided
    // only when used. Pixel x sits in slot x+1, so the neighbours of the edge pixels have a slot.
    const int width = rect.width();
    // The difference carried to this row and the next, per channel, with a
    // pixel of room on either side.
    std::vector<int> thisRow(3 * static_cast<std::size_t>(width + 2));
    std::vector<int> nextRow(thisRow.size());
    for (int y = rect.top; y < rect.bottom; ++y) {
        // After the swap, nextRow holds the row just used, so it must start from zero again.
        std::fill(nextRow.begin(), nextRow.end(), 0);
        const std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(rect.left + x);
            const Rgb original{pixel[0], pixel[1], pixel[2], 0};
            // The carried difference that reached a transparent pixel is dropped with it, not
            // passed on.
            if (transparent && original.blue == transparent->blue &&
                original.green == transparent->green && original.red == transparent->red) {
                *out++ = static_cast<std::uint8_t>(index.indexOf(original));
                continue;
            }
            int wanted[3];
            std::uint8_t channel[3];
            for (int c = 0; c < 3; ++c) {
                // Integer division truncates toward zero: a pixel of 100 carrying 40 sixteenths
                // asks for 102, and one carrying -40 asks for 98.
                wanted[c] = pixel[c] + thisRow[3 * static_cast<std::size_t>(x + 1) + c] / 16;
                // The difference is measured from the clamped value, so whatever clamping cut off
                // is not spread further.
                channel[c] = static_cast<std::uint8_t>(std::clamp(wanted[c], 0, 255));
            }
            const int entry = index.indexOf({channel[0], channel[1], channel[2], 0});
            *out++ = static_cast<std::uint8_t>(entry);
            const Rgb& chosen = table.entries[static_cast<std::size_t>(entry)];
            const int got[3] = {chosen.blue, chosen.green, chosen.red};
            for (int c = 0; c < 3; ++c) {
                const int error = channel[c] - got[c];
                // This row's next pixel gets 7/16, and the next row's pixels below-left, below and
                // below-right get 3/16, 5/16 and 1/16. Slots 0 and width+1 are never read, so
                // difference pushed past either edge is lost.
                thisRow[3 * static_cast<std::size_t>(x + 2) + c] += error * 7;
                nextRow[3 * static_cast<std::size_t>(x) + c] += error * 3;
                nextRow[3 * static_cast<std::size_t>(x + 1) + c] += error * 5;
                nextRow[3 * static_cast<std::size_t>(x + 2) + c] += error;
            }
        }
        // The carries built for the next row become the ones read there.
        std::swap(thisRow, nextRow);
    }
}

} // namespace

// Each word sets its own fields only when the whole value parses, so a false return leaves
// settings as they were.
bool applyAnimationOption(AnimationSettings& settings, std::string_view word) {
    if (word.starts_with("rate=")) {
        const std::optional<int> rate = wholeNumber(word.substr(5));
        if (!rate || *rate < AnimationSettings::kMinRate || *rate > AnimationSettings::kMaxRate)
            return false;
        settings.rate = *rate;
        return true;
    }
    if (word.starts_with("range=")) {
        const std::string_view range = word.substr(6);
        // "range=3-7" gives 3 to 7 and "range=5" gives 5 to 5. "range=7-3", "range=3-" and
        // "range=-3" all fail, because an empty side is no whole number.
        const std::size_t dash = range.find('-');
        const std::optional<int> first = wholeNumber(range.substr(0, dash));
        if (!first)
            return false;
        std::optional<int> last = first;
        if (dash != std::string_view::npos) {
            last = wholeNumber(range.substr(dash + 1));
            if (!last || *last < *first)
                return false;
        }
        settings.first = *first;
        settings.last = last;
        return true;
    }
    if (word == "mode=loop" || word == "mode=bounce") {
        // mode=loop clears backAndForth as well as being accepted.
        settings.backAndForth = word == "mode=bounce";
        return true;
    }
    if (word == "dither=on" || word == "dither=off") {
        settings.dither = word == "dither=on";
        return true;
    }
    return false;
}

// 64-bit products keep count times cell from overflowing int. For example, 4 cells of 16 with gaps
// of 2 take 70 pixels, so a width of 70 or 72 is covered but 71 is not.
bool cellsCoverPicture(const PatternGrid& grid, int width, int height) {
    const auto covers = [](int count, int cell, int skip, int extent) {
        const std::int64_t cells = std::int64_t{count} * cell + std::int64_t{count - 1} * skip;
        return cells == extent || cells + skip == extent;
    };
    return grid.count() > 0 && covers(grid.columns, grid.cellWidth, grid.skipWidth, width) &&
           covers(grid.rows, grid.cellHeight, grid.skipHeight, height);
}

// Settings are clamped, not refused. With 6 cells, first 1, last 9 and bounce, last becomes 5 and
// the round is 1 2 3 4 5 4 3 2. The ends are not repeated, so looping the round never shows a cell
// twice in a row.
std::vector<int> animationCells(int cellCount, const AnimationSettings& settings) {
    std::vector<int> cells;
    if (cellCount <= 0)
        return cells;
    const int first = std::clamp(settings.first, 0, cellCount - 1);
    const int last = std::clamp(settings.last.value_or(cellCount - 1), first, cellCount - 1);
    for (int cell = first; cell <= last; ++cell)
        cells.push_back(cell);
    if (settings.backAndForth)
        for (int cell = last - 1; cell > first; --cell)
            cells.push_back(cell);
    return cells;
}

// Rate 10 gives 10, rate 3 gives 33, rate 60 gives lround(1.67) = 2. Rates outside 1 to 60 are
// first clamped.
int gifDelayFor(int rate) {
    const int clamped = std::clamp(rate, AnimationSettings::kMinRate, AnimationSettings::kMaxRate);
    return std::max(2, static_cast<int>(std::lround(100.0 / clamped)));
}

GifAnimation cellAnimation(PictureItem& item, const AnimationSettings& settings,
                           std::size_t* colorsLost) {
    Graphic* graphic = item.picture().graphic();
    if (graphic == nullptr || graphic->isEmpty() || graphic->width() <= 0 || graphic->height() <= 0)
        throw EInvalidGraphicOperation("animation: the picture is empty");
    const PatternGrid grid = patternGrid(item);
    if (grid.count() == 0)
        throw EInvalidGraphicOperation("animation: the picture has no whole pattern cell");
    // The count is narrowed to int for animationCells, so a larger count is refused here.
    if (grid.count() > std::numeric_limits<int>::max())
        throw EInvalidGraphicOperation("animation: the picture has too many pattern cells");
    // A start past the last cell fails. An end past it only clamps, which exportAnimation reports.
    if (settings.first >= grid.count())
        throw EInvalidGraphicOperation(
            "animation: the picture has " + std::to_string(grid.count()) +
            " cells; the range starts at cell " + std::to_string(settings.first));
    const std::vector<int> cells = animationCells(static_cast<int>(grid.count()), settings);
    // This is computed in 64 bits. For example, 1024 frames of 256x256 come to exactly 64 Mi
    // pixels and are allowed, while 1025 are refused.
    const std::uint64_t framePixels =
        static_cast<std::uint64_t>(grid.cellWidth) * static_cast<std::uint64_t>(grid.cellHeight);
    if (framePixels * cells.size() > kMaxAnimationPixels)
        throw EInvalidGraphicOperation("animation: " + std::to_string(cells.size()) +
                                       " frames of " + std::to_string(grid.cellWidth) + "x" +
                                       std::to_string(grid.cellHeight) +
                                       " pixels are more than an animation may hold; choose a "
                                       "shorter range");
    // A GIF stores frame width and height in 16-bit fields.
    if (grid.cellWidth > 65535 || grid.cellHeight > 65535)
        throw EInvalidGraphicOperation(
            "animation: a GIF frame is at most 65535 pixels wide and high");

    // The whole picture in true colour, then one table for every frame: its
    // own colours when they fit, the transparent one kept exact as entry 0.
    graphic->checkDrawable();
    // Drawing the whole picture once lets every cell be cut from the same scan lines.
    Dib trueColor;
    trueColor.resize(graphic->width(), graphic->height(), 24);
    graphic->draw(trueColor.canvas(), Rect{0, 0, graphic->width(), graphic->height()});
    const DibImage& image = trueColor.image();
    std::optional<Rgb> keep;
    // A transparent item whose colour colorAsRgb cannot resolve gets no transparency. The value's
    // low byte fills Rgb's first field, the same packing the colour count uses below.
    if (item.settings().transparent)
        if (const std::optional<std::uint32_t> rgb = colorAsRgb(item.settings().transparentColor))
            keep = Rgb{static_cast<std::uint8_t>(*rgb), static_cast<std::uint8_t>(*rgb >> 8),
                       static_cast<std::uint8_t>(*rgb >> 16), 0};
    const ColorTable table = quantiseColors(image, 256, keep);
    ColorTableIndex index(table, keep ? 0 : -1);

    GifAnimation animation;
    animation.width = grid.cellWidth;
    animation.height = grid.cellHeight;
    // At least one entry is copied even when the table counts none.
    animation.colors.assign(table.entries.begin(),
                            table.entries.begin() + std::max(table.count, 1));
    // Entry 0 is taken as the transparent one, matching the 0 passed to the index above.
    if (keep)
        animation.transparentIndex = 0;
    animation.delay = gifDelayFor(settings.rate);
    if (colorsLost != nullptr) {
        *colorsLost = 0;
        // A table with fewer than 256 entries held every colour, so distinct colours are counted
        // only when it is full. For example, 300 distinct colours against 256 entries report 44
        // lost.
        if (table.count >= 256) {
            std::unordered_set<std::uint32_t> seen;
            for (int y = 0; y < image.height(); ++y) {
                const std::uint8_t* row = image.scanLine(y);
                for (int x = 0; x < image.width(); ++x) {
                    const std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(x);
                    // The three bytes packed into one key, so each distinct colour is counted
                    // once.
                    seen.insert(std::uint32_t{pixel[0]} | std::uint32_t{pixel[1]} << 8 |
                                std::uint32_t{pixel[2]} << 16);
                }
            }
            if (seen.size() > static_cast<std::size_t>(table.count))
                *colorsLost = seen.size() - static_cast<std::size_t>(table.count);
        }
    }
    animation.frames.reserve(cells.size());
    for (const int cell : cells) {
        // Cells are numbered across each row: with 5 columns, cell 7 is column 2 of row 1.
        const Rect rect = grid.cell(cell % grid.columns, cell / grid.columns);
        // One zeroed byte per pixel, filled with table indices by mapCell or ditherCell.
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(framePixels));
        if (settings.dither)
            ditherCell(image, rect, table, index, keep, frame.data());
        else
            mapCell(image, rect, index, frame.data());
        animation.frames.push_back(std::move(frame));
    }
    return animation;
}

void exportAnimation(Workbench& bench, int index, const std::string& fileName,
                     const AnimationSettings& settings) {
    PictureItem& item = bench.imageList().items().items(index);
    std::size_t colorsLost = 0;
    const GifAnimation animation = cellAnimation(item, settings, &colorsLost);
    writeGifFile(fileName, animation);
    const PatternGrid grid = patternGrid(item);
    const std::string name = bench.nameDecoder().text(item.name());
    // Reported only for an end given past the last cell; cellAnimation has already refused a start
    // past it.
    if (settings.last && *settings.last >= grid.count())
        bench.appendLine(LogKind::Stats, "Warning: the range " + std::to_string(settings.first) +
                                             "-" + std::to_string(*settings.last) +
                                             " runs past the last cell of " + name + ", " +
                                             std::to_string(grid.count() - 1) + ": cells " +
                                             std::to_string(settings.first) + " to " +
                                             std::to_string(grid.count() - 1) + " play");
    if (colorsLost > 0)
        bench.appendLine(
            LogKind::Stats,
            "Warning: " + name + " has " + std::to_string(colorsLost + animation.colors.size()) +
                " colours and a GIF holds " + std::to_string(animation.colors.size()) + ": " +
                std::to_string(colorsLost) + " are lost" +
                (settings.dither ? ", dithered"
                                 : ", each pixel taking the nearest (dither=on spreads the "
                                   "difference)"));
    // Checked against the picture's own width and height, which may leave a strip that no whole
    // cell covers.
    if (!cellsCoverPicture(grid, item.picture().width(), item.picture().height()))
        bench.appendLine(LogKind::Stats, "Warning: the pattern cells of " + name +
                                             " do not divide it evenly; its " +
                                             std::to_string(grid.count()) + " whole cells play");
    bench.appendLine(LogKind::Stats, extractFileName(fileName) + ": " +
                                         std::to_string(animation.frames.size()) + " frames of " +
                                         std::to_string(animation.width) + "x" +
                                         std::to_string(animation.height) + " at " +
                                         std::to_string(settings.rate) + " a second");
}

} // namespace pixmend
