/*
 * Draws one BMP-style pixel array into the canvas's buffer, scaled by picking the nearest source
 * pixel. stretchDraw first runs onChanging, then checks both descriptions and decodes RLE sources
 * into a temporary buffer. It clips dest to the target and works out, for each target column, the
 * source column it falls on. Each row then takes one of three paths: a byte copy when the values
 * mean the same colours and the row maps one to one, a lookup table when both sides are indexed,
 * or a per-pixel conversion. That conversion goes through ColorReader (value to 0x00RRGGBB) and
 * ColorWriter (colour to a target value).
 */
#include "base/canvas.h"

#include "base/bmp_format.h"
#include "base/rle_codec.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pixmend {

namespace {

// Widths and depths here are positive and supported ones.
std::size_t rowStride(int width, int bitCount) {
    return static_cast<std::size_t>(
        bmp::rowStride(static_cast<std::uint32_t>(width), static_cast<std::uint16_t>(bitCount)));
}

bool supportedDepth(int bitCount) {
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

// One colour channel inside a 16- or 32-bit pixel.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(std::uint32_t m) : mask(m) {
        if (m == 0)
            return;
        // shift is the position of the mask's lowest set bit, and bits is the length of the run of
        // ones from there; e.g. 0x3E0 gives shift 5 and bits 5.
        shift = std::countr_zero(m);
        bits = std::countr_one(m >> shift);
    }
    std::uint8_t extract(std::uint32_t pixel) const {
        if (bits == 0)
            return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        // Channels of 8 bits or more keep their top 8 bits. Narrower ones are scaled to 0..255
        // with rounding; e.g. a 5-bit 16 gives (16*255+15)/31 = 132 and 31 gives 255.
        if (bits >= 8)
            return static_cast<std::uint8_t>(v >> (bits - 8));
        const std::uint32_t max = (1u << bits) - 1;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
    std::uint32_t pack(std::uint8_t value) const {
        if (bits == 0)
            return 0;
        // Narrower channels keep the top bits of the 8-bit value (255 into 5 bits is 31), which is
        // then shifted into place and cut to the mask.
        const std::uint32_t v =
            bits >= 8 ? std::uint32_t{value} << (bits - 8) : value >> (8 - bits);
        return (v << shift) & mask;
    }
};

// Masks of a 16- or 32-bit picture; none given means the usual defaults.
struct Masks {
    Channel red, green, blue;
    Masks(int bitCount, std::uint32_t r, std::uint32_t g, std::uint32_t b)
        : red(r), green(g), blue(b) {
        // Defaults apply only when all three masks are zero: 5-5-5 for 16 bits, 8-8-8 otherwise. A
        // single zero mask leaves that channel reading 0.
        if (r == 0 && g == 0 && b == 0) {
            red = Channel(bitCount == 16 ? 0x7C00 : 0xFF0000);
            green = Channel(bitCount == 16 ? 0x3E0 : 0xFF00);
            blue = Channel(bitCount == 16 ? 0x1F : 0xFF);
        }
    }
    bool operator==(const Masks& o) const {
        return red.mask == o.red.mask && green.mask == o.green.mask && blue.mask == o.blue.mask;
    }
};

// Colours are 0x00RRGGBB here. Indices past a table's count are black.
std::uint32_t tableColor(const std::uint8_t* table, int count, std::uint32_t index) {
    // Table entries are 4 bytes: blue, green, red, then one that is ignored. A missing table or an
    // index at or past count gives 0.
    if (table == nullptr || index >= static_cast<std::uint32_t>(count))
        return 0;
    const std::uint8_t* q = table + 4 * index;
    return static_cast<std::uint32_t>(q[2]) << 16 | q[1] << 8 | q[0];
}

class ColorReader {
  public:
    explicit ColorReader(const DibView& s)
        : bitCount_(s.bitCount), table_(s.colorTable), count_(std::min(s.colorCount, 256)),
          masks_(s.bitCount, s.redMask, s.greenMask, s.blueMask) {}
    std::uint32_t operator()(std::uint32_t value) const {
        if (bitCount_ <= 8)
            return tableColor(table_, count_, value);
        // readPixelValue already puts blue in the low byte of a 24-bit value, so it is the
        // 0x00RRGGBB colour as read.
        if (bitCount_ == 24)
            return value;
        return static_cast<std::uint32_t>(masks_.red.extract(value)) << 16 |
               masks_.green.extract(value) << 8 | masks_.blue.extract(value);
    }

