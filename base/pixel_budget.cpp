/*
 * Carries out the pixel budget. A thread-local pointer names the running command's budget; only
 * the outermost PixelBudgetScope on a thread sets it, and only its destructor clears it, so nested
 * scopes share one budget. The free functions charge that budget when one is set, and otherwise
 * judge each decode alone against a fresh budget. take spends the free allowance first; once that
 * runs out, the whole overflow must be paid for by data bytes.
 */
#include "base/pixel_budget.h"

#include "base/errors.h"
#include "base/rle_codec.h"

#include <utility>

namespace pixmend {

namespace {

thread_local PixelBudget* current = nullptr;
thread_local const PixelBudgetScope* currentScope = nullptr;

// Whether over pixel bytes past the free allowance are paid for by data.
bool paidFor(std::uint64_t dataBytes, std::uint64_t over) {
    // Integer division rounds down: with 256 pixel bytes per data byte, an overflow of 511 needs 1
    // data byte and one of 512 needs 2.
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
        // Only the part past what is still free must be paid for; a refusal returns before
        // anything changes.
        if (!paidFor(dataBytes, pixelBytes - freeLeft_))
            return false;
        freeLeft_ = 0;
    }
    charged_ += pixelBytes;
    return true;
}

std::uint64_t PixelBudget::allowance(std::uint64_t dataBytes) const {
    // take allows what lies past the free bytes while over / kBytesPerDataByte
    // <= dataBytes.
    constexpr std::uint64_t kMost = ~std::uint64_t{0};
    // Keeps the sum below from wrapping; when it would wrap, the allowance is reported as the
    // largest value.
    if (dataBytes >= (kMost - freeLeft_) / kBytesPerDataByte)
        return kMost;
    // Example: with nothing free and 1 data byte, 0 + 2 * 256 - 1 = 511, the largest overflow that
    // 511 / 256 <= 1 allows.
    return freeLeft_ + (dataBytes + 1) * kBytesPerDataByte - 1;
}

PixelBudgetScope::PixelBudgetScope(std::uint64_t freeBytes, std::string fileName)
    : budget_(freeBytes), fileName_(std::move(fileName)), outermost_(current == nullptr) {
    if (outermost_) {
        current = &budget_;
        currentScope = this;
    }
}

PixelBudgetScope::~PixelBudgetScope() {
    if (outermost_) {
        current = nullptr;
        currentScope = nullptr;
    }
}

void adviseOverBudget(Exception& error, std::uint64_t dataBytes, std::uint64_t pixelBytes) {
    // Megabytes to the nearest, kilobytes up: data of a few bytes is not 0 KB.
    const auto megabytes = std::to_string((pixelBytes + (std::uint64_t{1} << 19)) >> 20);
    const auto kilobytes = std::to_string((dataBytes + 1023) >> 10);
    error.setAdvice(currentScope != nullptr ? currentScope->fileName() : std::string(),
                    "the pictures need more memory than a file of this size can justify (" +
                        megabytes + " MB for " + kilobytes + " KB)");
}

bool takePixelBudget(std::uint64_t dataBytes, std::uint64_t pixelBytes) {
    if (current != nullptr)
        return current->take(dataBytes, pixelBytes);
    return PixelBudget::plausible(dataBytes, pixelBytes);
}

std::uint64_t pixelBudgetAllowance(std::uint64_t dataBytes) {
    if (current != nullptr)
        return current->allowance(dataBytes);
    return PixelBudget().allowance(dataBytes);
}

std::uint64_t rleBudgetBytes(int bitCount, const std::uint8_t* codes, std::size_t size, int height,
                             std::uint64_t pixelBytes, bool ownBudget) {
    // When the free allowance alone covers the pixels, take ignores the data count, so the raw
    // size stands in and the walk of the codes is skipped.
    const bool covered = ownBudget || current == nullptr ? PixelBudget().coversFreely(pixelBytes)
                                                         : current->coversFreely(pixelBytes);
    return covered ? size : rleCodesLength(bitCount, codes, size, height);
}

} // namespace pixmend
