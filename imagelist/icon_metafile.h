// Icons and metafiles: kept as the image bytes they were read from and
// written back unchanged. Their size comes from their headers; they cannot be
// drawn here, so drawing them fails with EInvalidGraphicOperation.
#pragma once

#include "base/bytes.h"
#include "imagelist/graphic.h"

namespace pixmend {

// An icon file image (directory and images); its payload has no length field.
class Icon : public Graphic {
    PIXMEND_GRAPHIC_KIND()
  public:
    // From another icon: shares its bytes.
    void assign(const Persistent* source) override;

    void draw(Canvas& canvas, const Rect& rect) override;
    bool isEmpty() const override { return image_.empty(); }
    int height() const override { return height_; }
    int width() const override { return width_; }
    void setHeight(int value) override;
    void setWidth(int value) override;
    // The rest of the stream is the icon file image ("Icon image is not
    // valid" when its directory is not one).
    void loadFromStream(Stream& stream) override;
    void saveToStream(Stream& stream) const override;

    const SharedBytes& image() const { return image_; }

  private:
    SharedBytes image_;
    int width_ = 0;
    int height_ = 0;
};

// An enhanced or placeable metafile image. Its payload is a 32-bit length
// that counts its own four bytes, then the image.
class Metafile : public Graphic {
    PIXMEND_GRAPHIC_KIND()
  public:
    // From another metafile: shares its bytes.
    void assign(const Persistent* source) override;

    void draw(Canvas& canvas, const Rect& rect) override;
    bool isEmpty() const override { return image_.empty(); }
    int height() const override { return height_; }
    int width() const override { return width_; }
    void setHeight(int value) override;
    void setWidth(int value) override;
    void readData(Stream& stream) override;
    void writeData(Stream& stream) const override;
    // The rest of the stream is the metafile image ("Metafile is not valid"
    // when it is neither an enhanced nor a placeable one).
    void loadFromStream(Stream& stream) override;
    void saveToStream(Stream& stream) const override;

    const SharedBytes& image() const { return image_; }
    bool enhanced() const { return enhanced_; }

  private:
    void takeImage(SharedBytes image);

    SharedBytes image_;
    bool enhanced_ = false;
    int width_ = 0;
    int height_ = 0;
};

} // namespace pixmend
