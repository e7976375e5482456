/*
 * Builds, on first call only, a registry adding the DIB under clipboard format 8 and extension
 * dib; later calls return that same registry.
 */
#include "dib/picture_kinds.h"

#include "dib/dib.h"

namespace pixmend {

const GraphicRegistry& pictureKinds() {
    static const GraphicRegistry kinds = [] {
        GraphicRegistry built;
        built.registerClipboardFormat(8, Dib::staticKind());
        built.registerFileFormat("dib", "Device Independent Bitmap", Dib::staticKind());
        return built;
    }();
    return kinds;
}

} // namespace pixmend
