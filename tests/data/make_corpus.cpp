// Writes the corpus of image lists in the forms other writers use, byte by
// byte, into a folder (tests/data/ in the repository):
//
//   make_corpus FOLDER
//
// extended_library.dxg  another resource name, items with the settings x and y,
//                       a Hint on some, one item without picture data
// own_kinds.dxg         pictures of kinds registered by other programs: PNG,
//                       JPEG (after a length), GIF, PNG after a length, and a
//                       kind whose data is none of these
// other_choices.dxg     choices the format allows and this writer does not
//                       make: wide integers, a colour as an integer, another
//                       order, defaults left out or written, item indexes,
//                       root settings and a colour table
// mixed_50.dxg          50 items of mixed kinds, with extra settings of every
//                       value kind the property stream has
// japanese.dxg          four pictures named in Shift-JIS, as Japanese game
//                       makers' lists hold them: 主人公, 敵キャラ, ボス_1 and
//                       explosion; explosion has a Hint, 剣, in Shift-JIS too
// two_lists.dxg         a root with two List records, as a writer that wrote
//                       the list twice leaves it: the second one's items are
//                       the list's
// padded.dxg            a list followed by zeros up to a multiple of 512
//                       bytes, which the header's size does not count
//
// The pictures inside are made here too: BMP files field by field, PNG through
// zlib, JPEG through libjpeg, GIF with codes that never grow.
#include "tests/support/bmp_builder.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <jpeglib.h> // after <cstdio>: it uses FILE
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

using pixmend::testing::BmpBuilder;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------- pictures

void putBigEndian32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void pngChunk(Bytes& out, const char* type, const Bytes& data) {
    putBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBigEndian32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), typed.size())));
}

// An RGB picture of 8 bits a sample, a gradient with the seed mixed in.
Bytes pngFile(int width, int height, int seed) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    putBigEndian32(header, static_cast<std::uint32_t>(width));
    putBigEndian32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // depth 8, RGB
    pngChunk(out, "IHDR", header);
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0); // no filter
        for (int x = 0; x < width; ++x)
            rows.insert(rows.end(),
                        {static_cast<std::uint8_t>(x * 16 + seed),
                         static_cast<std::uint8_t>(y * 16), static_cast<std::uint8_t>(seed * 7)});
    }
    uLongf packedSize = compressBound(rows.size());
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, rows.data(), rows.size());
    packed.resize(packedSize);
    pngChunk(out, "IDAT", packed);
    pngChunk(out, "IEND", {});
    return out;
}

Bytes jpegFile(int width, int height, int seed) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(x * 20 + seed);
            row[static_cast<std::size_t>(x) * 3 + 1] =
                static_cast<unsigned char>(info.next_scanline * 20);
            row[static_cast<std::size_t>(x) * 3 + 2] = 128;
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// A 4-colour picture. Its codes stay 3 bits wide: a clear code comes after
// every two pixels, before the code table could grow.
Bytes gifFile(int width, int height, int seed) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    const auto u16 = [&out](int v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    u16(width);
    u16(height);
    out.insert(out.end(), {0x81, 0, 0}); // global table of 4 entries
    out.insert(out.end(),
               {0, 0, 0, 255, 255, 255, 255, 0, 0, static_cast<std::uint8_t>(seed), 0, 255});
    out.push_back(0x2C); // image descriptor
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    out.push_back(0);
    out.push_back(2); // minimum code size
    constexpr unsigned kClear = 4, kEnd = 5;
    Bytes codes;
    unsigned gathered = 0, bitCount = 0;
    const auto code = [&](unsigned value) {
        gathered |= value << bitCount;
        bitCount += 3;
        while (bitCount >= 8) {
            codes.push_back(static_cast<std::uint8_t>(gathered));
            gathered >>= 8;
            bitCount -= 8;
        }
    };
    for (int i = 0; i < width * height; ++i) {
        if (i % 2 == 0)
            code(kClear);
        code(static_cast<unsigned>((i + seed) % 4));
    }
    code(kEnd);
    if (bitCount > 0)
        codes.push_back(static_cast<std::uint8_t>(gathered));
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t count = std::min<std::size_t>(255, codes.size() - at);
        out.push_back(static_cast<std::uint8_t>(count));
        out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                   codes.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

// An 8-bit BMP file with a grey table, rows of (x + y + seed).
Bytes bmpFile(int width, int height, int seed) {
    const int stride = (width + 3) & ~3;
    const std::uint32_t pixelOffset = 14 + 40 + 256 * 4;
    BmpBuilder b;
    b.fileHeader(pixelOffset + static_cast<std::uint32_t>(stride * height), pixelOffset);
    b.info({.width = width,
            .height = height,
            .bitCount = 8,
            .imageSize = static_cast<std::uint32_t>(stride * height),
            .colorsUsed = 256});
    b.greys(256);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < stride; ++x)
            b.u8(x < width ? static_cast<std::uint8_t>(x + y + seed) : 0);
    return b.bytes;
}

