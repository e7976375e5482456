/*
 * Reads, edits and remaps the colour tables of 1-, 4- and 8-bit bitmaps and DIBs in the image
 * list, and reads and writes palette files and colour texts. colorsOf and colorTableOf read a
 * table and count how many pixels use each entry; requireTable turns a picture without one into an
 * error that names the command. Editing a table keeps the pixels and patches the entries inside
 * the graphic's written payload (withColors). A remap instead rewrites every pixel to the nearest
 * colour of a new table and builds a new Bitmap. Each change is built in full before the document
 * history step that installs it, so a refusal leaves the list as it was.
 */
#include "app/commands/picture_palette.h"

#include "app/commands/document_history.h"
#include "app/commands/file_rules.h"
#include "app/commands/picture_pixels.h"
#include "app/commands/workbench.h"
#include "base/errors.h"
#include "base/stream.h"
#include "dib/pixel_view.h"
#include "dib/png_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

namespace pixmend {

namespace {

// True only for a non-empty Bitmap or Dib of positive size whose bit count is 1, 4 or 8; bitCount
// is written whenever the graphic is one of those two kinds, even when the answer is false.
bool indexedKind(const Graphic* graphic, int& bitCount) {
    if (graphic == nullptr || graphic->isEmpty() || graphic->width() <= 0 || graphic->height() <= 0)
        return false;
    if (const auto* bitmap = dynamic_cast<const Bitmap*>(graphic))
        bitCount = bitmap->bitCount();
    else if (const auto* dib = dynamic_cast<const Dib*>(graphic))
        bitCount = dib->bitCount();
    else
        return false;
    return bitCount == 1 || bitCount == 4 || bitCount == 8;
}

// Compares only the three colour bytes, so entries that differ only in their reserved byte count
// as the same.
bool sameRgb(const Rgb& a, const Rgb& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The four-iterator std::equal also requires equal lengths, so tables of different sizes are never
// the same.
bool sameColors(std::span<const Rgb> a, std::span<const Rgb> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameRgb);
}

PictureItem& pictureAt(Workbench& bench, int index) {
    return bench.imageList().items().items(index);
}

// The caller gets its own copy of the table with its use counts, or an EInvalidGraphicOperation
// whose message starts with command.
PictureColorTable requireTable(Workbench& bench, int index, std::string_view command) {
    std::optional<PictureColorTable> table =
        colorTableOf(pictureAt(bench, index).picture().graphic());
    if (!table)
        throw EInvalidGraphicOperation(noColorTableMessage(command, index));
    return std::move(*table);
}

// Where the colour table starts in the graphic's payload (Graphic::writeData):
// a bitmap's is its length and a whole BMP file, a DIB's its header, table
// and pixels. Entries are 3 bytes after a 12-byte header, else 4.
struct TablePlace {
    // Byte position of the first table entry within the payload.
    std::size_t offset = 0;
    // 4 for entries that carry a reserved byte, 3 after a core header.
    std::size_t entryBytes = 4;
};

std::optional<TablePlace> tablePlace(const Graphic& graphic,
                                     std::span<const std::uint8_t> payload) {
    // A Bitmap's payload puts a 4-byte length and a BMP file header before the info header; a
    // DIB's starts at its header.
    std::size_t header = 0;
    if (dynamic_cast<const Bitmap*>(&graphic) != nullptr)
        header = 4 + bmp::kFileHeaderSize;
    // The header's size field and its compression field at byte 16 must both be present; a shorter
    // payload has no known place to patch.
    if (payload.size() < header + 20)
        return std::nullopt;
    std::uint32_t size = 0;
    std::uint32_t compression = 0;
    std::memcpy(&size, payload.data() + header, 4);
    std::memcpy(&compression, payload.data() + header + 16, 4);
    TablePlace place;
    // The table follows the header, whose first four bytes give its own size.
    place.offset = header + size;
    // After an info header with BitFields compression the colour masks come first, so the table
    // starts kMasksSize bytes later.
    if (size == bmp::byteCount(bmp::HeaderSize::Core))
        place.entryBytes = 3;
    else if (size == bmp::byteCount(bmp::HeaderSize::Info) &&
             compression == static_cast<std::uint32_t>(bmp::Compression::BitFields))
        place.offset += bmp::kMasksSize;
    return place;
}

// The graphic with its table's entries given the colours, every other byte
// as it was: its payload patched and read back into a graphic of its kind.
std::unique_ptr<Graphic> withColors(const Graphic& graphic, std::span<const Rgb> colors) {
    // Written through the graphic's own writer so that every byte outside the table stays as it
    // was.
    MemoryStream written;
    graphic.writeData(written);
    std::vector<std::uint8_t> payload = written.takeBytes();
    const std::optional<TablePlace> place = tablePlace(graphic, payload);
    // Refuses when the layout is unknown or the new entries would run past the payload's end.
    if (!place || place->offset + colors.size() * place->entryBytes > payload.size())
        throw EInvalidGraphicOperation("The colour table of this picture cannot be changed");
    // Entries are stored blue, green, red; a fourth byte, where there is one, keeps its old value.
    for (std::size_t i = 0; i < colors.size(); ++i) {
        std::uint8_t* entry = payload.data() + place->offset + i * place->entryBytes;
        entry[0] = colors[i].blue;
        entry[1] = colors[i].green;
        entry[2] = colors[i].red;
    }
    // Read back into a new graphic of the same kind, so the original is untouched until the caller
    // installs this one.
    std::unique_ptr<Graphic> changed = graphic.kind().construct();
    BytesStream read{SharedBytes(std::move(payload))};
    changed->readData(read);
    // The table read back must be the one asked for, or the patch missed it.
    const std::optional<PictureColorTable> table = colorTableOf(changed.get());
    // Only the first colors.size() entries read back are compared; a table read back shorter than
    // colors makes the lengths differ and is refused too.
    if (!table ||
        !sameColors(std::span(table->colors).first(std::min(table->colors.size(), colors.size())),
                    colors))
        throw EInvalidGraphicOperation("The colour table of this picture cannot be changed");
    return changed;
}

// Squared distance in RGB space, at most 3 × 255² = 195075, so it fits in 32 bits and needs no
// square root to compare.
std::uint32_t distance(const Rgb& a, const Rgb& b) {
    const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    return static_cast<std::uint32_t>(red * red + green * green + blue * blue);
}

// Bytes per row as BMP stores it, with the padding bmp::rowStride adds.
std::size_t strideOf(int width, int bitCount) {
    return static_cast<std::size_t>(
        bmp::rowStride(static_cast<std::uint32_t>(width), static_cast<std::uint16_t>(bitCount)));
}

} // namespace

std::optional<std::vector<Rgb>> colorsOf(const Graphic* graphic) {
    // Graphics that indexedKind rejects have no table.
    int bitCount = 0;
    if (!indexedKind(graphic, bitCount))
        return std::nullopt;
    const RgbTable* entries = nullptr;
    int count = 0;
    if (const auto* bitmap = dynamic_cast<const Bitmap*>(graphic)) {
        entries = &bitmap->image().colorTable;
        count = bitmap->image().colorCount;
    } else {
        const auto& dib = static_cast<const Dib&>(*graphic);
        entries = &dib.image().colorTable();
        count = dib.image().colorCount();
    }
    // A stored count above bmp::kMaxColors is cut to it; a count of 0 or less means no table.
    count = std::min(count, bmp::kMaxColors);
    if (count < 1)
        return std::nullopt;
    std::vector<Rgb> colors;
    colors.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Rgb& entry = (*entries)[static_cast<std::size_t>(i)];
        // Copies each entry field by field and sets its reserved byte to 0.
        colors.push_back({entry.blue, entry.green, entry.red, 0});
    }
    return colors;
}

