// The BMP format: the file header, the info header in its several lengths,
// the masks and colour table that follow it, and the size of a pixel row.
// Bitmap and Dib read and write BMP data through this module only; where
// their rules differ on purpose, ReadRules names the difference.
#pragma once

#include "base/byte_order.h"

#include <array>
#include <cstdint>
#include <optional>

namespace pixmend {

class Stream;

// One colour table entry, in BMP byte order.
struct Rgb {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
static_assert(sizeof(Rgb) == 4);

// Always 256 entries; a picture uses the first colour count of them and the
// others stay zero, so any 8-bit index stays inside.
using RgbTable = std::array<Rgb, 256>;

namespace bmp {

inline constexpr std::uint32_t kFileHeaderSize = 14;
// Red, green and blue masks, 32 bits each.
inline constexpr std::uint32_t kMasksSize = 12;
// A colour table keeps at most this many entries.
inline constexpr int kMaxColors = 256;

// The lengths an info header comes in; its first field says which follows.
enum class HeaderSize : std::uint32_t {
    Core = 12,              // 16-bit sizes, colour table of blue, green, red triples
    Info = 40,              // signed 32-bit sizes, compression, colour counts
    InfoWithMasks = 52,     // + red, green and blue masks
    InfoWithAlphaMask = 56, // + alpha mask
    V4 = 108,               // + colour space and gamma
    V5 = 124,               // + rendering intent and colour profile
};

constexpr std::uint32_t byteCount(HeaderSize size) {
    return static_cast<std::uint32_t>(size);
}

enum class Compression : std::uint32_t {
    None = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    Jpeg = 4,
    Png = 5,
    AlphaBitFields = 6,
};

constexpr bool isRle(Compression compression) {
    return compression == Compression::Rle8 || compression == Compression::Rle4;
}

// Where red, green and blue sit in a 16- or 32-bit pixel.
struct Masks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    friend bool operator==(const Masks&, const Masks&) = default;
};

struct FileHeader {
    std::uint32_t fileSize = 0;    // bytes of the whole file
    std::uint32_t pixelOffset = 0; // from the start of the file to the pixel data
};

// The fields of every info header length, as far as this program uses them.
struct InfoHeader {
    HeaderSize size = HeaderSize::Info;
    std::int32_t width = 0;
    std::int32_t height = 0; // negative for top-down rows
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    Compression compression = Compression::None;
    std::uint32_t imageSize = 0; // bytes of pixel data; may be 0 for uncompressed data
    std::int32_t xPixelsPerMeter = 0;
    std::int32_t yPixelsPerMeter = 0;
    std::uint32_t colorsUsed = 0; // 0: the full table of the bit count
    std::uint32_t colorsImportant = 0;
    // Carried by headers of 52 bytes and more, and after a 40-byte header
    // with bit fields.
    Masks masks;

    bool core() const { return size == HeaderSize::Core; }
    // Rows of pixels, whichever way they run.
    std::uint64_t rows() const {
        return static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
    }
};

// The rules on which the bitmap graphic and the DIB graphic read BMP data
// differently. Each reader spells its own set out where it reads.
struct ReadRules {
    // EInvalidGraphic's message for data the reader refuses.
    const char* invalidMessage = "";
    // Info headers of 40 bytes and more are all read (masks from 52 bytes
    // on, the rest passed over); without, only the 12 and 40-byte ones are
    // known.
    bool longHeaders = false;
    // The header must say one plane.
    bool onePlane = false;
    // Masks follow a 40-byte header with bit fields at any depth; without,
    // only at 16 and 32 bits.
    bool masksAtAnyDepth = false;
    // Colours used 0 means a full table at any depth up to 8 bits (2, 3, 5,
    // 6 and 7 included); without, only at 1, 4 and 8 bits.
    bool fullTableAtAnyDepth = false;
    // Fewer bytes than a file header or a header size field hold are
    // invalid data rather than a read error.
    bool truncatedStartIsInvalid = false;
};

// The two errors of every reader: data refused by its rules, and data that
// ends too early.
[[noreturn]] void failInvalid(const ReadRules& rules);
[[noreturn]] void failRead();

// Passes over count bytes; a read error when the stream holds fewer.
void skip(Stream& in, std::uint64_t count);

// Reads the 14-byte file header; its signature must be "BM". Nothing when
// the stream is already at its end.
std::optional<FileHeader> readFileHeader(Stream& in, const ReadRules& rules);

// Reads an info header from its size field on, and the masks that follow a
// 40-byte header with bit fields. Nothing when the stream is already at
// its end.
std::optional<InfoHeader> readInfoHeader(Stream& in, const ReadRules& rules);

Masks readMasks(Stream& in);

// How many colour table entries follow the header.
std::uint32_t colorTableEntries(const InfoHeader& info, const ReadRules& rules);

struct ColorTable {
    RgbTable entries{};
    int count = 0; // entries kept, at most 256
};

// Reads the colour table (triples after a core header). A table that
// declares more than 256 entries keeps the first 256 and passes over the
// rest, so the pixel data is read from where it is. The whole declared
// table must be there.
ColorTable readColorTable(Stream& in, const InfoHeader& info, const ReadRules& rules);

// Bytes of one pixel row: width × bit count bits, padded to 4 bytes. A
// 32-bit width and a 16-bit depth always fit the 64-bit result.
constexpr std::uint64_t rowStride(std::uint32_t width, std::uint16_t bitCount) {
    return (std::uint64_t{width} * bitCount + 31) / 32 * 4;
}

// Bytes of rows rows of that width and depth; nothing when the product
// does not fit 64 bits.
std::optional<std::uint64_t> pixelArraySize(std::uint32_t width, std::uint64_t rows,
                                            std::uint16_t bitCount);

// Header writers. Only the 12-byte core header and the 40-byte info header
// are ever written: info.size says which.
void writeFileHeader(ByteWriter& out, const FileHeader& header);
void writeInfoHeader(ByteWriter& out, const InfoHeader& info);
void writeMasks(ByteWriter& out, const Masks& masks);

} // namespace bmp

} // namespace pixmend
