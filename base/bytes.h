// Immutable byte ranges shared by reference count: a payload read from a file
// is kept once and handed on as slices instead of being copied again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pixmend {

class SharedBytes {
  public:
    SharedBytes() = default;
    explicit SharedBytes(std::vector<std::uint8_t> bytes);
    SharedBytes(std::shared_ptr<const std::vector<std::uint8_t>> owner, std::size_t offset,
                std::size_t size);

    // Fresh storage of size bytes that fill(std::uint8_t*) writes in full
    // before anything can read it, so it is not zero-filled first. When fill
    // throws, the storage is released and nothing is returned.
    template <typename Fill> static SharedBytes filledBy(std::size_t size, Fill&& fill) {
        if (size == 0)
            return {};
        std::shared_ptr<std::uint8_t[]> storage =
            std::make_shared_for_overwrite<std::uint8_t[]>(size);
        fill(storage.get());
        SharedBytes bytes;
        bytes.data_ = std::shared_ptr<const std::uint8_t>(storage, storage.get());
        bytes.size_ = size;
        return bytes;
    }

    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size_; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }

    // A sub-range sharing the same storage; offset and size must lie inside.
    SharedBytes slice(std::size_t offset, std::size_t size) const;
    std::vector<std::uint8_t> toVector() const { return {begin(), end()}; }

    friend bool operator==(const SharedBytes& a, const SharedBytes& b);

  private:
    // Points at the first byte and owns (shares) the whole storage.
    std::shared_ptr<const std::uint8_t> data_;
    std::size_t size_ = 0;
};

} // namespace pixmend