// ---------------------------------------------------------------- property stream

Bytes littleEndian(std::uint64_t v, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// Values and records spelled out tag by tag, in whatever form a writer chose.
class Stream {
  public:
    Stream& raw(const Bytes& v) {
        bytes.insert(bytes.end(), v.begin(), v.end());
        return *this;
    }
    Stream& u8(std::uint8_t v) { return raw({v}); }
    Stream& shortText(std::string_view text) {
        u8(static_cast<std::uint8_t>(text.size()));
        return raw(Bytes(text.begin(), text.end()));
    }
    Stream& name(std::string_view path) { return shortText(path); }
    Stream& int8(int v) { return u8(0x02).u8(static_cast<std::uint8_t>(v)); }
    Stream& int16(int v) { return u8(0x03).raw(littleEndian(static_cast<std::uint32_t>(v), 2)); }
    Stream& int32(std::int64_t v) {
        return u8(0x04).raw(littleEndian(static_cast<std::uint32_t>(v), 4));
    }
    // The narrowest form, as this program's writer chooses.
    Stream& integer(int v) {
        if (v >= -128 && v <= 127)
            return int8(v);
        if (v >= -32768 && v <= 32767)
            return int16(v);
        return int32(v);
    }
    Stream& text(std::string_view v) { return u8(0x06).shortText(v); }
    Stream& text32(std::string_view v) {
        u8(0x0C).raw(littleEndian(v.size(), 4));
        return raw(Bytes(v.begin(), v.end()));
    }
    Stream& ident(std::string_view v) { return u8(0x07).shortText(v); }
    Stream& boolean(bool v) { return u8(v ? 0x09 : 0x08); }
    Stream& binary(const Bytes& v) { return u8(0x0A).raw(littleEndian(v.size(), 4)).raw(v); }
    Stream& end() { return u8(0x00); }

    Bytes bytes;
};

// The picture payload: class name, then the kind's data.
Bytes payload(std::string_view className, const Bytes& data) {
    Bytes out{static_cast<std::uint8_t>(className.size())};
    out.insert(out.end(), className.begin(), className.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes withLength(const Bytes& data) {
    Bytes out = littleEndian(data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes bitmapPayload(int width, int height, int seed) {
    return payload("TBitmap", withLength(bmpFile(width, height, seed)));
}

// The resource header, then the stream; resourceName as the writer gave it.
Bytes dxgFile(std::string_view resourceName, const Bytes& stream) {
    Bytes out{0xFF, 0x0A, 0x00};
    out.insert(out.end(), resourceName.begin(), resourceName.end());
    out.insert(out.end(), {0x00, 0x30, 0x10});
    const Bytes size = littleEndian(stream.size(), 4);
    out.insert(out.end(), size.begin(), size.end());
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// The resource name our own writer puts in the header.
constexpr char kOwnResourceNameBytes[] = {0x44, 0x45, 0x4C, 0x50, 0x48, 0x49, 0x58, 0x50,
                                          0x49, 0x43, 0x54, 0x55, 0x52, 0x45, 0x43, 0x4F,
                                          0x4C, 0x4C, 0x45, 0x43, 0x54, 0x49, 0x4F, 0x4E};
constexpr std::string_view kOwnResourceName(kOwnResourceNameBytes, sizeof kOwnResourceNameBytes);

Stream rootStart() {
    Stream s;
    s.raw({'T', 'P', 'F', '0'}).shortText("TPictureCollectionComponent").shortText("");
    return s;
}

// The named settings in this program's order and forms, x and y after them.
void namedSettings(Stream& s, std::string_view name, int pattern, const Bytes* picture) {
    s.name("Name").text(name);
    s.name("PatternHeight").integer(pattern);
    s.name("PatternWidth").integer(pattern);
    if (picture != nullptr)
        s.name("Picture.Data").binary(*picture);
    s.name("SystemMemory").boolean(false);
    s.name("Transparent").boolean(true);
    s.name("TransparentColor").ident("clFuchsia");
}

Bytes extendedLibrary() {
    Stream s = rootStart();
    s.name("List").u8(0x0E);
    for (int i = 0; i < 6; ++i) {
        s.u8(0x01);
        const std::string name = "room" + std::to_string(i);
        const Bytes picture = bitmapPayload(8 + i, 6, i);
        // The fourth item has no picture data, as such files often do.
        namedSettings(s, name, 16, i == 3 ? nullptr : &picture);
        s.name("x").integer(16 * (i + 1));
        s.name("y").integer(0);
        if (i % 2 == 0)
            s.name("Hint").text("door " + std::to_string(i));
        s.end();
    }
    s.end().end().end();
    return dxgFile("WDXPICTURECOLLECTION", s.bytes);
}

Bytes ownKinds() {
    struct Kind {
        const char* name;
        const char* className;
        Bytes data;
    };
    const Kind kinds[] = {
        {"png", "TPngImage", pngFile(12, 10, 1)},
        {"jpeg", "TJPEGImage", withLength(jpegFile(16, 8, 2))},
        {"gif", "TGIFImage", gifFile(6, 5, 3)},
        {"png after a length", "TPngObject", withLength(pngFile(4, 4, 4))},
        {"vector", "TVectorImage", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}},
        {"bitmap", "TBitmap", withLength(bmpFile(5, 3, 5))},
    };
    Stream s = rootStart();
    s.name("List").u8(0x0E);
    for (const Kind& kind : kinds) {
        s.u8(0x01);
        const Bytes picture = payload(kind.className, kind.data);
        namedSettings(s, kind.name, 0, &picture);
        s.end();
    }
    s.end().end().end();
    return dxgFile(kOwnResourceName, s.bytes);
}

Bytes otherChoices() {
    Stream s = rootStart();
    s.name("Tag").int32(7); // a root setting before the list
    s.name("List").u8(0x0E);
    // Integers 4 bytes wide, the colour an integer, an index before the item.
    s.int8(0).u8(0x01);
    s.name("Name").text("wide");
    s.name("PatternHeight").int32(32);
    s.name("PatternWidth").int32(32);
    s.name("Picture.Data").binary(bitmapPayload(4, 4, 1));
    s.name("SkipHeight").int32(0); // a default, written
    s.name("SystemMemory").boolean(false);
    s.name("Transparent").boolean(true);
    s.name("TransparentColor").int32(0xFF00FF);
    s.end();
    // Another order, lower-case paths, defaults left out.
    s.int16(1).u8(0x01);
    s.name("transparentcolor").int8(0);
    s.name("Picture.Data").binary(bitmapPayload(3, 2, 2));
    s.name("name").text("reordered");
    s.name("PatternWidth").int8(3);
    s.end();
    // Only a name, as a long text.
    s.u8(0x01);
    s.name("Name").text32("long form");
    s.end();
    s.end();
    // Root settings after the list, and the list's colour table.
    Bytes table(1024);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>(i * 3);
    s.name("List.ColorTable").binary(table);
    s.name("Left").int16(300);
    s.name("Top").int8(20);
    s.end().end();
    return dxgFile(kOwnResourceName, s.bytes);
}

// Every value kind the property stream has, as extra settings.
void everyValueKind(Stream& s) {
    s.name("Scale").u8(0x05).raw({0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}); // 1.5, 80-bit
    s.name("Options").u8(0x0B).shortText("soBlend").shortText("soWrap").shortText("");
    s.name("Align").ident("alClient");
    s.name("Caption").u8(0x12).raw(littleEndian(2, 4)).raw({'h', 0, 0xE9, 0}); // "hé"
    s.name("Big").u8(0x13).raw(littleEndian(0x123456789ull, 8));
    s.name("Price").u8(0x10).raw(littleEndian(125000, 8));        // 12.5
    s.name("Ratio").u8(0x0F).raw({0, 0, 0x40, 0x3F});             // 0.75
    s.name("Stamp").u8(0x11).raw({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}); // 1.0
    s.name("Extra").binary({1, 2, 3});
    s.name("Points").u8(0x01).int8(1).int16(1000).end();
    s.name("Link").u8(0x0D);
    s.name("Enabled").boolean(true);
    s.name("Frames").u8(0x0E).u8(0x01).name("Delay").int8(5).end().end();
}

Bytes mixed50() {
    Stream s = rootStart();
    s.name("List").u8(0x0E);
    for (int i = 0; i < 50; ++i) {
        s.u8(0x01);
        const std::string name = "item" + std::to_string(i);
        Bytes picture;
        switch (i % 6) {
        case 0:
            picture = bitmapPayload(6, 4, i);
            break;
        case 1:
            picture = payload("TPngImage", pngFile(8, 8, i));
            break;
        case 2:
            picture = payload("TJPEGImage", withLength(jpegFile(8, 8, i)));
            break;
        case 3:
            picture = payload("TGIFImage", gifFile(4, 4, i));
            break;
        case 4:
            picture = payload("TSharedImage", {static_cast<std::uint8_t>(i), 0xAB, 0xCD});
            break;
        default:
            break; // no picture data
        }
        namedSettings(s, name, i % 3 == 0 ? 8 : 0, picture.empty() ? nullptr : &picture);
        if (i % 2 == 0) {
            s.name("x").int32(i * 10);
            s.name("y").integer(-i);
        }
        if (i % 5 == 0)
            s.name("Hint").text("hint \"" + std::to_string(i) + "\"");
        if (i == 7)
            everyValueKind(s);
        s.end();
    }
    s.end().end().end();
    return dxgFile("WDXPICTURECOLLECTION", s.bytes);
}

bool writeFile(const std::string& fileName, const Bytes& bytes) {
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

Bytes japanese() {
    // The names' Shift-JIS bytes, spelled out.
    const char* const names[] = {
        "\x8E\xE5\x90\x6C\x8C\xF6",         // 主人公
        "\x93\x47\x83\x4C\x83\x83\x83\x89", // 敵キャラ
        "\x83\x7B\x83\x58_1",               // ボス_1
        "explosion",
    };
    Stream s = rootStart();
    s.name("List").u8(0x0E);
    int seed = 0;
    for (const char* name : names) {
        s.u8(0x01);
        const Bytes picture = bitmapPayload(16, 12, seed++);
        namedSettings(s, name, 0, &picture);
        if (seed == 4)                       // explosion
            s.name("Hint").text("\x8C\x95"); // 剣, in Shift-JIS too
        s.end();
    }
    s.end().end().end();
    return dxgFile(kOwnResourceName, s.bytes);
}

// One item of a bitmap picture, in this program's order and forms.
void bitmapItem(Stream& s, std::string_view name, int width, int height, int seed) {
    s.u8(0x01);
    const Bytes picture = bitmapPayload(width, height, seed);
    namedSettings(s, name, 0, &picture);
    s.end();
}

Bytes twoLists() {
    Stream s = rootStart();
    s.name("List").u8(0x0E);
    bitmapItem(s, "first list", 4, 4, 9);
    s.end();
    s.name("List").u8(0x0E);
    for (int i = 0; i < 3; ++i)
        bitmapItem(s, "frame" + std::to_string(i), 5 + i, 3, i);
    s.end();
    s.end().end();
    return dxgFile(kOwnResourceName, s.bytes);
}

Bytes padded() {
    Stream s = rootStart();
    s.name("List").u8(0x0E);
    bitmapItem(s, "padded", 7, 5, 3);
    s.end().end().end();
    Bytes file = dxgFile(kOwnResourceName, s.bytes);
    file.resize((file.size() + 511) / 512 * 512, 0);
    return file;
}

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {
        {"extended_library.dxg", extendedLibrary()},
        {"own_kinds.dxg", ownKinds()},
        {"other_choices.dxg", otherChoices()},
        {"mixed_50.dxg", mixed50()},
        {"japanese.dxg", japanese()},
        {"two_lists.dxg", twoLists()},
        {"padded.dxg", padded()},
    };
    for (const auto& file : files)
        if (!writeFile(folder + file.name, file.bytes)) {
            std::fprintf(stderr, "make_corpus: cannot write %s%s: %s\n", folder.c_str(), file.name,
                         std::strerror(errno));
            return 1;
        }
    return 0;
}
