/*
 * Keeps palette objects in one process-wide map from each handle's address to the object that owns
 * it, so a handle is alive exactly while it is a key there. createPalette inserts and
 * deletePalette erases, which frees the object. The lookups find the handle in the map before
 * touching it, so an unknown or deleted handle gives 0.
 */
#include "base/palette.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pixmend {

class PaletteObject {
  public:
    std::vector<PaletteEntry> entries;
};

namespace {

// A function-local static, built on first use; the map owns every object, keyed by the object's
// own address.
std::unordered_map<PaletteObject*, std::unique_ptr<PaletteObject>>& livePalettes() {
    static std::unordered_map<PaletteObject*, std::unique_ptr<PaletteObject>> palettes;
    return palettes;
}

} // namespace

HPALETTE createPalette(const PaletteEntry* entries, int count) {
    auto palette = std::make_unique<PaletteObject>();
    // A count of zero or less gives an empty palette, and entries is then not read.
    if (count > 0)
        palette->entries.assign(entries, entries + count);
    PaletteObject* handle = palette.get();
    livePalettes().emplace(handle, std::move(palette));
    return handle;
}

bool deletePalette(HPALETTE palette) {
    return livePalettes().erase(palette) != 0;
}

int getPaletteEntries(HPALETTE palette, int start, int count, PaletteEntry* out) {
    auto found = livePalettes().find(palette);
    if (found == livePalettes().end() || start < 0 || count <= 0)
        return 0;
    const auto& entries = found->second->entries;
    if (static_cast<std::size_t>(start) >= entries.size())
        return 0;
    // Example: 10 entries, start 8, count 5 copies min(5, 2) = 2 entries and returns 2; out needs
    // room for that many.
    const int n = std::min(count, static_cast<int>(entries.size()) - start);
    std::copy_n(entries.begin() + start, n, out);
    return n;
}

int paletteEntryCount(HPALETTE palette) {
    auto found = livePalettes().find(palette);
    return found == livePalettes().end() ? 0 : static_cast<int>(found->second->entries.size());
}

int livePaletteCount() {
    return static_cast<int>(livePalettes().size());
}

} // namespace pixmend
