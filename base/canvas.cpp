#include "base/canvas.h"

namespace pixmend {

void TCanvas::stretchDraw(const TRect&, const DibView&) {
    if (onChanging)
        onChanging();
    // Drawing arrives with the DIB image model.
}

} // namespace pixmend
