// The picture collection: the in-memory model of a DXG file.
#pragma once

#include "base/bmp_format.h"
#include "base/collection.h"
#include "imagelist/extra_properties.h"
#include "imagelist/named_collection.h"
#include "imagelist/picture.h"
#include "imagelist/picture_settings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace pixmend {

class PictureCollection;
class ImageListBase;

class PictureItem : public NamedItem, public ExtraPropertyHolder, public StoredRecordHolder {
  public:
    explicit PictureItem(PictureCollection& collection);
    ~PictureItem() override;

    const char* className() const override { return "TPictureCollectionItem"; }

    // The settings besides the name (see picture_settings.h).
    const PictureSettings& settings() const { return settings_; }
    void setSettings(const PictureSettings& value) { changeTo(settings_, value); }
    // Gives one of them a new value: item.set(&PictureSettings::skipWidth, 2).
    template <class T> void set(T PictureSettings::*setting, std::type_identity_t<T> value) {
        changeTo(settings_.*setting, value);
    }

    // The properties this format version does not name, in the order read;
    // written after the named ones.
    const ExtraProperties& extras() const { return extras_; }
    ExtraProperties& extraProperties() override { return extras_; }
    // Gives the extra property at index a new value (of any kind).
    void setExtraValue(std::size_t index, ExtraValue value);

    const SharedBytes& storedRecord() const override { return storedRecord_; }
    void keepStoredRecord(SharedBytes record) override { storedRecord_ = std::move(record); }

    // Declares the extra properties, so they are written after the named ones
    // and a repeated one is read into its first place.
    void defineProperties(Filer& filer) override;

    // The item owns its holder; setting it copies the given picture into it.
    Picture& picture() { return *picture_; }
    const Picture& picture() const { return *picture_; }
    void setPicture(const Picture* value) { picture_->assign(value); }

    // From a picture item: every setting and a copy of its picture, never the
    // name. From another named item: its name only.
    void assign(const Persistent* source) override;

  protected:
    void nameChanged() override { edited(); }

  private:
    // Anything that changes the item ends its stored record: from then on it
    // is written as this writer writes.
    void edited() { storedRecord_ = {}; }
    template <class T> void changeTo(T& field, T value) {
        if (field != value)
            edited();
        field = value;
    }

    PictureSettings settings_;
    std::unique_ptr<Picture> picture_;
    ExtraProperties extras_;
    SharedBytes storedRecord_;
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

    // DXG files. A load makes each picture of the kind among kinds that its
    // stored class name names.
    void loadFromFile(const std::string& fileName, const GraphicRegistry& kinds);
    void saveToFile(const std::string& fileName);
    void loadFromStream(Stream& stream, const GraphicRegistry& kinds);
    void saveToStream(Stream& stream);
    // Whether a file beginning with head (its first bytes, as many as it
    // has up to kListHeadSize) can be a DXG file: false when those bytes
    // already show it is none, so that it is refused before being read whole.
    static constexpr std::size_t kListHeadSize = 3;
    static bool canBeginList(const std::uint8_t* head, std::size_t count);

    // What a loaded file held around the items, written back as it was:
    // the resource header up to its size field (its name and flags), and
    // the root record's bytes before and after the List value. Empty for a
    // collection not loaded from a file, which is written as this writer
    // writes.
    const SharedBytes& storedHeader() const { return storedHeader_; }
    const SharedBytes& storedRootHead() const { return storedRootHead_; }
    const SharedBytes& storedRootTail() const { return storedRootTail_; }
    // A root read without a List collection (no List record, or only nil
    // ones): it held no items. Its head and tail are split where a List
    // record goes, before the first nil one or else after the last record;
    // the List record is written there only once there are items, so the
    // root goes back as it was read while there are none.
    bool storedListAbsent() const { return storedListAbsent_; }
    // Takes a frame kept elsewhere (an unpacked folder) as if read with it.
    void keepStoredFrame(SharedBytes header, SharedBytes rootHead, SharedBytes rootTail,
                         bool listAbsent = false) {
        storedHeader_ = std::move(header);
        storedRootHead_ = std::move(rootHead);
        storedRootTail_ = std::move(rootTail);
        storedListAbsent_ = listAbsent && !storedRootHead_.empty();
    }
    // Whether a save writes the kept root records around the items (else
    // the root as this writer writes it).
    bool writesRootAsRead() const;
    // Bytes a file held after the end of its list, written back after it;
    // counted: the header's size field covered them.
    const SharedBytes& storedTrailer() const { return storedTrailer_; }
    bool storedTrailerCounted() const { return storedTrailerCounted_; }
    void keepStoredTrailer(SharedBytes trailer, bool counted) {
        storedTrailer_ = std::move(trailer);
        storedTrailerCounted_ = counted && !storedTrailer_.empty();
    }
    // A root with several List records: the item records of the one that
    // gave the items (the root head and tail lie around it). While the items
    // are still exactly these records, the root is written back as read;
    // once anything changed them, as this writer writes it, since the other
    // List records would no longer agree with the items.
    bool severalLists() const { return severalLists_; }
    const std::vector<SharedBytes>& severalListsRecords() const { return severalListsRecords_; }
    void keepSeveralLists(std::vector<SharedBytes> records) {
        severalLists_ = true;
        severalListsRecords_ = std::move(records);
    }
    // Properties of the root this format version does not name.
    ExtraProperties& rootExtras() { return rootExtras_; }
    const ExtraProperties& rootExtras() const { return rootExtras_; }

  protected:
    std::unique_ptr<CollectionItem> createItem() override;

  private:
    void forgetStoredFrame();
    bool itemsAreSeveralListsRecords() const;

    ImageListBase* owner_;
    RgbTable colorTable_{};
    std::function<void(int)> itemAdded_;
    SharedBytes storedHeader_;
    SharedBytes storedRootHead_;
    SharedBytes storedRootTail_;
    SharedBytes storedTrailer_;
    bool storedTrailerCounted_ = false;
    bool storedListAbsent_ = false;
    bool severalLists_ = false;
    std::vector<SharedBytes> severalListsRecords_;
    ExtraProperties rootExtras_;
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
class PictureCollectionComponent : public Component, public ExtraPropertyHolder {
  public:
    explicit PictureCollectionComponent(PictureCollection* list = nullptr) : list_(list) {}
    const char* className() const override { return "TPictureCollectionComponent"; }

    PictureCollection* list() const { return list_; }
    void setList(PictureCollection* list) { list_ = list; }

    // Kept with the collection, which outlives this root.
    ExtraProperties& extraProperties() override {
        return list_ != nullptr ? list_->rootExtras() : ownExtras_;
    }
    void defineProperties(Filer& filer) override;

  private:
    PictureCollection* list_;
    ExtraProperties ownExtras_;
};

} // namespace pixmend