  private:
    int bitCount_;
    const std::uint8_t* table_;
    int count_;
    Masks masks_;
};

class ColorWriter {
  public:
    explicit ColorWriter(const DibSurface& t)
        : bitCount_(t.bitCount), table_(t.colorTable), count_(std::min(t.colorCount, 256)),
          masks_(t.bitCount, t.redMask, t.greenMask, t.blueMask) {}
    // The value that stands for colour in the target.
    std::uint32_t operator()(std::uint32_t color) {
        if (bitCount_ <= 8)
            return nearest(color);
        if (bitCount_ == 24)
            return color;
        return masks_.red.pack(static_cast<std::uint8_t>(color >> 16)) |
               masks_.green.pack(static_cast<std::uint8_t>(color >> 8)) |
               masks_.blue.pack(static_cast<std::uint8_t>(color));
    }

  private:
    std::uint32_t nearest(std::uint32_t color) {
        if (auto found = cache_.find(color); found != cache_.end())
            return found->second;
        // Only the first min(count, 2^bitCount) entries are searched. An empty table leaves the
        // answer at index 0, and ties keep the lowest index because the comparison is strict.
        const int limit = std::min(count_, 1 << bitCount_);
        std::uint32_t best = 0;
        std::int64_t bestDistance = INT64_MAX;
        for (int i = 0; i < limit; ++i) {
            const std::uint32_t c = tableColor(table_, count_, static_cast<std::uint32_t>(i));
            // Squared RGB distance. For a black and white table, 0x808080 is 3*128^2 = 49152 from
            // black and 3*127^2 = 48387 from white, so it maps to 1.
            const std::int64_t dr = int(c >> 16) - int(color >> 16);
            const std::int64_t dg = int((c >> 8) & 0xFF) - int((color >> 8) & 0xFF);
            const std::int64_t db = int(c & 0xFF) - int(color & 0xFF);
            const std::int64_t distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<std::uint32_t>(i);
            }
        }
        // Each colour is searched only once per writer, and repeated colours are answered from the
        // cache.
        cache_.emplace(color, best);
        return best;
    }

    int bitCount_;
    const std::uint8_t* table_;
    int count_;
    Masks masks_;
    std::unordered_map<std::uint32_t, std::uint32_t> cache_;
};

} // namespace

bool drawingCopiesValues(const DibView& s, const DibSurface& t) {
    if (s.bitCount != t.bitCount)
        return false;
    if (s.bitCount == 24)
        return true;
    if (s.bitCount > 8)
        return Masks(s.bitCount, s.redMask, s.greenMask, s.blueMask) ==
               Masks(t.bitCount, t.redMask, t.greenMask, t.blueMask);
    const int sc = std::min(s.colorCount, 256);
    const int tc = std::min(t.colorCount, 256);
    // Every value of the depth is compared. Entries past either count read as black, so tables
    // that differ only in trailing black entries still count as equal.
    for (std::uint32_t i = 0; i < (1u << s.bitCount); ++i)
        if (tableColor(s.colorTable, sc, i) != tableColor(t.colorTable, tc, i))
            return false;
    return true;
}

