// Reading DIB data and BMP files. Every size the header implies is computed in
// 64 bits and checked against what the stream still holds before anything is
// allocated; the image being filled is always a new one, so a failure leaves
// the DIB with what it had.
#include "base/byte_order.h"
#include "base/errors.h"
#include "base/pixel_budget.h"
#include "base/stream.h"
#include "dib/dib.h"

#include <cstdlib>
#include <limits>

namespace pixmend {

namespace {

[[noreturn]] void invalidDib() {
    throw EInvalidGraphic("DIB is invalid");
}

[[noreturn]] void readError() {
    throw EReadError(kStreamReadError);
}

struct DibHeader {
    bool core = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t colorsUsed = 0;
};

DibHeader readCoreHeader(Stream& stream) {
    std::uint8_t b[8];
    stream.readBuffer(b, sizeof b);
    DibHeader h;
    h.core = true;
    h.width = loadLE16(b + 0);
    h.height = loadLE16(b + 2);
    // b + 4: planes, not used
    h.bitCount = loadLE16(b + 6);
    return h;
}

DibHeader readInfoHeader(Stream& stream) {
    std::uint8_t b[36];
    stream.readBuffer(b, sizeof b);
    DibHeader h;
    h.width = static_cast<std::int32_t>(loadLE32(b + 0));
    h.height = static_cast<std::int32_t>(loadLE32(b + 4));
    // b + 8: planes, not used
    h.bitCount = loadLE16(b + 10);
    h.compression = loadLE32(b + 12);
    h.imageSize = loadLE32(b + 16);
    // b + 20, b + 24: resolutions, not used
    h.colorsUsed = loadLE32(b + 28);
    // b + 32: important colours, not used
    return h;
}

DibPixelFormat readPixelFormat(Stream& stream, const DibHeader& h) {
    if (h.compression == 3) {
        std::uint8_t b[12];
        stream.readBuffer(b, sizeof b);
        return makeDibPixelFormatFromMasks(loadLE32(b), loadLE32(b + 4), loadLE32(b + 8));
    }
    return h.bitCount == 16 ? makeDibPixelFormat(5, 5, 5) : defaultDibPixelFormat();
}

RgbTable readColorTable(Stream& stream, const DibHeader& h) {
    std::uint64_t count = h.colorsUsed;
    if (count == 0 && h.bitCount <= 8)
        count = std::uint64_t{1} << h.bitCount;
    count = std::min<std::uint64_t>(count, 256);
    RgbTable table{};
    if (h.core) {
        std::uint8_t triples[3 * 256];
        stream.readBuffer(triples, 3 * count);
        for (std::uint64_t i = 0; i < count; ++i)
            table[i] = {triples[3 * i], triples[3 * i + 1], triples[3 * i + 2], 0};
    } else {
        stream.readBuffer(table.data(), 4 * count);
    }
    return table;
}

// The checks that do not need the pixel data, in the order that decides
// which failure a contradictory header reports.
void checkHeader(const DibHeader& h, const DibPixelFormat& format) {
    DibImage::validateFormat(h.bitCount, format);
    if (h.compression > 3)
        invalidDib();
    // RLE8 codes 8-bit pixels and RLE4 4-bit ones; RLE data is stored bottom-up.
    if ((h.compression == 1 && h.bitCount != 8) || (h.compression == 2 && h.bitCount != 4))
        invalidDib();
    if ((h.compression == 1 || h.compression == 2) && h.height < 0)
        invalidDib();
    if (h.width < 0 || h.height == std::numeric_limits<std::int32_t>::min())
        invalidDib();
}

std::uint64_t plainPixelBytes(const DibHeader& h) {
    const std::uint64_t stride = (std::uint64_t(h.width) * h.bitCount + 31) / 32 * 4;
    return stride * static_cast<std::uint64_t>(std::llabs(h.height));
}

void skip(Stream& stream, std::uint64_t count) {
    if (count > static_cast<std::uint64_t>(stream.remaining()))
        readError();
    stream.seek(static_cast<std::int64_t>(count), SeekOrigin::Current);
}

} // namespace

void DibImage::read(Stream& stream, bool plainMemory) {
    std::uint8_t sizeBytes[4];
    const std::size_t got = stream.read(sizeBytes, sizeof sizeBytes);
    if (got == 0) {
        reset();
        return;
    }
    if (got < sizeof sizeBytes)
        invalidDib();
    DibHeader h;
    switch (loadLE32(sizeBytes)) {
    case 12:
        h = readCoreHeader(stream);
        break;
    case 40:
        h = readInfoHeader(stream);
        break;
    default:
        invalidDib();
    }
    const DibPixelFormat format = readPixelFormat(stream, h);
    const RgbTable table = readColorTable(stream, h);
    checkHeader(h, format);

    const int height = std::abs(h.height);
    const bool rle = h.compression == 1 || h.compression == 2;
    const std::uint64_t pixelBytes = rle ? h.imageSize : plainPixelBytes(h);
    if (pixelBytes > static_cast<std::uint64_t>(stream.remaining()))
        readError();
    if (h.width == 0 || height == 0 || pixelBytes == 0) {
        // No picture: the data (if any) is passed over and the image stays empty.
        skip(stream, pixelBytes);
        reset();
        return;
    }
    // RLE data may leave most of a picture untouched, but a picture out of
    // all proportion to its data is not believed.
    if (rle && !PixelBudget::plausible(pixelBytes, plainPixelBytes(h)))
        invalidDib();

    setUpImage(h.width, height, h.bitCount, format, table, plainMemory, rle);
    if (rle) {
        adoptRleData(stream.readShared(static_cast<std::size_t>(pixelBytes)));
    } else if (h.height > 0) {
        stream.readBuffer(bits_.data(), imageSize_);
    } else {
        // Top-down rows: the first one read is the top row of the picture.
        for (int y = 0; y < height; ++y)
            stream.readBuffer(scanLine(y), static_cast<std::size_t>(rowStride_));
    }
}

void Dib::readData(Stream& stream) {
    auto image = std::make_shared<DibImage>();
    image->read(stream, image_->plainMemory());
    takeImage(std::move(image));
}

void Dib::loadFromStream(Stream& stream) {
    std::uint8_t header[14];
    const std::size_t got = stream.read(header, sizeof header);
    if (got == 0)
        return;
    if (got < sizeof header || header[0] != 'B' || header[1] != 'M')
        invalidDib();
    readData(stream);
}

} // namespace pixmend
