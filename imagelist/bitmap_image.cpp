#include "imagelist/bitmap_image.h"

#include "base/byte_order.h"
#include "base/errors.h"
#include "base/pixel_budget.h"
#include "base/rle_codec.h"
#include "base/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace pixmend {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// Headers of 52 bytes and more (the 108 and 124-byte ones among them) carry
// the red, green and blue masks at offset 40.
constexpr std::uint32_t kHeaderWithMasksSize = 52;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitFields = 3;
constexpr int kMaxColors = 256;

// Files cut short by a little (writers that drop the last row's padding, a
// truncated copy) still load with the missing tail zero, as they always did;
// a header that claims far more pixels than the file holds is refused before
// anything is allocated.
constexpr std::uint64_t kMissingPixelSlack = 64 * 1024;
// The file image must stay describable by its 32-bit size fields.
constexpr std::uint64_t kMaxFileImage = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void failInvalid() {
    throw EInvalidGraphic("Bitmap image is not valid");
}
[[noreturn]] void failRead() {
    throw EReadError(kStreamReadError);
}

// Little-endian fields from bytes already in memory; running past the end is
// the stream's read error.
class ByteReader {
  public:
    explicit ByteReader(const SharedBytes& bytes) : bytes_(bytes) {}

    std::uint64_t remaining() const { return bytes_.size() - position_; }
    std::size_t position() const { return position_; }

