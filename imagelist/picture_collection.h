// The picture collection: the in-memory model of a DXG file.
#pragma once

#include "base/collection.h"
#include "imagelist/hash_collection.h"
#include "imagelist/picture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace pixmend {

class TPictureCollection;
class TCustomDXImageList;

// TColor: low byte red, then green, then blue; 0x80000000 + n is system colour n.
using TColor = std::int32_t;

class TPictureCollectionItem : public THashCollectionItem {
  public:
    explicit TPictureCollectionItem(TPictureCollection& collection);
    ~TPictureCollectionItem() override;

    const char* className() const override { return "TPictureCollectionItem"; }

    std::int32_t patternHeight() const { return patternHeight_; }
    void setPatternHeight(std::int32_t value) { patternHeight_ = value; }
    std::int32_t patternWidth() const { return patternWidth_; }
    void setPatternWidth(std::int32_t value) { patternWidth_ = value; }
    std::int32_t skipHeight() const { return skipHeight_; }
    void setSkipHeight(std::int32_t value) { skipHeight_ = value; }
    std::int32_t skipWidth() const { return skipWidth_; }
    void setSkipWidth(std::int32_t value) { skipWidth_ = value; }
    bool systemMemory() const { return systemMemory_; }
    void setSystemMemory(bool value) { systemMemory_ = value; }
    bool transparent() const { return transparent_; }
    void setTransparent(bool value) { transparent_ = value; }
    TColor transparentColor() const { return transparentColor_; }
    void setTransparentColor(TColor value);

    // The item owns its holder; setting it copies the given picture into it.
    TPicture& picture() { return *picture_; }
    const TPicture& picture() const { return *picture_; }
    void setPicture(const TPicture* value) { picture_->assign(value); }

    // From a picture item: every setting and a copy of its picture, never the
    // name. From another named item: its name only.
    void assign(const TPersistent* source) override;

  private:
    std::int32_t patternHeight_ = 0;
    std::int32_t patternWidth_ = 0;
    std::int32_t skipHeight_ = 0;
    std::int32_t skipWidth_ = 0;
    bool systemMemory_ = false;
    bool transparent_ = true;
    TColor transparentColor_ = 0;
    std::unique_ptr<TPicture> picture_;
};

class TPictureCollection : public THashCollection {
  public:
    explicit TPictureCollection(TCustomDXImageList* owner = nullptr) : owner_(owner) {}
    ~TPictureCollection() override { clear(); }

    const char* className() const override { return "TPictureCollection"; }
    TPersistent* owner() const override;

    TPictureCollectionItem& items(int index) const {
        return static_cast<TPictureCollectionItem&>(item(index));
    }
    TPictureCollectionItem& addItem() { return static_cast<TPictureCollectionItem&>(add()); }

    // An opaque colour block carried with the collection; never interpreted.
    std::array<std::uint8_t, 1024>& colorTable() { return colorTable_; }
    const std::array<std::uint8_t, 1024>& colorTable() const { return colorTable_; }

    // Declares the binary property "ColorTable" (exactly 1024 bytes).
    void defineProperties(TFiler& filer) override;

    // DXG files.
    void loadFromFile(const std::string& fileName);
    void saveToFile(const std::string& fileName);
    void loadFromStream(TStream& stream);
    void saveToStream(TStream& stream);

  protected:
    std::unique_ptr<TCollectionItem> createItem() override;

  private:
    TCustomDXImageList* owner_;
    std::array<std::uint8_t, 1024> colorTable_{};
};

// The image-list component: owns one picture collection for its whole life.
class TCustomDXImageList : public TComponent {
  public:
    TCustomDXImageList() : items_(std::make_unique<TPictureCollection>(this)) {}
    const char* className() const override { return "TCustomDXImageList"; }

    TPictureCollection& items() { return *items_; }
    const TPictureCollection& items() const { return *items_; }
    // Copies the given collection into the owned one.
    void setItems(const TPictureCollection& value) { items_->assign(&value); }

  private:
    std::unique_ptr<TPictureCollection> items_;
};

class TDXImageList : public TCustomDXImageList {
  public:
    const char* className() const override { return "TDXImageList"; }
};

// The transient root through which a collection is written to and read from
// a DXG file; it refers to the collection without owning it.
class TPictureCollectionComponent : public TComponent {
  public:
    explicit TPictureCollectionComponent(TPictureCollection* list = nullptr) : list_(list) {}
    const char* className() const override { return "TPictureCollectionComponent"; }

    TPictureCollection* list() const { return list_; }
    void setList(TPictureCollection* list) { list_ = list; }

  private:
    TPictureCollection* list_;
};

} // namespace pixmend
