// The colour table of a 1-, 4- or 8-bit picture: seen with how many pixels
// use each entry, changed entry by entry or whole (every pixel of an index
// takes the new colour), written to and read from palette files, and
// remapped to a table of another length (each pixel to the nearest colour).
// Every change is one step of the document's history, shared by the picture
// window, its palette panel and pixmend-cli.
#pragma once

#include "base/bmp_format.h"
#include "dib/palette_file.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pixmend {

class Graphic;
class PictureItem;
class Workbench;

struct PictureColorTable {
    int bitCount = 0;
    // The entries the picture declares (at least those its pixels use).
    std::vector<Rgb> colors;
    // How many pixels use each entry.
    std::vector<std::uint64_t> uses;
};

// The colours of a bitmap's or DIB's table at 1, 4 or 8 bits, read without
// decoding a pixel; none for any other picture.
std::optional<std::vector<Rgb>> colorsOf(const Graphic* graphic);

// The table of a bitmap or DIB of 1, 4 or 8 bits; none for any other
// picture (deeper ones, icons, metafiles, other programs' kinds, empty).
std::optional<PictureColorTable> colorTableOf(const Graphic* graphic);

// The message for a picture that has no table to work on.
std::string noColorTableMessage(std::string_view command, int index);

// Gives the picture at index the colours, as many as its table has: the
// indices stay, so every pixel takes its entry's new colour, and every other
// byte of the picture stays. Nothing happens (and no step is kept) when the
// colours are those it has. Fails, changing nothing, for a picture without
// a table or colours of another count.
void setPictureColors(Workbench& bench, int index, std::span<const Rgb> colors,
                      const std::string& stepText);
// One entry: "palette set INDEX=#RRGGBB".
void setPaletteEntry(Workbench& bench, int index, int entry, Rgb color);

// Gives the picture the table colors of any length (1 to 256), each pixel
// taking the nearest of its colours. A transparent picture's transparent
// colour stays exact: its pixels take the entry of that colour, which the
// table must have, and no other pixel does. Answers how many pixels now show
// another colour than before. Deeper than the picture when the table needs
// it (a 4-bit picture remapped to 256 colours becomes 8-bit).
std::uint64_t remapPictureColors(Workbench& bench, int index, std::span<const Rgb> colors,
                                 const std::string& stepText);

// The pictures at targets remapped to the table of the picture at source
// (the source among them is left), as one step; a warning line for each that
// changed colour. Nothing changes when any of them cannot be remapped.
void applyPictureColors(Workbench& bench, int source, std::span<const int> targets);

// pixmend-cli's palette commands and the window's, on the picture at index.
// Export writes its table to the file named (see paletteTargetOf), with the
// transparent entry where the form keeps one; import reads a table of the
// same length from any palette file and sets it, or, given at, a table that
// fits from entry at on, which it writes there, leaving the other entries;
// remap reads one of any length and remaps to it, logging how many pixels
// changed.
void exportPalette(Workbench& bench, int index, const std::string& fileName);
void importPalette(Workbench& bench, int index, const std::string& fileName,
                   std::optional<int> at = std::nullopt);
void remapPalette(Workbench& bench, int index, const std::string& fileName);

// The entry of palette import's "at=N" (0 to 255); none for anything else.
std::optional<int> parsePaletteEntryOption(std::string_view word);

// "#RRGGBB" as a colour; none for anything else.
std::optional<Rgb> parseHexColor(std::string_view text);
std::string hexColorText(Rgb color);

} // namespace pixmend