    void need(std::uint64_t count) const {
        if (count > remaining())
            failRead();
    }
    const std::uint8_t* take(std::size_t count) {
        need(count);
        const std::uint8_t* at = bytes_.data() + position_;
        position_ += count;
        return at;
    }
    SharedBytes slice(std::size_t count) {
        need(count);
        SharedBytes part = bytes_.slice(position_, count);
        position_ += count;
        return part;
    }
    void skip(std::uint64_t count) {
        need(count);
        position_ += static_cast<std::size_t>(count);
    }
    std::uint8_t u8() { return *take(1); }
    std::uint16_t u16() { return loadLE16(take(2)); }
    std::uint32_t u32() { return loadLE32(take(4)); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

  private:
    const SharedBytes& bytes_;
    std::size_t position_ = 0;
};

// What the source's headers say, before anything is built from it.
struct SourceHeader {
    std::uint32_t headerSize = 0;
    BitmapInfoHeader info;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    bool core = false;
};

SourceHeader readInfoHeader(ByteReader& in) {
    SourceHeader source;
    source.headerSize = in.u32();
    BitmapInfoHeader& info = source.info;
    if (source.headerSize == kCoreHeaderSize) {
        info.width = in.u16();
        info.height = in.u16();
        info.planes = in.u16();
        info.bitCount = in.u16();
        source.core = true;
        return source;
    }
    // Shorter headers than the 40-byte one describe nothing this reader knows.
    if (source.headerSize < kInfoHeaderSize) {
        in.need(source.headerSize > 4 ? source.headerSize - 4 : 0);
        failInvalid();
    }
    in.need(source.headerSize - 4);
    info.width = in.i32();
    info.height = in.i32();
    info.planes = in.u16();
    info.bitCount = in.u16();
    info.compression = in.u32();
    info.sizeImage = in.u32();
    info.xPelsPerMeter = in.i32();
    info.yPelsPerMeter = in.i32();
    info.clrUsed = in.u32();
    info.clrImportant = in.u32();
    std::uint32_t read = kInfoHeaderSize;
    if (source.headerSize >= kHeaderWithMasksSize) {
        source.redMask = in.u32();
        source.greenMask = in.u32();
        source.blueMask = in.u32();
        read = kHeaderWithMasksSize;
    }
    in.skip(source.headerSize - read);
    return source;
}

bool isRle(const BitmapInfoHeader& info) {
    return info.compression != kCompressionNone && info.compression != kCompressionBitFields;
}

// The pixel store takes these and nothing else.
bool storeTakes(const BitmapInfoHeader& info) {
    if (info.width <= 0 || info.height == 0 ||
        info.height == std::numeric_limits<std::int32_t>::min())
        return false;
    switch (info.compression) {
    case kCompressionNone:
        return info.bitCount == 1 || info.bitCount == 4 || info.bitCount == 8 ||
               info.bitCount == 16 || info.bitCount == 24 || info.bitCount == 32;
    case kCompressionBitFields:
        return info.bitCount == 16 || info.bitCount == 32;
    case kCompressionRle8:
        return info.bitCount == 8;
    case kCompressionRle4:
        return info.bitCount == 4;
    default:
        return false;
    }
}

std::uint32_t defaultColorCount(int bitCount) {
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

// Reads count entries (3 bytes each after a core header, else 4) and keeps
// the first 256 of them; returns how many were kept.
int readColorTable(ByteReader& in, std::uint32_t count, bool core, BitmapImage& image) {
    const std::uint32_t entrySize = core ? 3 : 4;
    in.need(std::uint64_t{count} * entrySize);
    const int kept = static_cast<int>(std::min<std::uint32_t>(count, kMaxColors));
    for (int i = 0; i < kept; ++i) {
        const std::uint8_t* entry = in.take(entrySize);
        std::uint8_t* out = image.colorTable.data() + 4 * i;
        out[0] = entry[0];
        out[1] = entry[1];
        out[2] = entry[2];
        out[3] = core ? 0 : entry[3];
    }
    in.skip(std::uint64_t{count - static_cast<std::uint32_t>(kept)} * entrySize);
    return kept;
}

std::uint64_t absHeight(const BitmapInfoHeader& info) {
    return static_cast<std::uint64_t>(info.height < 0 ? -std::int64_t{info.height} : info.height);
}

// The uncompressed rows: taken as a slice of the source when all are there,
// else copied into a zeroed store.
SharedBytes readPixelStore(ByteReader& in, std::uint64_t storeSize, std::uint64_t pixelBytes) {
    if (storeSize > in.remaining() + kMissingPixelSlack)
        failRead();
    const auto count = static_cast<std::size_t>(std::min(pixelBytes, storeSize));
    if (count == storeSize)
        return in.slice(count);
    std::vector<std::uint8_t> store(static_cast<std::size_t>(storeSize));
    if (count > 0)
        std::memcpy(store.data(), in.take(count), count);
    return SharedBytes(std::move(store));
}

// The codes of an RLE source, kept as they are: any codes decode (the
// decoder clips whatever they describe), so only a picture out of all
// proportion to them is refused.
SharedBytes readRleSource(ByteReader& in, std::uint64_t storeSize, std::uint64_t pixelBytes) {
    const auto count = static_cast<std::size_t>(pixelBytes);
    if (!PixelBudget::plausible(count, storeSize))
        failInvalid();
    return in.slice(count);
}

void setDefaultMasks(std::uint16_t bitCount, std::uint32_t& red, std::uint32_t& green,
                     std::uint32_t& blue) {
    if (bitCount == 16) {
        red = 0xF800;
        green = 0x07E0;
        blue = 0x001F;
    } else {
        red = 0xFF0000;
        green = 0x00FF00;
        blue = 0x0000FF;
    }
}

void writeFileHeader(ByteWriter& out, std::uint32_t fileSize, std::uint32_t pixelOffset) {
    out.u8('B');
    out.u8('M');
    out.u32(fileSize);
    out.u16(0); // reserved
    out.u16(0); // reserved
    out.u32(pixelOffset);
}

// An RLE source unchanged since it was read: its own bytes behind a rebuilt
// file header.
void writeRetained(Stream& stream, const BitmapImage& image, bool withLength) {
    const auto fileSize = static_cast<std::uint32_t>(kFileHeaderSize + image.retained.size());
    ByteWriter out;
    if (withLength)
        out.u32(fileSize);
    writeFileHeader(out, fileSize, image.retainedPixelOffset);
    out.writeTo(stream);
    stream.writeBuffer(image.retained.data(), image.retained.size());
}

// The 12-byte core header and a full table of colour triples.
void writeCoreFormat(Stream& stream, const BitmapImage& image, bool withLength) {
    const BitmapInfoHeader& info = image.header;
    const std::uint32_t entries = info.bitCount <= 8 ? 1u << info.bitCount : 0;
    const std::uint32_t headers = kCoreHeaderSize + 3 * entries;
    const auto fileSize = static_cast<std::uint32_t>(kFileHeaderSize + headers + info.sizeImage);
    ByteWriter out;
    if (withLength)
        out.u32(fileSize);
    writeFileHeader(out, fileSize, kFileHeaderSize + headers);
    out.u32(kCoreHeaderSize);
    out.u16(static_cast<std::uint16_t>(info.width));
    out.u16(static_cast<std::uint16_t>(info.height));
    out.u16(1); // planes
    out.u16(info.bitCount);
    const std::uint32_t held = std::min<std::uint32_t>(entries, image.colorCount);
    for (std::uint32_t i = 0; i < held; ++i)
        out.bytes(image.colorTable.data() + 4 * i, 3);
    out.zeros(3 * (entries - held));
    out.writeTo(stream);
    stream.writeBuffer(image.pixels.data(), info.sizeImage);
}

// The 40-byte info header, masks for bit fields, then the colour table.
void writeWindowsFormat(Stream& stream, const BitmapImage& image, bool withLength) {
    BitmapInfoHeader info = image.header;
    const bool paletted = info.bitCount <= 8;
    const bool writeMasks = !paletted && info.compression == kCompressionBitFields;
    std::uint32_t red = image.redMask, green = image.greenMask, blue = image.blueMask;
    if (info.compression == kCompressionBitFields && red == 0)
        setDefaultMasks(info.bitCount, red, green, blue);
    const auto colors = static_cast<std::uint32_t>(image.colorCount);
    if (colors != 0)
        info.clrUsed = colors;
    const std::uint32_t headers = kInfoHeaderSize + (writeMasks ? 12 : 0) + 4 * colors;
    const auto fileSize = static_cast<std::uint32_t>(kFileHeaderSize + headers + info.sizeImage);
    ByteWriter out;
    if (withLength)
        out.u32(fileSize);
    writeFileHeader(out, fileSize, kFileHeaderSize + headers);
    out.u32(kInfoHeaderSize);
    out.i32(info.width);
    out.i32(info.height);
    out.u16(1); // planes
    out.u16(info.bitCount);
    out.u32(info.compression);
    out.u32(info.sizeImage);
    out.i32(info.xPelsPerMeter);
    out.i32(info.yPelsPerMeter);
    out.u32(info.clrUsed);
    out.u32(info.clrImportant);
    if (writeMasks) {
        out.u32(red);
        out.u32(green);
        out.u32(blue);
    }
    if (paletted) {
        out.bytes(image.colorTable.data(), 4 * colors);
    } else {
        // The optional table goes out as palette entries, reserved bytes 0.
        for (std::uint32_t i = 0; i < colors; ++i) {
            out.bytes(image.colorTable.data() + 4 * i, 3);
            out.u8(0);
        }
    }
    out.writeTo(stream);
    stream.writeBuffer(image.pixels.data(), info.sizeImage);
}

} // namespace

std::uint64_t bitmapRowStride(std::int64_t width, int bitCount) {
    const auto bits = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitCount);
    return ((bits + 31) & ~std::uint64_t{31}) / 8;
}

