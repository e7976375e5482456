// Writes the fuzz targets' seeds, every one made by our own code: small
// pictures of every kind Pixmend holds (bitmaps of each depth and header
// form, plain and RLE; DIBs plain and RLE; icons; enhanced and placeable
// metafiles), DXG files holding them, their property streams and RLE data,
// and PNGs: Dump's own, one with text chunks around its pixels and one of
// 16-bit channels with alpha, interlaced, for the chunk walker and the
// conversions.
//
//   make_seeds DIR     writes DIR/dxg, DIR/bmp, DIR/dib, DIR/rle, DIR/props, DIR/png, DIR/pack,
//                      DIR/palette
#include "app/commands/modules.h"
#include "app/commands/unpacked_folder.h"
#include "base/rle_codec.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "dib/palette_file.h"
#include "dib/picture_kinds.h"
#include "dib/png_file.h"
#include "imagelist/bitmap.h"
#include "imagelist/icon_metafile.h"
#include "imagelist/picture_collection.h"

#include "folder_archive.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <zlib.h>

namespace {

using namespace pixmend;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// PNG chunks: big-endian length, type, data, checksum.
void putPngChunk(Bytes& png, const std::string& type, const Bytes& data) {
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    Bytes typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    const auto crc = static_cast<std::uint32_t>(crc32_z(0, typed.data(), typed.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(static_cast<std::uint8_t>(crc >> shift));
}

Bytes deflated(const Bytes& data) {
    uLongf size = compressBound(data.size());
    Bytes out(size);
    if (compress(out.data(), &size, data.data(), data.size()) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

Bytes textOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Dump's PNG with a tEXt, a zTXt and an iTXt chunk before its pixels and
// after them, an sPLT and a private chunk.
Bytes pngWithTextChunks(const Bytes& png) {
    Bytes zText = textOf(std::string("Comment\0\0", 9));
    const Bytes words = deflated(Bytes(4096, 'x'));
    zText.insert(zText.end(), words.begin(), words.end());
    const std::vector<std::pair<std::string, Bytes>> text{
        {"tEXt", textOf(std::string("Comment\0seed", 12))},
        {"zTXt", zText},
        {"iTXt", textOf(std::string("Title\0\0\0en\0Title\0seed", 21))}};
    Bytes out(png.begin(), png.begin() + 8);
    bool inData = false;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                                   std::size_t{png[at + 2]} << 8 | png[at + 3];
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (type == "IDAT" && !inData) {
            for (const auto& [kind, data] : text)
                putPngChunk(out, kind, data);
            putPngChunk(out, "sPLT", textOf(std::string("seed\0\x08\1\2\3\4\0\5", 13)));
        }
        if (type == "IEND") {
            for (const auto& [kind, data] : text)
                putPngChunk(out, kind, data);
            putPngChunk(out, "prVt", Bytes(16, 7));
        }
        inData = type == "IDAT";
        out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at),
                   png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
        at += 12 + length;
    }
    return out;
}

// A 5 x 3 RGBA picture of 16-bit channels, interlaced, of every alpha.
Bytes sixteenBitInterlacedPng() {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header{0, 0, 0, 5, 0, 0, 0, 3, 16, 6, 0, 0, 1};
    putPngChunk(png, "IHDR", header);
    // The Adam7 passes of a 5 x 3 picture, row by row: one pixel in each of
    // passes 1, 2 and 4, three in pass 5, two rows of two in pass 6, five
    // in pass 7 (pass 3 holds none); each row starts with filter byte 0.
    Bytes rows;
    std::uint32_t value = 0x1234;
    for (const int pixels : {1, 1, 1, 3, 2, 2, 5}) {
        rows.push_back(0);
        for (int i = 0; i < pixels * 4; ++i) {
            value = value * 1103515245u + 12345u;
            rows.push_back(static_cast<std::uint8_t>(value >> 24));
            rows.push_back(static_cast<std::uint8_t>(value >> 16));
        }
    }
    putPngChunk(png, "IDAT", deflated(rows));
    putPngChunk(png, "IEND", {});
    return png;
}

class SeedWriter {
  public:
    explicit SeedWriter(fs::path root) : root_(std::move(root)) {}

    void write(const std::string& target, const std::string& name, const Bytes& bytes) {
        const fs::path folder = root_ / target;
        fs::create_directories(folder);
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + (folder / name).string());
        ++count_;
    }
    int count() const { return count_; }

  private:
    fs::path root_;
    int count_ = 0;
};

// A picture with a little of everything the codecs care about: runs, noise,
// and a row that ends early.
std::uint32_t pattern(int x, int y, int bitCount) {
    const std::uint32_t mask = bitCount >= 32 ? 0xFFFFFFFFu : (1u << bitCount) - 1;
    if (y == 1 && x > 3)
        return 0;
    if (x < 6)
        return static_cast<std::uint32_t>(y + 1) & mask;
    return static_cast<std::uint32_t>(x * 7 + y * 13 + x * y) & mask;
}

std::unique_ptr<Dib> makeDib(int width, int height, int bitCount, bool compressed) {
    auto made = std::make_unique<Dib>();
    Dib& dib = *made;
    for (int i = 0; i < 256; ++i)
        dib.colorTable()[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i),
                                                         static_cast<std::uint8_t>(255 - i),
                                                         static_cast<std::uint8_t>(i * 3), 0};
    if (bitCount == 16)
        dib.pixelFormat() = makeDibPixelFormat(5, 6, 5);
    dib.resize(width, height, bitCount);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dib.setPixel(x, y, pattern(x, y, bitCount));
    if (compressed)
        dib.compress();
    return made;
}

Bytes payloadOf(const Graphic& graphic) {
    MemoryStream out;
    graphic.writeData(out);
    return out.takeBytes();
}

Bytes fileOf(const Graphic& graphic) {
    MemoryStream out;
    graphic.saveToStream(out);
    return out.takeBytes();
}

// A BMP file spelled field by field, for the header forms no writer here
// produces: core headers, long headers, top-down rows, plain 32 bits.
Bytes bmpFile(std::uint32_t headerSize, int width, int height, int bitCount,
              std::uint32_t compression, const Bytes& pixels, int colors) {
    Bytes info;
    put32(info, headerSize);
    if (headerSize == 12) {
        put16(info, static_cast<std::uint32_t>(width));
        put16(info, static_cast<std::uint32_t>(height));
        put16(info, 1);
        put16(info, static_cast<std::uint32_t>(bitCount));
    } else {
        put32(info, static_cast<std::uint32_t>(width));
        put32(info, static_cast<std::uint32_t>(height));
        put16(info, 1);
        put16(info, static_cast<std::uint32_t>(bitCount));
        put32(info, compression);
        put32(info, static_cast<std::uint32_t>(pixels.size()));
        put32(info, 2835); // 72 dots per inch
        put32(info, 2835);
        put32(info, static_cast<std::uint32_t>(colors));
        put32(info, 0);
        if (headerSize >= 52) {
            put32(info, 0xFF0000);
            put32(info, 0x00FF00);
            put32(info, 0x0000FF);
        }
        info.resize(headerSize, 0);
    }
    for (int i = 0; i < colors; ++i) {
        info.push_back(static_cast<std::uint8_t>(i * 16));
        info.push_back(static_cast<std::uint8_t>(255 - i));
        info.push_back(static_cast<std::uint8_t>(i));
        if (headerSize != 12)
            info.push_back(0);
    }
    Bytes file = {'B', 'M'};
    put32(file, static_cast<std::uint32_t>(14 + info.size() + pixels.size()));
    put32(file, 0);
    put32(file, static_cast<std::uint32_t>(14 + info.size()));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

Bytes patternRows(int width, int height, int bitCount) {
    const std::size_t stride = static_cast<std::size_t>((width * bitCount + 31) / 32 * 4);
    Bytes rows(stride * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<std::uint8_t>(i * 29 % 251);
    return rows;
}

// An icon file image: directory, one 32 x 16 entry, then a few image bytes.
Bytes iconImage() {
    Bytes b = {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 32, 16, 0, 0, 0x01, 0x00, 0x20, 0x00};
    put32(b, 4);
    put32(b, 22);
    b.insert(b.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    return b;
}

// An enhanced metafile: a header whose frame is 2540 x 1270 hundredths of a
// millimetre, then an end record.
Bytes enhancedMetafile() {
    Bytes b;
    for (std::uint32_t v : {1u, 88u, 0u, 0u, 95u, 47u, 0u, 0u, 2540u, 1270u, 0x464D4520u})
        put32(b, v);
    b.resize(88, 0);
    for (std::uint32_t v : {14u, 20u, 0u, 16u, 20u})
        put32(b, v);
    return b;
}

// A placeable metafile header: 1440 x 720 units at 1440 per inch.
Bytes placeableMetafile() {
    Bytes b;
    put32(b, 0x9AC6CDD7);
    for (std::uint32_t v : {0u, 0u, 0u, 1440u, 720u, 1440u})
        put16(b, v);
    put32(b, 0);
    put16(b, 0x1234);
    b.insert(b.end(), {0x01, 0x00, 0x09, 0x00});
    return b;
}

template <typename Kind> std::unique_ptr<Kind> loadedFrom(const Bytes& bytes) {
    auto graphic = std::make_unique<Kind>();
    BytesStream in{SharedBytes(bytes)};
    graphic->loadFromStream(in);
    return graphic;
}

struct NamedGraphic {
    std::string name;
    std::unique_ptr<Graphic> graphic;
};

Bytes dxgOf(const std::vector<const NamedGraphic*>& graphics, bool withEmpty) {
    ImageList list;
    PictureCollection& pictures = list.items();
    int index = 0;
    for (const NamedGraphic* entry : graphics) {
        PictureItem& item = pictures.addItem();
        item.setName(entry->name);
        item.set(&PictureSettings::patternWidth, 4 * (index % 3));
        item.set(&PictureSettings::patternHeight, 2 * (index % 2));
        item.set(&PictureSettings::skipWidth, index % 2);
        item.set(&PictureSettings::transparent, index % 2 == 0);
        item.set(&PictureSettings::transparentColor, index == 1 ? 0xFF00FF : 0);
        item.set(&PictureSettings::systemMemory, index % 3 == 2);
        item.picture().setGraphic(entry->graphic.get());
        ++index;
    }
    if (withEmpty)
        pictures.addItem().setName("empty");
    MemoryStream out;
    pictures.saveToStream(out);
    return out.takeBytes();
}

// The property stream of a DXG file: everything after its resource header.
Bytes propertyStreamOf(const Bytes& dxg) {
    std::size_t at = 3;
    while (at < dxg.size() && dxg[at] != 0)
        ++at;
    at += 1 + 6;
    return Bytes(dxg.begin() + static_cast<std::ptrdiff_t>(std::min(at, dxg.size())), dxg.end());
}

// The folder unpack makes of the list in dxg, as one fuzz_pack input.
Bytes unpackedArchive(const Bytes& dxg, bool withExtras) {
    ImageList list;
    BytesStream in{SharedBytes(dxg)};
    list.items().loadFromStream(in, pictureKinds());
    if (withExtras && list.items().count() > 0) {
        // Settings of another program, one of each kind held as a value.
        ExtraProperties& extras = list.items().items(0).extraProperties();
        extras.push_back({"Tag", {ExtraValue::Kind::Integer, 7, {}, false, {}}});
        extras.push_back({"Note", {ExtraValue::Kind::Text, 0, "hi", false, {}}});
        extras.push_back({"Shown", {ExtraValue::Kind::Boolean, 0, {}, true, {}}});
        extras.push_back({"Mode", {ExtraValue::Kind::Identifier, 0, "mdFast", false, {}}});
    }
    const fs::path folder =
        fs::temp_directory_path() / ("pixmend-seeds-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    unpackList(list.items(), folder.string());
    pixmend::fuzz::FolderArchive archive;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        Bytes bytes{std::istreambuf_iterator<char>(file), {}};
        if (entry.path().filename() == kUnpackedListFile)
            archive.list.assign(bytes.begin(), bytes.end());
        else
            archive.files[entry.path().filename().string()] = std::move(bytes);
    }
    fs::remove_all(folder);
    return pixmend::fuzz::archiveOf(archive);
}

void writePackSeeds(SeedWriter& seeds, const std::vector<NamedGraphic>& graphics,
                    const Bytes& whole) {
    for (const NamedGraphic& entry : graphics)
        seeds.write("pack", entry.name, unpackedArchive(dxgOf({&entry}, false), false));
    seeds.write("pack", "all", unpackedArchive(whole, true));
}

// A table of each form, as Pixmend writes it.
void writePaletteSeeds(SeedWriter& seeds) {
    std::vector<Rgb> colors;
    for (int i = 0; i < 5; ++i)
        colors.push_back({std::uint8_t(40 * i), std::uint8_t(255 - 9 * i), std::uint8_t(i), 0});
    const struct {
        PaletteFormat format;
        const char* name;
    } forms[] = {{PaletteFormat::Gimp, "table.gpl"},
                 {PaletteFormat::Jasc, "table.pal"},
                 {PaletteFormat::Act, "table.act"},
                 {PaletteFormat::Riff, "table-riff.pal"}};
    for (const auto& form : forms)
        seeds.write("palette", form.name, encodePalette(form.format, colors, "seed"));
}

void writeSeeds(SeedWriter& seeds) {
    writePaletteSeeds(seeds);
    std::vector<NamedGraphic> graphics;
    auto add = [&](std::string name, std::unique_ptr<Graphic> graphic) {
        graphics.push_back({std::move(name), std::move(graphic)});
    };

    // DIBs of every depth, plain, and RLE-coded at 4 and 8 bits.
    for (int bitCount : {1, 4, 8, 16, 24, 32}) {
        std::unique_ptr<Dib> dib = makeDib(13, 5, bitCount, false);
        const std::string name = "dib" + std::to_string(bitCount);
        // The PNG Dump writes of it, with tRNS marking its first colour.
        const Bytes png = encodePng(pngPixelsOf(*dib), Rgb{});
        seeds.write("png", name + ".png", png);
        if (bitCount == 8)
            seeds.write("png", name + "-text.png", pngWithTextChunks(png));
        if (bitCount == 32)
            seeds.write("png", "rgba16-interlaced.png", sixteenBitInterlacedPng());
        seeds.write("dib", name, payloadOf(*dib));
        seeds.write("bmp", name + ".bmp", fileOf(*dib));
        add(name, std::move(dib));
    }
    for (int bitCount : {4, 8}) {
        std::unique_ptr<Dib> dib = makeDib(37, 6, bitCount, true);
        const std::string name = "dib" + std::to_string(bitCount) + "rle";
        const Bytes file = fileOf(*dib);
        seeds.write("dib", name, payloadOf(*dib));
        seeds.write("bmp", name + ".bmp", file);
        add(name, std::move(dib));
        // The same file as a bitmap: an RLE source kept as read.
        add("bitmap" + std::to_string(bitCount) + "rle", loadedFrom<Bitmap>(file));
    }

    // Bitmaps from header forms of their own.
    const struct {
        const char* name;
        std::uint32_t headerSize;
        int width, height, bitCount;
        std::uint32_t compression;
        int colors;
    } forms[] = {
        {"core1", 12, 9, 3, 1, 0, 2},        {"core4", 12, 9, 3, 4, 0, 16},
        {"core8", 12, 9, 3, 8, 0, 256},      {"core24", 12, 5, 3, 24, 0, 0},
        {"topdown8", 40, 7, -3, 8, 0, 4},    {"plain32", 40, 3, 2, 32, 0, 0},
        {"fields16", 40, 5, 2, 16, 3, 0},    {"v4header24", 108, 4, 2, 24, 0, 0},
        {"v5header32", 124, 3, 3, 32, 3, 0}, {"colors8", 40, 6, 2, 8, 0, 3},
    };
    for (const auto& form : forms) {
        const Bytes file =
            bmpFile(form.headerSize, form.width, form.height, form.bitCount, form.compression,
                    patternRows(form.width, std::abs(form.height), form.bitCount), form.colors);
        seeds.write("bmp", std::string(form.name) + ".bmp", file);
        add(form.name, loadedFrom<Bitmap>(file));
    }
    // RLE data that ends rows early, jumps with a delta and stops without an
    // end-of-bitmap code.
    const Bytes rle8 = {3, 1, 0, 3, 5, 6, 7, 0, 0, 0, 2, 2, 1, 4, 9, 0, 0};
    seeds.write("bmp", "rle8delta.bmp", bmpFile(40, 8, 4, 8, 1, rle8, 16));
    const Bytes rle4 = {5, 0x12, 0, 4, 0x34, 0x56, 0, 0, 0, 2, 1, 1, 3, 0x77, 0, 1};
    seeds.write("bmp", "rle4delta.bmp", bmpFile(40, 9, 3, 4, 2, rle4, 16));
    add("rle8delta", loadedFrom<Bitmap>(bmpFile(40, 8, 4, 8, 1, rle8, 16)));

    // Icons and metafiles, kept as their bytes.
    add("icon", loadedFrom<Icon>(iconImage()));
    add("emf", loadedFrom<Metafile>(enhancedMetafile()));
    add("wmf", loadedFrom<Metafile>(placeableMetafile()));

    // One DXG file per picture, and one holding them all with an empty holder.
    std::vector<const NamedGraphic*> all;
    for (const NamedGraphic& entry : graphics) {
        const Bytes dxg = dxgOf({&entry}, false);
        seeds.write("dxg", entry.name + ".dxg", dxg);
        all.push_back(&entry);
    }
    const Bytes whole = dxgOf(all, true);
    seeds.write("dxg", "all.dxg", whole);
    writePackSeeds(seeds, graphics, whole);

    // Property streams, once for each way fuzz_props walks them.
    const Bytes stream = propertyStreamOf(dxgOf({&graphics[2], &graphics.back()}, true));
    for (std::uint8_t mode = 0; mode < 3; ++mode) {
        Bytes seed = {mode};
        if (mode == 2) {
            seed.insert(seed.end(), stream.begin(), stream.end());
        } else {
            // The values after the record header, where the typed walk starts.
            const Bytes values = {
                0x02, 0x85, 0x03, 0x34, 0x12, 0x04, 0x01, 0x02, 0x03, 0x04, 0x06, 0x02, 'h',  'i',
                0x0C, 0x01, 0x00, 0x00, 0x00, 'x',  0x07, 0x03, 'c',  'l',  'X',  0x08, 0x09, 0x0D,
                0x0B, 0x06, 'f',  's',  'B',  'o',  'l',  'd',  0x00, 0x0A, 0x02, 0x00, 0x00, 0x00,
                0xAB, 0xCD, 0x13, 1,    2,    3,    4,    5,    6,    7,    8,    0x05, 0,    0,
                0,    0,    0,    0,    0,    0x80, 0xFF, 0x3F, 0x01, 0x02, 0x02, 0x00, 0x00};
            seed.insert(seed.end(), values.begin(), values.end());
        }
        seeds.write("props", "stream" + std::to_string(mode), seed);
    }

    // RLE data: three size bytes (width low, width high bits and a height
    // bit, height), then codes from the encoders.
    for (int bitCount : {4, 8}) {
        const int width = 37, height = 6;
        const Bytes rows = patternRows(width, height, bitCount);
        const auto stride = static_cast<std::size_t>((width * bitCount + 31) / 32 * 4);
        const std::vector<std::uint8_t> coded =
            bitCount == 8 ? encodeRle8(rows.data(), width, height, stride)
                          : encodeRle4(rows.data(), width, height, stride);
        Bytes seed = {static_cast<std::uint8_t>(width), 0, static_cast<std::uint8_t>(height)};
        seed.insert(seed.end(), coded.begin(), coded.end());
        seeds.write("rle", "coded" + std::to_string(bitCount), seed);
    }
    seeds.write("rle", "delta8", [&] {
        Bytes seed = {8, 0, 4};
        seed.insert(seed.end(), rle8.begin(), rle8.end());
        return seed;
    }());
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    try {
        ModuleLifetime modules;
        SeedWriter seeds(argv[1]);
        writeSeeds(seeds);
        std::printf("%s: %d seeds\n", argv[1], seeds.count());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_seeds: %s\n", error.what());
        return 1;
    }
}
