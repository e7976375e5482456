// The pixels a bitmap or DIB holds, seen the same way whatever the kind,
// header form or compression, and compared as people see them.
#pragma once

#include "base/canvas.h"
#include "dib/dib.h"
#include "imagelist/bitmap.h"

namespace pixmend {

class Graphic;

// Calls use with an uncompressed view of the pixels of a bitmap or DIB
// (decoding an RLE DIB into a copy, charged to the command's pixel budget).
template <typename Use> auto withPixelView(const Graphic& graphic, Use use) {
    if (const auto* bitmap = dynamic_cast<const Bitmap*>(&graphic))
        return use(bitmap->pixelView());
    const auto& dib = dynamic_cast<const Dib&>(graphic);
    if (!dib.isCompressed())
        return use(dib.image().view());
    DibImage plain;
    plain.decompressFrom(dib.image(), true);
    return use(plain.view());
}

// True when two uncompressed views hold the same picture: the same width,
// height and depth, the same colour table (every entry, its fourth byte
// too), the same channel masks above 8 bits, and the same value in every
// pixel, whichever way up the rows are stored. Bits that pad a row are not
// pixels.
bool samePixels(const DibView& a, const DibView& b);

// The same for two bitmaps or DIBs of any header form and compression.
bool samePixels(const Graphic& a, const Graphic& b);

} // namespace pixmend
