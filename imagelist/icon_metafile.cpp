#include "imagelist/icon_metafile.h"

#include "base/errors.h"

namespace pixmend {

PIXMEND_DEFINE_GRAPHIC_KIND(TIcon, TGraphic)
PIXMEND_DEFINE_GRAPHIC_KIND(TMetafile, TGraphic)

// Placeholders until the opaque payloads land.
void TIcon::draw(TCanvas&, const TRect&) {}
bool TIcon::isEmpty() const { return true; }
int TIcon::height() const { return 0; }
int TIcon::width() const { return 0; }
void TIcon::setHeight(int) {}
void TIcon::setWidth(int) {}
void TIcon::loadFromStream(TStream&) { throw EInvalidGraphic("Icon image is not valid"); }
void TIcon::saveToStream(TStream&) const {}

void TMetafile::draw(TCanvas&, const TRect&) {}
bool TMetafile::isEmpty() const { return true; }
int TMetafile::height() const { return 0; }
int TMetafile::width() const { return 0; }
void TMetafile::setHeight(int) {}
void TMetafile::setWidth(int) {}
void TMetafile::loadFromStream(TStream&) { throw EInvalidGraphic("Metafile is not valid"); }
void TMetafile::saveToStream(TStream&) const {}

} // namespace pixmend
