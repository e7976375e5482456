// Writing DIB data and BMP files: the image exactly as held, RLE data and
// its compression code included. Writing never changes the DIB.
#include "base/bmp_format.h"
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
    const auto headers = bmp::kFileHeaderSize + static_cast<std::uint32_t>(infoBlockSize());
    ByteWriter out;
    bmp::writeFileHeader(out, {.fileSize = headers + imageSize(), .pixelOffset = headers});
    stream.writeBuffer(out.data().data(), out.data().size());
    writeData(stream);
}

void Dib::defineProperties(Filer& filer) {
    Graphic::defineProperties(filer);
    // A whole BMP file; read when found, never written.
    filer.defineBinaryProperty(
        "DIB", [this](Stream& stream) { loadFromStream(stream); }, [](Stream&) {}, false);
}

} // namespace pixmend
