/*
 * Implements picture items and their collection. Every edit to an item empties its stored record,
 * so the writer encodes that item anew instead of copying the bytes it was read from: a settings
 * or extra-value change, a name change, an assign, or a change reported by its picture holder. The
 * collection creates items, reporting the coming count first, and declares its colour table as one
 * always-written binary property.
 */
#include "imagelist/picture_collection.h"

#include "base/stream.h"
#include "imagelist/filer.h"

namespace pixmend {

PictureItem::PictureItem(PictureCollection& collection)
    : NamedItem(collection), picture_(std::make_unique<Picture>()) {
    // Any change the holder reports drops the item's stored record, so an edited picture is never
    // written back as its old bytes.
    picture_->onChange = [this](Picture&) { edited(); };
}

PictureItem::~PictureItem() = default;

void PictureItem::setExtraValue(std::size_t index, ExtraValue value) {
    // at() throws std::out_of_range for an index past the extras before edited() runs, so a failed
    // call leaves the stored record in place.
    extras_.at(index).value = std::move(value);
    edited();
}

void PictureItem::defineProperties(Filer& filer) {
    declareExtraProperties(extras_, filer);
}

void PictureItem::assign(const Persistent* source) {
    const auto* other = dynamic_cast<const PictureItem*>(source);
    if (other == nullptr) {
        NamedItem::assign(source);
        return;
    }
    settings_ = other->settings_;
    extras_ = other->extras_;
    // Settings and extras are copied directly rather than through changeTo, so the stored record
    // is dropped here explicitly; the picture copy comes last.
    edited();
    picture_->assign(other->picture_.get());
}

Persistent* PictureCollection::owner() const {
    return owner_;
}

std::unique_ptr<CollectionItem> PictureCollection::createItem() {
    // The observer receives the count the collection will have once this item is added (3 while
    // two exist); a throw stops the load before the item is made.
    if (itemAdded_)
        itemAdded_(count() + 1);
    return std::make_unique<PictureItem>(*this);
}

void PictureCollectionComponent::defineProperties(Filer& filer) {
    declareExtraProperties(extraProperties(), filer);
}

void PictureCollection::defineProperties(Filer& filer) {
    // The read callback fills exactly sizeof colorTable_ bytes. Passing true as hasData means the
    // table is written even when every entry is zero.
    filer.defineBinaryProperty(
        "ColorTable",
        [this](Stream& stream) { stream.readBuffer(colorTable_.data(), sizeof colorTable_); },
        [this](Stream& stream) { stream.writeBuffer(colorTable_.data(), sizeof colorTable_); },
        true);
}

} // namespace pixmend
