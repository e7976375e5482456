// Little-endian fields in byte buffers, and a small writer that gathers
// header fields so that a header is written in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pixmend {

// Low byte first; the bytes are promoted to int before shifting, so the shift cannot overflow.
inline std::uint16_t loadLE16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// Each byte is widened to 32 bits before shifting, so a top byte with its high bit set cannot
// overflow a signed int.
inline std::uint32_t loadLE32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

inline void storeLE16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Byte i gets bits 8i..8i+7, low byte first.
inline void storeLE32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Appends fields little-endian to a growing vector, so a whole header can be written from data()
// in one call.
class ByteWriter {
  public:
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) {
        u8(static_cast<std::uint8_t>(value));
        u8(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value) {
        // Low half first: 0x11223344 becomes the bytes 44 33 22 11.
        u16(static_cast<std::uint16_t>(value));
        u16(static_cast<std::uint16_t>(value >> 16));
    }
    // The two's complement bits are written, so -1 becomes FF FF FF FF.
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void bytes(const std::uint8_t* data, std::size_t count) {
        bytes_.insert(bytes_.end(), data, data + count);
    }
    // Sets capacity only; no bytes are added.
    void reserve(std::size_t count) { bytes_.reserve(count); }
    const std::vector<std::uint8_t>& data() const { return bytes_; }
    // Hands the bytes over, leaving the writer empty.
    std::vector<std::uint8_t> release() { return std::exchange(bytes_, {}); }

  private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace pixmend
