// The device-independent bitmap graphic.
#pragma once

#include "imagelist/graphic.h"

namespace pixmend {

class TDIB : public TGraphic {
    PIXMEND_GRAPHIC_KIND()
public:
    void draw(TCanvas& canvas, const TRect& rect) override;
    bool isEmpty() const override;
    int height() const override;
    int width() const override;
    void setHeight(int value) override;
    void setWidth(int value) override;
    void loadFromStream(TStream& stream) override;
    void saveToStream(TStream& stream) const override;

    int bitCount() const;
    bool isCompressed() const;
    // RLE-compresses an uncompressed 4- or 8-bit image; anything else stays.
    void compress();
};

} // namespace pixmend
