// The picture payload: the holder's binary property "Data", the graphic's
// class name followed by the graphic's own payload.
#include "base/stream.h"
#include "imagelist/filer.h"
#include "imagelist/picture.h"
#include "imagelist/unknown_graphic.h"

#include <algorithm>
#include <string>

namespace pixmend {

namespace {

constexpr std::size_t kMaxClassNameLength = 63;

} // namespace

void Picture::defineProperties(Filer& filer) {
    filer.defineBinaryProperty(
        "Data", [this, &filer](Stream& stream) { readPayload(stream, filer.pictureKinds()); },
        [this](Stream& stream) { writePayload(stream); }, graphic_ != nullptr);
}

void Picture::writePayload(Stream& stream) const {
    std::string name = graphic_ ? graphic_->className() : "";
    // A kind of unknown class keeps the name it was read with, whole.
    if (dynamic_cast<const UnknownGraphic*>(graphic_.get()) == nullptr)
        name.resize(std::min(name.size(), kMaxClassNameLength));
    stream.writeU8(static_cast<std::uint8_t>(name.size()));
    stream.writeBuffer(name.data(), name.size());
    if (graphic_)
        graphic_->writeData(stream);
}

void Picture::readPayload(Stream& stream, const GraphicRegistry* kinds) {
    std::string name(stream.readU8(), '\0');
    stream.readBuffer(name.data(), name.size());
    // The kind sees exactly the bytes after the name, shared rather than
    // copied when the payload is already in memory.
    SharedBytes payload = stream.readShared(static_cast<std::size_t>(stream.remaining()));
    // No class name is longer than the writer keeps; a longer one names no
    // kind. A name that names none keeps its bytes whole, so that nothing
    // another program stored is lost.
    std::unique_ptr<Graphic> graphic;
    const GraphicKind* kind = kinds != nullptr && name.size() <= kMaxClassNameLength
                                  ? kinds->findByClassName(name)
                                  : nullptr;
    if (kind != nullptr) {
        graphic = kind->construct();
        BytesStream bytes(std::move(payload));
        graphic->readData(bytes);
    } else {
        graphic = std::make_unique<UnknownGraphic>(std::move(name), std::move(payload));
    }
    adopt(std::move(graphic));
}

} // namespace pixmend