std::optional<PictureColorTable> colorTableOf(const Graphic* graphic) {
    std::optional<std::vector<Rgb>> colors = colorsOf(graphic);
    if (!colors)
        return std::nullopt;
    PictureColorTable table;
    table.colors = std::move(*colors);
    // Counts are kept for every one of the 256 possible values, so pixel values past the table's
    // end need no check; only the table's own entries are kept below.
    std::array<std::uint64_t, 256> uses{};
    // The view's bit count is recorded even when it is above 8, in which case no pixel is counted
    // and every use stays 0.
    withPixelView(*graphic, [&](const DibView& view) {
        table.bitCount = view.bitCount;
        if (view.bitCount > 8)
            return;
        // A negative height marks rows stored top-down; either way there are |height| rows of
        // stride bytes.
        const int height = view.height < 0 ? -view.height : view.height;
        const std::size_t stride = strideOf(view.width, view.bitCount);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = view.bits + static_cast<std::size_t>(y) * stride;
            // 8-bit rows are counted a byte at a time; 1- and 4-bit values are unpacked by
            // readPixelValue.
            if (view.bitCount == 8)
                for (int x = 0; x < view.width; ++x)
                    ++uses[row[x]];
            else
                for (int x = 0; x < view.width; ++x)
                    ++uses[readPixelValue(row, x, view.bitCount)];
        }
    });
    // One count per table entry; counts of values past the table's end are dropped here.
    table.uses.assign(uses.begin(),
                      uses.begin() + static_cast<std::ptrdiff_t>(table.colors.size()));
    return table;
}

