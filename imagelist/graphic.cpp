#include "imagelist/graphic.h"

#include "base/errors.h"
#include "base/stream.h"
#include "base/text.h"
#include "imagelist/bitmap.h"
#include "imagelist/filer.h"
#include "imagelist/icon_metafile.h"

#include <algorithm>

namespace pixmend {

bool TGraphicClass::inheritsFrom(const TGraphicClass& other) const {
    for (const TGraphicClass* k = this; k != nullptr; k = k->parent)
        if (k == &other)
            return true;
    return false;
}

const TGraphicClass& TGraphic::staticKind() {
    static const TGraphicClass record{"TGraphic", nullptr, nullptr};
    return record;
}

void TGraphic::defineProperties(TFiler& filer) {
    filer.defineBinaryProperty(
        "Data", [this](TStream& stream) { readData(stream); },
        [this](TStream& stream) { writeData(stream); }, !isEmpty());
}

void TGraphic::changed() {
    modified_ = true;
    if (onChange)
        onChange(*this);
}

bool TGraphic::equals(const TGraphic* other) const {
    const bool selfEmpty = isEmpty();
    const bool otherEmpty = other == nullptr || other->isEmpty();
    if (selfEmpty || otherEmpty)
        return selfEmpty && otherEmpty;
    if (&kind() != &other->kind())
        return false;
    TMemoryStream mine, theirs;
    writeData(mine);
    other->writeData(theirs);
    return mine.bytes() == theirs.bytes();
}

void TGraphic::setTransparent(bool value) {
    if (value != transparent_) {
        transparent_ = value;
        changed();
    }
}

void TGraphic::loadFromFile(const std::string& fileName) {
    TFileStream file(fileName, TFileStream::Mode::OpenRead);
    loadFromStream(file);
}

void TGraphic::saveToFile(const std::string& fileName) const {
    TFileStream file(fileName, TFileStream::Mode::Create);
    saveToStream(file);
}

GraphicRegistry& GraphicRegistry::instance() {
    static GraphicRegistry registry;
    return registry;
}

GraphicRegistry::GraphicRegistry() {
    registerFileFormat("wmf", "Metafiles", TMetafile::staticKind());
    registerFileFormat("emf", "Enhanced Metafiles", TMetafile::staticKind());
    registerFileFormat("ico", "Icons", TIcon::staticKind());
    registerFileFormat("bmp", "Bitmaps", TBitmap::staticKind());
    registerClipboardFormat(3, TMetafile::staticKind());
    registerClipboardFormat(14, TMetafile::staticKind());
    registerClipboardFormat(2, TBitmap::staticKind());
}

void GraphicRegistry::registerFileFormat(std::string_view extension, std::string description,
                                         const TGraphicClass& kind) {
    fileFormats_.push_back({lowerCp1252(extension), std::move(description), &kind});
}

void GraphicRegistry::registerClipboardFormat(std::uint16_t format, const TGraphicClass& kind) {
    clipboardFormats_.push_back({format, &kind});
}

void GraphicRegistry::unregisterKind(const TGraphicClass& kind) {
    std::erase_if(fileFormats_, [&](const FileFormat& f) { return f.kind->inheritsFrom(kind); });
    std::erase_if(clipboardFormats_,
                  [&](const ClipboardFormat& f) { return f.kind->inheritsFrom(kind); });
}

const TGraphicClass* GraphicRegistry::findByExtension(std::string_view extension) const {
    const std::string wanted = lowerCp1252(extension);
    for (auto it = fileFormats_.rbegin(); it != fileFormats_.rend(); ++it)
        if (it->extension == wanted)
            return it->kind;
    return nullptr;
}

const TGraphicClass* GraphicRegistry::findByClassName(std::string_view name) const {
    for (auto it = fileFormats_.rbegin(); it != fileFormats_.rend(); ++it)
        if (name == it->kind->name)
            return it->kind;
    return nullptr;
}

} // namespace pixmend
