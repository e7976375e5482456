// Spelling out property-stream bytes in tests.
#pragma once

#include "base/stream.h"
#include "imagelist/property_stream.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend::testing_bytes {

using ByteVector = std::vector<std::uint8_t>;

class Bytes {
  public:
    Bytes() = default;
    Bytes(std::initializer_list<int> bytes) { add(bytes); }
    explicit Bytes(const ByteVector& bytes) : v(bytes) {}

    Bytes& add(std::initializer_list<int> bytes) {
        for (int b : bytes)
            v.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    Bytes& add(const ByteVector& bytes) {
        v.insert(v.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Bytes exactly as given, no length.
    Bytes& raw(std::string_view text) {
        v.insert(v.end(), text.begin(), text.end());
        return *this;
    }
    // Short text: length byte and bytes.
    Bytes& str(std::string_view text) {
        v.push_back(static_cast<std::uint8_t>(text.size()));
        return raw(text);
    }
    Bytes& u16(std::uint32_t value) { return le(value, 2); }
    Bytes& u32(std::uint32_t value) { return le(value, 4); }
    Bytes& le(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            v.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    Bytes& fill(std::size_t count, std::uint8_t value) {
        v.insert(v.end(), count, value);
        return *this;
    }
    std::size_t size() const { return v.size(); }

    ByteVector v;
};

// What the writer gives for the values written by body.
inline ByteVector written(const std::function<void(PropertyWriter&)>& body) {
    MemoryStream out;
    {
        PropertyWriter writer(out);
        body(writer);
        writer.flush();
    }
    return out.bytes();
}

inline BytesStream streamOver(const ByteVector& bytes) {
    return BytesStream(SharedBytes(bytes));
}

} // namespace pixmend::testing_bytes

namespace pixmend {

// The tests that spell out bytes use these under their short names.
using testing_bytes::Bytes;
using testing_bytes::ByteVector;
using testing_bytes::streamOver;
using testing_bytes::written;

} // namespace pixmend
