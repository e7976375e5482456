#include "dib/dib_module.h"

#include "dib/dib.h"
#include "dib/palette_cache.h"
#include "imagelist/graphic.h"

namespace pixmend {

void startDibModule() {
    GraphicRegistry& registry = GraphicRegistry::instance();
    registry.registerClipboardFormat(8, Dib::staticKind());
    registry.registerFileFormat("dib", "Device Independent Bitmap", Dib::staticKind());
}

void stopDibModule() {
    GraphicRegistry::instance().unregisterKind(Dib::staticKind());
    releaseSharedEmptyDibImage();
    destroyPaletteCache();
}

} // namespace pixmend
