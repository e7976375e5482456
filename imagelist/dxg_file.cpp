#include "base/errors.h"
#include "imagelist/picture_collection.h"

namespace pixmend {

// Placeholders until the DXG container lands.
void TPictureCollection::loadFromFile(const std::string&) {
    throw EReadError("DXG files are not supported yet");
}
void TPictureCollection::saveToFile(const std::string&) {
    throw EWriteError("DXG files are not supported yet");
}
void TPictureCollection::loadFromStream(TStream&) {
    throw EReadError("DXG files are not supported yet");
}
void TPictureCollection::saveToStream(TStream&) {
    throw EWriteError("DXG files are not supported yet");
}

} // namespace pixmend
