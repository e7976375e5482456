/*
 * SharedBytes is an immutable byte range whose data_ shares ownership of its backing store through
 * shared_ptr aliasing, so slices keep the store alive without copying bytes. The store is either a
 * vector or a PageReleasingStorage, allocated or mapped from a file. With the latter, pages_ is
 * kept, and every range, slices included, is obtained through PageReleasingStorage::hold with its
 * offset from the start of the storage. Empty ranges hold no pointer at all.
 */
#include "base/bytes.h"

#include "base/mapped_file.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace pixmend {

SharedBytes SharedBytes::releasingPages(std::size_t size) {
    auto storage = std::make_shared<PageReleasingStorage>(size);
    SharedBytes bytes;
    bytes.data_ = PageReleasingStorage::hold(storage, 0, size);
    bytes.size_ = size;
    bytes.pages_ = std::move(storage);
    return bytes;
}

SharedBytes SharedBytes::mappedFromFile(int fd, std::size_t size, const std::string& fileName,
                                        bool leased) {
    // An empty file is not mapped. The result is empty both here and when mapping fails.
    if (size == 0)
        return {};
    auto storage = PageReleasingStorage::mapFile(fd, size, fileName, leased);
    if (!storage)
        return {};
    SharedBytes bytes;
    bytes.data_ = PageReleasingStorage::hold(storage, 0, size);
    bytes.size_ = size;
    bytes.pages_ = std::move(storage);
    return bytes;
}

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes) : size_(bytes.size()) {
    if (size_ == 0)
        return;
    // The aliasing constructor: data_ points at the first byte while owning the shared vector.
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    data_ = std::shared_ptr<const std::uint8_t>(owner, owner->data());
}

SharedBytes::SharedBytes(std::shared_ptr<const std::vector<std::uint8_t>> owner, std::size_t offset,
                         std::size_t size)
    : size_(size) {
    // A null owner admits only the empty range. Comparing against owner->size() − offset avoids
    // overflow in offset + size.
    if (!owner ? (offset != 0 || size != 0)
               : (offset > owner->size() || size > owner->size() - offset))
        throw std::out_of_range("SharedBytes range outside its storage");
    if (size != 0)
        data_ = std::shared_ptr<const std::uint8_t>(owner, owner->data() + offset);
}

SharedBytes SharedBytes::slice(std::size_t offset, std::size_t size) const {
    // The subtraction form again avoids overflow in offset + size.
    if (offset > size_ || size > size_ - offset)
        throw std::out_of_range("SharedBytes slice outside its range");
    if (size == 0)
        return {};
    SharedBytes part;
    if (pages_) {
        part.data_ = PageReleasingStorage::hold(
            pages_, static_cast<std::size_t>(data_.get() + offset - pages_->data()), size);
        part.pages_ = pages_;
    } else {
        part.data_ = std::shared_ptr<const std::uint8_t>(data_, data_.get() + offset);
    }
    part.size_ = size;
    return part;
}

bool operator==(const SharedBytes& a, const SharedBytes& b) {
    // Contents are compared, not storage; two empty ranges are equal without touching their null
    // pointers.
    return a.size() == b.size() && (a.size() == 0 || std::equal(a.begin(), a.end(), b.begin()));
}

} // namespace pixmend
