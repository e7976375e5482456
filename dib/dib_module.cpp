/*
 * Shut-down releases the shared empty image, then destroys the palette cache with every palette
 * object it made.
 */
#include "dib/dib_module.h"

#include "dib/dib.h"
#include "dib/palette_cache.h"

namespace pixmend {

void stopDibModule() {
    releaseSharedEmptyDibImage();
    destroyPaletteCache();
}

} // namespace pixmend
