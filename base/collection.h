// Ordered collections that own their items, and components.
#pragma once

#include "base/persistent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pixmend {

class Collection;

class CollectionItem : public Persistent {
  public:
    explicit CollectionItem(Collection& collection) : collection_(&collection) {}

    Collection& collection() const { return *collection_; }
    int id() const { return id_; }
    // The item's position in its collection.
    virtual int index() const;
    // Moves the item to another position ("List index out of bounds (%d)"
    // outside 0 to count - 1).
    virtual void setIndex(int position);
    virtual std::string displayName() const { return className(); }
    virtual void setDisplayName(const std::string&) {}

  protected:
    friend class Collection;
    // Runs once the item has been appended to its collection.
    virtual void added() {}
    // Runs while the item is still in its collection, just before it is removed.
    virtual void removing() {}

  private:
    Collection* collection_;
    int id_ = 0;
};

class Collection : public Persistent {
  public:
    Collection() = default;
    // Derived collections clear themselves in their own destructors, so that
    // their items' removal hooks meet a whole collection.
    ~Collection() override;

    const char* className() const override { return "TCollection"; }

    int count() const { return static_cast<int>(items_.size()); }
    // "List index out of bounds (%d)" outside 0 to count - 1.
    CollectionItem& item(int index) const;
    // Creates an item of the item class and appends it.
    CollectionItem& add();
    // Destroys every item, the last one first.
    void clear();
    void destroyItem(CollectionItem& item);
    // Takes the item at from out of the list and inserts it at to.
    void moveItem(int from, int to);
    int indexOf(const CollectionItem& item) const;

    // From another collection: clears, then adds one item per source item and
    // copies it from that item.
    void assign(const Persistent* source) override;
    virtual Persistent* owner() const { return nullptr; }

  protected:
    virtual std::unique_ptr<CollectionItem> createItem() = 0;

  private:
    std::vector<std::unique_ptr<CollectionItem>> items_;
    int nextId_ = 0;
};

// A component: a named object with a tag and a design position.
class Component : public Persistent {
  public:
    const std::string& name() const { return name_; }
    virtual void setName(const std::string& name) { name_ = name; }
    std::int32_t tag() const { return tag_; }
    void setTag(std::int32_t tag) { tag_ = tag; }
    std::int16_t designLeft() const { return designLeft_; }
    std::int16_t designTop() const { return designTop_; }
    void setDesignLeft(std::int16_t value) { designLeft_ = value; }
    void setDesignTop(std::int16_t value) { designTop_ = value; }

  private:
    std::string name_;
    std::int32_t tag_ = 0;
    std::int16_t designLeft_ = 0;
    std::int16_t designTop_ = 0;
};

} // namespace pixmend
