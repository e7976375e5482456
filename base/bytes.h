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

    const std::uint8_t* data() const { return owner_ ? owner_->data() + offset_ : nullptr; }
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
    std::shared_ptr<const std::vector<std::uint8_t>> owner_;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
};

} // namespace pixmend
