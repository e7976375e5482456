#include "dib/bmp_file.h"

#include "dib/picture_kinds.h"
#include "dib/pixel_view.h"
#include "imagelist/picture.h"

namespace pixmend {

bool loadBmpFile(Picture& picture, const std::string& fileName) {
    Picture read;
    read.loadFromFile(fileName, pictureKinds());
    if (picture.graphic() != nullptr && read.graphic() != nullptr &&
        samePixels(*picture.graphic(), *read.graphic()))
        return false;
    picture.assign(&read);
    return true;
}

} // namespace pixmend
