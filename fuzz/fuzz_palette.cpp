// Palette files in the four forms: any bytes either read as 1 to 256
// colours, which write back and read again to the same colours in every
// form, or are refused as not valid.
#include "base/errors.h"
#include "dib/palette_file.h"
#include "fuzz_support.h"

using namespace pixmend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Rgb> colors;
    try {
        colors = decodePalette({data, size});
    } catch (const EInvalidGraphic&) {
        return 0;
    }
    PIXMEND_FUZZ_CHECK(!colors.empty() && colors.size() <= 256);
    for (const PaletteFormat format :
         {PaletteFormat::Gimp, PaletteFormat::Jasc, PaletteFormat::Act, PaletteFormat::Riff})
        PIXMEND_FUZZ_CHECK(decodePalette(encodePalette(format, colors, "fuzz")) == colors);
    return 0;
}
