// The shared image: set-up with validation, copies, colour table, RLE
// compression and decompression.
#include "base/byte_order.h"
#include "base/errors.h"
#include "base/format.h"
#include "base/pixel_budget.h"
#include "base/rle_codec.h"
#include "dib/dib.h"
#include "dib/palette_cache.h"

#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace pixmend {

namespace {

using bmp::Compression;

// The info block's image size field is 32 bits; larger images cannot be held.
constexpr std::uint64_t kMaxImageSize = std::numeric_limits<std::int32_t>::max();

// Counts the run of set bits that starts at the mask's lowest set bit, ignoring anything past the
// first gap. Example: 0x07E0 has its lowest set bit at 5 and six ones from there, giving 6. A zero
// mask gives 0, and so does a mask whose only set bit is bit 31.
int maskBitCount(std::uint32_t mask) {
    int low = 0;
    while (low <= 30 && ((mask >> low) & 1) == 0)
        ++low;
    if (low > 30)
        return 0;
    int count = 0;
    while (low + count < 32 && ((mask >> (low + count)) & 1) != 0)
        ++count;
    return count;
}

} // namespace

// Depths 1, 4, 8, 24 and 32 accept only the default masks, and 16 bits accepts the 5-5-5 or 5-6-5
// layout. Any other depth is refused, with its value in the message.
void DibImage::validateFormat(int bitCount, const DibPixelFormat& format) {
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32:
        if (!format.sameMasks(defaultDibPixelFormat()))
            throw EInvalidGraphicOperation("PixelFormat in invalid");
        return;
    case 16:
        if (!format.sameMasks(makeDibPixelFormat(5, 5, 5)) &&
            !format.sameMasks(makeDibPixelFormat(5, 6, 5)))
            throw EInvalidGraphicOperation("PixelFormat in invalid");
        return;
    default:
        throw EInvalidGraphicOperation(formatMessage("Bitcount in invalid (%d)", bitCount));
    }
}

// Entry i has blue, green and red all equal to i, so index 0 is black and 255 is white.
RgbTable greyRamp() {
    RgbTable table;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        table[static_cast<std::size_t>(i)] = {v, v, v, 0};
    }
    return table;
}

// Reads one entry per table slot, so entries must hold as many as the table. It also turns the
// palette's red-green-blue order into the table's blue-green-red order.
RgbTable colorTableFromPalette(const PaletteEntry* entries) {
    RgbTable table;
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = {entries[i].blue, entries[i].green, entries[i].red, 0};
    return table;
}

// Writes count entries but never more than 256, turning the table's order back into red, green and
// blue.
void paletteFromColorTable(const RgbTable& table, PaletteEntry* entries, int count) {
    for (int i = 0; i < count && i < 256; ++i) {
        const Rgb& q = table[static_cast<std::size_t>(i)];
        entries[i] = {q.red, q.green, q.blue, 0};
    }
}

DibPixelFormat makeDibPixelFormat(int redBits, int greenBits, int blueBits) {
    // Counts from hostile masks may reach 32 each, so a run may start at bit
    // 64: whatever starts past bit 31 falls out of the 32-bit field.
    auto field = [](int bits, int shift) {
        if (shift >= 32)
            return std::int32_t{0};
        // Built in 64 bits so that a 32-bit run still gives all ones before it is cut to 32 bits.
        const std::uint64_t ones = (std::uint64_t{1} << bits) - 1;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(ones << shift));
    };
    // Red sits highest and blue at bit 0. Example: (5, 6, 5) gives the masks 0xF800, 0x07E0 and
    // 0x001F, the shifts 8, 3 and 3, and the losses 3, 2 and 3.
    DibPixelFormat f;
    f.redMask = field(redBits, greenBits + blueBits);
    f.greenMask = field(greenBits, blueBits);
    f.blueMask = field(blueBits, 0);
    f.redBitCount = redBits;
    f.greenBitCount = greenBits;
    f.blueBitCount = blueBits;
    f.redShift = redBits + greenBits + blueBits - 8;
    f.greenShift = greenBits + blueBits - 8;
    f.blueShift = 8 - blueBits;
    f.redLoss = 8 - redBits;
    f.greenLoss = 8 - greenBits;
    f.blueLoss = 8 - blueBits;
    return f;
}

