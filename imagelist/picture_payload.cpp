#include "imagelist/picture.h"

namespace pixmend {

// Placeholder until the picture payload lands.
void TPicture::defineProperties(TFiler&) {}
void TPicture::readPayload(TStream&) {}
void TPicture::writePayload(TStream&) const {}

} // namespace pixmend
