/*
 * Compares the pixels of two bitmaps or DIBs as pictures. The Graphic overload admits only
 * non-empty bitmaps and DIBs and gets an uncompressed view of each through withPixelView. The view
 * overload then checks width, height, depth, and either the colour table or the channel masks. It
 * then compares rows from the top, so a top-down and a bottom-up copy of one picture match. For
 * 16- and 32-bit views without bit fields, masksOf supplies the default masks, so such a view
 * equals a bit-field view that spells out the same masks.
 */
#include "dib/pixel_view.h"

#include "base/bmp_format.h"

#include <cstdlib>
#include <cstring>

namespace pixmend {

namespace {

struct Masks {
    std::uint32_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Masks&, const Masks&) = default;
};

// The masks that give 16- and 32-bit values their colours: the view's own
// for bit fields, else the plain ones.
Masks masksOf(const DibView& view) {
    // Bit fields whose three masks are all zero fall through to the defaults below, as a plain
    // view of that depth would.
    if (view.compression == bmp::Compression::BitFields &&
        (view.redMask | view.greenMask | view.blueMask) != 0)
        return {view.redMask, view.greenMask, view.blueMask};
    if (view.bitCount == 16)
        return {0x7C00, 0x03E0, 0x001F};
    if (view.bitCount == 32)
        return {0xFF0000, 0x00FF00, 0x0000FF};
    // A 24-bit view gets all-zero masks on both sides, so only its pixels decide.
    return {};
}

// Row y counted from the top.
const std::uint8_t* rowFromTop(const DibView& view, int y, std::size_t stride) {
    const int height = std::abs(view.height);
    // A negative height means the rows are stored top-down; otherwise the top row is stored last,
    // e.g. height 4 and y 0 read stored row 3.
    const int stored = view.height < 0 ? y : height - 1 - y;
    return view.bits + static_cast<std::size_t>(stored) * stride;
}

bool isGraphicWithPixels(const Graphic& graphic) {
    return dynamic_cast<const Bitmap*>(&graphic) != nullptr ||
           dynamic_cast<const Dib*>(&graphic) != nullptr;
}

} // namespace

bool samePixels(const DibView& a, const DibView& b) {
    if (a.width != b.width || std::abs(a.height) != std::abs(b.height) ||
        a.bitCount != b.bitCount || a.bits == nullptr || b.bits == nullptr)
        return false;
    if (a.bitCount <= 8) {
        if (a.colorCount != b.colorCount ||
            (a.colorCount > 0 && std::memcmp(a.colorTable, b.colorTable,
                                             4 * static_cast<std::size_t>(a.colorCount)) != 0))
            return false;
    } else if (!(masksOf(a) == masksOf(b))) {
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(bmp::rowStride(
        static_cast<std::uint32_t>(a.width), static_cast<std::uint16_t>(a.bitCount)));
    const int height = std::abs(a.height);
    // Each buffer must hold every row at the stride that a's width and depth give; a shorter one
    // counts as different instead of being read past its end.
    if (a.bitsSize < stride * static_cast<std::size_t>(height) ||
        b.bitsSize < stride * static_cast<std::size_t>(height))
        return false;
    const std::uint64_t usedBits = static_cast<std::uint64_t>(a.width) * a.bitCount;
    const std::size_t wholeBytes = static_cast<std::size_t>(usedBits / 8);
    const int partBits = static_cast<int>(usedBits % 8);
    // For width 3 at 1 bit: usedBits 3, wholeBytes 0, partBits 3 and partMask 0xE0, so only the
    // three high bits of the first byte are compared and the pad bits are ignored.
    const auto partMask = static_cast<std::uint8_t>(0xFF << (8 - partBits));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* rowA = rowFromTop(a, y, stride);
        const std::uint8_t* rowB = rowFromTop(b, y, stride);
        if (std::memcmp(rowA, rowB, wholeBytes) != 0)
            return false;
        if (partBits != 0 && ((rowA[wholeBytes] ^ rowB[wholeBytes]) & partMask) != 0)
            return false;
    }
    return true;
}

bool samePixels(const Graphic& a, const Graphic& b) {
    // Checked first because withPixelView treats anything that is not a Bitmap as a Dib; empty
    // graphics never match, not even themselves.
    if (!isGraphicWithPixels(a) || !isGraphicWithPixels(b) || a.isEmpty() || b.isEmpty())
        return false;
    return withPixelView(a, [&b](const DibView& viewA) {
        return withPixelView(b,
                             [&viewA](const DibView& viewB) { return samePixels(viewA, viewB); });
    });
}

} // namespace pixmend