// Only the length of each mask's run is kept, and the format is rebuilt from those lengths. So
// 0x7C00, 0x03E0 and 0x001F give the 5-5-5 layout, whatever the masks' positions were.
DibPixelFormat makeDibPixelFormatFromMasks(std::uint32_t redMask, std::uint32_t greenMask,
                                           std::uint32_t blueMask) {
    return makeDibPixelFormat(maskBitCount(redMask), maskBitCount(greenMask),
                              maskBitCount(blueMask));
}

// Starts empty, with the grey ramp as its colour table, through the same reset used before every
// set-up.
DibImage::DibImage() {
    reset();
}

DibImage::~DibImage() {
    releasePaletteHandle();
}

// A handle from a manager that has since been shut down is already deleted.
void DibImage::releasePaletteHandle() {
    PaletteCache* manager = existingPaletteCache();
    // A different serial means the handle came from a cache that was destroyed and made again, so
    // nothing is given back to the current one.
    if (manager != nullptr && manager->serial() == paletteSerial_)
        manager->releasePalette(palette_);
    palette_ = nullptr;
}

// Returns to the empty state: no pixels or codes, size 0, the default format and plain memory.
// setColorTable runs last, and because imageSize_ is now 0 it only marks the palette stale.
void DibImage::reset() {
    releasePaletteHandle();
    bitCount_ = 0;
    header_ = {};
    infoBlock_.clear();
    compressed_ = false;
    height_ = 0;
    plainMemory_ = true;
    colorCount_ = 0;
    pixelFormat_ = defaultDibPixelFormat();
    imageSize_ = 0;
    width_ = 0;
    rowStride_ = 0;
    bits_.clear();
    rleData_ = {};
    setColorTable(greyRamp());
}

void DibImage::setUpImage(int width, int height, int bitCount, const DibPixelFormat& format,
                          const RgbTable& colorTable, bool plainMemory, bool compressed) {
    // Resetting first means a failed validation or size check leaves this image empty, not half
    // set up.
    reset();
    validateFormat(bitCount, format);
    const std::uint64_t stride = bmp::rowStride(static_cast<std::uint32_t>(std::max(width, 0)),
                                                static_cast<std::uint16_t>(bitCount));
    const std::optional<std::uint64_t> size = bmp::pixelArraySize(
        static_cast<std::uint32_t>(std::max(width, 0)),
        static_cast<std::uint64_t>(std::max(height, 0)), static_cast<std::uint16_t>(bitCount));
    // An image too large for the 32-bit size field is reported as out of memory.
    if (stride > kMaxImageSize || !size || *size > kMaxImageSize)
        throw EOutOfMemory(kOutOfMemory);

    bitCount_ = bitCount;
    height_ = height;
    width_ = width;
    rowStride_ = static_cast<int>(stride);
    imageSize_ = static_cast<std::uint32_t>(*size);
    pixelFormat_ = format;
    // 16 and 32-bit images carry masks and get BitFields even when compression is asked for, so
    // only 4 and 8-bit images can become RLE.
    const bool bitFields = bitCount == 16 || bitCount == 32;
    // Only depths up to 8 have a colour table, with 1 << bitCount entries, for example 16 for 4
    // bits.
    colorCount_ = bitCount <= 8 ? 1 << bitCount : 0;
    colorTable_ = colorTable;

    Compression compression = Compression::None;
    if (bitFields)
        compression = Compression::BitFields;
    else if (compressed && bitCount == 4)
        compression = Compression::Rle4;
    else if (compressed && bitCount == 8)
        compression = Compression::Rle8;

    header_.size = bmp::HeaderSize::Info;
    header_.width = width;
    header_.height = height; // rows bottom-up
    header_.planes = 1;
    header_.bitCount = static_cast<std::uint16_t>(bitCount);
    header_.compression = compression;
    header_.imageSize = imageSize_;
    // Written after the header and table are final; it holds 4 bytes per colour, none for 16 to 32
    // bits.
    writeInfoBlock();

    compressed_ = bmp::isRle(compression);
    // An RLE image always counts as plain memory, and it gets no pixel buffer here: its codes come
    // later through adoptRleData.
    plainMemory_ = plainMemory || compressed_;
    if (!compressed)
        allocatePixels();
}

