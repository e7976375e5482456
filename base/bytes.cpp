#include "base/bytes.h"

#include <algorithm>
#include <stdexcept>

namespace pixmend {

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes)
    : owner_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))),
      size_(owner_->size()) {}

SharedBytes::SharedBytes(std::shared_ptr<const std::vector<std::uint8_t>> owner, std::size_t offset,
                         std::size_t size)
    : owner_(std::move(owner)), offset_(offset), size_(size) {
    if (!owner_ ? (offset != 0 || size != 0)
                : (offset > owner_->size() || size > owner_->size() - offset))
        throw std::out_of_range("SharedBytes range outside its storage");
}

SharedBytes SharedBytes::slice(std::size_t offset, std::size_t size) const {
    if (offset > size_ || size > size_ - offset)
        throw std::out_of_range("SharedBytes slice outside its range");
    if (size == 0)
        return {};
    return SharedBytes(owner_, offset_ + offset, size);
}

bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return a.size() == b.size() && (a.size() == 0 || std::equal(a.begin(), a.end(), b.begin()));
}

} // namespace pixmend
