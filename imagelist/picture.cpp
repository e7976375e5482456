/*
 * Wraps at most one owned graphic and forwards its change notifications as the picture's own.
 * Every replacement goes through adopt, which rewires the listeners and reports a change. Copies
 * are made by constructing an empty graphic from the source's kind record and assigning into it,
 * and file loading picks the kind from the extension in the given registry.
 */
#include "imagelist/picture.h"

#include "base/errors.h"
#include "base/format.h"

namespace pixmend {

Picture::Picture() = default;

Picture::~Picture() = default;

void Picture::adopt(std::unique_ptr<Graphic> graphic) {
    if (graphic) {
        graphic->onChange = [this](Graphic&) { changed(); };
        graphic->onProgress = [](Graphic&) {};
    }
    graphic_ = std::move(graphic);
    // Reported even when the picture becomes empty.
    changed();
}

void Picture::changed() {
    if (onChange)
        onChange(*this);
}

void Picture::setGraphic(const Graphic* value) {
    std::unique_ptr<Graphic> copy;
    if (value != nullptr) {
        // The copy is always the source's exact kind, never a base kind.
        copy = value->kind().construct();
        copy->assign(value);
    }
    adopt(std::move(copy));
}

void Picture::assign(const Persistent* source) {
    if (source == nullptr)
        setGraphic(nullptr);
    else if (const auto* picture = dynamic_cast<const Picture*>(source))
        setGraphic(picture->graphic());
    else if (const auto* graphic = dynamic_cast<const Graphic*>(source))
        setGraphic(graphic);
    else
        source->assignTo(*this);
}

void Picture::assignTo(Persistent& dest) const {
    if (auto* target = dynamic_cast<Graphic*>(&dest);
        target != nullptr && graphic_ && graphic_->isKindOf(target->kind())) {
        target->assign(graphic_.get());
        return;
    }
    Persistent::assignTo(dest);
}

std::string pictureFileExtension(const std::string& fileName) {
    const auto dot = fileName.find_last_of('.');
    // A dot before the last '/' belongs to a directory: "dir.v2/file" gives no extension, and
    // "a/b.BMP" gives "BMP", whose case the registry folds.
    if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos)
        return {};
    return fileName.substr(dot + 1);
}

void Picture::loadFromFile(const std::string& fileName, const GraphicRegistry& kinds) {
    const std::string extension = pictureFileExtension(fileName);
    const GraphicKind* kind = kinds.findByExtension(extension);
    if (kind == nullptr)
        throw EInvalidGraphic(
            formatMessage("Unknown picture file extension (.%s)", extension.c_str()));
    // The new graphic is loaded completely before it replaces the current one, so a failed load
    // leaves the picture as it was.
    std::unique_ptr<Graphic> graphic = kind->construct();
    graphic->loadFromFile(fileName);
    adopt(std::move(graphic));
}

void Picture::saveToFile(const std::string& fileName) const {
    // An empty picture writes nothing and creates no file.
    if (graphic_)
        graphic_->saveToFile(fileName);
}

} // namespace pixmend
