// Run-length coding of 8-bit and 4-bit BMP pixel arrays (RLE8 and RLE4).
// Pixels are bottom-up rows of `stride` bytes, as in a BMP file; the coded
// data walks the rows in memory order. Decoders never write outside the
// pixel buffer and never read past the data, whatever the data holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pixmend {

// Told, after each band of about a megabyte of rows and after the last row,
// how many rows are coded so far: those rows are not read again.
using RowsCoded = std::function<void(int rows)>;

// Encodes height rows of width 8-bit pixels; the result ends with an end of
// line after every row and one end of bitmap.
std::vector<std::uint8_t> encodeRle8(const std::uint8_t* pixels, int width, int height,
                                     std::size_t stride, const RowsCoded& rowsCoded = nullptr);
// Same for 4-bit pixels (two a byte, high nibble first).
std::vector<std::uint8_t> encodeRle4(const std::uint8_t* pixels, int width, int height,
                                     std::size_t stride, const RowsCoded& rowsCoded = nullptr);

// RLE8 for 8-bit pixels, RLE4 for 4-bit ones.
inline std::vector<std::uint8_t> encodeRle(int bitCount, const std::uint8_t* pixels, int width,
                                           int height, std::size_t stride,
                                           const RowsCoded& rowsCoded = nullptr) {
    return bitCount == 8 ? encodeRle8(pixels, width, height, stride, rowsCoded)
                         : encodeRle4(pixels, width, height, stride, rowsCoded);
}

// The bytes encodeRle reserves for a picture's codes, once: as many as its
// rows hold and a quarter more, with their row ends. Photo-like rows code to
// a little more than their pixels, and moving codes that outgrow their
// memory leaves the old memory behind in the heap (60 photos of 1024²: a
// peak of 1.21 times the file with no more than the pixels reserved, 1.14
// times with this); memory the codes do not reach is never touched.
std::size_t rleCodesReserve(int width, int height);

// Told how many bytes of the codes being read were read so far: those bytes
// are not read again.
using CodesRead = std::function<void(std::size_t bytes)>;

// Codes RLE8 data (bitCount 8) or RLE4 data (4) again: the result is what
// encodeRle gives for the rows the data decodes to (the pixels it skips as
// zeros), made a band of rows at a time, so no picture of the whole size is
// ever held.
std::vector<std::uint8_t> recodeRle(int bitCount, const std::uint8_t* data, std::size_t size,
                                    int width, int height, const CodesRead& codesRead = nullptr);

// Decodes RLE8 (bitCount 8) or RLE4 (4) codes a band of rows at a time, in
// order, into buffers whose contents do not matter (as the IntoFresh
// decoders below), for a coder that takes the bands as they come.
class RleBandDecoder {
  public:
    RleBandDecoder(int bitCount, const std::uint8_t* data, std::size_t size, int width, int height);
    ~RleBandDecoder();
    RleBandDecoder(const RleBandDecoder&) = delete;
    RleBandDecoder& operator=(const RleBandDecoder&) = delete;

    // The bytes of a row.
    std::size_t stride() const { return stride_; }
    // The rows of a band: few enough to stay in the cache between drawing
    // and coding.
    int bandRows() const { return bandRows_; }
    // Draws the next rowCount rows into band (rowCount rows of stride bytes).
    void decodeNext(std::uint8_t* band, int rowCount);
    // How many bytes of the codes were walked so far.
    std::size_t walked() const;

  private:
    struct Walk;
    std::size_t stride_;
    int bandRows_;
    std::unique_ptr<Walk> walk_;
};

// The bytes of RLE8 (bitCount 8) or RLE4 (4) codes that can draw into a
// picture of height rows: up to and with the end-of-bitmap code or the code
// that leaves the last row, else all whole codes. The decoders pass over
// whatever follows, so it is no part of the picture's data.
std::size_t rleCodesLength(int bitCount, const std::uint8_t* data, std::size_t size, int height);

// Decodes into a buffer of height rows of stride bytes that the caller has
// filled beforehand (zeros, usually); pixels the data skips keep that value.
// Runs past a row's end are clipped, codes past the last row are ignored, and
// data without an end-of-bitmap code simply ends.
void decodeRle8(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels, int width,
                int height, std::size_t stride);
void decodeRle4(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels, int width,
                int height, std::size_t stride);

// The same into a buffer whose contents do not matter (fresh memory, not
// filled first): every byte of the rows is written, the pixels the data
// skips and the rows' padding with zeros, as if the buffer had been zeroed.
// Each row is zeroed just before it is drawn, while it is in the cache, which
// costs far less than zeroing the whole buffer ahead.
void decodeRle8IntoFresh(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels,
                         int width, int height, std::size_t stride);
void decodeRle4IntoFresh(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels,
                         int width, int height, std::size_t stride);

} // namespace pixmend
