// Reading DIB data and BMP files. Every size the header implies is computed in
// 64 bits and checked against what the stream still holds before anything is
// allocated; the image being filled is always a new one, so a failure leaves
// the DIB with what it had.
#include "base/bmp_format.h"
#include "base/errors.h"
#include "base/pixel_budget.h"
#include "base/stream.h"
#include "dib/dib.h"

#include <cstdlib>
#include <limits>
#include <optional>

namespace pixmend {

namespace {

using bmp::Compression;

// The DIB knows the 12 and 40-byte headers only, takes masks wherever bit
// fields are declared (its pixel format then refuses the wrong depths), and
// calls a file too short to start invalid.
constexpr bmp::ReadRules kDibRules{
    .invalidMessage = "DIB is invalid",
    .longHeaders = false,
    .onePlane = false,
    .masksAtAnyDepth = true,
    .fullTableAtAnyDepth = true,
    .truncatedStartIsInvalid = true,
};

DibPixelFormat pixelFormatOf(const bmp::InfoHeader& h) {
    if (h.compression == Compression::BitFields)
        return makeDibPixelFormatFromMasks(h.masks.red, h.masks.green, h.masks.blue);
    return h.bitCount == 16 ? makeDibPixelFormat(5, 5, 5) : defaultDibPixelFormat();
}

// The checks that do not need the pixel data, in the order that decides
// which failure a contradictory header reports.
void checkHeader(const bmp::InfoHeader& h, const DibPixelFormat& format) {
    DibImage::validateFormat(h.bitCount, format);
    if (h.compression > Compression::BitFields)
        bmp::failInvalid(kDibRules);
    // RLE8 codes 8-bit pixels and RLE4 4-bit ones; RLE data is stored bottom-up.
    if ((h.compression == Compression::Rle8 && h.bitCount != 8) ||
        (h.compression == Compression::Rle4 && h.bitCount != 4))
        bmp::failInvalid(kDibRules);
    if (bmp::isRle(h.compression) && h.height < 0)
        bmp::failInvalid(kDibRules);
    if (h.width < 0 || h.height == std::numeric_limits<std::int32_t>::min())
        bmp::failInvalid(kDibRules);
}

} // namespace

void DibImage::read(Stream& stream, bool plainMemory) {
    const std::optional<bmp::InfoHeader> header = bmp::readInfoHeader(stream, kDibRules);
    if (!header) {
        reset();
        return;
    }
    const bmp::InfoHeader& h = *header;
    const DibPixelFormat format = pixelFormatOf(h);
    const bmp::ColorTable table = bmp::readColorTable(stream, h, kDibRules);
    checkHeader(h, format);

    const int height = std::abs(h.height);
    const bool rle = bmp::isRle(h.compression);
    // After the checks the width is not negative and the depth at most 32
    // bits, so the size of the rows fits.
    const std::uint64_t plainBytes =
        *bmp::pixelArraySize(static_cast<std::uint32_t>(h.width), h.rows(), h.bitCount);
    const std::uint64_t pixelBytes = rle ? h.imageSize : plainBytes;
    if (pixelBytes > static_cast<std::uint64_t>(stream.remaining()))
        bmp::failRead();
    if (h.width == 0 || height == 0 || pixelBytes == 0) {
        // No picture: the data (if any) is passed over and the image stays empty.
        bmp::skip(stream, pixelBytes);
        reset();
        return;
    }
    if (rle) {
        // RLE data may leave most of a picture untouched, but a picture out
        // of all proportion to the codes that can draw it is not believed.
        SharedBytes codes = stream.readShared(static_cast<std::size_t>(pixelBytes));
        if (!PixelBudget::plausible(
                rleBudgetBytes(h.bitCount, codes.data(), codes.size(), height, plainBytes, true),
                plainBytes))
            bmp::failInvalid(kDibRules);
        setUpImage(h.width, height, h.bitCount, format, table.entries, plainMemory, rle);
        adoptRleData(std::move(codes));
        return;
    }
    setUpImage(h.width, height, h.bitCount, format, table.entries, plainMemory, rle);
    if (h.height > 0) {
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
    // The file header's sizes and offset are not needed: the pixels follow the table.
    if (bmp::readFileHeader(stream, kDibRules))
        readData(stream);
}

} // namespace pixmend
