#include "base/bytes.h"

#include <algorithm>
#include <stdexcept>

namespace pixmend {

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes) : size_(bytes.size()) {
    if (size_ == 0)
        return;
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    data_ = std::shared_ptr<const std::uint8_t>(owner, owner->data());
}

SharedBytes::SharedBytes(std::shared_ptr<const std::vector<std::uint8_t>> owner, std::size_t offset,
                         std::size_t size)
    : size_(size) {
    if (!owner ? (offset != 0 || size != 0)
               : (offset > owner->size() || size > owner->size() - offset))
        throw std::out_of_range("SharedBytes range outside its storage");
    if (size != 0)
        data_ = std::shared_ptr<const std::uint8_t>(owner, owner->data() + offset);
}

SharedBytes SharedBytes::slice(std::size_t offset, std::size_t size) const {
    if (offset > size_ || size > size_ - offset)
        throw std::out_of_range("SharedBytes slice outside its range");
    if (size == 0)
        return {};
    SharedBytes part;
    part.data_ = std::shared_ptr<const std::uint8_t>(data_, data_.get() + offset);
    part.size_ = size;
    return part;
}

bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return a.size() == b.size() && (a.size() == 0 || std::equal(a.begin(), a.end(), b.begin()));
}

} // namespace pixmend
