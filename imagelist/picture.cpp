#include "imagelist/picture.h"

#include "base/errors.h"
#include "base/format.h"

namespace pixmend {

TPicture::TPicture() {
    GraphicRegistry::instance();
}

TPicture::~TPicture() = default;

void TPicture::adopt(std::unique_ptr<TGraphic> graphic) {
    if (graphic) {
        graphic->onChange = [this](TGraphic&) { changed(); };
        graphic->onProgress = [](TGraphic&) {};
    }
    graphic_ = std::move(graphic);
    changed();
}

void TPicture::changed() {
    if (onChange)
        onChange(*this);
}

void TPicture::setGraphic(const TGraphic* value) {
    std::unique_ptr<TGraphic> copy;
    if (value != nullptr) {
        copy = value->kind().construct();
        copy->assign(value);
    }
    adopt(std::move(copy));
}

void TPicture::assign(const TPersistent* source) {
    if (source == nullptr)
        setGraphic(nullptr);
    else if (const auto* picture = dynamic_cast<const TPicture*>(source))
        setGraphic(picture->graphic());
    else if (const auto* graphic = dynamic_cast<const TGraphic*>(source))
        setGraphic(graphic);
    else
        source->assignTo(*this);
}

void TPicture::assignTo(TPersistent& dest) const {
    if (auto* target = dynamic_cast<TGraphic*>(&dest);
        target != nullptr && graphic_ && graphic_->isKindOf(target->kind())) {
        target->assign(graphic_.get());
        return;
    }
    TPersistent::assignTo(dest);
}

std::string pictureFileExtension(const std::string& fileName) {
    const auto dot = fileName.find_last_of('.');
    if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos)
        return {};
    return fileName.substr(dot + 1);
}

void TPicture::loadFromFile(const std::string& fileName) {
    const std::string extension = pictureFileExtension(fileName);
    const TGraphicClass* kind = GraphicRegistry::instance().findByExtension(extension);
    if (kind == nullptr)
        throw EInvalidGraphic(
            formatMessage("Unknown picture file extension (.%s)", extension.c_str()));
    std::unique_ptr<TGraphic> graphic = kind->construct();
    graphic->loadFromFile(fileName);
    adopt(std::move(graphic));
}

void TPicture::saveToFile(const std::string& fileName) const {
    if (graphic_)
        graphic_->saveToFile(fileName);
}

} // namespace pixmend
