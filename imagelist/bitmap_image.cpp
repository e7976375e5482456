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

using bmp::Compression;
using bmp::HeaderSize;

// The bitmap reads every info header length and insists on one plane.
constexpr bmp::ReadRules kBitmapRules{
    .invalidMessage = "Bitmap image is not valid",
    .longHeaders = true,
    .onePlane = true,
    .masksAtAnyDepth = false,
    .fullTableAtAnyDepth = false,
    .truncatedStartIsInvalid = false,
};

// Files cut short by a little (writers that drop the last row's padding, a
// truncated copy) still load with the missing tail zero, as they always did;
// a header that claims far more pixels than the file holds is refused before
// anything is allocated.
constexpr std::uint64_t kMissingPixelSlack = 64 * 1024;
// The file image must stay describable by its 32-bit size fields.
constexpr std::uint64_t kMaxFileImage = std::numeric_limits<std::uint32_t>::max();

// The pixel store takes these and nothing else.
bool storeTakes(const bmp::InfoHeader& info) {
    if (info.width <= 0 || info.height == 0 ||
        info.height == std::numeric_limits<std::int32_t>::min())
        return false;
    switch (info.compression) {
    case Compression::None:
        return info.bitCount == 1 || info.bitCount == 4 || info.bitCount == 8 ||
               info.bitCount == 16 || info.bitCount == 24 || info.bitCount == 32;
    case Compression::BitFields:
        return info.bitCount == 16 || info.bitCount == 32;
    case Compression::Rle8:
        return info.bitCount == 8;
    case Compression::Rle4:
        return info.bitCount == 4;
    default:
        return false;
    }
}

// The uncompressed rows: taken as a slice of the source when all are there,
// else copied into a zeroed store.
SharedBytes readPixelStore(Stream& in, std::uint64_t storeSize, std::uint64_t pixelBytes) {
    if (storeSize > static_cast<std::uint64_t>(in.remaining()) + kMissingPixelSlack)
        bmp::failRead();
    const auto count = static_cast<std::size_t>(std::min(pixelBytes, storeSize));
    if (count == storeSize)
        return in.readShared(count);
    std::vector<std::uint8_t> store(static_cast<std::size_t>(storeSize));
    in.readBuffer(store.data(), count);
    return SharedBytes(std::move(store));
}

// The rows of info, counted back from the end of its pixel data, that the
// first bytes of the data do not hold whole, padding aside.
std::uint32_t rowsNotHeld(const bmp::InfoHeader& info, std::uint64_t bytes) {
    const auto width = static_cast<std::uint32_t>(info.width);
    const std::uint64_t stride = bmp::rowStride(width, info.bitCount);
    const std::uint64_t used = (std::uint64_t{width} * info.bitCount + 7) / 8;
    const std::uint64_t rows = info.rows();
    const std::uint64_t whole = bytes < used ? 0 : std::min(rows, (bytes - used) / stride + 1);
    return static_cast<std::uint32_t>(rows - whole);
}

// The codes of an RLE source, kept as they are: any codes decode (the
// decoder clips whatever they describe), so only a picture out of all
// proportion to the codes that can draw is refused.
SharedBytes readRleSource(Stream& in, const bmp::InfoHeader& info, std::uint64_t storeSize,
                          std::uint64_t pixelBytes) {
    SharedBytes codes = in.readShared(static_cast<std::size_t>(pixelBytes));
    const std::uint64_t paying = rleBudgetBytes(info.bitCount, codes.data(), codes.size(),
                                                static_cast<int>(info.rows()), storeSize, true);
    if (!PixelBudget::plausible(paying, storeSize))
        bmp::failInvalid(kBitmapRules);
    return codes;
}

// Bit fields without masks: 5-6-5 at 16 bits, 8-8-8 at 32.
bmp::Masks defaultMasks(std::uint16_t bitCount) {
    if (bitCount == 16)
        return {.red = 0xF800, .green = 0x07E0, .blue = 0x001F};
    return {.red = 0xFF0000, .green = 0x00FF00, .blue = 0x0000FF};
}

// The file header, with the 32-bit length of the file image in front when
// the file image is part of a larger stream.
void writeFileStart(ByteWriter& out, std::uint32_t fileSize, std::uint32_t pixelOffset,
                    bool withLength) {
    if (withLength)
        out.u32(fileSize);
    bmp::writeFileHeader(out, {.fileSize = fileSize, .pixelOffset = pixelOffset});
}

