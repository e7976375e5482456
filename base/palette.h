// Palette objects: the stand-in for the platform's logical palettes. A handle
// is an opaque pointer; deleting an unknown handle does nothing.
#pragma once

#include <cstdint>

namespace pixmend {

struct PaletteEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t flags = 0;
};

class PaletteObject;
using HPALETTE = PaletteObject*;

HPALETTE createPalette(const PaletteEntry* entries, int count);
// Returns false (and does nothing) for a handle that is not alive.
bool deletePalette(HPALETTE palette);
// Copies up to count entries from index start; returns how many were copied.
int getPaletteEntries(HPALETTE palette, int start, int count, PaletteEntry* out);
int paletteEntryCount(HPALETTE palette);
// Number of palette objects alive, for tests of the sharing rules.
int livePaletteCount();

} // namespace pixmend
