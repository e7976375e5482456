#include "dib/dib_module.h"

#include "dib/dib.h"
#include "dib/palette_manager.h"
#include "imagelist/graphic.h"

namespace pixmend {

void startDibModule() {
    GraphicRegistry& registry = GraphicRegistry::instance();
    registry.registerClipboardFormat(8, TDIB::staticKind());
    registry.registerFileFormat("dib", "Device Independent Bitmap", TDIB::staticKind());
}

void stopDibModule() {
    GraphicRegistry::instance().unregisterKind(TDIB::staticKind());
    releaseSharedEmptyDIBImage();
    destroyPaletteManager();
}

} // namespace pixmend
