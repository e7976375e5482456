// Writing DIB data and BMP files: the image exactly as held, RLE data and
// its compression code included. Writing never changes the DIB.
#include "base/byte_order.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "imagelist/filer.h"

namespace pixmend {

void DibImage::writePayload(Stream& stream) const {
    if (imageSize_ == 0)
        return;
    stream.writeBuffer(infoBlock_.data(), infoBlock_.size());
    stream.writeBuffer(pixels(), imageSize_);
}

void Dib::writeData(Stream& stream) const {
    image_->writePayload(stream);
}

void Dib::saveToStream(Stream& stream) const {
    if (isEmpty())
        return;
    const std::uint32_t infoSize = static_cast<std::uint32_t>(image_->infoBlockSize());
    std::uint8_t header[14] = {'B', 'M'};
    storeLE32(header + 2, image_->imageSize() + infoSize + 14); // file size
    // 6, 8: reserved, 0
    storeLE32(header + 10, infoSize + 14); // offset of the pixel data
    stream.writeBuffer(header, sizeof header);
    writeData(stream);
}

void Dib::defineProperties(Filer& filer) {
    Graphic::defineProperties(filer);
    // A whole BMP file; read when found, never written.
    filer.defineBinaryProperty(
        "DIB", [this](Stream& stream) { loadFromStream(stream); }, [](Stream&) {}, false);
}

} // namespace pixmend
