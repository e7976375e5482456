// The bitmap graphic kind, registered for the extension "bmp". It holds a BMP
// image as read (pixel store, header, masks, colour table) in a record that
// copies share until one of them changes it.
#pragma once

#include "base/canvas.h"
#include "imagelist/bitmap_image.h"
#include "imagelist/graphic.h"

#include <cstdint>
#include <memory>

namespace pixmend {

class Bitmap : public Graphic {
    PIXMEND_GRAPHIC_KIND()
  public:
    enum class TransparentMode { Auto, Fixed };

    Bitmap();

    // None empties the bitmap; another bitmap is shared (its record and its
    // transparency settings); anything else fails as the base does.
    void assign(const Persistent* source) override;
    // Scales the held image into rect of canvas.
    void draw(Canvas& canvas, const Rect& rect) override;
    bool isEmpty() const override;
    // |held height|.
    int height() const override;
    // Owned by the shared record; none when there is no colour table.
    HPALETTE palette() const override;
    int width() const override;
    // The payload: a 32-bit length, then the BMP file image.
    void readData(Stream& stream) override;
    void writeData(Stream& stream) const override;
    void setHeight(int value) override;
    // Takes value (deleting it later) as the palette of an image of up to 8
    // bits per pixel; its entries become the colour table.
    void setPalette(HPALETTE value) override;
    void setWidth(int value) override;
    // The BMP file image without the length: the stream's remaining bytes.
    void loadFromStream(Stream& stream) override;
    void saveToStream(Stream& stream) const override;

    // Hands out the pixel store for conversion into another image. This is a
    // change: a shared record is copied first, the retained RLE source bytes
    // are dropped (the bitmap writes its pixels from then on) and the
    // colours-used and important-colours fields become 0. The view reports the
    // held bit count (an RLE source: its decoded indices at its own bit
    // count), width, signed height, no compression or bit fields, the masks
    // (with bit fields, else 0) and the colour table (colorCount entries; 256
    // entries of storage behind the pointer, zero past colorCount). An
    // empty bitmap gives a view with no bits. Valid until the bitmap changes
    // again or is destroyed.
    DibView takePixelStore();
    // The same description without the change step, for reading only.
    DibView pixelView() const;
    // An RLE source unchanged since it was read lets its decoded pixels go
    // (they are decoded again when needed); views taken before are invalid.
    void releaseDecodedPixels() const { image_->dropDecodedPixels(); }

    int bitCount() const { return image_->header.bitCount; }
    const BitmapImage& image() const { return *image_; }
    bool sharesImageWith(const Bitmap& other) const { return image_ == other.image_; }
    // True while an RLE source's own bytes are written back unchanged.
    bool hasRetainedSource() const { return !image_->retained.empty(); }

    std::int32_t transparentColor() const { return transparentColor_; }
    void setTransparentColor(std::int32_t value);
    TransparentMode transparentMode() const { return transparentMode_; }
    void setTransparentMode(TransparentMode value);

  private:
    // Runs before the bitmap alters or hands out its image.
    void beforeChange();
    void replaceImage(std::shared_ptr<BitmapImage> image);
    void resize(int width, int height);

    std::shared_ptr<BitmapImage> image_;
    std::int32_t transparentColor_ = 0x20000000; // the default colour
    TransparentMode transparentMode_ = TransparentMode::Auto;
};

} // namespace pixmend
