/*
 * Keeps each item hooked into a doubly linked chain in the bucket chosen by its name hash, and
 * holds its list position in a cache, so lookups and index() need no scan of the whole list.
 * Collection events call added() and removing(), while setName and setIndex update the chain and
 * cache themselves. find walks a single chain. The hash folds case but names compare exactly, so
 * "Icon" and "icon" share a chain but do not match.
 */
#include "imagelist/named_collection.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/text.h"

namespace pixmend {

NamedItem::NamedItem(NamedCollection& collection) : CollectionItem(collection) {}

NamedCollection& NamedItem::namedCollection() const {
    return static_cast<NamedCollection&>(collection());
}

int NamedItem::nameHash(std::string_view name) {
    const std::size_t n = name.size();
    std::uint32_t h = static_cast<std::uint32_t>(n) * 16u;
    if (n >= 2) {
        h += lowerCp1252(static_cast<std::uint8_t>(name[0]));
        h += lowerCp1252(static_cast<std::uint8_t>(name[n - 2]));
    }
    return static_cast<int>(h & 0xFF);
}

void NamedItem::addToIndex() {
    hashCode_ = nameHash(name_);
    auto& head = namedCollection().buckets_[static_cast<std::size_t>(hashCode_)];
    if (head != nullptr) {
        head->previous_ = this;
        next_ = head;
    }
    head = this;
}

void NamedItem::removeFromIndex() {
    if (previous_ != nullptr) {
        previous_->next_ = next_;
        if (next_ != nullptr)
            next_->previous_ = previous_;
    } else {
        namedCollection().buckets_[static_cast<std::size_t>(hashCode_)] = next_;
        if (next_ != nullptr)
            next_->previous_ = nullptr;
    }
    previous_ = nullptr;
    next_ = nullptr;
}

void NamedItem::added() {
    cachedIndex_ = collection().count() - 1;
    addToIndex();
}

// Items after this one close the gap it leaves, so each cached position behind it drops by one
// before the chain is unhooked.
void NamedItem::removing() {
    NamedCollection& owner = namedCollection();
    for (int i = cachedIndex_ + 1; i < owner.count(); ++i)
        --owner.namedItem(i).cachedIndex_;
    removeFromIndex();
}

// The index is brought up to date before nameChanged runs, so an override already sees the item
// under its new name.
void NamedItem::setName(const std::string& name) {
    if (name == name_)
        return;
    name_ = name;
    removeFromIndex();
    addToIndex();
    nameChanged();
}

void NamedItem::setIndex(int position) {
    if (position == cachedIndex_)
        return;
    NamedCollection& owner = namedCollection();
    // An out-of-range target fails before anything moves, leaving the list and the cache
    // unchanged.
    if (position < 0 || position >= owner.count())
        throw EListError(formatMessage(kListIndexError, position));
    const int from = cachedIndex_;
    owner.moveItem(from, position);
    const int low = from < position ? from : position;
    const int high = from < position ? position : from;
    for (int i = low; i <= high; ++i)
        owner.namedItem(i).cachedIndex_ = i;
}

std::string NamedItem::displayName() const {
    return name_.empty() ? std::string(className()) : name_;
}

void NamedItem::assign(const Persistent* source) {
    // Only the name is copied from a named source.
    if (const auto* named = dynamic_cast<const NamedItem*>(source)) {
        setName(named->name());
        return;
    }
    assignError(source);
}

NamedItem* NamedCollection::find(std::string_view name) const {
    // Chains are ordered by most recent add or rename, not by list position, so the walk keeps the
    // match with the lowest index instead of stopping at the first one.
    NamedItem* found = nullptr;
    for (NamedItem* item = bucketHead(NamedItem::nameHash(name)); item != nullptr;
         item = item->nextInChain())
        if (item->name() == name && (found == nullptr || item->index() < found->index()))
            found = item;
    return found;
}

} // namespace pixmend
