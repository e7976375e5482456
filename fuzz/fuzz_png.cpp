// A PNG file read as unDump reads it. Whatever reads is written as a PNG
// again, which reads back to the same pixels, and as the bitmap unDump
// makes of it.
#include "base/errors.h"
#include "dib/png_file.h"
#include "fuzz_support.h"
#include "imagelist/bitmap.h"

using namespace pixmend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::startModules();
    const PixelBudgetScope budget(fuzz::kFuzzPixelBudget);
    const Rgb transparent{1, 2, 3, 0};
    PngPixels pixels;
    try {
        pixels = decodePng({data, size}, transparent);
    } catch (const Exception&) {
        return 0;
    }
    const std::vector<std::uint8_t> again = encodePng(pixels, transparent);
    PIXMEND_FUZZ_CHECK(decodePng(again, transparent) == pixels);
    Bitmap bitmap;
    BytesStream in(fuzz::bytesOf(bmpFileOf(pixels)));
    bitmap.loadFromStream(in);
    PIXMEND_FUZZ_CHECK(pngPixelsOf(bitmap) == pixels);
    return 0;
}
