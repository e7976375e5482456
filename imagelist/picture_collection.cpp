#include "imagelist/picture_collection.h"

#include "base/stream.h"
#include "imagelist/filer.h"

namespace pixmend {

TPictureCollectionItem::TPictureCollectionItem(TPictureCollection& collection)
    : THashCollectionItem(collection), picture_(std::make_unique<TPicture>()) {}

TPictureCollectionItem::~TPictureCollectionItem() = default;

void TPictureCollectionItem::setTransparentColor(TColor value) {
    // No drawing surfaces exist here to hand the colour to.
    transparentColor_ = value;
}

void TPictureCollectionItem::assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TPictureCollectionItem*>(source);
    if (other == nullptr) {
        THashCollectionItem::assign(source);
        return;
    }
    patternHeight_ = other->patternHeight_;
    patternWidth_ = other->patternWidth_;
    skipHeight_ = other->skipHeight_;
    skipWidth_ = other->skipWidth_;
    systemMemory_ = other->systemMemory_;
    transparent_ = other->transparent_;
    transparentColor_ = other->transparentColor_;
    picture_->assign(other->picture_.get());
}

TPersistent* TPictureCollection::owner() const {
    return owner_;
}

std::unique_ptr<TCollectionItem> TPictureCollection::createItem() {
    return std::make_unique<TPictureCollectionItem>(*this);
}

void TPictureCollection::defineProperties(TFiler& filer) {
    filer.defineBinaryProperty(
        "ColorTable",
        [this](TStream& stream) { stream.readBuffer(colorTable_.data(), colorTable_.size()); },
        [this](TStream& stream) { stream.writeBuffer(colorTable_.data(), colorTable_.size()); },
        true);
}

} // namespace pixmend