BitmapImage::BitmapImage(const BitmapImage& other)
    : pixels(other.pixels), rleData(other.rleData), rleCompression(other.rleCompression),
      header(other.header), redMask(other.redMask), greenMask(other.greenMask),
      blueMask(other.blueMask), colorTable(other.colorTable), colorCount(other.colorCount),
      os2(other.os2), retained(other.retained), retainedPixelOffset(other.retainedPixelOffset) {}

BitmapImage::~BitmapImage() {
    releasePalette();
}

const SharedBytes& BitmapImage::pixelStore() const {
    if (rleCompression == 0 || !pixels.empty())
        return pixels;
    const std::uint64_t storeSize = header.sizeImage;
    if (!takePixelBudget(rleData.size(), storeSize))
        failInvalid();
    std::vector<std::uint8_t> store(static_cast<std::size_t>(storeSize));
    const int rows = static_cast<int>(absHeight(header));
    const auto stride = static_cast<std::size_t>(bitmapRowStride(header.width, header.bitCount));
    if (rleCompression == kCompressionRle8)
        decodeRle8(rleData.data(), rleData.size(), store.data(), header.width, rows, stride);
    else
        decodeRle4(rleData.data(), rleData.size(), store.data(), header.width, rows, stride);
    pixels = SharedBytes(std::move(store));
    return pixels;
}

void BitmapImage::dropDecodedPixels() const {
    if (rleCompression != 0)
        pixels = {};
}

HPALETTE BitmapImage::palette() const {
    if (palette_ == nullptr && colorCount > 0) {
        PaletteEntry entries[kMaxColors];
        for (int i = 0; i < colorCount; ++i) {
            entries[i].blue = colorTable[4 * i];
            entries[i].green = colorTable[4 * i + 1];
            entries[i].red = colorTable[4 * i + 2];
            entries[i].flags = 0;
        }
        palette_ = createPalette(entries, colorCount);
    }
    return palette_;
}

