// The picture kinds this program reads and writes: the built-in metafile,
// icon and bitmap kinds, then the DIB for the extension "dib" and clipboard
// format 8. Built on first use and never changed afterwards.
#pragma once

#include "imagelist/graphic.h"

namespace pixmend {

const GraphicRegistry& pictureKinds();

} // namespace pixmend
