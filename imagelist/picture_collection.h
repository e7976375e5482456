// The picture collection: the in-memory model of a DXG file.
#pragma once

#include "base/bmp_format.h"
#include "base/collection.h"
#include "imagelist/named_collection.h"
#include "imagelist/picture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace pixmend {

class PictureCollection;
class ImageListBase;

// Color: low byte red, then green, then blue; 0x80000000 + n is system colour n.
using Color = std::int32_t;

class PictureItem : public NamedItem {
  public:
    explicit PictureItem(PictureCollection& collection);
    ~PictureItem() override;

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
    Color transparentColor() const { return transparentColor_; }
    void setTransparentColor(Color value);

    // The item owns its holder; setting it copies the given picture into it.
    Picture& picture() { return *picture_; }
    const Picture& picture() const { return *picture_; }
    void setPicture(const Picture* value) { picture_->assign(value); }

    // From a picture item: every setting and a copy of its picture, never the
    // name. From another named item: its name only.
    void assign(const Persistent* source) override;

  private:
    std::int32_t patternHeight_ = 0;
    std::int32_t patternWidth_ = 0;
    std::int32_t skipHeight_ = 0;
    std::int32_t skipWidth_ = 0;
    bool systemMemory_ = false;
    bool transparent_ = true;
    Color transparentColor_ = 0;
    std::unique_ptr<Picture> picture_;
};

class PictureCollection : public NamedCollection {
  public:
    explicit PictureCollection(ImageListBase* owner = nullptr) : owner_(owner) {}
    ~PictureCollection() override { clear(); }

    const char* className() const override { return "TPictureCollection"; }
    Persistent* owner() const override;

    PictureItem& items(int index) const { return static_cast<PictureItem&>(item(index)); }
    PictureItem& addItem() { return static_cast<PictureItem&>(add()); }

    // A colour table carried with the collection; nothing draws with it.
    RgbTable& colorTable() { return colorTable_; }
    const RgbTable& colorTable() const { return colorTable_; }

    // Declares the binary property "ColorTable" (exactly 1024 bytes).
    void defineProperties(Filer& filer) override;

    // Called with the new count whenever an item is added, so that a long
    // load can report progress; it may throw to stop the load.
    void setItemAddedObserver(std::function<void(int count)> observer) {
        itemAdded_ = std::move(observer);
    }

    // DXG files.
    void loadFromFile(const std::string& fileName);
    void saveToFile(const std::string& fileName);
    void loadFromStream(Stream& stream);
    void saveToStream(Stream& stream);

  protected:
    std::unique_ptr<CollectionItem> createItem() override;

  private:
    ImageListBase* owner_;
    RgbTable colorTable_{};
    std::function<void(int)> itemAdded_;
};

// The image-list component: owns one picture collection for its whole life.
class ImageListBase : public Component {
  public:
    ImageListBase() : items_(std::make_unique<PictureCollection>(this)) {}
    const char* className() const override { return "TCustomDXImageList"; }

    PictureCollection& items() { return *items_; }
    const PictureCollection& items() const { return *items_; }
    // Copies the given collection into the owned one.
    void setItems(const PictureCollection& value) { items_->assign(&value); }

  private:
    std::unique_ptr<PictureCollection> items_;
};

class ImageList : public ImageListBase {
  public:
    const char* className() const override { return "TDXImageList"; }
};

// The transient root through which a collection is written to and read from
// a DXG file; it refers to the collection without owning it.
class PictureCollectionComponent : public Component {
  public:
    explicit PictureCollectionComponent(PictureCollection* list = nullptr) : list_(list) {}
    const char* className() const override { return "TPictureCollectionComponent"; }

    PictureCollection* list() const { return list_; }
    void setList(PictureCollection* list) { list_ = list; }

  private:
    PictureCollection* list_;
};

} // namespace pixmend
