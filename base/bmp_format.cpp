/*
 * Reads and writes BMP headers over a Stream, with ReadRules choosing between the two readers'
 * behaviours. Each fixed header block is read into a local buffer in one call and decoded field by
 * field through FieldReader. readFileHeader and readInfoHeader tell an empty stream (no result)
 * from a partial one (a read error, or invalid data under truncatedStartIsInvalid). A reader takes
 * the file header, then the info header with any masks, then the colour table, and sizes the pixel
 * data with pixelArraySize. The writers emit the same fields in the same order into a ByteWriter.
 */
#include "base/bmp_format.h"

#include "base/errors.h"
#include "base/stream.h"

#include <algorithm>

namespace pixmend::bmp {

namespace {

// Little-endian fields, in order, from header bytes already read.
class FieldReader {
  public:
    // No bounds are checked: the caller's buffer must hold every field taken from it.
    explicit FieldReader(const std::uint8_t* bytes) : at_(bytes) {}
    std::uint16_t u16() { return loadLE16(advance(2)); }
    std::uint32_t u32() { return loadLE32(advance(4)); }
    // The unsigned bits are reinterpreted, so 0xFFFFFFFF gives -1; this is how negative heights
    // for top-down rows arrive.
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

  private:
    // Returns the position before moving past count bytes.
    const std::uint8_t* advance(int count) {
        const std::uint8_t* field = at_;
        at_ += count;
        return field;
    }
    const std::uint8_t* at_;
};

// The 40-byte header's fields after its size field.
constexpr std::uint32_t kInfoFieldsSize = byteCount(HeaderSize::Info) - 4;
// 12 − 4 = 8 bytes of four 16-bit fields; the info block is 40 − 4 = 36 bytes.
constexpr std::uint32_t kCoreFieldsSize = byteCount(HeaderSize::Core) - 4;

void requireRemaining(Stream& in, std::uint64_t count) {
    if (count > static_cast<std::uint64_t>(in.remaining()))
        failRead();
}

InfoHeader readCoreFields(Stream& in) {
    std::uint8_t bytes[kCoreFieldsSize];
    in.readBuffer(bytes, sizeof bytes);
    FieldReader field(bytes);
    InfoHeader info;
    info.size = HeaderSize::Core;
    // Core sizes are unsigned 16-bit values (0..65535) widened into int32, so a core height is
    // never negative and core rows are always bottom-up.
    info.width = field.u16();
    info.height = field.u16();
    info.planes = field.u16();
    info.bitCount = field.u16();
    return info;
}

// The fields every header from 40 bytes on starts with.
InfoHeader readInfoFields(Stream& in, std::uint32_t size) {
    std::uint8_t bytes[kInfoFieldsSize];
    in.readBuffer(bytes, sizeof bytes);
    FieldReader field(bytes);
    InfoHeader info;
    info.size = static_cast<HeaderSize>(size);
    info.width = field.i32();
    info.height = field.i32();
    info.planes = field.u16();
    info.bitCount = field.u16();
    info.compression = static_cast<Compression>(field.u32());
    info.imageSize = field.u32();
    info.xPixelsPerMeter = field.i32();
    info.yPixelsPerMeter = field.i32();
    info.colorsUsed = field.u32();
    info.colorsImportant = field.u32();
    return info;
}

// With fullTableAtAnyDepth, depth 2 gives 4 entries and depth 7 gives 128; depths above 8 have no
// table (0). Without it, only 1, 4 and 8 bits have one.
std::uint32_t fullTableEntries(std::uint16_t bitCount, const ReadRules& rules) {
    if (rules.fullTableAtAnyDepth)
        return bitCount <= 8 ? std::uint32_t{1} << bitCount : 0;
    switch (bitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

} // namespace

void failInvalid(const ReadRules& rules) {
    throw EInvalidGraphic(rules.invalidMessage);
}

void failRead() {
    throw EReadError(kStreamReadError);
}

// The length check comes before the seek, so a seek never goes past the end; a count of 0 seeks
// nothing.
void skip(Stream& in, std::uint64_t count) {
    requireRemaining(in, count);
    if (count > 0)
        in.seek(static_cast<std::int64_t>(count), SeekOrigin::Current);
}

std::optional<FileHeader> readFileHeader(Stream& in, const ReadRules& rules) {
    std::uint8_t bytes[kFileHeaderSize];
    // read, not readBuffer, so a short read can be counted and an empty stream reported as
    // nothing.
    const std::size_t got = in.read(bytes, sizeof bytes);
    if (got == 0)
        return std::nullopt;
    if (got < sizeof bytes) {
        if (rules.truncatedStartIsInvalid)
            failInvalid(rules);
        failRead();
    }
    // The signature is checked only once all 14 bytes are there.
    if (bytes[0] != 'B' || bytes[1] != 'M')
        failInvalid(rules);
    FieldReader field(bytes + 2);
    FileHeader header;
    header.fileSize = field.u32();
    field.u32(); // two reserved 16-bit fields
    header.pixelOffset = field.u32();
    return header;
}

std::optional<InfoHeader> readInfoHeader(Stream& in, const ReadRules& rules) {
    std::uint8_t sizeField[4];
    const std::size_t got = in.read(sizeField, sizeof sizeField);
    if (got == 0)
        return std::nullopt;
    if (got < sizeof sizeField) {
        if (rules.truncatedStartIsInvalid)
            failInvalid(rules);
        failRead();
    }
    const std::uint32_t size = loadLE32(sizeField);

    InfoHeader info;
    // Exactly 12 bytes selects the core header; any other length goes to the 40-byte path or is
    // refused.
    if (size == byteCount(HeaderSize::Core)) {
        info = readCoreFields(in);
    } else if (size == byteCount(HeaderSize::Info) ||
               (rules.longHeaders && size > byteCount(HeaderSize::Info))) {
        // The whole header must be there before any of it is believed.
        requireRemaining(in, size - 4);
        info = readInfoFields(in, size);
        std::uint32_t read = byteCount(HeaderSize::Info);
        // From 52 bytes on, the masks follow the 36 info bytes. For a 124-byte header, 40 + 12 =
        // 52 bytes are read and 72 skipped; a 40-byte header skips 0.
        if (size >= byteCount(HeaderSize::InfoWithMasks)) {
            info.masks = readMasks(in);
            read += kMasksSize;
        }
        skip(in, size - read);
    } else {
        // A length this reader does not know; with long headers allowed, the
        // header must still be there in full to be called invalid.
        if (rules.longHeaders)
            requireRemaining(in, size > 4 ? size - 4 : 0);
        failInvalid(rules);
    }

    if (rules.onePlane && info.planes != 1)
        failInvalid(rules);
    // Only an exactly 40-byte header reaches here without masks; longer headers read them in place
    // above, and other long lengths keep their raw size, so nothing more is read.
    if (info.size == HeaderSize::Info && info.compression == Compression::BitFields &&
        (rules.masksAtAnyDepth || info.bitCount == 16 || info.bitCount == 32))
        info.masks = readMasks(in);
    return info;
}

Masks readMasks(Stream& in) {
    std::uint8_t bytes[kMasksSize];
    in.readBuffer(bytes, sizeof bytes);
    FieldReader field(bytes);
    Masks masks;
    masks.red = field.u32();
    masks.green = field.u32();
    masks.blue = field.u32();
    return masks;
}

std::uint32_t colorTableEntries(const InfoHeader& info, const ReadRules& rules) {
    // A nonzero colours-used count is taken as is, even above the depth's full table;
    // readColorTable caps what is kept.
    return info.colorsUsed != 0 ? info.colorsUsed : fullTableEntries(info.bitCount, rules);
}

ColorTable readColorTable(Stream& in, const InfoHeader& info, const ReadRules& rules) {
    const std::uint32_t declared = colorTableEntries(info, rules);
    // Core tables hold blue, green, red triples; the others hold 4-byte entries.
    const std::uint64_t entrySize = info.core() ? 3 : 4;
    // At most (2^32 − 1) × 4 bytes, which fits 64 bits; the whole declared table must be there,
    // not only the part kept.
    requireRemaining(in, declared * entrySize);
    ColorTable table;
    // For a declared 300 entries, 256 are kept and (300 − 256) × 4 = 176 bytes are skipped.
    table.count = static_cast<int>(std::min<std::uint32_t>(declared, kMaxColors));
    const auto kept = static_cast<std::size_t>(table.count);
    if (info.core()) {
        std::uint8_t triples[3 * kMaxColors];
        in.readBuffer(triples, 3 * kept);
        for (std::size_t i = 0; i < kept; ++i)
            table.entries[i] = {triples[3 * i], triples[3 * i + 1], triples[3 * i + 2], 0};
    } else {
        // Rgb is 4 bytes in file order (asserted in the header), so entries are read straight into
        // the array.
        in.readBuffer(table.entries.data(), 4 * kept);
    }
    skip(in, (declared - kept) * entrySize);
    return table;
}

std::optional<std::uint64_t> pixelArraySize(std::uint32_t width, std::uint64_t rows,
                                            std::uint16_t bitCount) {
    std::uint64_t size = 0;
    // A GCC/Clang builtin that stores the wrapped product and returns true when it overflows.
    if (__builtin_mul_overflow(rowStride(width, bitCount), rows, &size))
        return std::nullopt;
    return size;
}

void writeFileHeader(ByteWriter& out, const FileHeader& header) {
    out.u8('B'); // signature
    out.u8('M');
    out.u32(header.fileSize);    // bytes of the whole file
    out.u16(0);                  // reserved
    out.u16(0);                  // reserved
    out.u32(header.pixelOffset); // where the pixel data starts
}

// The core branch casts width and height to 16 bits, keeping only their low 16 bits, so callers
// must keep them within 0..65535.
void writeInfoHeader(ByteWriter& out, const InfoHeader& info) {
    if (info.core()) {
        out.u32(byteCount(HeaderSize::Core));             // header size
        out.u16(static_cast<std::uint16_t>(info.width));  // width
        out.u16(static_cast<std::uint16_t>(info.height)); // height, rows bottom-up
        out.u16(info.planes);                             // planes
        out.u16(info.bitCount);                           // bits per pixel
        return;
    }
    out.u32(byteCount(HeaderSize::Info));                  // header size
    out.i32(info.width);                                   // width
    out.i32(info.height);                                  // height, negative for top-down rows
    out.u16(info.planes);                                  // planes
    out.u16(info.bitCount);                                // bits per pixel
    out.u32(static_cast<std::uint32_t>(info.compression)); // compression
    out.u32(info.imageSize);                               // bytes of pixel data
    out.i32(info.xPixelsPerMeter);                         // horizontal resolution
    out.i32(info.yPixelsPerMeter);                         // vertical resolution
    out.u32(info.colorsUsed);                              // colour table entries
    out.u32(info.colorsImportant);                         // entries that matter
}

// Same red, green, blue order as readMasks.
void writeMasks(ByteWriter& out, const Masks& masks) {
    out.u32(masks.red);
    out.u32(masks.green);
    out.u32(masks.blue);
}

} // namespace pixmend::bmp
