/*
 * Reads the bit depth and colour table of bitmap and DIB pictures, and redraws any picture onto a
 * colour table. pictureColors relies on pictureBitCount, which gives 1 to 8 only for a Bitmap or a
 * Dib, so its second branch can cast straight to Dib. reduceColors draws the picture onto a 24-bit
 * DIB first. It then maps that onto the table it is passed or, when none is passed, onto a
 * 256-entry table quantised from the picture.
 */
#include "app/commands/color_reduction.h"

#include "imagelist/bitmap.h"

#include <algorithm>

namespace pixmend {

int pictureBitCount(const Picture& picture) {
    if (const auto* bitmap = dynamic_cast<const Bitmap*>(picture.graphic()))
        return bitmap->isEmpty() ? 0 : bitmap->bitCount();
    if (const auto* dib = dynamic_cast<const Dib*>(picture.graphic()))
        return dib->isEmpty() ? 0 : dib->bitCount();
    return 0;
}

std::optional<FormerColors> pictureColors(const Picture& picture) {
    const int bitCount = pictureBitCount(picture);
    // Deeper pictures have no table, and 0 covers empty pictures and any other graphic.
    if (bitCount < 1 || bitCount > 8)
        return std::nullopt;
    FormerColors colors;
    colors.bitCount = bitCount;
    if (const auto* bitmap = dynamic_cast<const Bitmap*>(picture.graphic())) {
        // The entries a DIB takes from the bitmap: its palette's, zero past them.
        PaletteEntry entries[256] = {};
        HPALETTE palette = bitmap->palette();
        const int count = palette != nullptr ? getPaletteEntries(palette, 0, 256, entries) : 0;
        colors.table.entries = colorTableFromPalette(entries);
        // A palette with more entries than the depth can index is cut: a 4-bit bitmap keeps at
        // most 16.
        colors.table.count = std::min(count, 1 << bitCount);
    } else {
        const auto& dib = static_cast<const Dib&>(*picture.graphic());
        colors.table.entries = dib.image().colorTable();
        colors.table.count = dib.colorCount();
    }
    if (colors.table.count == 0)
        return std::nullopt;
    return colors;
}

void reduceColors(const Picture& picture, const std::optional<FormerColors>& former,
                  std::optional<Rgb> keep, Dib& target) {
    Graphic* graphic = picture.graphic();
    if (graphic == nullptr || graphic->isEmpty()) {
        target.makeEmpty();
        return;
    }
    // Every graphic kind is drawn to 24 bits first, so both branches match tables against plain
    // RGB pixels.
    Dib trueColor;
    trueColor.resize(graphic->width(), graphic->height(), 24);
    graphic->draw(trueColor.canvas(), Rect{0, 0, graphic->width(), graphic->height()});
    const DibImage& image = trueColor.image();
    if (former) {
        ColorTableIndex index(former->table);
        reduceToColorTable(image, former->table, index, former->bitCount, target);
        return;
    }
    const ColorTable table = quantiseColors(image, 256, keep);
    // Only the kept colour itself takes its entry, so nothing else turns
    // transparent.
    ColorTableIndex index(table, keep ? 0 : -1);
    reduceToColorTable(image, table, index, 8, target);
}

} // namespace pixmend
