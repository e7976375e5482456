// A collection of named items with a 256-bucket name index that stays exact
// through every creation, rename, move and destruction.
#pragma once

#include "base/collection.h"

#include <array>
#include <string>
#include <string_view>

namespace pixmend {

class NamedCollection;

class NamedItem : public CollectionItem {
  public:
    explicit NamedItem(NamedCollection& collection);

    const char* className() const override { return "THashCollectionItem"; }

    const std::string& name() const { return name_; }
    // Renaming to the same text (case-sensitive) does nothing; otherwise the
    // item becomes the head of its new name's chain.
    void setName(const std::string& name);

    int index() const override { return cachedIndex_; }
    void setIndex(int position) override;
    std::string displayName() const override;
    // A named source gives its name; anything else fails.
    void assign(const Persistent* source) override;

    // The index as it stands, for checking it.
    int hashCode() const { return hashCode_; }
    NamedItem* previousInChain() const { return previous_; }
    NamedItem* nextInChain() const { return next_; }

    // 0 to 255: length × 16 plus, from two characters on, the lower-cased
    // first and second-to-last characters.
    static int nameHash(std::string_view name);

  protected:
    void added() override;
    void removing() override;
    // Runs after the name changed.
    virtual void nameChanged() {}

  private:
    NamedCollection& namedCollection() const;
    void addToIndex();
    void removeFromIndex();

    int hashCode_ = 0;
    int cachedIndex_ = 0;
    std::string name_;
    NamedItem* previous_ = nullptr;
    NamedItem* next_ = nullptr;
};

class NamedCollection : public Collection {
  public:
    ~NamedCollection() override { clear(); }

    const char* className() const override { return "THashCollection"; }
    NamedItem& namedItem(int index) const { return static_cast<NamedItem&>(item(index)); }
    NamedItem* bucketHead(int bucket) const { return buckets_[static_cast<std::size_t>(bucket)]; }
    // The first item in list order whose name is exactly name, found through
    // the name index; none when no item has it.
    NamedItem* find(std::string_view name) const;

  private:
    friend class NamedItem;
    std::array<NamedItem*, 256> buckets_{};
};

} // namespace pixmend
