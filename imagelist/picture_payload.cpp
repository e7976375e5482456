// The picture payload: the holder's binary property "Data", the graphic's
// class name followed by the graphic's own payload.
#include "base/stream.h"
#include "imagelist/filer.h"
#include "imagelist/picture.h"

#include <algorithm>
#include <string>

namespace pixmend {

namespace {

constexpr std::size_t kMaxClassNameLength = 63;

} // namespace

void Picture::defineProperties(Filer& filer) {
    filer.defineBinaryProperty(
        "Data", [this](Stream& stream) { readPayload(stream); },
        [this](Stream& stream) { writePayload(stream); }, graphic_ != nullptr);
}

void Picture::writePayload(Stream& stream) const {
    std::string name = graphic_ ? graphic_->className() : "";
    name.resize(std::min(name.size(), kMaxClassNameLength));
    stream.writeU8(static_cast<std::uint8_t>(name.size()));
    stream.writeBuffer(name.data(), name.size());
    if (graphic_)
        graphic_->writeData(stream);
}

void Picture::readPayload(Stream& stream) {
    std::string name(stream.readU8(), '\0');
    stream.readBuffer(name.data(), name.size());
    // No class name is longer than the writer keeps; a longer one names
    // nothing and so leaves the holder empty.
    std::unique_ptr<Graphic> graphic;
    if (const GraphicKind* kind = GraphicRegistry::instance().findByClassName(name);
        kind != nullptr && name.size() <= kMaxClassNameLength) {
        graphic = kind->construct();
        // The kind sees exactly the bytes after the name, shared rather than
        // copied when the payload is already in memory.
        BytesStream payload(stream.readShared(static_cast<std::size_t>(stream.remaining())));
        graphic->readData(payload);
    }
    adopt(std::move(graphic));
}

} // namespace pixmend
