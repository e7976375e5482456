#include "base/pixel_budget.h"

namespace pixmend {

namespace {

thread_local PixelBudget* current = nullptr;

// Whether over pixel bytes past the free allowance are paid for by data.
bool paidFor(std::uint64_t dataBytes, std::uint64_t over) {
    return over / PixelBudget::kBytesPerDataByte <= dataBytes;
}

} // namespace

bool PixelBudget::plausible(std::uint64_t dataBytes, std::uint64_t pixelBytes) {
    return pixelBytes <= kFreeBytes || paidFor(dataBytes, pixelBytes - kFreeBytes);
}

bool PixelBudget::take(std::uint64_t dataBytes, std::uint64_t pixelBytes) {
    if (pixelBytes <= freeLeft_) {
        freeLeft_ -= pixelBytes;
    } else {
        if (!paidFor(dataBytes, pixelBytes - freeLeft_))
            return false;
        freeLeft_ = 0;
    }
    charged_ += pixelBytes;
    return true;
}

PixelBudgetScope::PixelBudgetScope(std::uint64_t freeBytes)
    : budget_(freeBytes), outermost_(current == nullptr) {
    if (outermost_)
        current = &budget_;
}

PixelBudgetScope::~PixelBudgetScope() {
    if (outermost_)
        current = nullptr;
}

bool takePixelBudget(std::uint64_t dataBytes, std::uint64_t pixelBytes) {
    if (current != nullptr)
        return current->take(dataBytes, pixelBytes);
    return PixelBudget::plausible(dataBytes, pixelBytes);
}

} // namespace pixmend