std::string noColorTableMessage(std::string_view command, int index) {
    return std::string(command) + ": picture " + std::to_string(index) +
           " has no colour table (only 1-, 4- and 8-bit bitmaps and DIBs have one)";
}

void setPictureColors(Workbench& bench, int index, std::span<const Rgb> colors,
                      const std::string& stepText) {
    // The length is checked first: a new table must replace the old one entry for entry, and
    // changing the length is left to remap.
    const PictureColorTable table = requireTable(bench, index, "palette");
    if (colors.size() != table.colors.size())
        throw EInvalidGraphicOperation("palette: the picture's table has " +
                                       std::to_string(table.colors.size()) +
                                       " colours, the new one " + std::to_string(colors.size()) +
                                       " (palette remap takes a table of another length)");
    // Identical colours end here with no history step and no change mark.
    if (sameColors(colors, table.colors))
        return;
    Picture& picture = pictureAt(bench, index).picture();
    // Built before the history step, so a patch that fails throws while the picture is unchanged.
    const std::unique_ptr<Graphic> changed = withColors(*picture.graphic(), colors);
    bench.history().changePicture(stepText, index, [&] {
        picture.setGraphic(changed.get());
        bench.markChanged();
    });
}

void setPaletteEntry(Workbench& bench, int index, int entry, Rgb color) {
    PictureColorTable table = requireTable(bench, index, "palette set");
    // entry must index the current table; for example, a 16-entry table accepts 0 to 15.
    if (entry < 0 || static_cast<std::size_t>(entry) >= table.colors.size())
        throw EListError("palette set: picture " + std::to_string(index) + " has no entry " +
                         std::to_string(entry) + " (its table has " +
                         std::to_string(table.colors.size()) + ")");
    table.colors[static_cast<std::size_t>(entry)] = color;
    // Goes through setPictureColors, so giving an entry the colour it already has records no step.
    setPictureColors(bench, index, table.colors, "Change colour " + std::to_string(entry));
}