// An RLE source unchanged since it was read: its own bytes behind a rebuilt
// file header.
void writeRetained(Stream& stream, const BitmapImage& image, bool withLength) {
    const auto fileSize = static_cast<std::uint32_t>(bmp::kFileHeaderSize + image.retained.size());
    ByteWriter out;
    writeFileStart(out, fileSize, image.retainedPixelOffset, withLength);
    stream.writeBuffer(out.data().data(), out.data().size());
    stream.writeBuffer(image.retained.data(), image.retained.size());
}

// The 12-byte core header and a full table of colour triples.
void writeCoreFormat(Stream& stream, const BitmapImage& image, bool withLength) {
    bmp::InfoHeader info = image.header;
    info.size = HeaderSize::Core;
    info.planes = 1;
    const std::uint32_t entries = info.bitCount <= 8 ? 1u << info.bitCount : 0;
    const std::uint32_t headers = bmp::byteCount(HeaderSize::Core) + 3 * entries;
    const auto fileSize =
        static_cast<std::uint32_t>(bmp::kFileHeaderSize + headers + info.imageSize);
    ByteWriter out;
    writeFileStart(out, fileSize, bmp::kFileHeaderSize + headers, withLength);
    bmp::writeInfoHeader(out, info);
    const std::uint32_t held = std::min<std::uint32_t>(entries, image.colorCount);
    for (std::uint32_t i = 0; i < held; ++i) {
        const Rgb& entry = image.colorTable[i];
        out.u8(entry.blue);
        out.u8(entry.green);
        out.u8(entry.red);
    }
    out.zeros(3 * (entries - held));
    stream.writeBuffer(out.data().data(), out.data().size());
    stream.writeBuffer(image.pixelStore().data(), info.imageSize);
}

// The 40-byte info header, masks for bit fields, then the colour table.
void writeWindowsFormat(Stream& stream, const BitmapImage& image, bool withLength) {
    bmp::InfoHeader info = image.header;
    info.size = HeaderSize::Info;
    info.planes = 1;
    const bool paletted = info.bitCount <= 8;
    const bool bitFields = info.compression == Compression::BitFields;
    const bool writeMasks = !paletted && bitFields;
    bmp::Masks masks = image.masks;
    if (bitFields && masks.red == 0)
        masks = defaultMasks(info.bitCount);
    const auto colors = static_cast<std::uint32_t>(image.colorCount);
    if (colors != 0)
        info.colorsUsed = colors;
    const std::uint32_t headers =
        bmp::byteCount(HeaderSize::Info) + (writeMasks ? bmp::kMasksSize : 0) + 4 * colors;
    const auto fileSize =
        static_cast<std::uint32_t>(bmp::kFileHeaderSize + headers + info.imageSize);
    ByteWriter out;
    writeFileStart(out, fileSize, bmp::kFileHeaderSize + headers, withLength);
    bmp::writeInfoHeader(out, info);
    if (writeMasks)
        bmp::writeMasks(out, masks);
    for (std::uint32_t i = 0; i < colors; ++i) {
        const Rgb& entry = image.colorTable[i];
        out.u8(entry.blue);
        out.u8(entry.green);
        out.u8(entry.red);
        // The optional table of a deeper picture goes out as palette entries.
        out.u8(paletted ? entry.reserved : 0);
    }
    stream.writeBuffer(out.data().data(), out.data().size());
    stream.writeBuffer(image.pixelStore().data(), info.imageSize);
}

} // namespace

BitmapImage::BitmapImage(const BitmapImage& other)
    : pixels(other.pixels), rleData(other.rleData), rleCompression(other.rleCompression),
      header(other.header), masks(other.masks), colorTable(other.colorTable),
      colorCount(other.colorCount), os2(other.os2), retained(other.retained),
      retainedPixelOffset(other.retainedPixelOffset), rowsMissing(other.rowsMissing) {}

BitmapImage::~BitmapImage() {
    releasePalette();
}

