// Colour tables as files other programs read and write: GIMP palettes
// (.gpl), JASC palettes (.pal, text), Adobe colour tables (.act), Microsoft
// RIFF palettes (.pal, binary), lists of hex colours (.hex, one RRGGBB a
// line, as palette sites offer them) and palette images (.png, one pixel a
// colour). Reading finds the form from the bytes; writing takes it from the
// name. A palette file comes from anyone,
// so reading is bounded and every refusal says what is wrong with it.
#pragma once

#include "base/bmp_format.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

enum class PaletteFormat { Gimp, Jasc, Act, Riff, Hex, Png };

// A palette file holds at most this many bytes; the largest of the
// forms with 256 named entries needs a few kilobytes.
inline constexpr std::size_t kMaxPaletteFileBytes = std::size_t{1} << 20;

// The message of every refusal of a palette file; the advice line says why.
inline constexpr const char* kPaletteNotValid = "Palette file is not valid";

// A palette file to write: its form and the name to write to. The form
// comes from the extension (.gpl, .pal for JASC, .act, .hex, .png), or from
// a prefix in ImageMagick's manner (gpl:, jasc:, act:, riff:, hex:, png:), which is the only way to
// ask for a RIFF palette, since both .pal forms share the extension. None
// for any other name.
struct PaletteTarget {
    PaletteFormat format;
    std::string fileName;
};
std::optional<PaletteTarget> paletteTargetOf(const std::string& name);

// The words the help and messages use for the forms a name can ask for.
inline constexpr const char* kPaletteNameRule =
    ".gpl (GIMP), .pal (JASC), .act (Adobe), .hex (RRGGBB lines), .png (a pixel a colour), or "
    "riff:FILE.pal (Microsoft RIFF)";

// A palette image holds one pixel a colour, so at most this many pixels.
inline constexpr int kMaxPalettePngPixels = 256;

// The file image of colors (1 to 256 entries) in format. name is the
// palette's name, written where the form has a place for it (GIMP's Name:
// line), with its control characters left out. transparentEntry is the
// entry a transparent picture leaves unpainted, written where the form has a
// place for it (Adobe's table).
std::vector<std::uint8_t> encodePalette(PaletteFormat format, std::span<const Rgb> colors,
                                        std::string_view name,
                                        std::optional<int> transparentEntry = std::nullopt);

// Reads any of the forms from its bytes: 1 to 256 colours, the fourth
// byte of each zero. Fails with EInvalidGraphic kPaletteNotValid and advice
// saying what is wrong (about no file: the caller names it).
std::vector<Rgb> decodePalette(std::span<const std::uint8_t> bytes);

// Reads a palette file of at most kMaxPaletteFileBytes; a refusal names it.
std::vector<Rgb> readPaletteFile(const std::string& fileName);

// Writes it through replaceFile.
void writePaletteFile(const PaletteTarget& target, std::span<const Rgb> colors,
                      std::string_view name, std::optional<int> transparentEntry = std::nullopt);

} // namespace pixmend
