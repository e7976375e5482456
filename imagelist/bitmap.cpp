#include "imagelist/bitmap.h"

#include "base/errors.h"

namespace pixmend {

PIXMEND_DEFINE_GRAPHIC_KIND(TBitmap, TGraphic)

// Placeholder until the BMP reader and writer land.
void TBitmap::draw(TCanvas&, const TRect&) {}
bool TBitmap::isEmpty() const { return true; }
int TBitmap::height() const { return 0; }
int TBitmap::width() const { return 0; }
void TBitmap::setHeight(int) {}
void TBitmap::setWidth(int) {}
void TBitmap::loadFromStream(TStream&) { throw EInvalidGraphic("Bitmap image is not valid"); }
void TBitmap::saveToStream(TStream&) const {}

} // namespace pixmend
