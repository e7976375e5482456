/*
 * Keeps one reference-counted palette object per distinct colour table, in a process-wide cache
 * made on first use. acquirePalette matches a table by checksum, count and a byte comparison,
 * adding a reference, or else adds an item and creates its palette. releasePalette drops a
 * reference, and at zero destroys the item, whose destructor deletes the palette. Each cache gets
 * a new serial, so images can tell handles from a destroyed cache.
 */
#include "dib/palette_cache.h"

#include <algorithm>
#include <cstring>

namespace pixmend {

namespace {

std::unique_ptr<PaletteCache>& managerSlot() {
    static std::unique_ptr<PaletteCache> manager;
    return manager;
}

} // namespace

PaletteCache::PaletteCache() {
    // Counts every cache ever made, so a cache rebuilt after destroyPaletteCache never repeats an
    // earlier serial.
    static std::uint64_t made = 0;
    serial_ = ++made;
}

CachedPalette::~CachedPalette() {
    deletePalette(palette);
}

std::int32_t paletteChecksum(const Rgb* table, int count) {
    // Example: one entry with red 1, green 2 and blue 3 gives 1 + 6 = 7. The sum wraps in 32 bits.
    std::uint32_t sum = static_cast<std::uint32_t>(count);
    for (int i = 0; i < count; ++i)
        sum += table[i].red + table[i].green + table[i].blue;
    return static_cast<std::int32_t>(sum);
}

HPALETTE PaletteCache::acquirePalette(const Rgb* table, int count) {
    // Clamping keeps hashing, comparing and copying within the 256 table entries.
    count = std::clamp(count, 0, 256);
    const std::int32_t checksum = paletteChecksum(table, count);
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(Rgb);
    for (int i = 0; i < items_.count(); ++i) {
        auto& item = static_cast<CachedPalette&>(items_.item(i));
        if (item.checksum == checksum && item.count == count &&
            std::memcmp(item.colors.data(), table, bytes) == 0) {
            ++item.referenceCount;
            return item.palette;
        }
    }
    auto& item = static_cast<CachedPalette&>(items_.add());
    item.checksum = checksum;
    std::copy_n(table, count, item.colors.begin());
    item.count = count;
    PaletteEntry entries[256];
    paletteFromColorTable(item.colors, entries, count);
    item.palette = createPalette(entries, count);
    item.referenceCount = 1;
    return item.palette;
}

void PaletteCache::releasePalette(HPALETTE& palette) {
    if (palette == nullptr)
        return;
    for (int i = 0; i < items_.count(); ++i) {
        auto& item = static_cast<CachedPalette&>(items_.item(i));
        if (item.palette != palette)
            continue;
        palette = nullptr;
        if (--item.referenceCount <= 0)
            items_.destroyItem(item);
        return;
    }
}

PaletteCache& paletteCache() {
    auto& slot = managerSlot();
    if (!slot)
        slot = std::make_unique<PaletteCache>();
    return *slot;
}

PaletteCache* existingPaletteCache() {
    return managerSlot().get();
}

void destroyPaletteCache() {
    managerSlot().reset();
}

} // namespace pixmend
