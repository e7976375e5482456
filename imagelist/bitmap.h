// The bitmap graphic kind, registered for the extension "bmp".
#pragma once

#include "imagelist/graphic.h"

namespace pixmend {

class TBitmap : public TGraphic {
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
};

} // namespace pixmend