// The layout is the header, then the three masks only for BitFields, then the colour table. An
// 8-bit image therefore writes the header and 1024 table bytes.
void DibImage::writeInfoBlock() {
    ByteWriter out;
    out.reserve(bmp::byteCount(bmp::HeaderSize::Info) + bmp::kMasksSize + 4 * colorCount_);
    bmp::writeInfoHeader(out, header_);
    if (header_.compression == Compression::BitFields)
        bmp::writeMasks(out, {.red = static_cast<std::uint32_t>(pixelFormat_.redMask),
                              .green = static_cast<std::uint32_t>(pixelFormat_.greenMask),
                              .blue = static_cast<std::uint32_t>(pixelFormat_.blueMask)});
    out.bytes(reinterpret_cast<const std::uint8_t*>(colorTable_.data()),
              4 * static_cast<std::size_t>(colorCount_));
    infoBlock_ = out.release();
}

// The buffer is zero-filled. A failed allocation becomes out of memory for a plain-memory image
// and out of resources otherwise, which setUpDrawingSurface tells apart.
void DibImage::allocatePixels() {
    try {
        bits_.assign(imageSize_, 0);
    } catch (const std::bad_alloc&) {
        if (plainMemory_)
            throw EOutOfMemory(kOutOfMemory);
        throw EOutOfResources(formatMessage("%s cannot be made", "DIB"));
    }
}

// The code length replaces the pixel size in imageSize_ and in the header. The info block is then
// rewritten so that written data names that length.
void DibImage::adoptRleData(SharedBytes data) {
    if (data.size() > kMaxImageSize)
        throw EOutOfMemory(kOutOfMemory);
    rleData_ = std::move(data);
    imageSize_ = static_cast<std::uint32_t>(rleData_.size());
    header_.imageSize = imageSize_;
    writeInfoBlock();
}

void DibImage::copyImage(const DibImage& source, bool plainMemory) {
    // An empty source leaves this image empty, but with the memory kind asked for.
    if (source.imageSize_ == 0) {
        reset();
        plainMemory_ = plainMemory;
        return;
    }
    // The source's shape, format, table and compression are repeated first. Then RLE codes are
    // shared, or the pixel bytes are copied.
    setUpImage(source.width_, source.height_, source.bitCount_, source.pixelFormat_,
               source.colorTable_, plainMemory, source.compressed_);
    if (compressed_)
        adoptRleData(source.rleData_); // immutable, so shared rather than copied
    else
        std::memcpy(bits_.data(), source.bits_.data(), imageSize_);
}

// Marking the palette stale makes palette() fetch a new handle on its next call. The info block is
// rewritten only for an image that is set up and has a table.
void DibImage::setColorTable(const RgbTable& table) {
    colorTable_ = table;
    paletteStale_ = true;
    if (imageSize_ > 0 && colorCount_ > 0)
        writeInfoBlock();
}

// Images without a colour table have no palette. A new handle is taken when the table changed or
// the cache was replaced since the last one, and the old reference is given back first.
HPALETTE DibImage::palette() {
    if (colorCount_ == 0)
        return nullptr;
    PaletteCache& manager = paletteCache();
    if (paletteStale_ || paletteSerial_ != manager.serial()) {
        paletteStale_ = false;
        releasePaletteHandle();
        palette_ = manager.acquirePalette(colorTable_.data(), colorCount_);
        paletteSerial_ = manager.serial();
    }
    return palette_;
}

// Only uncompressed 4 and 8-bit images are coded. RLE images and other depths are copied as they
// are, memory kind included, while the coded result is plain memory through setUpCoded.
void DibImage::compressFrom(const DibImage& source) {
    if (source.compressed_) {
        copyImage(source, source.plainMemory_);
        return;
    }
    if (source.bitCount_ != 8 && source.bitCount_ != 4) {
        copyImage(source, source.plainMemory_);
        return;
    }
    const auto stride = static_cast<std::size_t>(source.rowStride_);
    setUpCoded(source.width_, source.height_, source.bitCount_, source.colorTable_,
               SharedBytes(encodeRle(source.bitCount_, source.bits_.data(), source.width_,
                                     source.height_, stride)));
}

// Always uses the default pixel format, which validateFormat accepts for 4 and 8 bits.
void DibImage::setUpCoded(int width, int height, int bitCount, const RgbTable& colorTable,
                          SharedBytes codes) {
    setUpImage(width, height, bitCount, defaultDibPixelFormat(), colorTable, true, true);
    adoptRleData(std::move(codes));
}

