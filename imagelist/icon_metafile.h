// Icons and metafiles: kept as the image bytes they were read from and
// written back unchanged. Their size comes from their headers; they cannot be
// drawn here, so drawing them fails with EInvalidGraphicOperation.
#pragma once

#include "base/bytes.h"
#include "imagelist/graphic.h"

namespace pixmend {

// A graphic held as the image bytes it was read from, never decoded.
class RawImageGraphic : public Graphic {
  public:
    // From a graphic of the same kind: shares its bytes.
    void assign(const Persistent* source) override;

    // Nothing here decodes these images; a conversion that needs the pixels
    // fails instead of producing a black picture.
    void draw(Canvas& canvas, const Rect& rect) override;
    void checkDrawable() const override;
    bool isEmpty() const override { return image_.empty(); }
    int height() const override { return height_; }
    int width() const override { return width_; }
    void setHeight(int) override {}
    void setWidth(int) override {}
    // The rest of the stream is the image.
    void loadFromStream(Stream& stream) override;
    void saveToStream(Stream& stream) const override;

    const SharedBytes& image() const { return image_; }

  protected:
    struct ImageSize {
        int width = 0;
        int height = 0;
    };
    // Checks that a non-empty image is one of this kind (EInvalidGraphic
    // otherwise) and reads its size from its header.
    virtual ImageSize measure(const SharedBytes& image) const = 0;
    // What draw says.
    virtual const char* cannotDrawMessage() const = 0;
    // Takes the image once measure accepted it; the graphic keeps what it
    // held when it did not.
    void takeImage(SharedBytes image);

  private:
    SharedBytes image_;
    int width_ = 0;
    int height_ = 0;
};

// An icon file image (directory and images); its payload has no length field.
// A directory that is not one gives "Icon image is not valid".
class Icon : public RawImageGraphic {
    PIXMEND_GRAPHIC_KIND()
  protected:
    ImageSize measure(const SharedBytes& image) const override;
    const char* cannotDrawMessage() const override { return "Icons cannot be drawn"; }
};

// An enhanced or placeable metafile image. Its payload is a 32-bit length
// that counts its own four bytes, then the image. An image that is neither
// kind gives "Metafile is not valid".
class Metafile : public RawImageGraphic {
    PIXMEND_GRAPHIC_KIND()
  public:
    void readData(Stream& stream) override;
    void writeData(Stream& stream) const override;

    bool enhanced() const;

  protected:
    ImageSize measure(const SharedBytes& image) const override;
    const char* cannotDrawMessage() const override { return "Metafiles cannot be drawn"; }
};

} // namespace pixmend
