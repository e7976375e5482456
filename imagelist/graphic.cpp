#include "imagelist/graphic.h"

#include "base/errors.h"
#include "base/safe_file.h"
#include "base/stream.h"
#include "base/text.h"
#include "imagelist/bitmap.h"
#include "imagelist/filer.h"
#include "imagelist/icon_metafile.h"

#include <algorithm>

namespace pixmend {

bool GraphicKind::inheritsFrom(const GraphicKind& other) const {
    for (const GraphicKind* k = this; k != nullptr; k = k->parent)
        if (k == &other)
            return true;
    return false;
}

const GraphicKind& Graphic::staticKind() {
    static const GraphicKind record{"TGraphic", nullptr, nullptr};
    return record;
}

void Graphic::defineProperties(Filer& filer) {
    filer.defineBinaryProperty(
        "Data", [this](Stream& stream) { readData(stream); },
        [this](Stream& stream) { writeData(stream); }, !isEmpty());
}

void Graphic::changed() {
    modified_ = true;
    if (onChange)
        onChange(*this);
}

bool Graphic::equals(const Graphic* other) const {
    const bool selfEmpty = isEmpty();
    const bool otherEmpty = other == nullptr || other->isEmpty();
    if (selfEmpty || otherEmpty)
        return selfEmpty && otherEmpty;
    if (&kind() != &other->kind())
        return false;
    MemoryStream mine, theirs;
    writeData(mine);
    other->writeData(theirs);
    return mine.bytes() == theirs.bytes();
}

void Graphic::setTransparent(bool value) {
    if (value != transparent_) {
        transparent_ = value;
        changed();
    }
}

void Graphic::loadFromFile(const std::string& fileName) {
    FileStream file(fileName, FileStream::Mode::OpenRead);
    loadFromStream(file);
}

// Written as a save is: a failed or interrupted write leaves the previous
// file, or none.
void Graphic::saveToFile(const std::string& fileName) const {
    replaceFile(fileName, [this](Stream& stream) { saveToStream(stream); });
}

GraphicRegistry::GraphicRegistry() {
    registerFileFormat("wmf", "Metafiles", Metafile::staticKind());
    registerFileFormat("emf", "Enhanced Metafiles", Metafile::staticKind());
    registerFileFormat("ico", "Icons", Icon::staticKind());
    registerFileFormat("bmp", "Bitmaps", Bitmap::staticKind());
    registerClipboardFormat(3, Metafile::staticKind());
    registerClipboardFormat(14, Metafile::staticKind());
    registerClipboardFormat(2, Bitmap::staticKind());
}

void GraphicRegistry::registerFileFormat(std::string_view extension, std::string description,
                                         const GraphicKind& kind) {
    fileFormats_.push_back({lowerCp1252(extension), std::move(description), &kind});
}

void GraphicRegistry::registerClipboardFormat(std::uint16_t format, const GraphicKind& kind) {
    clipboardFormats_.push_back({format, &kind});
}

void GraphicRegistry::unregisterKind(const GraphicKind& kind) {
    std::erase_if(fileFormats_, [&](const FileFormat& f) { return f.kind->inheritsFrom(kind); });
    std::erase_if(clipboardFormats_,
                  [&](const ClipboardFormat& f) { return f.kind->inheritsFrom(kind); });
}

const GraphicKind* GraphicRegistry::findByExtension(std::string_view extension) const {
    const std::string wanted = lowerCp1252(extension);
    for (auto it = fileFormats_.rbegin(); it != fileFormats_.rend(); ++it)
        if (it->extension == wanted)
            return it->kind;
    return nullptr;
}

const GraphicKind* GraphicRegistry::findByClassName(std::string_view name) const {
    for (auto it = fileFormats_.rbegin(); it != fileFormats_.rend(); ++it)
        if (name == it->kind->name)
            return it->kind;
    return nullptr;
}

} // namespace pixmend