// An uncompressed image costs nothing here. For RLE, the budget is charged with what
// rleBudgetBytes derives from the codes, weighed against the full pixel size. A refusal becomes an
// invalid-graphic error carrying the advice from adviseOverBudget.
void DibImage::chargeDecoding() const {
    const std::uint64_t pixelBytes =
        static_cast<std::uint64_t>(rowStride_) * static_cast<std::uint64_t>(height_);
    if (!compressed_)
        return;
    const std::uint64_t paying =
        rleBudgetBytes(bitCount_, rleData_.data(), rleData_.size(), height_, pixelBytes);
    if (!takePixelBudget(paying, pixelBytes)) {
        EInvalidGraphic error("DIB is invalid");
        adviseOverBudget(error, paying, pixelBytes);
        throw error;
    }
}

void DibImage::decompressFrom(const DibImage& source, bool plainMemory) {
    if (!source.compressed_) {
        copyImage(source, plainMemory);
        return;
    }
    // Charging before set-up means an over-budget source fails with this image untouched. The
    // decoders then write into a buffer that starts zeroed.
    source.chargeDecoding();
    setUpImage(source.width_, source.height_, source.bitCount_, source.pixelFormat_,
               source.colorTable_, plainMemory, false);
    const Compression code = source.compression();
    const auto stride = static_cast<std::size_t>(rowStride_);
    if (code == Compression::Rle8)
        decodeRle8(source.rleData_.data(), source.rleData_.size(), bits_.data(), width_, height_,
                   stride);
    else if (code == Compression::Rle4)
        decodeRle4(source.rleData_.data(), source.rleData_.size(), bits_.data(), width_, height_,
                   stride);
    else
        copyImage(source, plainMemory);
}

// Gives the codes for an RLE image, the pixel buffer otherwise, and null when there is neither.
const std::uint8_t* DibImage::pixels() const {
    if (compressed_)
        return rleData_.data();
    return bits_.empty() ? nullptr : bits_.data();
}

const std::uint8_t* DibImage::scanLine(int y) const {
    if (compressed_ || bits_.empty() || y < 0 || y >= height_)
        return nullptr;
    // Rows are held bottom-up while y counts from the top. With height 10, y 0 is the row 9
    // strides into the buffer.
    return bits_.data() + static_cast<std::size_t>(height_ - 1 - y) * rowStride_;
}

DibView DibImage::view() const {
    DibView view;
    // An empty image gives a default view. For RLE, bits are the codes and bitsSize is their
    // length.
    if (imageSize_ == 0)
        return view;
    view.width = width_;
    view.height = height_;
    view.bitCount = bitCount_;
    view.compression = compression();
    view.bits = pixels();
    view.bitsSize = imageSize_;
    view.colorTable = reinterpret_cast<const std::uint8_t*>(colorTable_.data());
    view.colorCount = colorCount_;
    view.redMask = static_cast<std::uint32_t>(pixelFormat_.redMask);
    view.greenMask = static_cast<std::uint32_t>(pixelFormat_.greenMask);
    view.blueMask = static_cast<std::uint32_t>(pixelFormat_.blueMask);
    return view;
}

DibSurface DibImage::surface() {
    DibSurface surface;
    // Only an uncompressed image with a drawing surface can be drawn into; any other gives a
    // default surface.
    if (!hasDrawingSurface() || compressed_)
        return surface;
    surface.width = width_;
    surface.height = height_;
    surface.bitCount = bitCount_;
    surface.bits = bits_.data();
    surface.colorTable = reinterpret_cast<const std::uint8_t*>(colorTable_.data());
    surface.colorCount = colorCount_;
    surface.redMask = static_cast<std::uint32_t>(pixelFormat_.redMask);
    surface.greenMask = static_cast<std::uint32_t>(pixelFormat_.greenMask);
    surface.blueMask = static_cast<std::uint32_t>(pixelFormat_.blueMask);
    return surface;
}

namespace {

// One empty image is shared process-wide and made on first request. Releasing it drops only the
// slot's reference, so current holders keep theirs.
std::shared_ptr<DibImage>& emptyImageSlot() {
    static std::shared_ptr<DibImage> image;
    return image;
}

} // namespace

std::shared_ptr<DibImage> sharedEmptyDibImage() {
    auto& slot = emptyImageSlot();
    if (!slot)
        slot = std::make_shared<DibImage>();
    return slot;
}

void releaseSharedEmptyDibImage() {
    emptyImageSlot().reset();
}

} // namespace pixmend
