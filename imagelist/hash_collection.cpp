/*
 * Collection items that keep a 256-bucket index of doubly linked chains keyed by a name hash, plus
 * a cached list position. added() and removing() keep both in step with the collection, and
 * setName rehooks the item into the chain for its new name. setIndex moves the item and renumbers
 * every item it passed.
 */
#include "imagelist/hash_collection.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/text.h"

namespace pixmend {

THashCollectionItem::THashCollectionItem(THashCollection& collection)
    : TCollectionItem(collection) {}

THashCollection& THashCollectionItem::hashCollection() const {
    return static_cast<THashCollection&>(collection());
}

// Example: "Icon" gives 4×16 + 'i' (105) + 'o' (111) = 280, masked to 24; a one-character name
// gives 16 and an empty one 0. Masking to the low byte keeps the result a valid bucket index.
int THashCollectionItem::nameHash(std::string_view name) {
    const std::size_t n = name.size();
    std::uint32_t h = static_cast<std::uint32_t>(n) * 16u;
    if (n >= 2) {
        h += lowerCp1252(static_cast<std::uint8_t>(name[0]));
        h += lowerCp1252(static_cast<std::uint8_t>(name[n - 2]));
    }
    return static_cast<int>(h & 0xFF);
}

// Pushes the item at the head of its bucket chain; it expects previous_ and next_ to be cleared,
// as removeFromIndex leaves them.
void THashCollectionItem::addToIndex() {
    hashCode_ = nameHash(name_);
    auto& head = hashCollection().buckets_[static_cast<std::size_t>(hashCode_)];
    if (head != nullptr) {
        head->previous_ = this;
        next_ = head;
    }
    head = this;
}

// A head item has no previous, so the bucket itself must be pointed past it.
void THashCollectionItem::removeFromIndex() {
    if (previous_ != nullptr) {
        previous_->next_ = next_;
        if (next_ != nullptr)
            next_->previous_ = previous_;
    } else {
        hashCollection().buckets_[static_cast<std::size_t>(hashCode_)] = next_;
        if (next_ != nullptr)
            next_->previous_ = nullptr;
    }
    previous_ = nullptr;
    next_ = nullptr;
}

void THashCollectionItem::added() {
    // The item is taken to be the last one appended, so its position is count − 1.
    cachedIndex_ = collection().count() - 1;
    addToIndex();
}

void THashCollectionItem::removing() {
    THashCollection& owner = hashCollection();
    // Every item after this one moves down one place once it is gone.
    for (int i = cachedIndex_ + 1; i < owner.count(); ++i)
        --owner.namedItem(i).cachedIndex_;
    removeFromIndex();
}

void THashCollectionItem::setName(const std::string& name) {
    if (name == name_)
        return;
    name_ = name;
    removeFromIndex();
    addToIndex();
}

void THashCollectionItem::setIndex(int position) {
    if (position == cachedIndex_)
        return;
    THashCollection& owner = hashCollection();
    if (position < 0 || position >= owner.count())
        throw EListError(formatMessage(kListIndexError, position));
    const int from = cachedIndex_;
    owner.moveItem(from, position);
    const int low = from < position ? from : position;
    const int high = from < position ? position : from;
    // Only positions between the old and new place shift, so only they are renumbered; moving from
    // 1 to 4 renumbers items 1 through 4.
    for (int i = low; i <= high; ++i)
        owner.namedItem(i).cachedIndex_ = i;
}

std::string THashCollectionItem::displayName() const {
    return name_.empty() ? std::string(className()) : name_;
}

void THashCollectionItem::assign(const TPersistent* source) {
    if (const auto* named = dynamic_cast<const THashCollectionItem*>(source)) {
        setName(named->name());
        return;
    }
    assignError(source);
}

} // namespace pixmend
