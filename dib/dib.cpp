#include "dib/dib.h"

#include "base/errors.h"

namespace pixmend {

PIXMEND_DEFINE_GRAPHIC_KIND(TDIB, TGraphic)

// Placeholder until the DIB image model lands.
void TDIB::draw(TCanvas&, const TRect&) {}
bool TDIB::isEmpty() const { return true; }
int TDIB::height() const { return 0; }
int TDIB::width() const { return 0; }
void TDIB::setHeight(int) {}
void TDIB::setWidth(int) {}
void TDIB::loadFromStream(TStream&) { throw EInvalidGraphic("DIB is invalid"); }
void TDIB::saveToStream(TStream&) const {}
int TDIB::bitCount() const { return 0; }
bool TDIB::isCompressed() const { return false; }
void TDIB::compress() {}

} // namespace pixmend