void Canvas::stretchDraw(const Rect& dest, const DibView& source) {
    if (onChanging)
        onChanging();
    // The surface is read after onChanging, which may have bound the canvas to new pixels.
    const DibSurface target = surface_;
    if (target.bits == nullptr || target.width <= 0 || target.height <= 0 ||
        !supportedDepth(target.bitCount))
        return;
    // A negative source height is allowed (top-down rows), but zero is not.
    if (source.bits == nullptr || source.width <= 0 || source.height == 0 ||
        !supportedDepth(source.bitCount) || dest.width() <= 0 || dest.height() <= 0)
        return;

    const std::int64_t sourceWidth = source.width;
    const std::int64_t sourceHeight = std::llabs(static_cast<std::int64_t>(source.height));
    const std::size_t sourceStride = rowStride(source.width, source.bitCount);
    const std::uint8_t* sourceBits = source.bits;
    bool topDown = source.height < 0;

    // RLE sources are decoded into a temporary picture first.
    std::unique_ptr<std::uint8_t[]> decoded;
    if (bmp::isRle(source.compression)) {
        const bool rle8 = source.compression == bmp::Compression::Rle8;
        // RLE needs the matching depth (8 for RLE8, 4 for RLE4) and bottom-up rows; otherwise
        // nothing is drawn.
        if (source.bitCount != (rle8 ? 8 : 4) || topDown)
            return;
        // Every byte is written by the decoder, skipped pixels as zeros.
        decoded = std::make_unique_for_overwrite<std::uint8_t[]>(
            sourceStride * static_cast<std::size_t>(sourceHeight));
        if (rle8)
            decodeRle8IntoFresh(source.bits, source.bitsSize, decoded.get(), source.width,
                                static_cast<int>(sourceHeight), sourceStride);
        else
            decodeRle4IntoFresh(source.bits, source.bitsSize, decoded.get(), source.width,
                                static_cast<int>(sourceHeight), sourceStride);
        sourceBits = decoded.get();
    } else if (source.bitsSize / sourceStride < static_cast<std::uint64_t>(sourceHeight)) {
        // The size is divided by the stride rather than the stride multiplied by the height, so a
        // huge height cannot overflow the check.
        return; // fewer bytes than the picture needs
    }

    // dest may lie partly off the target. Columns and rows stay measured from dest.left and
    // dest.top, so clipped pixels still sample the source they would have.
    const int x0 = std::max(dest.left, 0);
    const int x1 = std::min(dest.right, target.width);
    const int y0 = std::max(dest.top, 0);
    const int y1 = std::min(dest.bottom, target.height);
    if (x0 >= x1 || y0 >= y1)
        return;

    const std::size_t targetStride = rowStride(target.width, target.bitCount);
    const std::int64_t destWidth = dest.width();
    const std::int64_t destHeight = dest.height();
    // Colour on colour: each target pixel takes the source pixel it falls on.
    std::vector<int> sourceColumn(static_cast<std::size_t>(x1 - x0));
    // Computed in 64 bits, as floor((x - left) * sourceWidth / destWidth), which is always below
    // sourceWidth. E.g. 4 source columns into 8 give 0,0,1,1,2,2,3,3.
    for (int x = x0; x < x1; ++x)
        sourceColumn[static_cast<std::size_t>(x - x0)] =
            static_cast<int>((x - dest.left) * sourceWidth / destWidth);

    const bool copyValues = drawingCopiesValues(source, target);
    // Whole rows are copied as they are: their whole bytes at once, the
    // pixels sharing the last byte with the padding one by one.
    const bool copyRows =
        copyValues && destWidth == sourceWidth && dest.left == 0 && x1 == sourceWidth;
    // For 1 bit and width 10, wholeBytes is 1 and firstLoosePixel is 8, so pixels 8 and 9 are
    // written singly and the padding bits of the target byte keep their values. For 24 bits
    // nothing is loose.
    const std::size_t wholeBytes = static_cast<std::size_t>(sourceWidth * source.bitCount / 8);
    const int firstLoosePixel = static_cast<int>(wholeBytes * 8 / source.bitCount);
    ColorReader readColor(source);
    ColorWriter writeColor(target);
    std::vector<std::uint32_t> paletteMap;
    // Every value the source depth can hold gets an entry, so any index read from a row has one.
    if (!copyValues && source.bitCount <= 8 && target.bitCount <= 8)
        for (std::uint32_t i = 0; i < (1u << source.bitCount); ++i)
            paletteMap.push_back(writeColor(readColor(i)));

    for (int y = y0; y < y1; ++y) {
        // Rows scale like columns. Bottom-up sources store row 0 last, and the target is always
        // bottom-up, so target y is counted from its last stored row.
        const std::int64_t sy = (y - dest.top) * sourceHeight / destHeight;
        const std::uint8_t* from =
            sourceBits +
            static_cast<std::size_t>(topDown ? sy : sourceHeight - 1 - sy) * sourceStride;
        std::uint8_t* to =
            target.bits + static_cast<std::size_t>(target.height - 1 - y) * targetStride;
        if (copyRows) {
            std::memcpy(to, from, wholeBytes);
            for (int x = firstLoosePixel; x < x1; ++x)
                writePixelValue(to, x, target.bitCount, readPixelValue(from, x, source.bitCount));
            continue;
        }
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t value = readPixelValue(
                from, sourceColumn[static_cast<std::size_t>(x - x0)], source.bitCount);
            std::uint32_t out;
            // Value copies come first, then the index table, and only otherwise the conversion
            // through the colour of each pixel.
            if (copyValues)
                out = value;
            else if (!paletteMap.empty())
                out = paletteMap[value];
            else
                out = writeColor(readColor(value));
            writePixelValue(to, x, target.bitCount, out);
        }
    }
}

} // namespace pixmend
