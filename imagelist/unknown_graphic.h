// A graphic of a kind this program has no reader for (a class name that no
// registered kind has, as programs that registered kinds of their own store
// them): its class name and every byte of its payload, written back exactly.
// A PNG, JPEG or GIF inside is recognised and measured, never decoded.
#pragma once

#include "base/bytes.h"
#include "imagelist/embedded_image.h"
#include "imagelist/graphic.h"

#include <memory>
#include <optional>
#include <string>

namespace pixmend {

class UnknownGraphic : public Graphic {
    PIXMEND_GRAPHIC_KIND()
  public:
    UnknownGraphic() = default;
    UnknownGraphic(std::string className, SharedBytes payload);

    // The class name the file stores, whatever it is.
    const char* className() const override { return className_.c_str(); }
    const std::string& storedClassName() const { return className_; }
    const SharedBytes& payload() const { return payload_; }
    const std::optional<EmbeddedImage>& embeddedImage() const { return embedded_; }
    // The embedded image's own bytes (after the length, when there is one);
    // empty when none is recognised.
    SharedBytes embeddedBytes() const;
    // The same kind and layout holding other image bytes: a length before
    // them when this payload had one.
    std::unique_ptr<UnknownGraphic> withEmbeddedBytes(const SharedBytes& image) const;

    // "a picture of kind K, N bytes, kept as it is"
    std::string description() const;

    // From another graphic of unknown kind: its name and bytes.
    void assign(const Persistent* source) override;
    // Nothing here decodes these pictures.
    void draw(Canvas& canvas, const Rect& rect) override;
    void checkDrawable() const override;
    bool equals(const Graphic* other) const override;
    bool isEmpty() const override { return payload_.empty(); }
    int width() const override { return embedded_ && embedded_->width ? *embedded_->width : 0; }
    int height() const override { return embedded_ && embedded_->height ? *embedded_->height : 0; }
    void setWidth(int) override {}
    void setHeight(int) override {}
    // The payload is the rest of the stream, kept whole.
    void readData(Stream& stream) override;
    void writeData(Stream& stream) const override;
    // Reads a payload; there is no file format to read.
    void loadFromStream(Stream& stream) override { readData(stream); }
    // The picture's own file image: the embedded image when there is one
    // (as Dump and export write it), else the payload.
    void saveToStream(Stream& stream) const override;

  private:
    void take(SharedBytes payload);

    std::string className_;
    SharedBytes payload_;
    std::optional<EmbeddedImage> embedded_;
};

} // namespace pixmend