namespace {

// The picture at index remapped to colors: its new graphic (none when the
// remap changes nothing) and how many pixels show another colour.
struct Remapped {
    // Left empty when the rewritten pixels and table equal the current ones.
    std::unique_ptr<Graphic> graphic;
    // Pixels whose shown colour differs, summed from the old table's use counts.
    std::uint64_t changedPixels = 0;
};

Remapped remapToColors(Workbench& bench, int index, std::span<const Rgb> colors) {
    const PictureColorTable table = requireTable(bench, index, "palette remap");
    // Any length from 1 to 256 is taken here, unlike setPictureColors, which needs the same
    // length.
    if (colors.empty() || colors.size() > static_cast<std::size_t>(bmp::kMaxColors))
        throw EInvalidGraphicOperation("palette remap: a table has 1 to 256 colours");
    PictureItem& item = pictureAt(bench, index);
    // The transparent colour's pixels go to the entry of that colour, and
    // only they: others choose among the rest.
    std::optional<int> transparentEntry;
    std::optional<Rgb> transparent;
    // Only a transparent picture whose colour colorAsRgb turns into RGB takes part; otherwise
    // every pixel chooses by distance alone.
    if (item.settings().transparent)
        if (const std::optional<std::uint32_t> rgb = colorAsRgb(item.settings().transparentColor)) {
            transparent = Rgb{static_cast<std::uint8_t>(*rgb), static_cast<std::uint8_t>(*rgb >> 8),
                              static_cast<std::uint8_t>(*rgb >> 16), 0};
            // The first new entry of exactly the transparent colour becomes the only entry its
            // pixels go to.
            for (std::size_t i = 0; i < colors.size(); ++i)
                if (sameRgb(colors[i], *transparent)) {
                    transparentEntry = static_cast<int>(i);
                    break;
                }
            // A new table without that colour is refused only when some pixel actually shows it.
            bool used = false;
            for (std::size_t i = 0; i < table.colors.size(); ++i)
                used = used || (table.uses[i] > 0 && sameRgb(table.colors[i], *transparent));
            if (used && !transparentEntry)
                throw EInvalidGraphicOperation("palette remap: the new table has no entry of the "
                                               "transparent colour " +
                                               hexColorText(*transparent));
        }
    // Each old value's new index, and the pixels whose colour that changes.
    // A value past the table shows as black, as readers show it.
    std::array<int, 256> newIndex{};
    std::uint64_t changedPixels = 0;
    // Each of the 256 possible old values gets a new index whether or not the table reaches it, so
    // every pixel read below has a mapping.
    for (std::size_t old = 0; old < newIndex.size(); ++old) {
        const Rgb color = old < table.colors.size() ? table.colors[old] : Rgb{};
        int best = 0;
        if (transparent && transparentEntry && sameRgb(color, *transparent)) {
            best = *transparentEntry;
        } else {
            std::uint32_t bestDistance = std::numeric_limits<std::uint32_t>::max();
            // Strict < keeps the lowest index among equally near colours. The transparent entry is
            // skipped so no opaque pixel takes it, unless it is the only entry.
            for (std::size_t i = 0; i < colors.size(); ++i) {
                if (transparentEntry && static_cast<int>(i) == *transparentEntry &&
                    colors.size() > 1)
                    continue;
                const std::uint32_t d = distance(color, colors[i]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = static_cast<int>(i);
                }
            }
        }
        newIndex[old] = best;
        // Only values the old table holds are counted; for example, an entry used by 40 pixels
        // whose nearest new colour differs from it adds 40.
        if (old < table.uses.size() && !sameRgb(color, colors[static_cast<std::size_t>(best)]))
            changedPixels += table.uses[old];
    }
    Picture& picture = item.picture();
    PngPixels pixels = pngPixelsOf(*picture.graphic());
    // 1 bit only for a 1-bit source and at most 2 colours, 4 for a source of at most 4 bits and at
    // most 16 colours, else 8; for example, an 8-bit source remapped to 2 colours stays 8-bit.
    const int bitCount = colors.size() <= 2 && table.bitCount == 1    ? 1
                         : colors.size() <= 16 && table.bitCount <= 4 ? 4
                                                                      : 8;
    PngPixels remapped;
    remapped.width = pixels.width;
    remapped.height = pixels.height;
    remapped.bitCount = bitCount;
    remapped.colorCount = static_cast<int>(colors.size());
    std::copy(colors.begin(), colors.end(), remapped.colorTable.begin());
    // The reserved byte is cleared in every slot of the table, including slots past colorCount.
    for (Rgb& entry : remapped.colorTable)
        entry.reserved = 0;
    const std::size_t sourceStride = strideOf(pixels.width, pixels.bitCount);
    const std::size_t stride = strideOf(pixels.width, bitCount);
    remapped.rows.assign(stride * static_cast<std::size_t>(pixels.height), 0);
    for (int y = 0; y < pixels.height; ++y) {
        const std::uint8_t* from = pixels.rows.data() + static_cast<std::size_t>(y) * sourceStride;
        std::uint8_t* to = remapped.rows.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < pixels.width; ++x) {
            // Masked to 0xFF so that the value always indexes newIndex.
            const std::uint32_t value = readPixelValue(from, x, pixels.bitCount) & 0xFF;
            writePixelValue(to, x, bitCount, static_cast<std::uint32_t>(newIndex[value]));
        }
    }
    // Frees the source pixels before the comparison below reads them again.
    pixels = {};
    Remapped result;
    // Comparing against a fresh read of the current pixels catches a remap that changes nothing;
    // no graphic is returned then.
    if (pngPixelsOf(*picture.graphic()) == remapped)
        return result;
    // The result is a Bitmap loaded from a BMP file built from the new pixels, whatever kind of
    // graphic the picture held before.
    const std::vector<std::uint8_t> file = bmpFileOf(remapped);
    remapped = {};
    auto bitmap = std::make_unique<Bitmap>();
    BytesStream stream{SharedBytes(file)};
    bitmap->loadFromStream(stream);
    result.graphic = std::move(bitmap);
    result.changedPixels = changedPixels;
    return result;
}