void BitmapImage::adoptPalette(HPALETTE value) {
    if (value == palette_)
        return;
    releasePalette();
    PaletteEntry entries[kMaxColors];
    const int count = getPaletteEntries(value, 0, kMaxColors, entries);
    colorTable.fill(0);
    for (int i = 0; i < count; ++i) {
        colorTable[4 * i] = entries[i].blue;
        colorTable[4 * i + 1] = entries[i].green;
        colorTable[4 * i + 2] = entries[i].red;
    }
    colorCount = count;
    palette_ = count > 0 ? value : nullptr;
    if (count == 0)
        deletePalette(value);
}

void BitmapImage::releasePalette() {
    if (palette_ != nullptr)
        deletePalette(palette_);
    palette_ = nullptr;
}

std::shared_ptr<BitmapImage> readBitmapImage(Stream& stream, std::uint64_t length) {
    auto image = std::make_shared<BitmapImage>();
    if (length == 0)
        return image;
    // Everything is taken from memory the stream can prove it holds, so no
    // size in the headers can make us allocate more than the file justifies.
    if (length > static_cast<std::uint64_t>(stream.remaining()))
        failRead();
    const SharedBytes source = stream.readShared(static_cast<std::size_t>(length));
    ByteReader in(source);

    in.need(kFileHeaderSize);
    if (in.u8() != 'B' || in.u8() != 'M')
        failInvalid();
    in.skip(kFileHeaderSize - 2); // size, reserved and offset: the pixels follow the table

    const SourceHeader header = readInfoHeader(in);
    const BitmapInfoHeader& info = header.info;
    const bool rle = isRle(info);
    if (info.planes != 1)
        failInvalid();

    std::uint32_t red = header.redMask, green = header.greenMask, blue = header.blueMask;
    if (header.headerSize == kInfoHeaderSize && (info.bitCount == 16 || info.bitCount == 32) &&
        info.compression == kCompressionBitFields) {
        red = in.u32();
        green = in.u32();
        blue = in.u32();
    }

    const std::uint32_t sourceColors =
        info.clrUsed != 0 ? info.clrUsed : defaultColorCount(info.bitCount);
    image->colorCount = readColorTable(in, sourceColors, header.core, *image);
    const std::size_t pixelOffset = in.position();

    if (!storeTakes(info))
        failInvalid();
    const std::uint64_t stride = bitmapRowStride(info.width, info.bitCount);
    if (absHeight(info) > kMaxFileImage / stride)
        failInvalid();
    const std::uint64_t storeSize = stride * absHeight(info);
    if (storeSize + pixelOffset + 12 + 4 * kMaxColors > kMaxFileImage)
        failInvalid();
    const std::uint64_t declared = info.sizeImage != 0 ? info.sizeImage : storeSize;
    const std::uint64_t pixelBytes = std::min(declared, in.remaining());

    if (rle) {
        if (source.size() > kMaxFileImage)
            failInvalid();
        image->rleData = readRleSource(in, storeSize, pixelBytes);
        image->rleCompression = info.compression;
        image->retained = source.slice(kFileHeaderSize, source.size() - kFileHeaderSize);
        image->retainedPixelOffset = static_cast<std::uint32_t>(pixelOffset);
    } else {
        image->pixels = readPixelStore(in, storeSize, pixelBytes);
        if (info.compression == kCompressionBitFields && red == 0)
            setDefaultMasks(info.bitCount, red, green, blue);
        image->redMask = red;
        image->greenMask = green;
        image->blueMask = blue;
    }

    BitmapInfoHeader& held = image->header;
    held.width = info.width;
    held.height = info.height;
    held.bitCount = info.bitCount;
    held.compression = rle ? kCompressionNone : info.compression;
    held.sizeImage = static_cast<std::uint32_t>(storeSize);
    held.xPelsPerMeter = info.xPelsPerMeter;
    held.yPelsPerMeter = info.yPelsPerMeter;
    held.clrUsed = static_cast<std::uint32_t>(image->colorCount);
    held.clrImportant = info.clrImportant;
    image->os2 = header.core;
    return image;
}

void writeBitmapImage(Stream& stream, const BitmapImage& image, bool withLength) {
    if (!image.retained.empty()) {
        writeRetained(stream, image, withLength);
    } else if (image.empty()) {
        if (withLength)
            stream.writeU32(0);
    } else if (image.os2) {
        writeCoreFormat(stream, image, withLength);
    } else {
        writeWindowsFormat(stream, image, withLength);
    }
}

} // namespace pixmend
