/*
 * Keeps owned items in order; an item finds its position by searching its collection's list. add
 * gets a new item from createItem, gives it the next id and calls added once it is appended.
 * destroyItem calls removing while the item is still listed, and erasing it then destroys it.
 * Positions outside 0 to count - 1 raise EListError.
 */
#include "base/collection.h"

#include "base/errors.h"
#include "base/format.h"

#include <algorithm>

namespace pixmend {

namespace {

[[noreturn]] void listIndexError(int index) {
    throw EListError(formatMessage(kListIndexError, index));
}

} // namespace

int CollectionItem::index() const {
    return collection_->indexOf(*this);
}

void CollectionItem::setIndex(int position) {
    const int current = index();
    if (current != position)
        collection_->moveItem(current, position);
}

Collection::~Collection() {
    clear();
}

CollectionItem& Collection::item(int index) const {
    if (index < 0 || index >= count())
        listIndexError(index);
    return *items_[static_cast<std::size_t>(index)];
}

CollectionItem& Collection::add() {
    std::unique_ptr<CollectionItem> created = createItem();
    // Ids only grow, so they are not reused after removals or a clear.
    created->id_ = nextId_++;
    items_.push_back(std::move(created));
    CollectionItem& added = *items_.back();
    added.added();
    return added;
}

void Collection::clear() {
    // Each removal goes through destroyItem, so every removing hook runs, the last item first.
    while (!items_.empty())
        destroyItem(*items_.back());
}

void Collection::destroyItem(CollectionItem& item) {
    // Items that cache their position answer at once.
    int index = item.index();
    // A cached position is checked against the list, and the list is searched when it is stale.
    if (index < 0 || index >= count() || items_[static_cast<std::size_t>(index)].get() != &item)
        index = indexOf(item);
    // Items not in this collection are left alone.
    if (index < 0)
        return;
    item.removing();
    items_.erase(items_.begin() + index);
}

void Collection::moveItem(int from, int to) {
    if (from < 0 || from >= count())
        listIndexError(from);
    if (to < 0 || to >= count())
        listIndexError(to);
    std::unique_ptr<CollectionItem> moving = std::move(items_[static_cast<std::size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(moving));
}

int Collection::indexOf(const CollectionItem& item) const {
    for (std::size_t i = items_.size(); i-- > 0;)
        if (items_[i].get() == &item)
            return static_cast<int>(i);
    return -1;
}

void Collection::assign(const Persistent* source) {
    const auto* other = dynamic_cast<const Collection*>(source);
    if (other == nullptr) {
        Persistent::assign(source);
        return;
    }
    // Clearing first would destroy the very items to be copied.
    if (other == this)
        return;
    clear();
    for (const auto& sourceItem : other->items_)
        add().assign(sourceItem.get());
}

} // namespace pixmend