void logRemap(Workbench& bench, int index, std::uint64_t changed, const std::string& source) {
    // Nothing is logged when no pixel changed its shown colour.
    if (changed > 0)
        bench.appendLine(LogKind::UnStats,
                         "Warning: " + std::to_string(changed) + " pixels of " +
                             bench.nameDecoder().text(pictureAt(bench, index).name()) +
                             " took the nearest colour of " + source);
}

} // namespace

std::uint64_t remapPictureColors(Workbench& bench, int index, std::span<const Rgb> colors,
                                 const std::string& stepText) {
    // A remap that changes nothing returns 0 and records no history step.
    Remapped result = remapToColors(bench, index, colors);
    if (!result.graphic)
        return 0;
    bench.history().changePicture(stepText, index, [&] {
        pictureAt(bench, index).picture().setGraphic(result.graphic.get());
        bench.markChanged();
    });
    return result.changedPixels;
}

void applyPictureColors(Workbench& bench, int source, std::span<const int> targets) {
    // The source must have a table; its colours are the table every target is remapped to.
    const PictureColorTable table = requireTable(bench, source, "palette apply");
    const std::string sourceName = bench.nameDecoder().text(pictureAt(bench, source).name());
    // Every remap is made before any picture changes, so a refusal changes none.
    std::vector<std::pair<int, Remapped>> made;
    // The source itself is skipped. A target listed twice is remapped twice from its unchanged
    // picture; the later graphic is the one installed, and both remaps are logged.
    for (const int target : targets)
        if (target != source)
            made.emplace_back(target, remapToColors(bench, target, table.colors));
    // One history step covers all targets, and it is run even when no target changes.
    bench.history().changeAllPictures("Apply palette", [&] {
        for (auto& [target, result] : made) {
            if (!result.graphic)
                continue;
            pictureAt(bench, target).picture().setGraphic(result.graphic.get());
            bench.markChanged();
        }
    });
    // Logged after the step, once every new graphic is in place.
    for (const auto& [target, result] : made)
        logRemap(bench, target, result.changedPixels, sourceName);
}

// The entry a transparent picture leaves unpainted: the first of its
// transparent colour; none for an opaque picture or one whose colour is in
// no entry.
std::optional<int> transparentEntryOf(const PictureItem& item, std::span<const Rgb> colors) {
    if (!item.settings().transparent)
        return std::nullopt;
    // A colour that colorAsRgb cannot turn into RGB gives no entry.
    const std::optional<std::uint32_t> rgb = colorAsRgb(item.settings().transparentColor);
    if (!rgb)
        return std::nullopt;
    // Built from the RGB value as remapToColors builds it, so both find the same entry.
    const Rgb transparent{static_cast<std::uint8_t>(*rgb), static_cast<std::uint8_t>(*rgb >> 8),
                          static_cast<std::uint8_t>(*rgb >> 16), 0};
    for (std::size_t i = 0; i < colors.size(); ++i)
        if (sameRgb(colors[i], transparent))
            return static_cast<int>(i);
    return std::nullopt;
}