const SharedBytes& BitmapImage::pixelStore() const {
    if (rleCompression == Compression::None || !pixels.empty())
        return pixels;
    const std::uint64_t storeSize = header.imageSize;
    const int rows = static_cast<int>(header.rows());
    const std::uint64_t paying =
        rleBudgetBytes(header.bitCount, rleData.data(), rleData.size(), rows, storeSize);
    if (!takePixelBudget(paying, storeSize)) {
        EInvalidGraphic error(kBitmapRules.invalidMessage);
        adviseOverBudget(error, paying, storeSize);
        throw error;
    }
    const auto stride = static_cast<std::size_t>(
        bmp::rowStride(static_cast<std::uint32_t>(header.width), header.bitCount));
    // The store is rows x stride bytes, every one of them written by the
    // decoder (skipped pixels as zeros), so it is not zero-filled first.
    pixels = SharedBytes::filledBy(static_cast<std::size_t>(storeSize), [&](std::uint8_t* store) {
        if (rleCompression == Compression::Rle8)
            decodeRle8IntoFresh(rleData.data(), rleData.size(), store, header.width, rows, stride);
        else
            decodeRle4IntoFresh(rleData.data(), rleData.size(), store, header.width, rows, stride);
    });
    return pixels;
}

void BitmapImage::dropDecodedPixels() const {
    if (rleCompression != Compression::None)
        pixels = {};
}

HPALETTE BitmapImage::palette() const {
    if (palette_ == nullptr && colorCount > 0) {
        PaletteEntry entries[bmp::kMaxColors];
        for (int i = 0; i < colorCount; ++i) {
            const Rgb& entry = colorTable[static_cast<std::size_t>(i)];
            entries[i] = {.red = entry.red, .green = entry.green, .blue = entry.blue, .flags = 0};
        }
        palette_ = createPalette(entries, colorCount);
    }
    return palette_;
}

void BitmapImage::adoptPalette(HPALETTE value) {
    if (value == palette_)
        return;
    releasePalette();
    PaletteEntry entries[bmp::kMaxColors];
    const int count = getPaletteEntries(value, 0, bmp::kMaxColors, entries);
    colorTable = {};
    for (int i = 0; i < count; ++i)
        colorTable[static_cast<std::size_t>(i)] = {entries[i].blue, entries[i].green,
                                                   entries[i].red, 0};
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
        bmp::failRead();
    const SharedBytes source = stream.readShared(static_cast<std::size_t>(length));
    BytesStream in(source);

    // The file header's sizes and offset are not needed: the pixels follow the table.
    bmp::readFileHeader(in, kBitmapRules);
    const std::optional<bmp::InfoHeader> header = bmp::readInfoHeader(in, kBitmapRules);
    if (!header)
        bmp::failRead();
    const bmp::InfoHeader& info = *header;
    const bmp::ColorTable table = bmp::readColorTable(in, info, kBitmapRules);
    image->colorTable = table.entries;
    image->colorCount = table.count;
    const auto pixelOffset = static_cast<std::uint64_t>(in.position());

    if (!storeTakes(info))
        bmp::failInvalid(kBitmapRules);
    const std::optional<std::uint64_t> storeSize =
        bmp::pixelArraySize(static_cast<std::uint32_t>(info.width), info.rows(), info.bitCount);
    if (!storeSize || *storeSize > kMaxFileImage ||
        *storeSize + pixelOffset + bmp::kMasksSize + 4 * bmp::kMaxColors > kMaxFileImage)
        bmp::failInvalid(kBitmapRules);
    const std::uint64_t declared = info.imageSize != 0 ? info.imageSize : *storeSize;
    const std::uint64_t pixelBytes = std::min(declared, static_cast<std::uint64_t>(in.remaining()));

    const bool rle = bmp::isRle(info.compression);
    if (rle) {
        if (source.size() > kMaxFileImage)
            bmp::failInvalid(kBitmapRules);
        image->rleData = readRleSource(in, info, *storeSize, pixelBytes);
        image->rleCompression = info.compression;
        image->retained = source.slice(bmp::kFileHeaderSize, source.size() - bmp::kFileHeaderSize);
        image->retainedPixelOffset = static_cast<std::uint32_t>(pixelOffset);
    } else {
        image->pixels = readPixelStore(in, *storeSize, pixelBytes);
        image->rowsMissing = rowsNotHeld(info, pixelBytes);
        image->masks = info.masks;
        if (info.compression == Compression::BitFields && info.masks.red == 0)
            image->masks = defaultMasks(info.bitCount);
    }

    bmp::InfoHeader& held = image->header;
    held.width = info.width;
    held.height = info.height;
    held.bitCount = info.bitCount;
    held.compression = rle ? Compression::None : info.compression;
    held.imageSize = static_cast<std::uint32_t>(*storeSize);
    held.xPixelsPerMeter = info.xPixelsPerMeter;
    held.yPixelsPerMeter = info.yPixelsPerMeter;
    held.colorsUsed = static_cast<std::uint32_t>(image->colorCount);
    held.colorsImportant = info.colorsImportant;
    image->os2 = info.core();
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
