// One shared palette object per distinct colour table, however many images
// use those colours.
#pragma once

#include "base/collection.h"
#include "base/palette.h"
#include "dib/dib.h"

#include <cstdint>

namespace pixmend {

class CachedPalette : public CollectionItem {
  public:
    using CollectionItem::CollectionItem;
    ~CachedPalette() override;
    const char* className() const override { return "TPaletteItem"; }

    std::int32_t checksum = 0;
    HPALETTE palette = nullptr; // owned
    int referenceCount = 0;
    RgbTable colors{};
    int count = 0;
};

class PaletteCache {
  public:
    PaletteCache();
    PaletteCache(const PaletteCache&) = delete;
    PaletteCache& operator=(const PaletteCache&) = delete;

    // The palette object for the first count entries of table, shared with
    // every other holder of the same colours.
    HPALETTE acquirePalette(const Rgb* table, int count);
    // Gives one reference back and clears palette; unknown objects stay as
    // they are.
    void releasePalette(HPALETTE& palette);
    int itemCount() const { return items_.count(); }
    // Tells this manager from one made after it: handles of an earlier one
    // are dead.
    std::uint64_t serial() const { return serial_; }

  private:
    class Items : public Collection {
      public:
        ~Items() override { clear(); }

      protected:
        std::unique_ptr<CollectionItem> createItem() override {
            return std::make_unique<CachedPalette>(*this);
        }
    };
    Items items_;
    std::uint64_t serial_;
};

// The process-wide manager, made on first use.
PaletteCache& paletteCache();
// The manager when it exists; none after shut-down.
PaletteCache* existingPaletteCache();
// Destroys the manager and with it every palette object it made.
void destroyPaletteCache();

// N plus the red, green and blue bytes of the first N entries.
std::int32_t paletteChecksum(const Rgb* table, int count);

} // namespace pixmend
