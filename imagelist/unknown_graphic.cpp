/*
 * Keeps a picture of a kind with no reader here as its stored class name plus the raw payload, and
 * writes that payload back byte for byte. Every payload, whether from the constructor or from
 * readData, goes through take, so embedded_ always describes the current payload_. embeddedBytes
 * and withEmbeddedBytes treat the embedded image's offset as the size of a length field in front
 * of the image bytes. Drawing always throws, and equality compares only class name and payload.
 */
#include "imagelist/unknown_graphic.h"

#include "base/errors.h"
#include "base/stream.h"

#include <cstring>

namespace pixmend {

// The kind has no name of its own: each object carries the one it was read with.
PIXMEND_DEFINE_GRAPHIC_KIND(UnknownGraphic, "", Graphic)

UnknownGraphic::UnknownGraphic(std::string className, SharedBytes payload)
    : className_(std::move(className)) {
    take(std::move(payload));
}

void UnknownGraphic::take(SharedBytes payload) {
    payload_ = std::move(payload);
    // The recognition runs again on every new payload, so width, height and embeddedBytes never
    // describe bytes that are gone; changed() then tells listeners the picture is different.
    embedded_ = recognizeEmbeddedImage({payload_.data(), payload_.size()});
    changed();
}

SharedBytes UnknownGraphic::embeddedBytes() const {
    if (!embedded_)
        return {};
    // Everything from the offset to the end of the payload is the image, so a payload whose image
    // starts at 4 and holds 1000 bytes gives a 996-byte slice.
    return payload_.slice(embedded_->offset, payload_.size() - embedded_->offset);
}

std::unique_ptr<UnknownGraphic> UnknownGraphic::withEmbeddedBytes(const SharedBytes& image) const {
    // With no embedded image there is no length field, and the new payload is the image bytes
    // alone.
    const std::size_t lengthField = embedded_ ? embedded_->offset : 0;
    SharedBytes payload = SharedBytes::filledBy(lengthField + image.size(), [&](std::uint8_t* out) {
        for (std::size_t i = 0; i < lengthField; ++i)
            out[i] = static_cast<std::uint8_t>(image.size() >> (8 * i));
        if (!image.empty())
            std::memcpy(out + lengthField, image.data(), image.size());
    });
    return std::make_unique<UnknownGraphic>(className_, std::move(payload));
}

std::string UnknownGraphic::description() const {
    return "a picture of kind " + className_ + ", " + std::to_string(payload_.size()) +
           " bytes, kept as it is";
}

void UnknownGraphic::assign(const Persistent* source) {
    const auto* other = dynamic_cast<const UnknownGraphic*>(source);
    if (other == nullptr) {
        Graphic::assign(source);
        return;
    }
    className_ = other->className_;
    payload_ = other->payload_;
    embedded_ = other->embedded_;
    changed();
}

void UnknownGraphic::draw(Canvas&, const Rect&) {
    checkDrawable();
}

void UnknownGraphic::checkDrawable() const {
    throw EInvalidGraphicOperation("Pictures of kind " + className_ + " cannot be drawn");
}

bool UnknownGraphic::equals(const Graphic* other) const {
    const auto* unknown = dynamic_cast<const UnknownGraphic*>(other);
    return unknown != nullptr && unknown->className_ == className_ && unknown->payload_ == payload_;
}

void UnknownGraphic::readData(Stream& stream) {
    // Takes everything left in the stream, so the caller must bound the stream to this picture's
    // data.
    take(stream.readShared(static_cast<std::size_t>(stream.remaining())));
}

void UnknownGraphic::writeData(Stream& stream) const {
    stream.writeBuffer(payload_.data(), payload_.size());
}

void UnknownGraphic::saveToStream(Stream& stream) const {
    // An embedded image is saved without its length field, so the output is a plain PNG, JPEG or
    // GIF file.
    const SharedBytes image = embedded_ ? embeddedBytes() : payload_;
    stream.writeBuffer(image.data(), image.size());
}

} // namespace pixmend
