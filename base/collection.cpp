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

int TCollectionItem::index() const {
    return collection_->indexOf(*this);
}

void TCollectionItem::setIndex(int position) {
    const int current = index();
    if (current != position)
        collection_->moveItem(current, position);
}

TCollection::~TCollection() {
    clear();
}

TCollectionItem& TCollection::item(int index) const {
    if (index < 0 || index >= count())
        listIndexError(index);
    return *items_[static_cast<std::size_t>(index)];
}

TCollectionItem& TCollection::add() {
    std::unique_ptr<TCollectionItem> created = createItem();
    created->id_ = nextId_++;
    items_.push_back(std::move(created));
    TCollectionItem& added = *items_.back();
    added.added();
    return added;
}

void TCollection::clear() {
    while (!items_.empty())
        destroyItem(*items_.back());
}

void TCollection::destroyItem(TCollectionItem& item) {
    // Items that cache their position answer at once.
    int index = item.index();
    if (index < 0 || index >= count() || items_[static_cast<std::size_t>(index)].get() != &item)
        index = indexOf(item);
    if (index < 0)
        return;
    item.removing();
    items_.erase(items_.begin() + index);
}

void TCollection::moveItem(int from, int to) {
    if (from < 0 || from >= count())
        listIndexError(from);
    if (to < 0 || to >= count())
        listIndexError(to);
    std::unique_ptr<TCollectionItem> moving = std::move(items_[static_cast<std::size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(moving));
}

int TCollection::indexOf(const TCollectionItem& item) const {
    for (std::size_t i = items_.size(); i-- > 0;)
        if (items_[i].get() == &item)
            return static_cast<int>(i);
    return -1;
}

void TCollection::assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TCollection*>(source);
    if (other == nullptr) {
        TPersistent::assign(source);
        return;
    }
    if (other == this)
        return;
    clear();
    for (const auto& sourceItem : other->items_)
        add().assign(sourceItem.get());
}

} // namespace pixmend
