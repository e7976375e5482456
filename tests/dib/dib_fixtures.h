// Small builders for DIB data and BMP files, so the bytes a test depends on
// stay visible in the test.
#pragma once

#include "base/stream.h"
#include "dib/dib.h"
#include "support/bmp_builder.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pixmend::testing {

inline void put32(Bytes& b, std::uint32_t v) {
    b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
}

inline std::uint32_t get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// An info header of the given fields (at least 40 bytes, longer ones zero-padded).
inline Bytes infoHeader(const InfoFields& h) {
    return BmpBuilder().info(h).bytes;
}

// count colour entries i -> (blue i, green 2i, red 3i, 0).
inline Bytes colorEntries(int count, int entrySize = 4) {
    return BmpBuilder().colorRamp(count, entrySize).bytes;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A file header whose size and offset fields are only plausible: readers
// here do not rely on them.
inline Bytes fileHeader(std::size_t payloadSize, std::size_t offset) {
    return BmpBuilder()
        .fileHeader(static_cast<std::uint32_t>(payloadSize + 14),
                    static_cast<std::uint32_t>(offset))
        .bytes;
}

inline Bytes bmpFile(const Bytes& payload, std::size_t pixelOffset) {
    return concat({fileHeader(payload.size(), pixelOffset), payload});
}

inline Bytes payloadOf(const Dib& dib) {
    MemoryStream out;
    dib.writeData(out);
    return out.bytes();
}

inline Bytes bmpOf(const Dib& dib) {
    MemoryStream out;
    dib.saveToStream(out);
    return out.bytes();
}

inline void loadBmp(Dib& dib, const Bytes& bytes) {
    MemoryStream in(bytes);
    dib.loadFromStream(in);
}

inline void loadPayload(Dib& dib, const Bytes& bytes) {
    MemoryStream in(bytes);
    dib.readData(in);
}

// Rows top first, one value a pixel as setPixel takes it.
inline void fill(Dib& dib, const std::vector<std::vector<std::uint32_t>>& rows) {
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            dib.setPixel(static_cast<int>(x), static_cast<int>(y), rows[y][x]);
}

inline std::vector<std::vector<std::uint32_t>> pixelsOf(const Dib& dib) {
    std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(dib.height()));
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x)
            rows[static_cast<std::size_t>(y)].push_back(dib.pixel(x, y));
    return rows;
}

} // namespace pixmend::testing
