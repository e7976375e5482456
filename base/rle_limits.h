// How far RLE data is believed to expand. Rows may end early with
// end-of-line codes, so two bytes can stand for a whole row and real files
// expand far beyond what runs alone reach; only a picture out of all
// proportion to its data is refused, before its pixels are allocated.
#pragma once

#include <cstdint>

namespace pixmend {

// Pictures up to this many bytes are believed whatever their data.
inline constexpr std::uint64_t kRleFreePixelBytes = std::uint64_t{64} << 20;
// Beyond that, each byte of data may account for this many pixel bytes.
inline constexpr std::uint64_t kRleMaxExpansion = 4096;

// Whether dataBytes of RLE data can plausibly fill pixelBytes of decoded rows.
constexpr bool rlePlausible(std::uint64_t dataBytes, std::uint64_t pixelBytes) {
    return pixelBytes <= kRleFreePixelBytes || pixelBytes / kRleMaxExpansion <= dataBytes;
}

} // namespace pixmend
