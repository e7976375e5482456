// The registry of picture kinds, with the kinds every list knows.
#include "imagelist/graphic.h"

#include "base/text.h"
#include "imagelist/bitmap.h"
#include "imagelist/icon_metafile.h"

#include <algorithm>

namespace pixmend {

// Order matters: lookups scan from the end, so an entry registered later for the same extension
// overrides these defaults.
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
    // The extension is lower-cased here and again in findByExtension, so "BMP" and "bmp" reach the
    // same entry.
    fileFormats_.push_back({lowerCp1252(extension), std::move(description), &kind});
}

void GraphicRegistry::registerClipboardFormat(std::uint16_t format, const GraphicKind& kind) {
    clipboardFormats_.push_back({format, &kind});
}

void GraphicRegistry::unregisterKind(const GraphicKind& kind) {
    // Because removal goes by inheritance, unregistering Graphic::staticKind() empties both
    // tables, since every kind descends from it.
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

// Only kinds registered with a file extension can be found by class name. The metafile is listed
// twice, and either entry yields the same kind record.
const GraphicKind* GraphicRegistry::findByClassName(std::string_view name) const {
    for (auto it = fileFormats_.rbegin(); it != fileFormats_.rend(); ++it)
        if (name == it->kind->name)
            return it->kind;
    return nullptr;
}

} // namespace pixmend