void exportPalette(Workbench& bench, int index, const std::string& fileName) {
    // The file name alone chooses the palette format; an unknown one is refused before the picture
    // is checked.
    const std::optional<PaletteTarget> target = paletteTargetOf(fileName);
    if (!target)
        throw EInvalidGraphicOperation("palette export: " + extractFileName(fileName) +
                                       " is not a palette file name (use " + kPaletteNameRule +
                                       ")");
    const PictureColorTable table = requireTable(bench, index, "palette export");
    const PictureItem& item = pictureAt(bench, index);
    // The picture's decoded name and its transparent entry, if any, go to the palette writer with
    // the colours.
    writePaletteFile(*target, table.colors, bench.nameDecoder().text(item.name()),
                     transparentEntryOf(item, table.colors));
}

void importPalette(Workbench& bench, int index, const std::string& fileName,
                   std::optional<int> at) {
    // The file is read before the picture is checked, so an unreadable file is the first error
    // reported.
    const std::vector<Rgb> colors = readPaletteFile(fileName);
    PictureColorTable table = requireTable(bench, index, "palette import");
    // Without at=, the file must have exactly as many colours as the table.
    if (!at) {
        if (colors.size() != table.colors.size())
            throw EInvalidGraphicOperation(
                "palette import: " + extractFileName(fileName) + " has " +
                std::to_string(colors.size()) + " colours, the picture's table " +
                std::to_string(table.colors.size()) +
                " (at=N writes a shorter table from entry N on; palette remap takes a table of "
                "another length)");
        setPictureColors(bench, index, colors, "Import palette");
        return;
    }
    // With at=N, the colours must fit from entry N to the table's end; for example, a 16-entry
    // table takes 4 colours at=12 but refuses 5. N is checked first, so the subtraction cannot
    // wrap.
    if (*at < 0 || static_cast<std::size_t>(*at) >= table.colors.size() ||
        colors.size() > table.colors.size() - static_cast<std::size_t>(*at))
        throw EInvalidGraphicOperation("palette import: " + extractFileName(fileName) + " has " +
                                       std::to_string(colors.size()) +
                                       " colours, which do not fit from entry " +
                                       std::to_string(*at) + " into the picture's table of " +
                                       std::to_string(table.colors.size()));
    // Entries outside the copied range keep their colours.
    std::copy(colors.begin(), colors.end(),
              table.colors.begin() + static_cast<std::ptrdiff_t>(*at));
    setPictureColors(bench, index, table.colors, "Import palette");
}

void remapPalette(Workbench& bench, int index, const std::string& fileName) {
    const std::vector<Rgb> colors = readPaletteFile(fileName);
    // Any length from 1 to 256 is accepted; the log names the palette file without its folder.
    const std::uint64_t changed = remapPictureColors(bench, index, colors, "Remap palette");
    logRemap(bench, index, changed, extractFileName(fileName));
}

std::optional<int> parsePaletteEntryOption(std::string_view word) {
    // Accepts at= followed by 1 to 3 characters, so the number cannot overflow before the 255
    // check; for example, at=007 gives 7, while at=256 and at=1000 give nothing.
    if (!word.starts_with("at=") || word.size() == 3 || word.size() > 6)
        return std::nullopt;
    int entry = 0;
    for (const char c : word.substr(3)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        entry = entry * 10 + (c - '0');
    }
    if (entry > 255)
        return std::nullopt;
    return entry;
}

std::optional<Rgb> parseHexColor(std::string_view text) {
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    // Takes exactly # and six hex digits of either case; value builds up as 0xRRGGBB, so #FF8000
    // gives red 255, green 128, blue 0.
    std::uint32_t value = 0;
    for (const char c : text.substr(1)) {
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return Rgb{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value >> 16), 0};
}

std::string hexColorText(Rgb color) {
    // Writes uppercase digits, red first, so red 255, green 128, blue 0 gives #FF8000, which
    // parseHexColor reads back to the same colour.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "#";
    for (const std::uint8_t part : {color.red, color.green, color.blue}) {
        text += kDigits[part >> 4];
        text += kDigits[part & 0xF];
    }
    return text;
}

} // namespace pixmend
